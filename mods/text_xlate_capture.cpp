// Capture of the Japanese strings the game passes to its routines, for the
// translators, and the JSON views of the capture and the tables that the
// debug server shows.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "diagnostics/debug_globals.h"
#include "mods/json_text.h"
#include "mods/text_xlate_internal.h"
#include "runtime/core/memory.h"

namespace text_xlate_detail {
namespace {

// Whether a record is worth showing a translator: mostly Japanese text with
// at least two kana, not ASCII that happens to hold a few.
bool sj_capture_worthy(const uint8_t* r, uint32_t length) {
    // Two kana take two bytes each, so nothing shorter than 4 bytes could pass.
    if (length < 4) return false;
    uint32_t dbcs = 0, kana = 0, japanese = 0;
    for (uint32_t i = 0; i + 1 < length;) {
        const uint8_t lead = r[i], trail = r[i + 1];
        // A byte that does not open a valid pair is stepped over alone, so the scan falls back
        // into step after ASCII or stray bytes.
        if (!sj_lead(lead) || !sj_trail(trail)) {
            i++;
            continue;
        }
        dbcs++;
        if (lead == 0x83 || (lead == 0x82 && trail > 0x4E)) kana++;
        // Pairs with a lead of 0x84 to 0x87, or above 0xEA, count in dbcs only and so lower the
        // Japanese share.
        if ((lead >= 0x81 && lead <= 0x83) || (lead >= 0x88 && lead <= 0x9F) ||
            (lead >= 0xE0 && lead <= 0xEA))
            japanese++;
        i += 2;
    }
    // At least four of every five pairs must be Japanese, and their bytes must make up half the
    // record. Five such pairs with 10 ASCII bytes pass, since 5 * 4 reaches the length 20; four
    // pairs with 12 ASCII bytes give 16 and fail.
    return kana >= 2 && dbcs >= 1 && japanese * 5 >= dbcs * 4 && japanese * 2 * 2 >= length;
}

// A record counts only where a string starts: after a zero byte or after
// the two bytes 0xFF 0xFF, or at the start of RAM.
bool at_string_start(uint32_t address) {
    // At the start of RAM this leaves the range: 0x80000000 gives 0x7FFFFFFF, which in_ram
    // refuses, and address 0 wraps to 0xFFFFFFFF with the same result.
    const uint32_t before = address - 1;
    if (!in_ram(before)) return true;
    const uint8_t* ram = memory_get_ram_ptr();
    const uint8_t b = ram[ram_offset(before)];
    if (b == 0) return true;
    return b == 0xFF && in_ram(before - 1) && ram[ram_offset(before - 1)] == 0xFF;
}

// Appends to a JSON text as snprintf would: the length counts what did not
// fit, and the buffer always ends in a zero byte.
struct JsonOut {
    char* buffer;
    size_t size;
    size_t length = 0;

    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        // Once the text has reached the size, vsnprintf gets a null buffer of size 0 and only
        // counts. With size 8 and length 6, adding five characters writes one and the zero byte,
        // and the length becomes 11.
        const bool room = length < size;
        const int n = std::vsnprintf(room ? buffer + length : nullptr, room ? size - length : 0,
                                     format, args);
        va_end(args);
        if (n > 0) length += size_t(n);
    }
    // Whether the text so far is shorter than the size minus `margin`.
    bool below(size_t margin) const { return size > margin && length < size - margin; }
};

const char* json_bool(bool b) { return b ? "true" : "false"; }

void view_stats(JsonOut& out) {
    size_t glyph_patched = 0, msg_applied = 0;
    unsigned long long vram_applied = 0;
    for (const GlyphLabel& g : xl.g_glyph_labels) glyph_patched += g.patched ? 1 : 0;
    for (const MsgInplace& m : xl.g_msg_inplace) msg_applied += m.applied ? 1 : 0;
    // Sums applications, not patches: a patch counts again each time its source pixels come back
    // and are replaced.
    for (const VramPatch& p : xl.g_vram_patches) vram_applied += p.applied;
    // The language comes from the environment: escaped, unlike the other fields.
    out.add(
        "{\"lang\":\"%s\",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,"
        "\"distinct_captured\":%zu,\"calls\":%llu,\"hits\":%llu,\"glyph_labels\":%zu,"
        "\"glyph_patched\":%zu,\"glyph_pending\":%d,\"vram_patches\":%zu,"
        "\"vram_applied\":%llu,\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,"
        "\"msg_inplace_pending\":%d}",
        BrantovexV4::json_escaped(xl.g_lang).c_str(), json_bool(xl.g_apply_armed != 0),
        json_bool(xl.g_capture_on != 0), xl.g_table.size(), xl.g_inv.size(),
        static_cast<unsigned long long>(xl.g_calls.load()),
        static_cast<unsigned long long>(xl.g_hits.load()), xl.g_glyph_labels.size(), glyph_patched,
        int(xl.g_glyph_pending), xl.g_vram_patches.size(), vram_applied, xl.g_msg_inplace.size(),
        msg_applied, int(xl.g_msg_inplace_pending));
}

void view_vpatch(JsonOut& out) {
    // This view has an effect: while translations are applied, it tries every patch against the
    // present VRAM before listing them.
    const int now = xl.g_apply_armed != 0 ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
    out.add("{\"applied_now\":%d,\"patches\":[", now);
    bool first = true;
    for (const VramPatch& p : xl.g_vram_patches) {
        // An entry takes at most 97 characters, so the margin leaves room for it and the closing
        // brackets, and a long list ends between entries.
        if (!out.below(159)) break;
        out.add("%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", first ? "" : ",", p.x,
                p.y, p.w, p.h, static_cast<unsigned long long>(p.applied));
        first = false;
    }
    out.add("]}");
}

void view_glyph(JsonOut& out) {
    out.add("[");
    bool first = true;
    for (const GlyphLabel& g : xl.g_glyph_labels) {
        if (!out.below(255)) break;
        out.add("%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"%s\"}", first ? "" : ",",
                g.address, g.width, json_bool(g.patched != 0),
                BrantovexV4::json_escaped(g.text).c_str());
        first = false;
    }
    out.add("]");
}

void view_captured(JsonOut& out, bool todo_only) {
    out.add("[");
    bool first = true;
    // The map has no fixed order, so the entries may come in another order after it grows.
    for (const auto& kv : xl.g_inv) {
        const CapturedText& c = kv.second;
        if (todo_only && c.translated) continue;
        // The fields take at most 151 characters, 96 stored bytes give 192 hex digits and the end
        // takes 2. Those 345 fit within the margin, so an entry once begun is completed.
        if (!out.below(511)) break;
        out.add(
            "%s{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\","
            "\"len\":%u,\"count\":%llu,\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
            first ? "" : ",", static_cast<unsigned long long>(kv.first), c.address, c.pc, c.ra,
            unsigned(c.length), static_cast<unsigned long long>(c.count),
            c.term == Term::ffff ? "ffff" : "nul", json_bool(c.translated != 0));
        // Only the stored bytes are shown, while "len" gives the full length: a 300-byte text
        // lists 96 bytes.
        for (uint32_t i = 0; i < c.stored_length && out.below(4); i++) out.add("%02x", c.bytes[i]);
        out.add("\"}");
        first = false;
    }
    out.add("]");
}

}  // namespace

void capture_record(const uint8_t* record, uint32_t length, Term term, uint64_t hash,
                    uint32_t address, uint32_t pc, uint32_t ra) {
    // Both tests need no shared state and run before the lock is taken. The function locks g_mtx
    // itself, so the caller must not hold it.
    if (!at_string_start(address) || !sj_capture_worthy(record, length)) return;
    std::lock_guard<std::mutex> lock(xl.g_mtx);
    const auto it = xl.g_inv.find(hash);
    if (it != xl.g_inv.end()) {
        // A repeat updates the count and the latest place of use; the bytes, the length and the
        // first frame stay those of the first sighting.
        it->second.count++;
        it->second.address = address;
        it->second.pc = pc;
        it->second.ra = ra;
        return;
    }
    // The limit comes after the lookup, so texts already known go on being counted when the
    // inventory is full.
    if (xl.g_inv.size() >= kInventoryLimit) return;
    CapturedText c;
    // The cut to 96 bytes is also what lets the stored length fit in one byte.
    c.stored_length = uint8_t(length < kCaptureBytes ? length : kCaptureBytes);
    std::memcpy(c.bytes, record, c.stored_length);
    c.length = uint16_t(length);
    c.address = address;
    c.pc = pc;
    c.ra = ra;
    c.first_frame = uint32_t(s_frame_count);
    c.count = 1;
    c.term = term;
    c.translated = xl.g_table.count(hash) != 0;
    xl.g_inv.emplace(hash, c);
}

}  // namespace text_xlate_detail

using namespace text_xlate_detail;

extern "C" int text_xlate_debug_json(const char* view, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    const std::string v = view != nullptr ? view : "stats";
    JsonOut out{buffer, size_t(size)};
    // Leaves a valid empty string before any view writes.
    buffer[0] = '\0';
    // Held for the whole view, because the table load and the VRAM patching called below both
    // require it.
    std::lock_guard<std::mutex> lock(xl.g_mtx);
    if (v == "reload") {
        load_tables_locked();
        out.add("{\"reloaded\":true,\"entries\":%zu}", xl.g_table.size());
    } else if (v == "stats") {
        view_stats(out);
    } else if (v == "vpatch") {
        view_vpatch(out);
    } else if (v == "glyph") {
        view_glyph(out);
    } else {
        view_captured(out, v == "todo");
    }
    return int(out.length);
}
