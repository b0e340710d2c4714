/* The intro movie. The drive streams MOVIE.STR at double speed with ReadS;
 * the interrupt handler's sector callback reads each video sector's header,
 * then its chunk of the frame straight into place by DMA. Finished frames
 * are decoded by the MDEC (DMA in and out) and shown at 15 frames a second
 * while the drive plays the sound sectors through the SPU. */
#include "asset_format.h"
#include "bios.h"
#include "cd.h"
#include "cdrom.h"
#include "mdec.h"
#include "media.h"

#define VBLANKS_PER_FRAME (60 / MOVIE_FPS)
#define START_LIMIT 240           /* VBlanks to wait for the first frame */
#define SLOTS 3
#define CHUNK_WORDS (MOVIE_CHUNK_BYTES / 4)
#define INFO_WORDS ((MOVIE_INFO_SCALE_OFS + 128 - MOVIE_HEADER_SIZE) / 4)
/* Sector header and subheader (12 bytes) before the data. */
#define RAW_HEAD 12

u32 picture_pixels[320 * 224 * 3 / 4];

static u32 frame_words_buf[SLOTS][MOVIE_MAX_CHUNKS * CHUNK_WORDS];
static volatile u32 slot_chunks[SLOTS];   /* chunks received, one bit each */
static volatile int slot_frame[SLOTS];
static volatile u32 slot_words[SLOTS];
static volatile int slot_ready[SLOTS];
static u32 info[INFO_WORDS];
static volatile int info_seen;
static u32 head[(RAW_HEAD + MOVIE_HEADER_SIZE) / 4];

static u16 rd16(const u8 *p) { return (u16)(p[0] | p[1] << 8); }
static u32 rd32(const u8 *p) { return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24; }

/* One data sector of the stream, from the interrupt handler. */
static void movie_sector(void)
{
    cdrom_get_sector(head, sizeof head / 4);
    const u8 *h = (const u8 *)head + RAW_HEAD;
    if (rd16(h) != MOVIE_MAGIC)
        return;
    u16 type = rd16(h + MOVIE_TYPE_OFS);
    if (type == MOVIE_TYPE_INFO) {
        cdrom_get_sector(info, INFO_WORDS);
        info_seen = 1;
        return;
    }
    u32 chunk = rd16(h + MOVIE_CHUNK_OFS), chunks = rd16(h + MOVIE_CHUNKS_OFS);
    int frame = (int)rd32(h + MOVIE_FRAME_OFS);
    u32 words = rd32(h + MOVIE_WORDS_OFS);
    if (type != MOVIE_TYPE_VIDEO || chunks > MOVIE_MAX_CHUNKS || chunk >= chunks ||
        words > chunks * CHUNK_WORDS || frame < 0)
        return;
    int s = frame % SLOTS;
    if (slot_frame[s] != frame) {
        slot_frame[s] = frame;
        slot_chunks[s] = 0;
        slot_ready[s] = 0;
    }
    cdrom_get_sector(frame_words_buf[s] + chunk * CHUNK_WORDS, CHUNK_WORDS);
    slot_chunks[s] |= 1u << chunk;
    if (slot_chunks[s] == (1u << chunks) - 1) {
        slot_words[s] = words;
        slot_ready[s] = 1;
    }
}

/* Decodes the frame in slot s and uploads it to the buffer at VRAM line y. */
static void show_frame(int s, int y)
{
    const u32 columns = MOVIE_WIDTH / 16, rows = MOVIE_HEIGHT / 16;
    mdec_decode15(frame_words_buf[s], slot_words[s], picture_pixels, columns * rows);
    for (u32 c = 0; c < columns; c++)
        gpu_upload((int)c * 16, y, 16, MOVIE_HEIGHT, picture_pixels + c * rows * 128);
    gpu_show(y);
}

void movie_play(Game *game)
{
    BiosDirEntry entry;
    if (!bios_firstfile("cdrom:\\MOVIE.STR;1", &entry)) {
        bios_printf("sample: error MOVIE.STR\n");
        return;
    }
    for (int s = 0; s < SLOTS; s++) {
        slot_frame[s] = -1;
        slot_ready[s] = 0;
    }
    info_seen = 0;
    cdrom_open();
    cdrom_set_mode(CDM_DOUBLE_SPEED | CDM_WHOLE_SECTOR | CDM_XA_AUDIO | CDM_FILTER);
    cdrom_set_filter(MOVIE_FILE, MOVIE_AUDIO_CHANNEL);
    cdrom_read_stream(entry.first_sector, movie_sector);
    bios_printf("sample: movie start, %d frames\n", MOVIE_FRAMES);

    int shown = -1, tables = 0, skipped = 0, dropped = 0, stalled = 0;
    u32 vblanks = 0, first = 0;
    while (shown + 1 < MOVIE_FRAMES) {
        wait_frame(game);
        vblanks++;
        if (game->pad.pressed & PAD_START) {
            skipped = 1;
            break;
        }
        if (shown < 0 && vblanks > START_LIMIT) {
            stalled = 1;        /* nothing came: the drive or the file failed */
            break;
        }
        if (!info_seen)
            continue;
        if (!tables) {
            mdec_reset();
            const u8 *i = (const u8 *)info;
            mdec_set_tables(i + MOVIE_INFO_QUANT_OFS - MOVIE_HEADER_SIZE,
                            (const s16 *)(i + MOVIE_INFO_SCALE_OFS - MOVIE_HEADER_SIZE));
            tables = 1;
        }
        int next = shown + 1, s = next % SLOTS;
        u32 due = first + (u32)next * VBLANKS_PER_FRAME;
        if (shown >= 0 && vblanks < due)
            continue;
        if (slot_ready[s] && slot_frame[s] == next) {
            if (shown < 0)
                first = vblanks;
            show_frame(s, (next & 1) * SCREEN_H);
            slot_ready[s] = 0;
            shown = next;
            if (shown % 10 == 0)
                bios_printf("sample: movie frame %d shown\n", shown);
        } else if (shown >= 0 && vblanks > due + 2 * VBLANKS_PER_FRAME) {
            shown = next;       /* never came whole: skipped, the clock goes on */
            dropped++;
        }
    }
    cdrom_close();
    if (stalled)
        bios_printf("sample: error MOVIE.STR stream\n");
    else if (skipped)
        bios_printf("sample: movie skipped after frame %d\n", shown);
    else
        bios_printf("sample: movie end, %d frames shown, %d dropped\n", MOVIE_FRAMES - dropped,
                    dropped);
}
