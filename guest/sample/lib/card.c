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
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}

static u32 get32(const u8 *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24;
}

/* Title frame, a one-colour icon and the score frame. */
static void build_save(u32 score)
{
    static const char title[] = "BRANTOVEX SAMPLE";
    for (u32 i = 0; i < sizeof save_buf; i++)
        save_buf[i] = 0;
    save_buf[0] = 'S';
    save_buf[1] = 'C';
    save_buf[2] = 0x11;                 /* static icon */
    save_buf[3] = 1;                    /* one block */
    for (u32 i = 0; i + 1 < sizeof title; i++)
        save_buf[4 + i] = (u8)title[i];
    save_buf[0x60 + 2] = 0x1F;          /* palette entry 1: red */
    for (u32 i = 0; i < 0x80; i++)
        save_buf[0x80 + i] = 0x11;      /* icon: every pixel colour 1 */
    u8 *f = save_buf + SAVE_SCORE_FRAME * 0x80;
    put32(f, SAVE_SCORE_MAGIC);
    put32(f + 4, score);
    put32(f + 8, score ^ 0x5A5A5A5Au);
}

int card_save_score(u32 score)
{
    build_save(score);
    int fd = bios_open(SAVE_FILE_NAME, BIOS_O_WRONLY);
    if (fd < 0) {
        fd = bios_open(SAVE_FILE_NAME, BIOS_O_CREAT | BIOS_O_BLOCKS(1));
        if (fd < 0)
            return 0;
        bios_close(fd);
        fd = bios_open(SAVE_FILE_NAME, BIOS_O_WRONLY);
        if (fd < 0)
            return 0;
    }
    int wrote = bios_write(fd, save_buf, sizeof save_buf);
    bios_close(fd);
    return wrote == (int)sizeof save_buf;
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
    if (get32(f) != SAVE_SCORE_MAGIC || (get32(f + 4) ^ 0x5A5A5A5Au) != get32(f + 8))
        return 0;
    *score = get32(f + 4);
    return 1;
}
