/* The HUD: text from the font in the texture page as 8x8 sprites, a crate
 * icon as a 16x16 sprite, on half-transparent panels, one in each corner.
 * Everything goes into ordering-table entry 0, drawn last. */
#include "game.h"

#include "asset_format.h"
#include "cdrom.h"

static void add_panel(Frame *f, int x, int y, int w, int h)
{
    u32 *p = frame_add(f, 0, 3);
    if (!p)
        return;
    p[0] = 0x62000000 | 0x202020;      /* rectangle, half-transparent */
    p[1] = (u32)y << 16 | (u32)x;
    p[2] = (u32)h << 16 | (u32)w;
}

static void add_text(Frame *f, int x, int y, const char *s)
{
    for (; *s; s++, x += 8) {
        int c = *s - TEXTURE_FONT_FIRST;
        if (c <= 0 || c >= TEXTURE_FONT_COUNT)
            continue;               /* blanks and characters the font lacks */
        u32 *p = frame_add(f, 0, 3);
        if (!p)
            return;
        u32 u = (u32)(c % 16) * 8, v = TEXTURE_FONT_V + (u32)(c / 16) * 8;
        p[0] = 0x74808080;          /* 8x8 textured sprite */
        p[1] = (u32)y << 16 | (u32)x;
        p[2] = u | v << 8 | (u32)TEX_CLUT << 16;
    }
}

static void add_icon(Frame *f, int x, int y)
{
    u32 *p = frame_add(f, 0, 3);
    if (!p)
        return;
    p[0] = 0x7C808080;              /* 16x16 textured sprite: a patch of wall */
    p[1] = (u32)y << 16 | (u32)x;
    p[2] = 8 | 8 << 8 | (u32)TEX_CLUT << 16;
}

/* Right-aligned decimal into `digits` places, zero-padded. */
static void put_number(char *out, u32 value, int digits)
{
    for (int i = digits - 1; i >= 0; i--) {
        out[i] = (char)('0' + value % 10);
        value /= 10;
    }
}

static int text_len(const char *s)
{
    int n = 0;
    while (s[n])
        n++;
    return n;
}

void hud_draw(Frame *f, const Game *g)
{
    char score[] = "SCORE 000000";
    put_number(score + 6, g->score, 6);
    char frame[] = "FRAME 000000";
    put_number(frame + 6, g->frame, 6);
    int left = 0;
    for (int i = 0; i < g->level.nobjects; i++)
        left += g->level.objects[i].active;
    char crates[] = "X 0";
    put_number(crates + 2, (u32)left, 1);
    const char *mode = !g->pad.connected ? "NO PAD" : g->pad.analog ? "ANALOG" : "DIGITAL";

    add_text(f, 12, 12, score);
    add_panel(f, 8, 8, 12 * 8 + 8, 16);
    add_text(f, SCREEN_W - 12 - 12 * 8, 12, frame);
    add_panel(f, SCREEN_W - 16 - 12 * 8, 8, 12 * 8 + 8, 16);
    add_text(f, 32, SCREEN_H - 24, crates);
    add_icon(f, 12, SCREEN_H - 28);
    add_panel(f, 8, SCREEN_H - 32, 24 + 3 * 8 + 8, 24);
    int w = text_len(mode) * 8;
    add_text(f, SCREEN_W - 12 - w, SCREEN_H - 24, mode);
    add_panel(f, SCREEN_W - 16 - w, SCREEN_H - 28, w + 8, 16);
    if (g->message && g->frame < g->message_until) {
        int mw = text_len(g->message) * 8;
        add_text(f, (SCREEN_W - mw) / 2, SCREEN_H / 2 + 40, g->message);
        add_panel(f, (SCREEN_W - mw) / 2 - 4, SCREEN_H / 2 + 36, mw + 8, 16);
    }
}

/* The title: the game's name, a blinking prompt and where the CD audio
 * tune is, from the drive's position reports. */
void title_draw(Frame *f, int tick)
{
    static const char name[] = "BRANTOVEX SAMPLE";
    add_text(f, (SCREEN_W - 8 * (int)(sizeof name - 1)) / 2, 80, name);
    add_panel(f, (SCREEN_W - 8 * (int)(sizeof name - 1)) / 2 - 8, 72, 8 * (int)sizeof name + 8, 24);
    if ((tick / 30) & 1)
        add_text(f, (SCREEN_W - 8 * 11) / 2, 140, "PRESS START");
    char where[] = "CD TRACK 00 00:00:00";
    const CdReport *r = cdrom_last_report();
    if (cdrom_report_count()) {
        put_number(where + 9, r->track, 2);
        put_number(where + 12, r->minute, 2);
        put_number(where + 15, r->second, 2);
        put_number(where + 18, r->sector, 2);
    }
    add_text(f, (SCREEN_W - 8 * 20) / 2, SCREEN_H - 40, where);
    add_panel(f, (SCREEN_W - 8 * 20) / 2 - 4, SCREEN_H - 44, 8 * 20 + 8, 16);
}
