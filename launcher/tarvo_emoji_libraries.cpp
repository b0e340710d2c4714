// The FreeType and HarfBuzz functions the colour emoji use, each passed on to
// its library opened at the first call: only a launcher that draws emoji
// needs them, and a run that opens no launcher loads neither.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include "platform/lazy_library.h"

namespace {

// Defines the FreeType and HarfBuzz entry points that the colour-font renderer calls, under the
// libraries' own names and with C linkage, so the renderer is written as if it used them directly.
// Each definition hands its arguments unchanged to the function of the same name through one of
// two shared library objects, and returns that function's result where it has one.
constinit PsxLazyLibrary freetype{"libfreetype.so.6", "the launcher's colour emoji"};
// constinit demands constant initialisation, so both objects are ready before any run-time
// initialiser could make a call.
constinit PsxLazyLibrary harfbuzz{"libharfbuzz.so.0", "the launcher's colour emoji"};

}  // namespace

extern "C" {

// The signatures have to agree with the included headers. A further library function used by the
// renderer needs its own forwarder here to be opened lazily too.
FT_Error FT_Init_FreeType(FT_Library* alibrary) {
    return PSX_LAZY_CALL(freetype, FT_Init_FreeType, alibrary);
}
FT_Error FT_Done_FreeType(FT_Library library) {
    return PSX_LAZY_CALL(freetype, FT_Done_FreeType, library);
}
FT_Error FT_New_Face(FT_Library library, const char* filepathname, FT_Long face_index,
                     FT_Face* aface) {
    return PSX_LAZY_CALL(freetype, FT_New_Face, library, filepathname, face_index, aface);
}
FT_Error FT_Done_Face(FT_Face face) { return PSX_LAZY_CALL(freetype, FT_Done_Face, face); }
FT_Error FT_Select_Size(FT_Face face, FT_Int strike_index) {
    return PSX_LAZY_CALL(freetype, FT_Select_Size, face, strike_index);
}
FT_Error FT_Load_Glyph(FT_Face face, FT_UInt glyph_index, FT_Int32 load_flags) {
    return PSX_LAZY_CALL(freetype, FT_Load_Glyph, face, glyph_index, load_flags);
}
FT_Error FT_Render_Glyph(FT_GlyphSlot slot, FT_Render_Mode render_mode) {
    return PSX_LAZY_CALL(freetype, FT_Render_Glyph, slot, render_mode);
}

// This bridge function belongs to HarfBuzz although it takes a FreeType face, hence the other
// library object. The font it makes holds its own reference to the face.
hb_font_t* hb_ft_font_create_referenced(FT_Face ft_face) {
    return PSX_LAZY_CALL(harfbuzz, hb_ft_font_create_referenced, ft_face);
}
void hb_font_destroy(hb_font_t* font) { PSX_LAZY_CALL(harfbuzz, hb_font_destroy, font); }
hb_buffer_t* hb_buffer_create(void) { return PSX_LAZY_CALL(harfbuzz, hb_buffer_create); }
void hb_buffer_destroy(hb_buffer_t* buffer) { PSX_LAZY_CALL(harfbuzz, hb_buffer_destroy, buffer); }
void hb_buffer_add_utf8(hb_buffer_t* buffer, const char* text, int text_length,
                        unsigned int item_offset, int item_length) {
    PSX_LAZY_CALL(harfbuzz, hb_buffer_add_utf8, buffer, text, text_length, item_offset,
                  item_length);
}
void hb_buffer_guess_segment_properties(hb_buffer_t* buffer) {
    PSX_LAZY_CALL(harfbuzz, hb_buffer_guess_segment_properties, buffer);
}
void hb_shape(hb_font_t* font, hb_buffer_t* buffer, const hb_feature_t* features,
              unsigned int num_features) {
    PSX_LAZY_CALL(harfbuzz, hb_shape, font, buffer, features, num_features);
}
// The array belongs to the buffer, so it must be read before hb_buffer_destroy.
hb_glyph_info_t* hb_buffer_get_glyph_infos(hb_buffer_t* buffer, unsigned int* length) {
    return PSX_LAZY_CALL(harfbuzz, hb_buffer_get_glyph_infos, buffer, length);
}
hb_glyph_position_t* hb_buffer_get_glyph_positions(hb_buffer_t* buffer, unsigned int* length) {
    return PSX_LAZY_CALL(harfbuzz, hb_buffer_get_glyph_positions, buffer, length);
}

}  // extern "C"
