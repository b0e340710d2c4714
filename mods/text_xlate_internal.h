/* What the text translation's source files share: the one state record and
 * the guest-RAM and Shift-JIS helpers. Not part of the module's interface. */
#ifndef BRANTOVEX_MODS_TEXT_XLATE_INTERNAL_H
#define BRANTOVEX_MODS_TEXT_XLATE_INTERNAL_H

#include <stdint.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "mods/text_xlate.h"

namespace text_xlate_detail {

using BrantovexV4::sj_read_record;
using BrantovexV4::sj_transcode;
using BrantovexV4::Term;
using BrantovexV4::xlate_text_hash;

struct TranslationEntry {
    std::string text;
    Term term = Term::nul;
};

struct MsgInplace {
    uint32_t address = 0;
    std::vector<uint8_t> source;
    std::string text;
    Term term = Term::nul;
    uint8_t applied = 0;
};

struct GlyphLabel {
    uint32_t address = 0;
    uint32_t width = 0;
    std::vector<uint8_t> source;
    std::string text;
    uint8_t patched = 0;
};

struct VramPatch {
    int32_t x = -1, y = -1, w = 0, h = 0;
    std::vector<uint16_t> source, replacement;  // row by row
    uint64_t applied = 0;
};

struct MsgSep {
    uint32_t address = 0;
    uint8_t done = 0;
};

constexpr size_t kCaptureBytes = 96;
constexpr size_t kInventoryLimit = 60000;

struct CapturedText {
    uint8_t bytes[kCaptureBytes] = {};
    uint8_t stored_length = 0;
    uint16_t length = 0;
    uint32_t address = 0;
    uint32_t pc = 0;
    uint32_t ra = 0;
    uint32_t first_frame = 0;
    uint64_t count = 0;
    Term term = Term::nul;
    uint8_t translated = 0;
};

constexpr uint32_t kRingSize = 32;

/* The module's state. The mutex guards everything but the atomics, which the
 * dispatch hook reads as gates without it. */
struct TextXlateState {
    std::mutex g_mtx;
    std::filesystem::path g_dir;
    std::string g_lang = "en";
    std::atomic<uint8_t> g_apply_armed{0};
    std::atomic<uint8_t> g_capture_on{0};
    std::unordered_map<uint64_t, TranslationEntry> g_table;
    std::vector<MsgInplace> g_msg_inplace;
    std::vector<GlyphLabel> g_glyph_labels;
    std::vector<VramPatch> g_vram_patches;
    std::vector<MsgSep> g_msg_seps;
    std::atomic<int32_t> g_msg_inplace_pending{0};
    std::atomic<int32_t> g_glyph_pending{0};
    std::atomic<int32_t> g_vram_patch_n{0};
    std::atomic<int32_t> g_msg_sep_pending{0};
    std::unordered_map<uint64_t, CapturedText> g_inv;
    std::atomic<uint32_t> g_scratch_ring[kRingSize] = {};
    std::atomic<uint32_t> g_scratch_pos{0};
    std::atomic<uint64_t> g_calls{0};
    std::atomic<uint64_t> g_hits{0};
    bool allow_nul = false;  // PSX_XLATE_ALLOW_NUL
    bool le = false;         // PSX_XLATE_LE
};

extern TextXlateState xl;

/* The table load; the caller holds g_mtx. */
void load_tables_locked();
/* Applies the VRAM patches lying inside the rectangle (all of them with
 * `all`) whose source pixels are in VRAM now; the caller holds g_mtx. */
int vram_patches_apply_locked(int x, int y, int w, int h, bool all);
/* The capture step for a text record read at `address`. */
void capture_record(const uint8_t* record, uint32_t length, Term term, uint64_t hash,
                    uint32_t address, uint32_t pc, uint32_t ra);

/* Guest RAM: an address lies in RAM when bits 23 to 28 are clear. */
inline bool in_ram(uint32_t address) { return (address & 0x1F800000u) == 0; }
/* Offset of an address in RAM within the RAM buffer. */
uint32_t ram_offset(uint32_t address);

inline bool sj_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool sj_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
/* First bytes a text record may start with. */
inline bool sj_first_byte(uint8_t b) {
    return (b >= 0x20 && b <= 0x7E) || (b >= 0x81 && b <= 0x9F) || (b >= 0xA1 && b <= 0xFC);
}

/* The message control words of line feed, form feed and carriage return,
 * as stored (first byte first); false for any other character. */
bool sj_message_control(uint32_t cp, uint8_t& b0, uint8_t& b1);
/* How a user of the converter stores characters and line controls. */
enum class SjStyle { redirect, message, glyph };
/* Converts a translation; the message and glyph styles are low byte first. */
void sj_convert(const std::string& text, SjStyle style, bool low_first, std::vector<uint8_t>& out);

}  // namespace text_xlate_detail

#endif
