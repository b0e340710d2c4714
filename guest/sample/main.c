/* The sample game: an intro movie streamed from the disc, a title screen
 * with CD audio, then a small 3D field of crates to collect with XA music
 * and reverb, and a second level whose code is an overlay read from the
 * disc when the first is cleared. Driven by the pad, scores kept on the
 * memory card; it reports its state on the TTY. */
#include "asset_format.h"
#include "bios.h"
#include "card.h"
#include "cd.h"
#include "game.h"
#include "hw.h"
#include "mdec.h"
#include "media.h"
#include "overlay.h"
#include "spu.h"

#define REPORT_EVERY 60
#define TITLE_FRAMES 150
#define STILL_FRAMES 60
#define JINGLE_FRAMES 40
#define JINGLE_VOICES (7u << 2)       /* voices 2, 3 and 4 */
#define REVERB_VOICES (1u << 0 | JINGLE_VOICES | 1u << 5)
#define MOVE_SPEED 24
#define TURN_SPEED 48
#define PICKUP_RADIUS 200
#define STICK_DEAD 24

/* Loaded files take turns in this buffer, so each has to be used up, for example uploaded to VRAM
   or sound RAM, before the next load. */
static u32 file_buf[96 * 1024 / 4];
static Frame frames[2];
static Game game;
static int vblank_event;
static u32 sound_addr[SOUND_COUNT], sound_rate[SOUND_COUNT];
/* Null means level 1; the main loop picks its update, drawing and colours by it. */
static const OverlayLevel *overlay;   /* the level in the overlay, while it runs */
/* Zero means that no jingle is waiting to be released. */
static u32 jingle_until;

static u16 rd16(const u8 *p) { return (u16)(p[0] | p[1] << 8); }
static u32 rd32(const u8 *p) { return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24; }

static void wait_vblank(void)
{
    /* A successful test also resets the event, so each VBlank is consumed once. One that passed
       during long work ends the wait at once. */
    while (!bios_test_event(vblank_event))
        ;
}

void wait_frame(Game *g)
{
    wait_vblank();
    pad_read(&g->pad);
}

/* Does not return, so the callers carry on after their checks without an error path. */
static void fail(const char *what)
{
    bios_printf("sample: error %s\n", what);
    for (;;)
        wait_vblank();
}

/* Sound s on a voice at a pitch (4096 = the sound's own rate). */
static void play_on(int sound, int voice, u32 pitch, u16 adsr1, u16 adsr2)
{
    /* The multiplication comes before the shift: a 22050 Hz sound has pitch 2048, and at 5120 it
       plays at 2048 * 5120 >> 12 = 2560. */
    spu_voice_play(voice, sound_addr[sound], spu_pitch(sound_rate[sound]) * pitch >> 12, 0x3000,
                   adsr1, adsr2);
}

static void play_sound(int sound, int voice, u32 pitch)
{
    play_on(sound, voice, pitch, ADSR1_SHORT, ADSR2_SHORT);
}

/* A major chord swelling on three voices, released after a while; the
 * reverb carries it on. */
static void jingle(void)
{
    static const u16 ratios[3] = {4096, 5120, 6144};   /* 1, 5/4, 3/2 */
    for (int i = 0; i < 3; i++)
        play_on(SOUND_TONE, 2 + i, ratios[i], ADSR1_SWELL, ADSR2_SWELL);
    /* Only the deadline is set here; the main loop releases the voices once game.frame reaches it. */
    jingle_until = game.frame + JINGLE_FRAMES;
}

static void load_level_data(void *buf, u32 capacity)
{
    int size = cd_load_file("LEVEL.DAT", buf, capacity);
    if (size < 0 || !level_parse(&game.level, buf, (u32)size))
        fail("LEVEL.DAT");
}

static void load_assets(void)
{
    const u8 *f = (const u8 *)file_buf;
    int size = cd_load_file("TEXTURE.TEX", file_buf, sizeof file_buf);
    /* The size test comes first, so a failed load (-1) or a short file is caught before the header
       is read. */
    if (size < TEXTURE_PIXELS_OFS || rd32(f) != TEXTURE_MAGIC ||
        rd16(f + TEXTURE_WIDTH_OFS) != TEXTURE_WIDTH ||
        rd16(f + TEXTURE_HEIGHT_OFS) != TEXTURE_HEIGHT ||
        size < TEXTURE_PIXELS_OFS + TEXTURE_WIDTH * TEXTURE_HEIGHT / 2)
        fail("TEXTURE.TEX");
    gpu_upload(CLUT_VRAM_X, CLUT_VRAM_Y, 16, 1, f + TEXTURE_CLUT_OFS);
    /* Pixels are 4 bits, four to a VRAM halfword, hence the width divided by 4. */
    gpu_upload(TEX_VRAM_X, TEX_VRAM_Y, TEXTURE_WIDTH / 4, TEXTURE_HEIGHT, f + TEXTURE_PIXELS_OFS);

    /* The texture is in VRAM by now, so its buffer can be reused. */
    load_level_data(file_buf, sizeof file_buf);

    size = cd_load_file("SOUNDS.VAG", file_buf, sizeof file_buf);
    if (size < SOUNDS_TABLE_OFS || rd32(f) != SOUNDS_MAGIC ||
        rd16(f + SOUNDS_COUNT_OFS) < SOUND_COUNT)
        fail("SOUNDS.VAG");
    for (int s = 0; s < SOUND_COUNT; s++) {
        const u8 *e = f + SOUNDS_TABLE_OFS + s * SOUNDS_ENTRY_SIZE;
        /* The whole file goes to SPU_DATA_START, header included, so an entry's file offset only
           needs that base added. */
        sound_addr[s] = SPU_DATA_START + rd32(e);
        sound_rate[s] = rd32(e + 8);
    }
    /* Rounded up because spu_upload sends whole 64-byte blocks and would drop the rest: 1000 bytes
       become 1024. */
    spu_upload(SPU_DATA_START, file_buf, ((u32)size + 63) & ~63u);
    bios_printf("sample: assets loaded, %d crates\n", game.level.nobjects);
}

/* The picture between the levels: SPLASH.MDC decoded by the MDEC in 24-bit
 * colour and shown in the display's 24-bit mode. */
static void show_still(void)
{
    const u8 *f = (const u8 *)file_buf;
    int size = cd_load_file("SPLASH.MDC", file_buf, sizeof file_buf);
    if (size < SPLASH_STREAM_OFS || rd32(f) != SPLASH_MAGIC)
        fail("SPLASH.MDC");
    int w = rd16(f + SPLASH_WIDTH_OFS), h = rd16(f + SPLASH_HEIGHT_OFS);
    u32 words = rd32(f + SPLASH_WORDS_OFS);
    /* Only this size passes, which makes 20 columns of 14 macroblocks, and the stream must lie
       within the bytes loaded. */
    if (w != 320 || h != 224 || SPLASH_STREAM_OFS + words * 4 > (u32)size)
        fail("SPLASH.MDC size");
    mdec_reset();
    mdec_set_tables(f + SPLASH_QUANT_OFS, (const s16 *)(f + SPLASH_SCALE_OFS));
    u32 columns = (u32)w / 16, rows = (u32)h / 16;
    mdec_decode24((const u32 *)(f + SPLASH_STREAM_OFS), words, picture_pixels, columns * rows);
    /* A 16-pixel column is 48 bytes: 24 VRAM halfwords wide. */
    gpu_wait_idle();
    wait_vblank();
    gpu_fill(0, 0, 512, SCREEN_H, 0);
    /* The decoded macroblocks lie column by column, 192 words each, so column c starts at c * 14 *
       192 words and goes up as one 24 x 224 strip. */
    for (u32 c = 0; c < columns; c++)
        gpu_upload((int)c * 24, (SCREEN_H - h) / 2, 24, h, picture_pixels + c * rows * 192);
    gpu_show(0);
    gpu_set_24bit(1);
    bios_printf("sample: still %dx%d in 24-bit colour\n", w, h);
}

static void hide_still(void)
{
    gpu_wait_idle();
    wait_vblank();
    gpu_set_24bit(0);
}

/* The overlay gets these functions only through this table, so their order must match the fields
   of SampleServices. */
static const SampleServices services = {
    frame_add, camera_matrix, gte_set_transform, project_quad, isin, icos, play_sound,
    bios_printf,
};

/* Level 2: its code read from the disc into the overlay's place, the
 * instruction cache flushed, then entered. */
static void enter_level2(void)
{
    /* The music streams from the same drive that the loads below need, so it stops first and
       starts again after the last load. */
    music_stop();
    u32 shown_at = game.frame;
    show_still();
    int size = cd_load_file("LEVEL2.BIN", (void *)OVERLAY_ADDRESS, OVERLAY_CAPACITY);
    if (size <= 0)
        fail("LEVEL2.BIN");
    /* The processor does not notice new code in memory, and stale cached instructions could run in
       its place. */
    bios_flush_cache();
    const OverlayLevel *level = ((OverlayEntry)OVERLAY_ADDRESS)();
    if (!level || level->magic != OVERLAY_MAGIC)
        fail("LEVEL2.BIN magic");
    bios_printf("sample: overlay %s loaded at %08x, %d bytes\n", level->name, OVERLAY_ADDRESS,
                size);
    /* The loads do not advance game.frame, so the picture stays for about 60 more VBlanks once the
       overlay is in memory. */
    for (; game.frame < shown_at + STILL_FRAMES; game.frame++)
        wait_vblank();
    hide_still();
    overlay = level;
    game.message = 0;
    overlay->start(&game, &services);
    music_start(MUSIC_LEVEL2_CHANNEL);
    jingle();
}

/* Back to level 1: its data read again into the memory the overlay held,
 * which the code of level 2 leaves for good. */
static void leave_level2(void)
{
    music_stop();
    bios_printf("sample: level 2 cleared score %d\n", (int)game.score);
    if (card_save_level(2, game.score))
        bios_printf("sample: level 2 saved\n");
    else
        bios_printf("sample: level save failed\n");
    /* Cleared before the load below replaces the code and data it leads to; from here on the main
       loop runs level 1. */
    overlay = 0;
    /* A message set during level 2 may point into the overlay's memory, so it is dropped before
       that is overwritten. */
    game.message = 0;
    load_level_data((void *)OVERLAY_ADDRESS, OVERLAY_CAPACITY);
    bios_flush_cache();
    game.x = 0;
    game.z = -1400;
    game.yaw = 0;
    bios_printf("sample: back to level 1, data at %08x\n", OVERLAY_ADDRESS);
    music_start(MUSIC_LEVEL_CHANNEL);
    jingle();
}

static void title_screen(void)
{
    title_music_start();
    for (int i = 0; i < TITLE_FRAMES; i++) {
        /* Two frames alternate because the DMA may still be reading the previous one while this
           one is built. */
        Frame *f = &frames[i & 1];
        frame_begin(f);
        title_draw(f, i);
        int draw_y = (i & 1) * SCREEN_H;
        gpu_wait_idle();
        wait_frame(&game);
        /* Shows the half drawn in the previous pass: with i = 0, drawing goes to row 0 and the
           picture at SCREEN_H is shown. */
        gpu_show(SCREEN_H - draw_y);
        gpu_set_draw_area(draw_y);
        gpu_fill(0, draw_y, SCREEN_W, SCREEN_H, 0x301008);
        frame_send(f);
        if (game.pad.pressed & PAD_START)
            break;
    }
    title_music_stop();
}

/* Keeps the pointer and not a copy, so the text must outlive its 120 frames; string literals do. */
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
        /* The stick adds to the buttons. Pushed fully up, ly is -128 and gives 24, the same as
           PAD_UP, so both together move 48. Small values are ignored, as a stick at rest is rarely
           exactly centred. */
        if (p->ly > STICK_DEAD || p->ly < -STICK_DEAD)
            forward -= p->ly * MOVE_SPEED / 128;
        if (p->lx > STICK_DEAD || p->lx < -STICK_DEAD)
            turn += p->lx * TURN_SPEED / 128;
        if (p->rx > STICK_DEAD || p->rx < -STICK_DEAD)
            turn += p->rx * TURN_SPEED / 128;
    }
    /* The mask keeps yaw within one turn, also below zero: 10 - 48 = -38 becomes 4058. */
    game.yaw = (game.yaw + turn) & 4095;
    /* Yaw 0 faces +z: the sine is 0 and the cosine 4096, so a step of 24 goes wholly into z. */
    game.x += forward * isin(game.yaw) >> 12;
    game.z += forward * icos(game.yaw) >> 12;
    /* The field is centred on the origin, so half its width less a margin of 64 bounds both axes
       in both directions. */
    s32 limit = game.level.grid * game.level.tile / 2 - 64;
    if (game.x > limit) game.x = limit;
    if (game.x < -limit) game.x = -limit;
    if (game.z > limit) game.z = limit;
    if (game.z < -limit) game.z = -limit;
}

/* 1 when the last crate was collected. */
static int collect(void)
{
    Level *lv = &game.level;
    int left = 0;
    for (int i = 0; i < lv->nobjects; i++) {
        Object *o = &lv->objects[i];
        o->angle = (o->angle + 24) & 4095;
        if (!o->active)
            continue;
        s32 dx = o->x - game.x, dz = o->z - game.z;
        /* Compares squares to avoid a root. The test is strict, so a crate exactly 200 away stays. */
        if (dx * dx + dz * dz < PICKUP_RADIUS * PICKUP_RADIUS) {
            o->active = 0;
            game.score += 10;
            /* Counted before the beep, hence the - 1 there: counts 1 to 5 play at 4096, 5120,
               6144, 7168 and 8192, and count 6 starts over at 4096. */
            game.collected++;
            /* Each crate of a round a third higher than the one before. */
            play_sound(SOUND_BEEP, 0, 4096 + 1024 * (u32)((game.collected - 1) % 5));
            bios_printf("sample: crate %d collected score %d\n", i, (int)game.score);
            continue;
        }
        left++;
    }
    /* A level without objects never counts as cleared. Otherwise the crates all come back at once,
       ready for another round. */
    if (left == 0 && lv->nobjects > 0) {
        for (int i = 0; i < lv->nobjects; i++)
            lv->objects[i].active = 1;
        say("ALL CRATES");
        bios_printf("sample: level cleared score %d\n", (int)game.score);
        return 1;
    }
    return 0;
}

static void handle_buttons(void)
{
    /* Uses pressed, not buttons, so holding the key does not write the card again every frame. */
    if (game.pad.pressed & PAD_START) {
        play_sound(SOUND_NOISE, 1, 4096);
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
    /* Interrupts stay off while the event and the pad and card drivers are set up. The event has
       to be open before the first wait_vblank, which fail() also uses. */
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
    movie_play(&game);
    load_assets();
    u32 saved;
    /* Without a valid save the score simply keeps its value. */
    if (card_load_score(&saved)) {
        game.score = saved;
        bios_printf("sample: score loaded %d\n", (int)saved);
    } else {
        bios_printf("sample: no save on card\n");
    }
    title_screen();

    game.x = 0;
    game.z = -1400;
    spu_reverb_on(REVERB_VOICES);
    music_start(MUSIC_LEVEL_CHANNEL);
    jingle();

    /* buffer picks both the Frame to build and the half of VRAM to draw in, so the two always
       change together. */
    for (int buffer = 0;; buffer ^= 1) {
        Frame *f = &frames[buffer];
        pad_read(&game.pad);
        move_player();
        int cleared;
        /* Both branches give nonzero when the level is cleared. The buttons for saving and loading
           are handled in level 1 only. */
        if (overlay) {
            cleared = overlay->update(&game);
        } else {
            cleared = collect();
            handle_buttons();
        }
        music_poll();
        if (jingle_until && game.frame >= jingle_until) {
            spu_voice_release(JINGLE_VOICES);
            jingle_until = 0;
        }

        frame_begin(f);
        if (overlay)
            overlay->draw(f, &game);
        else
            scene_draw(f, &game);
        hud_draw(f, &game);

        /* Draw this frame into the hidden buffer, then show it next VBlank. */
        int draw_y = buffer * SCREEN_H;
        /* The previous frame must be fully drawn, as it is the one shown next. */
        gpu_wait_idle();
        wait_vblank();
        gpu_show(SCREEN_H - draw_y);
        gpu_set_draw_area(draw_y);
        u32 sky = overlay ? 0x805020 : 0x603010, ground = overlay ? 0x204060 : 0x103010;
        /* The sky is a backdrop quad, which a native-wide picture can
         * stretch over its side columns; the ground stays a fill. */
        gpu_flat_quad(0, 0, SCREEN_W, SCREEN_H / 2, sky);
        /* The fill ignores the drawing offset and so needs draw_y, while the quad above starts at
           0. Both go out before the frame's list and so lie behind it. */
        gpu_fill(0, draw_y + SCREEN_H / 2, SCREEN_W, SCREEN_H / 2, ground);
        frame_send(f);

        game.frame++;
        if (game.frame % REPORT_EVERY == 0)
            bios_printf("sample: frame %d x %d z %d yaw %d score %d pad %04x %s\n",
                        (int)game.frame, (int)game.x, (int)game.z, (int)game.yaw,
                        (int)game.score, game.pad.buttons,
                        game.pad.analog ? "analog" : "digital");
        /* The level changes only after the frame is sent. The else matters: enter_level2 sets
           overlay, so a separate second test would leave level 2 again at once. */
        if (cleared && !overlay)
            enter_level2();
        else if (cleared)
            leave_level2();
    }
}
