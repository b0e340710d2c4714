/* The sample game: a splash picture decoded by the MDEC, then a small 3D
 * field of crates to collect, driven by the pad, with sounds on the SPU and
 * the score kept on the memory card. It reports its state on the TTY. */
#include "asset_format.h"
#include "bios.h"
#include "card.h"
#include "cd.h"
#include "game.h"
#include "mdec.h"
#include "spu.h"

#define SPLASH_FRAMES 90
#define REPORT_EVERY 60
#define MOVE_SPEED 24
#define TURN_SPEED 48
#define PICKUP_RADIUS 200
#define STICK_DEAD 24

static u32 file_buf[96 * 1024 / 4];
static u32 splash_pixels[320 * 224 / 2];
static Frame frames[2];
static Game game;
static int vblank_event;
static u32 sound_addr[SOUND_COUNT], sound_rate[SOUND_COUNT];

static u16 rd16(const u8 *p) { return (u16)(p[0] | p[1] << 8); }
static u32 rd32(const u8 *p) { return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24; }

static void wait_vblank(void)
{
    while (!bios_test_event(vblank_event))
        ;
}

static void fail(const char *what)
{
    bios_printf("sample: error %s\n", what);
    for (;;)
        wait_vblank();
}

static void show_splash(void)
{
    const u8 *f = (const u8 *)file_buf;
    int size = cd_load_file("SPLASH.MDC", file_buf, sizeof file_buf);
    if (size < SPLASH_STREAM_OFS || rd32(f) != SPLASH_MAGIC)
        fail("SPLASH.MDC");
    int w = rd16(f + SPLASH_WIDTH_OFS), h = rd16(f + SPLASH_HEIGHT_OFS);
    u32 words = rd32(f + SPLASH_WORDS_OFS);
    if (w != 320 || h != 224 || SPLASH_STREAM_OFS + words * 4 > (u32)size)
        fail("SPLASH.MDC size");
    mdec_reset();
    mdec_set_tables(f + SPLASH_QUANT_OFS, (const s16 *)(f + SPLASH_SCALE_OFS));
    u32 columns = (u32)w / 16, rows = (u32)h / 16;
    mdec_decode15((const u32 *)(f + SPLASH_STREAM_OFS), words, splash_pixels, columns * rows);
    /* Macroblocks run down each column, so a column is one 16-wide strip. */
    for (u32 c = 0; c < columns; c++)
        gpu_upload((int)c * 16, (SCREEN_H - h) / 2, 16, h, splash_pixels + c * rows * 128);
    bios_printf("sample: splash %dx%d decoded\n", w, h);
    for (int i = 0; i < SPLASH_FRAMES; i++) {
        wait_vblank();
        pad_read(&game.pad);
        if (game.pad.pressed & PAD_START)
            break;
    }
}

static void load_assets(void)
{
    const u8 *f = (const u8 *)file_buf;
    int size = cd_load_file("TEXTURE.TEX", file_buf, sizeof file_buf);
    if (size < TEXTURE_PIXELS_OFS || rd32(f) != TEXTURE_MAGIC ||
        rd16(f + TEXTURE_WIDTH_OFS) != TEXTURE_WIDTH ||
        rd16(f + TEXTURE_HEIGHT_OFS) != TEXTURE_HEIGHT ||
        size < TEXTURE_PIXELS_OFS + TEXTURE_WIDTH * TEXTURE_HEIGHT / 2)
        fail("TEXTURE.TEX");
    gpu_upload(CLUT_VRAM_X, CLUT_VRAM_Y, 16, 1, f + TEXTURE_CLUT_OFS);
    gpu_upload(TEX_VRAM_X, TEX_VRAM_Y, TEXTURE_WIDTH / 4, TEXTURE_HEIGHT, f + TEXTURE_PIXELS_OFS);

    size = cd_load_file("LEVEL.DAT", file_buf, sizeof file_buf);
    if (size < 0 || !level_parse(&game.level, f, (u32)size))
        fail("LEVEL.DAT");

    size = cd_load_file("SOUNDS.VAG", file_buf, sizeof file_buf);
    if (size < SOUNDS_TABLE_OFS || rd32(f) != SOUNDS_MAGIC ||
        rd16(f + SOUNDS_COUNT_OFS) < SOUND_COUNT)
        fail("SOUNDS.VAG");
    for (int s = 0; s < SOUND_COUNT; s++) {
        const u8 *e = f + SOUNDS_TABLE_OFS + s * SOUNDS_ENTRY_SIZE;
        sound_addr[s] = SPU_DATA_START + rd32(e);
        sound_rate[s] = rd32(e + 8);
    }
    spu_upload(SPU_DATA_START, file_buf, ((u32)size + 63) & ~63u);
    bios_printf("sample: assets loaded, %d crates\n", game.level.nobjects);
}

static void play(int sound)
{
    spu_play(sound, sound_addr[sound], sound_rate[sound], 0x3000);
}

static void say(const char *message)
{
    game.message = message;
    game.message_until = game.frame + 120;
}

static void move_player(void)
{
    const PadState *p = &game.pad;
    s32 forward = 0, turn = 0;
    if (p->buttons & PAD_UP) forward += MOVE_SPEED;
    if (p->buttons & PAD_DOWN) forward -= MOVE_SPEED;
    if (p->buttons & PAD_LEFT) turn -= TURN_SPEED;
    if (p->buttons & PAD_RIGHT) turn += TURN_SPEED;
    if (p->analog) {
        if (p->ly > STICK_DEAD || p->ly < -STICK_DEAD)
            forward -= p->ly * MOVE_SPEED / 128;
        if (p->lx > STICK_DEAD || p->lx < -STICK_DEAD)
            turn += p->lx * TURN_SPEED / 128;
        if (p->rx > STICK_DEAD || p->rx < -STICK_DEAD)
            turn += p->rx * TURN_SPEED / 128;
    }
    game.yaw = (game.yaw + turn) & 4095;
    game.x += forward * isin(game.yaw) >> 12;
    game.z += forward * icos(game.yaw) >> 12;
    s32 limit = game.level.grid * game.level.tile / 2 - 64;
    if (game.x > limit) game.x = limit;
    if (game.x < -limit) game.x = -limit;
    if (game.z > limit) game.z = limit;
    if (game.z < -limit) game.z = -limit;
}

static void collect(void)
{
    Level *lv = &game.level;
    int left = 0;
    for (int i = 0; i < lv->nobjects; i++) {
        Object *o = &lv->objects[i];
        o->angle = (o->angle + 24) & 4095;
        if (!o->active)
            continue;
        s32 dx = o->x - game.x, dz = o->z - game.z;
        if (dx * dx + dz * dz < PICKUP_RADIUS * PICKUP_RADIUS) {
            o->active = 0;
            game.score += 10;
            game.collected++;
            play(SOUND_BEEP);
            bios_printf("sample: crate %d collected score %d\n", i, (int)game.score);
            continue;
        }
        left++;
    }
    if (left == 0 && lv->nobjects > 0) {
        for (int i = 0; i < lv->nobjects; i++)
            lv->objects[i].active = 1;
        say("ALL CRATES");
        bios_printf("sample: level cleared score %d\n", (int)game.score);
    }
}

static void handle_buttons(void)
{
    if (game.pad.pressed & PAD_START) {
        play(SOUND_NOISE);
        if (card_save_score(game.score)) {
            say("SAVED");
            bios_printf("sample: score saved %d\n", (int)game.score);
        } else {
            say("SAVE FAILED");
            bios_printf("sample: save failed\n");
        }
    }
    if (game.pad.pressed & PAD_SELECT) {
        u32 score;
        if (card_load_score(&score)) {
            game.score = score;
            say("LOADED");
            bios_printf("sample: score loaded %d\n", (int)score);
        } else {
            say("NO SAVE");
            bios_printf("sample: no save on card\n");
        }
    }
}

int main(void)
{
    bios_printf("sample: start\n");
    bios_enter_critical();
    vblank_event = bios_open_event(BIOS_EV_RCNT_VBLANK, BIOS_EV_SPEC_INTERRUPTED,
                                   BIOS_EV_MODE_READY, 0);
    bios_enable_event(vblank_event);
    bios_enable_timer_irq(BIOS_RCNT_VBLANK);
    pad_init();
    card_init();
    bios_exit_critical();

    gpu_init();
    gte_init(SCREEN_W / 2, SCREEN_H / 2, 256, OT_LEN);
    spu_init();
    show_splash();
    load_assets();

    game.x = 0;
    game.z = -1400;
    u32 saved;
    if (card_load_score(&saved)) {
        game.score = saved;
        bios_printf("sample: score loaded %d\n", (int)saved);
    } else {
        bios_printf("sample: no save on card\n");
    }

    for (int buffer = 0;; buffer ^= 1) {
        Frame *f = &frames[buffer];
        pad_read(&game.pad);
        move_player();
        collect();
        handle_buttons();

        frame_begin(f);
        scene_draw(f, &game);
        hud_draw(f, &game);

        /* Draw this frame into the hidden buffer, then show it next VBlank. */
        int draw_y = buffer * SCREEN_H;
        gpu_wait_idle();
        wait_vblank();
        gpu_show(SCREEN_H - draw_y);
        gpu_set_draw_area(draw_y);
        gpu_fill(0, draw_y, SCREEN_W, SCREEN_H / 2, 0x603010);   /* sky */
        gpu_fill(0, draw_y + SCREEN_H / 2, SCREEN_W, SCREEN_H / 2, 0x103010);
        frame_send(f);

        game.frame++;
        if (game.frame % REPORT_EVERY == 0)
            bios_printf("sample: frame %d x %d z %d yaw %d score %d pad %04x %s\n",
                        (int)game.frame, (int)game.x, (int)game.z, (int)game.yaw,
                        (int)game.score, game.pad.buttons,
                        game.pad.analog ? "analog" : "digital");
    }
}
