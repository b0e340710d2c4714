/*
 * Builds a save image in one static buffer and moves it to or from the memory card with BIOS file
 * calls. Both save paths clear and refill the buffer, then write it whole; the load reads into the
 * same buffer, so its contents last only until the next call. card_init has to run before either.
 * Saving and loading return 1 on success and 0 on failure.
 */
#include "card.h"

#include "asset_format.h"
#include "bios.h"

static u8 save_buf[SAVE_BYTES] __attribute__((aligned(4)));

void card_init(void)
{
    bios_init_card2(1);
    bios_start_card2();
    bios_bu_init();
}

static void put32(u8 *p, u32 v)
{
    /* Low byte first, one byte at a time, so p needs no alignment: 0x11223344 is stored as 44 33
       22 11. */
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}

static u32 get32(const u8 *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24;
}

static void clear_save(const char *title)
{
    /* The builders write only some of the bytes, so whatever an earlier load or save left must go
       first. */
    for (u32 i = 0; i < sizeof save_buf; i++)
        save_buf[i] = 0;
    save_buf[0] = 'S';
    save_buf[1] = 'C';
    save_buf[2] = 0x11;                 /* static icon */
    save_buf[3] = 1;                    /* one block */
    for (u32 i = 0; title[i]; i++)
        save_buf[4 + i] = (u8)title[i];
}

/* Title frame, a one-colour icon and the score frame. */
static void build_save(u32 score)
{
    clear_save("BRANTOVEX SAMPLE");
    save_buf[0x60 + 2] = 0x1F;          /* palette entry 1: red */
    for (u32 i = 0; i < 0x80; i++)
        save_buf[0x80 + i] = 0x11;      /* icon: every pixel colour 1 */
    u8 *f = save_buf + SAVE_SCORE_FRAME * 0x80;
    put32(f, SAVE_SCORE_MAGIC);
    put32(f + 4, score);
    /* The score is stored a second time, XORed, for card_load_score to compare: 10 gives
       0x5A5A5A50. */
    put32(f + 8, score ^ 0x5A5A5A5Au);
}

/* Title frame, a water-drop icon (blue on dark, a white glint) and the
 * frame with the level reached and the score. */
static void build_level_save(u32 level, u32 score)
{
    static const u16 palette[4] = {0x2842, 0x7D00, 0x7FFF, 0x5C40};
    clear_save("BRANTOVEX SAMPLE LEVEL 2");
    for (int i = 0; i < 4; i++) {
        save_buf[0x60 + 2 * i] = (u8)palette[i];
        save_buf[0x61 + 2 * i] = (u8)(palette[i] >> 8);
    }
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            /* A round bottom (centre 8,10, radius 5) under a point at the top. */
            int dx = 2 * x + 1 - 16, dy = 2 * y + 1 - 20;
            /* dx and dy count half pixels from the centre, so radius 5 becomes 10 and the limit
               100, without fractions. */
            int round = dx * dx + dy * dy <= 100;
            /* Reduces to |dx| <= y - 2. As dx is odd, row 2 stays empty, row 3 gets two pixels and
               row 5 four. */
            int point = y >= 2 && y < 10 && 2 * (dx < 0 ? -dx : dx) <= (y - 2) * 2;
            u8 c = round || point ? 1 : 0;
            if (c && x == 6 && (y == 9 || y == 10))
                c = 2;                  /* glint */
            else if (c && dy > 6)
                c = 3;                  /* shade at the bottom */
            /* Two pixels share a byte, the left one in the low half: x = 5, y = 2 is the high half
               of byte 0x92. */
            u8 *b = &save_buf[0x80 + y * 8 + x / 2];
            *b = (u8)(x & 1 ? (*b & 0x0F) | c << 4 : (*b & 0xF0) | c);
        }
    u8 *f = save_buf + SAVE_SCORE_FRAME * 0x80;
    put32(f, SAVE2_MAGIC);
    put32(f + 4, level);
    put32(f + 8, score);
}

static int write_save(const char *name)
{
    int fd = bios_open(name, BIOS_O_WRONLY);
    if (fd < 0) {
        /* The file is not there yet: create it with one block, then reopen it for writing. */
        fd = bios_open(name, BIOS_O_CREAT | BIOS_O_BLOCKS(1));
        if (fd < 0)
            return 0;
        bios_close(fd);
        fd = bios_open(name, BIOS_O_WRONLY);
        if (fd < 0)
            return 0;
    }
    int wrote = bios_write(fd, save_buf, sizeof save_buf);
    bios_close(fd);
    return wrote == (int)sizeof save_buf;
}

int card_save_score(u32 score)
{
    build_save(score);
    return write_save(SAVE_FILE_NAME);
}

int card_save_level(u32 level, u32 score)
{
    build_level_save(level, score);
    return write_save(SAVE2_FILE_NAME);
}

int card_load_score(u32 *score)
{
    int fd = bios_open(SAVE_FILE_NAME, BIOS_O_RDONLY);
    if (fd < 0)
        return 0;
    int got = bios_read(fd, save_buf, sizeof save_buf);
    bios_close(fd);
    if (got != (int)sizeof save_buf)
        return 0;
    const u8 *f = save_buf + SAVE_SCORE_FRAME * 0x80;
    /* *score is written only after both checks pass, so a failed load leaves the caller's value
       alone. */
    if (get32(f) != SAVE_SCORE_MAGIC || (get32(f + 4) ^ 0x5A5A5A5Au) != get32(f + 8))
        return 0;
    *score = get32(f + 4);
    return 1;
}
