/* In-game text translation: tables loaded from "<folder>/translations",
 * translated copies of the game's Shift-JIS strings, fixed text patched in
 * guest RAM and VRAM, and the capture of untranslated text. The hooks the
 * runtime calls (text_xlate_init, text_xlate_set_language,
 * text_xlate_on_dispatch, text_xlate_vram_upload) are declared in
 * mods/mod_runtime.h; this header holds what the debug server and the tests
 * reach besides. */
#ifndef BRANTOVEX_MODS_TEXT_XLATE_H
#define BRANTOVEX_MODS_TEXT_XLATE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <string>
#include <vector>
extern "C" {
#endif

/* Writes the JSON of one view ("reload", "stats", "vpatch", "glyph", "todo";
 * null means "stats", any other name lists every captured text) into the
 * buffer, cut as snprintf cuts; returns the length the formatting reports,
 * which exceeds size when the text was cut; 0 for a null buffer or a size
 * that is not positive. */
int text_xlate_debug_json(const char* view, char* buffer, int size);

#ifdef __cplusplus
}

namespace BrantovexV4 {

/* Terminator kind of a game text. */
enum class Term : uint8_t { none = 0, nul = 1, ffff = 2 };

/* FNV-1a over the bytes from 0x14650FB0739D0383; the key of the tables and of
 * the capture inventory. */
uint64_t xlate_text_hash(const uint8_t* bytes, size_t length);

/* Reads the text record at a guest address from the RAM buffer `ram`: up to
 * 512 bytes into out (at least 512 bytes), its length and terminator kind.
 * True when the bytes look like text. */
bool sj_read_record(const uint8_t* ram, uint32_t address, uint8_t* out, uint32_t* out_length,
                    Term* out_term);

/* UTF-8 translation to Shift-JIS, high byte first (low byte first with
 * PSX_XLATE_LE); line feed, form feed and carriage return stay one byte. */
void sj_transcode(const std::string& text, std::vector<uint8_t>& out);

}  // namespace BrantovexV4
#endif

#endif
