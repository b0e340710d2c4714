/* Layouts of the sample game's data files on its disc. Shared by the game
 * (MIPS C) and by the host tool that makes the files, so it holds only
 * numbers: every field is little-endian at the byte offset named here. */
#ifndef GUEST_SAMPLE_ASSET_FORMAT_H
#define GUEST_SAMPLE_ASSET_FORMAT_H

/* SPLASH.MDC: one colour picture as MDEC input. The stream is the decode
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
#define SOUND_COUNT 2

/* The memory-card save: one block file holding the title frame, the icon
 * frame and a frame with the score. */
#define SAVE_FILE_NAME "bu00:BESLEM-00000BXSAMPLE"
#define SAVE_BYTES 0x200         /* written: title, icon, score and one spare frame */
#define SAVE_SCORE_FRAME 2
#define SAVE_SCORE_MAGIC 0x45524353u /* "SCRE" */

#endif
