// Text patching: the function-entry hook that points string arguments at
// translated copies below the stack pointer, the passes that patch fixed text
// in guest RAM once the game has loaded it, and the VRAM glyph patches.
#include <cstring>

#include "mods/mod_runtime.h"
#include "mods/text_xlate_internal.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu_backend.h"

namespace text_xlate_detail {
namespace {

// Passes over fixed text run on dispatch 0, 512, 1024 and so on, and only while something is
// pending.
constexpr uint32_t kPassPeriod = 512;
// A copy with its terminator takes at most 514 bytes, so it ends at least 1790 bytes below the
// stack pointer, out of the way of the called function's first stack use.
constexpr uint32_t kCopyBelowSp = 2304;
// Counts the converted text without its terminator.
constexpr uint32_t kCopyMax = 512;
// A pointer from a ring entry up to this many bytes past it lies in a copy.
constexpr uint32_t kCopySpan = 515;

// Whether the `length` bytes from `address` all lie in RAM.
bool range_in_ram(uint32_t address, uint32_t length) {
    for (uint32_t i = 0; i < length; i++)
        if (!in_ram(address + i)) return false;
    return true;
}

bool ram_equals(const uint8_t* ram, uint32_t address, const std::vector<uint8_t>& bytes) {
    // Does not test the addresses, so range_in_ram has to come first. An empty list of bytes
    // matches anything.
    for (size_t i = 0; i < bytes.size(); i++)
        if (ram[ram_offset(address + uint32_t(i))] != bytes[i]) return false;
    return true;
}

// Writes bytes into guest RAM, skipping any that fall outside it.
void ram_write(uint8_t* ram, uint32_t address, const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; i++) {
        const uint32_t a = address + uint32_t(i);
        if (in_ram(a)) ram[ram_offset(a)] = bytes[i];
    }
}

// Tells the code-change tracking that the bytes now in RAM are text.
void bless(const uint8_t* ram, uint32_t address, uint32_t length) {
    // Reads the bytes back from RAM instead of taking them from the caller, so the range may reach
    // past what was just written.
    std::vector<uint8_t> now(length);
    for (uint32_t i = 0; i < length; i++) {
        const uint32_t a = address + i;
        now[i] = in_ram(a) ? ram[ram_offset(a)] : 0;
    }
    dirty_ram_text_bless(address, now.data(), length);
}

void glyph_label_pass(uint8_t* ram) {
    std::lock_guard<std::mutex> lock(xl.g_mtx);
    // Counts the labels still waiting for their source bytes. The dispatch pass calls this
    // function only while the count is above zero, so finished work costs nothing more.
    int32_t pending = 0;
    std::vector<uint8_t> chars;
    for (GlyphLabel& g : xl.g_glyph_labels) {
        if (g.patched || g.text.empty() || g.width == 0) continue;
        if (!range_in_ram(g.address, g.width) || !ram_equals(ram, g.address, g.source)) {
            pending++;
            continue;
        }
        // Rounded down to whole two-byte units. The text is cut to this room or filled up with
        // 0x8140, the full-width space, stored low byte first: width 13 gives 12 bytes, and 8
        // bytes of text get two spaces.
        const uint32_t room = g.width & ~1u;
        sj_convert(g.text, SjStyle::glyph, true, chars);
        if (chars.size() > room) chars.resize(room);
        if (chars.empty()) {
            pending++;
            continue;
        }
        while (chars.size() + 2 <= room) chars.insert(chars.end(), {0x40, 0x81});
        ram_write(ram, g.address, chars.data(), chars.size());
        dirty_ram_text_bless(g.address, chars.data(), uint32_t(chars.size()));
        g.patched = 1;
    }
    xl.g_glyph_pending = pending;
}

void msg_inplace_pass(uint8_t* ram) {
    std::lock_guard<std::mutex> lock(xl.g_mtx);
    int32_t pending = 0;
    std::vector<uint8_t> out;
    for (MsgInplace& m : xl.g_msg_inplace) {
        // An empty source would match any RAM, so such an entry is never tried.
        if (m.applied || m.text.empty() || m.source.empty()) continue;
        const uint32_t src_len = uint32_t(m.source.size());
        if (!range_in_ram(m.address, src_len) || !ram_equals(ram, m.address, m.source)) {
            pending++;
            continue;
        }
        // The result must not outgrow the source. It is shortened from the end by two bytes at a
        // time, so 14 bytes for a 10-byte source lose two units.
        sj_convert(m.text, SjStyle::message, true, out);
        while (out.size() > src_len) out.resize(out.size() >= 2 ? out.size() - 2 : 0);
        // Nothing is left to write, so the entry is closed and not tried on every later pass.
        if (out.empty()) {
            m.applied = 1;
            continue;
        }
        // Terminated text is padded with full-width spaces up to the source length, so the
        // terminator keeps its distance from the start. Text without a terminator is written as it
        // is.
        if (m.term != Term::none)
            while (out.size() + 2 <= src_len) out.insert(out.end(), {0x40, 0x81});
        const size_t text_len = out.size();
        if (m.term == Term::ffff) out.insert(out.end(), {0xFF, 0xFF});
        if (m.term == Term::nul) out.push_back(0);
        ram_write(ram, m.address, out.data(), out.size());
        // Two bytes past the text cover either terminator. A zero terminator fills only one of
        // them, which is why bless takes the range from RAM.
        bless(ram, m.address, uint32_t(text_len + 2));
        m.applied = 1;
    }
    xl.g_msg_inplace_pending = pending;
}

void msg_sep_pass(uint8_t* ram) {
    std::lock_guard<std::mutex> lock(xl.g_mtx);
    int32_t pending = 0;
    static const uint8_t kSeparator[2] = {0xFF, 0xFF};
    for (MsgSep& s : xl.g_msg_seps) {
        if (s.done) continue;
        // Waits for a full-width space, 0x8140 with its low byte first, and then overwrites it
        // with the 0xFF 0xFF that ends a text.
        if (!range_in_ram(s.address, 2) || ram[ram_offset(s.address)] != 0x40 ||
            ram[ram_offset(s.address + 1)] != 0x81) {
            pending++;
            continue;
        }
        ram_write(ram, s.address, kSeparator, 2);
        dirty_ram_text_bless(s.address, kSeparator, 2);
        s.done = 1;
    }
    xl.g_msg_sep_pending = pending;
}

// Whether the NUL-terminated record holds a control byte the game would
// take for a command (the line controls 0x0A and 0x10 pass).
bool holds_command_byte(const uint8_t* record, uint32_t length) {
    for (uint32_t i = 0; i < length; i++) {
        const uint8_t b = record[i];
        if (sj_lead(b)) {
            if (i + 1 >= length) return false;
            // A valid trail byte is skipped with its lead. After a lead without one, the next byte
            // is examined by itself, so 0x81 0x05 still reports a command.
            if (sj_trail(record[i + 1])) i++;
            continue;
        }
        if (b < 0x20 && b != 0x0A && b != 0x10) return true;
    }
    return false;
}

// Points the argument register at a translated copy of the record.
void redirect(uint8_t* ram, CPUState* ctx, int reg, const uint8_t* record, uint32_t length,
              Term term, uint64_t hash) {
    TranslationEntry entry;
    {
        // The entry is copied so that the conversion and the RAM writes below run without the
        // lock, even if the tables are reloaded meanwhile.
        std::lock_guard<std::mutex> lock(xl.g_mtx);
        const auto it = xl.g_table.find(hash);
        if (it == xl.g_table.end()) return;
        entry = it->second;
    }
    if (term != Term::ffff && !xl.allow_nul && holds_command_byte(record, length)) return;
    std::vector<uint8_t> converted;
    sj_transcode(entry.text, converted);
    if (converted.empty()) return;
    // An entry marked nul, the default, takes over the terminator found in the game's record; any
    // other kind overrides it.
    const Term kind = entry.term == Term::nul ? term : entry.term;
    uint8_t copy[2 * kCopyMax + 4];
    uint32_t n = 0;
    for (uint8_t b : converted) {
        // Keeps n at 1026 or less in the 1028-byte buffer, so there is always room for a two-byte
        // terminator.
        if (n + 2 > sizeof copy - 2) return;  // far beyond the 512-byte limit
        uint8_t w0 = 0, w1 = 0;
        if (!sj_message_control(b, w0, w1)) {
            copy[n++] = b;
        } else if (b != 0x0A || kind == Term::ffff) {  // a line feed breaks only 0xFF 0xFF text
            copy[n++] = w0;
            copy[n++] = w1;
        }
    }
    // Register 29 is the stack pointer by MIPS convention. Every return up to the write leaves the
    // game's own argument in place.
    const uint32_t sp = ctx->gpr[29];
    if (n < 1 || n > kCopyMax || sp < 0x80001000u || !in_ram(sp - kCopyBelowSp)) return;
    // Rounded down to 8 bytes: a stack pointer of 0x801FFF04 gives 0x801FF604 and then 0x801FF600.
    const uint32_t w = (sp - kCopyBelowSp) & ~7u;
    if (!in_ram(w + n + 2)) return;
    if (kind == Term::ffff)
        copy[n] = 0xFF, copy[n + 1] = 0xFF;
    else
        copy[n] = 0;
    ram_write(ram, w, copy, n + (kind == Term::ffff ? 2 : 1));
    // The ring remembers the last 32 copies. Its size divides 2^32, so the slots stay in turn when
    // the counter wraps.
    const uint32_t slot = xl.g_scratch_pos.fetch_add(1, std::memory_order_relaxed) % kRingSize;
    xl.g_scratch_ring[slot].store(w, std::memory_order_relaxed);
    ctx->gpr[reg] = w;
    xl.g_hits.fetch_add(1, std::memory_order_relaxed);
}

bool in_recent_copy(uint32_t a) {
    for (const std::atomic<uint32_t>& slot : xl.g_scratch_ring) {
        const uint32_t r = slot.load(std::memory_order_relaxed);
        // Zero marks an unused slot. The unsigned difference tests both ends at once: for a copy
        // at 0x801FF600, 0x801FF610 gives 16 and matches, while 0x801FF5FF wraps to a huge value.
        if (r != 0 && a - r <= kCopySpan) return true;
    }
    return false;
}

}  // namespace

int vram_patches_apply_locked(int x, int y, int w, int h, bool all) {
    int applied = 0;
    for (VramPatch& p : xl.g_vram_patches) {
        // A patch must lie wholly inside the uploaded rectangle. An upload 64 wide at x 100 ends
        // at 164, so a patch 16 wide at x 150 is passed over. The sums are 64-bit so that they
        // cannot overflow.
        if (!all && (p.x < x || p.y < y || int64_t(p.x) + p.w > int64_t(x) + w ||
                     int64_t(p.y) + p.h > int64_t(y) + h))
            continue;
        // All source pixels are compared before the first write, so a patch is applied whole or
        // not at all.
        bool same = true;
        for (int row = 0; row < p.h && same; row++)
            for (int col = 0; col < p.w && same; col++)
                same = gr_vram_read(p.x + col, p.y + row) == p.source[size_t(row) * p.w + col];
        if (!same) continue;
        for (int row = 0; row < p.h; row++)
            for (int col = 0; col < p.w; col++)
                gr_vram_write(p.x + col, p.y + row, p.replacement[size_t(row) * p.w + col]);
        p.applied++;
        applied++;
    }
    return applied;
}

// The work of a dispatch while applying or capturing; out of line so that
// the usual dispatch, with both off, is two loads.
[[gnu::noinline]] void text_xlate_dispatch_pass(CPUState* ctx, uint32_t pc, bool armed,
                                                bool capture) {
    uint8_t* ram = memory_get_ram_ptr();
    if (ram == nullptr) return;
    // The old value is returned, so the first dispatch already runs the passes.
    const uint64_t n = xl.g_calls.fetch_add(1, std::memory_order_relaxed);
    if (armed && n % kPassPeriod == 0) {
        // The pending counts are read without the lock; each pass takes it itself and stores a new
        // count at the end.
        if (xl.g_glyph_pending.load(std::memory_order_relaxed) > 0) glyph_label_pass(ram);
        if (xl.g_msg_inplace_pending.load(std::memory_order_relaxed) > 0) msg_inplace_pass(ram);
        if (xl.g_msg_sep_pending.load(std::memory_order_relaxed) > 0) msg_sep_pass(ram);
    }
    // Registers 4 to 7 carry the first four arguments by MIPS convention.
    for (int reg = 4; reg <= 7; reg++) {
        const uint32_t a = ctx->gpr[reg];
        // Cheap tests first: the address must be in RAM before its byte is read. A pointer into a
        // recent copy is left alone, so text already translated is neither captured nor translated
        // again when the game passes it on.
        if (!in_ram(a) || !sj_first_byte(ram[ram_offset(a)]) || in_recent_copy(a)) continue;
        uint8_t record[512];
        uint32_t length = 0;
        Term term = Term::nul;
        if (!sj_read_record(ram, a, record, &length, &term)) continue;
        const uint64_t hash = xlate_text_hash(record, length);
        // Register 31 holds the return address, which tells translators where the call came from.
        // This step and the next lock g_mtx themselves, so it must not be held here.
        if (capture) capture_record(record, length, term, hash, a, pc, ctx->gpr[31]);
        if (armed) redirect(ram, ctx, reg, record, length, term, hash);
    }
}

}  // namespace text_xlate_detail

using namespace text_xlate_detail;

extern "C" {

void text_xlate_on_dispatch(CPUState* ctx, uint32_t pc) {
    const bool armed = xl.g_apply_armed.load(std::memory_order_relaxed) != 0;
    const bool capture = xl.g_capture_on.load(std::memory_order_relaxed) != 0;
    if (!armed && !capture) return;
    text_xlate_dispatch_pass(ctx, pc, armed, capture);
}

void text_xlate_vram_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // Both gates are read without the lock, so uploads cost little when there is nothing to patch.
    if (xl.g_vram_patch_n.load(std::memory_order_relaxed) <= 0 ||
        xl.g_apply_armed.load(std::memory_order_relaxed) == 0)
        return;
    std::lock_guard<std::mutex> lock(xl.g_mtx);
    // The uploaded pixels have to be in VRAM by now, because patches are matched against what is
    // read back from there.
    vram_patches_apply_locked(int(x), int(y), int(w), int(h), false);
}

}  // extern "C"
