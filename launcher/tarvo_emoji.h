/* Colour emoji for launcher text: the scanner that finds emoji sequences in
 * UTF-8, the renderer that draws one sequence as a straight-alpha RGBA
 * picture (country flags from a flag sheet, everything else from the colour
 * emoji font through FreeType and HarfBuzz), and the flag sheet itself. */
#ifndef BRANTOVEX_LAUNCHER_TARVO_EMOJI_H
#define BRANTOVEX_LAUNCHER_TARVO_EMOJI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A rendered picture: rows top to bottom, bytes R, G, B, A, alpha not
 * premultiplied. The caller releases the pixels with tarvo_emoji_free. */
typedef struct TarvoEmojiImage {
    int32_t width;
    int32_t height;
    uint8_t* pixels;
} TarvoEmojiImage;

/* 1 with the byte offset and length of the first emoji sequence at or after
 * `from`; 0 when there is none or an argument is null. */
int tarvo_emoji_scan(const char* text, size_t len, size_t from, size_t* start, size_t* length);
/* 1 with a picture of the sequence `size` pixels high; 0 (out zeroed) when
 * it cannot be drawn. */
int tarvo_emoji_render(const char* seq, size_t len, int size, TarvoEmojiImage* out);
void tarvo_emoji_free(TarvoEmojiImage* img);
/* "freetype" when the colour-font renderer works here, else "none" (only
 * flags from the sheet are drawn then). */
const char* tarvo_emoji_backend_name(void);
int tarvo_emoji_backend_available(void);

/* The colour-font renderer (FreeType for the strike, HarfBuzz to join a
 * sequence into its glyph): 1 with a picture of 1..1024 pixels a side. */
int tarvo_emoji_render_freetype(const char* seq, size_t len, int size, TarvoEmojiImage* out);
const char* tarvo_emoji_freetype_name(void);
/* Another font file for the colour-font renderer (tests): the renderer and
 * the front's probe start again with it. */
void tarvo_emoji_set_font_path(const char* path);
void tarvo_emoji_freetype_use_font(const char* path);

/* The flag sheet: 26 x 26 cells, row = first letter, column = second. */
int tarvo_emoji_flags_load(const char* path);
int tarvo_emoji_flags_available(void);
int tarvo_emoji_flags_has(int a, int b);
int tarvo_emoji_flags_code(const char* seq, size_t len, char* a, char* b);
int tarvo_emoji_flags_render(int a, int b, int size, TarvoEmojiImage* out);

/* Box-filtered, alpha-weighted scaling of a straight-alpha RGBA picture to
 * dw x dh; the result is malloc'd, null when it cannot be. */
uint8_t* tarvo_emoji_scale_rgba(const uint8_t* src, int sw, int sh, int stride, int dw, int dh);

#ifdef __cplusplus
}
#endif

#endif
