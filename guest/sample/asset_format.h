/* Layouts of the sample game's data files on its disc. Shared by the game
 * (MIPS C) and by the host tool that makes the files, so it holds only
 * numbers: every field is little-endian at the byte offset named here. */
#ifndef GUEST_SAMPLE_ASSET_FORMAT_H
#define GUEST_SAMPLE_ASSET_FORMAT_H

/* SPLASH.MDC: one colour picture as MDEC input, shown in 24-bit colour
 * between the levels. The stream is the decode
 * command's data: macroblocks column by column, top to bottom. */
#define SPLASH_MAGIC 0x444D5842u /* "BXMD" */
#define SPLASH_WIDTH_OFS 4       /* u16, a multiple of 16 */
#define SPLASH_HEIGHT_OFS 6      /* u16, a multiple of 16 */
#define SPLASH_WORDS_OFS 8       /* u32: stream length in 32-bit words */
#define SPLASH_QUANT_OFS 16      /* 64 luma then 64 chroma quantiser bytes */
#define SPLASH_SCALE_OFS 144     /* 64 s16: the IDCT scale matrix */
#define SPLASH_STREAM_OFS 272

/* TEXTURE.TEX: one 4-bit picture with its 16-entry colour table. Left half
 * of the top rows: wall texture; right half: ground texture; the rows below
 * hold the font, 16 glyphs of 8x8 per row from ASCII 32. */
#define TEXTURE_MAGIC 0x58545842u /* "BXTX" */
#define TEXTURE_WIDTH_OFS 4       /* u16 pixels */
#define TEXTURE_HEIGHT_OFS 6      /* u16 pixels */
#define TEXTURE_CLUT_OFS 8        /* 16 x u16 15-bit colours */
#define TEXTURE_PIXELS_OFS 40     /* width * height / 2 bytes, low nibble first */
#define TEXTURE_WIDTH 128
#define TEXTURE_HEIGHT 96
#define TEXTURE_TILE 64           /* wall at u 0, ground at u 64, both v 0 */
#define TEXTURE_FONT_V 64
#define TEXTURE_FONT_FIRST 32
#define TEXTURE_FONT_COUNT 64

/* LEVEL.DAT: the object mesh, the ground grid and where objects stand. */
#define LEVEL_MAGIC 0x564C5842u /* "BXLV" */
#define LEVEL_NVERTS_OFS 4      /* u16 */
#define LEVEL_NFACES_OFS 6      /* u16 */
#define LEVEL_NOBJECTS_OFS 8    /* u16 */
#define LEVEL_GRID_OFS 10       /* u16: ground tiles along each side */
#define LEVEL_TILE_OFS 12       /* s16: tile edge length in world units */
#define LEVEL_DATA_OFS 16
#define LEVEL_VERTEX_SIZE 8     /* s16 x, y, z, 0 */
#define LEVEL_FACE_SIZE 12      /* u8 i0..i3 (quad), s16 nx, ny, nz (4096 = 1), u16 0 */
#define LEVEL_OBJECT_SIZE 8     /* s16 x, z, u16 angle (256 a turn), u16 0 */

/* SOUNDS.VAG: SPU-ADPCM sound effects. After the header, one entry per
 * sound: u32 offset of its blocks from the file start, u32 byte length,
 * u32 sample rate in Hz. Every sound ends in a silent looping block. */
#define SOUNDS_MAGIC 0x42535842u /* "BXSB" */
#define SOUNDS_COUNT_OFS 4       /* u16 */
#define SOUNDS_TABLE_OFS 8
#define SOUNDS_ENTRY_SIZE 12
#define SOUND_BEEP 0             /* 880 Hz tone, a pick-up */
#define SOUND_NOISE 1            /* decaying noise burst, a save */
#define SOUND_TONE 2             /* 437.5 Hz sine that loops for ever: the jingle's voices */
#define SOUND_COUNT 3

/* MOVIE.STR: the intro movie, read as a stream at double speed (150
 * sectors a second). Form 2 sectors of file MOVIE_FILE: an info sector,
 * then one slot of MOVIE_SLOT_SECTORS sectors per frame. In the whole
 * stream every sector whose index i has i % MOVIE_AUDIO_EVERY ==
 * MOVIE_AUDIO_EVERY - 1 is an XA-ADPCM sound sector of channel
 * MOVIE_AUDIO_CHANNEL (18,900 Hz stereo: one in 16 sectors plays without a
 * gap); the others are data sectors of channel MOVIE_VIDEO_CHANNEL holding
 * the frame's MDEC stream in chunks, then padding. Each data sector starts
 * with a MOVIE_HEADER_SIZE-byte header. */
#define MOVIE_FILE 1
#define MOVIE_VIDEO_CHANNEL 0
#define MOVIE_AUDIO_CHANNEL 1
#define MOVIE_AUDIO_CODING 0x05   /* stereo, 18,900 Hz, 4-bit */
#define MOVIE_AUDIO_EVERY 16
#define MOVIE_SLOT_SECTORS 10
#define MOVIE_FRAMES 30
#define MOVIE_FPS 15
#define MOVIE_WIDTH 320
#define MOVIE_HEIGHT 240
#define MOVIE_SECTOR_DATA 2324    /* a Form 2 sector's data bytes */
#define MOVIE_HEADER_SIZE 20
#define MOVIE_CHUNK_BYTES 2304    /* stream bytes a video sector carries */
#define MOVIE_MAX_CHUNKS 9
#define MOVIE_MAGIC 0x0160        /* u16 at 0 */
#define MOVIE_TYPE_OFS 2          /* u16: one of the types below */
#define MOVIE_TYPE_INFO 0x8000
#define MOVIE_TYPE_VIDEO 0x8001
#define MOVIE_TYPE_PAD 0x8002
#define MOVIE_CHUNK_OFS 4         /* u16: this sector's chunk of the frame */
#define MOVIE_CHUNKS_OFS 6        /* u16: chunks of the frame */
#define MOVIE_FRAME_OFS 8         /* u32: frame number from 0 */
#define MOVIE_WORDS_OFS 12        /* u32: the frame's MDEC stream words */
#define MOVIE_WIDTH_OFS 16        /* u16 */
#define MOVIE_HEIGHT_OFS 18       /* u16 */
/* The info sector, after its header: u16 frames, u16 frames a second, the
 * quantiser tables (64 luma, 64 chroma bytes) and the 64 s16 scale matrix. */
#define MOVIE_INFO_FRAMES_OFS 20
#define MOVIE_INFO_FPS_OFS 22
#define MOVIE_INFO_QUANT_OFS 24
#define MOVIE_INFO_SCALE_OFS 152

/* MUSIC.XA: the level's music, read as a stream at single speed (75
 * sectors a second). XA-ADPCM sound sectors of file MUSIC_FILE, 37,800 Hz
 * stereo; sector i belongs to channel i % MUSIC_CHANNELS, so each channel
 * plays without a gap and the game picks one with the drive's filter. The
 * last sector of each channel carries the end-of-file flag. Channel c holds
 * a steady tone of MUSIC_TONE_HZ(c). */
#define MUSIC_FILE 2
#define MUSIC_CHANNELS 4
#define MUSIC_CODING 0x01         /* stereo, 37,800 Hz, 4-bit */
#define MUSIC_SECTORS 300         /* four seconds */
#define MUSIC_LEVEL_CHANNEL 2
#define MUSIC_LEVEL2_CHANNEL 3
#define MUSIC_TONE_HZ(c) (400 + 300 * (c))

/* The title screen's tune: CD audio track 2 of the disc. */
#define TITLE_TRACK 2

/* LEVEL2.BIN: the second level's code, linked to run at OVERLAY_ADDRESS.
 * Its first word is the entry: a function that answers the level's
 * table (guest/sample/overlay.h). */
#define OVERLAY_ADDRESS 0x80100000u
#define OVERLAY_CAPACITY 0x20000u
#define OVERLAY_MAGIC 0x4C564F42u /* "BOVL" */

/* The memory-card saves: one-block files holding the title frame, the icon
 * frame and a frame with the score. The second holds the level reached,
 * with an icon of its own (a water drop). */
#define SAVE_FILE_NAME "bu00:BESLEM-00000BXSAMPLE"
#define SAVE2_FILE_NAME "bu00:BESLEM-00000BXLEVEL2"
#define SAVE_BYTES 0x200         /* written: title, icon, score and one spare frame */
#define SAVE_SCORE_FRAME 2
#define SAVE_SCORE_MAGIC 0x45524353u /* "SCRE" */
#define SAVE2_MAGIC 0x324C564Cu      /* "LVL2" */

#endif
