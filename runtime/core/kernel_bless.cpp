// Kernel bless verdicts over the active backend's kernel-body table.
#include "runtime/core/kernel_bless.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/memory.h"

extern "C" {
uint64_t g_psx_kbless_epoch = 1;
uint64_t g_psx_kbless_native_hits;
}

namespace {

int kbless_enabled = -1;  // -1 not decided since boot
uint32_t s_kb_lo, s_kb_span, s_kb_rom_off;
const KernelPatchRange* s_kb_pr;
uint32_t s_kb_pr_n;
uint8_t kbless_state[PSX_KBLESS_MAX_BODIES];  // 0 none, 1 verified, 2 mismatch
uint64_t kbless_verifies, kbless_mismatches, kbless_invalidations, kbless_patch_skips;

bool switch_off(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] == '0';
}

// Dispatch asks about the same few addresses over and over: the answers of
// the search, direct-mapped by address, for the table they came from.
struct FoundBody {
    uint32_t address;
    int32_t index;  // -1: not a body; -2: slot empty
};
constexpr uint32_t kFoundSlots = 256;
FoundBody s_found[kFoundSlots];
const BiosKernelBody* s_found_table;
uint32_t s_found_count;

// Forgets every found body: the next question about each searches again.
void forget_found() {
    g_psx_kbless_epoch++;
    for (FoundBody& f : s_found) f = {0, -2};
    s_found_table = psx_bios_kernel_bodies;
    s_found_count = psx_bios_kernel_body_count;
}

void decide() {
    // A slot answers only for bodies found under this decision's window;
    // forgetting them moves the epoch.
    forget_found();
    kbless_enabled =
        (psx_bios_kernel_body_count <= PSX_KBLESS_MAX_BODIES && !switch_off("PSX_KERNEL_BLESS"))
            ? 1
            : 0;
    s_kb_lo = psx_bios_image.kbless_ram_lo;
    s_kb_span = psx_bios_image.kbless_ram_hi - psx_bios_image.kbless_ram_lo;
    s_kb_rom_off = psx_bios_image.kbless_rom_off;
    if (psx_bios_kernel_patch_ranges == nullptr || switch_off("PSX_KERNEL_PATCH_RANGES")) {
        s_kb_pr = nullptr;
        s_kb_pr_n = 0;
    } else {
        s_kb_pr = psx_bios_kernel_patch_ranges;
        s_kb_pr_n = psx_bios_kernel_patch_range_count;
    }
    if (s_kb_span == 0 || psx_bios_image.kbless_ram_hi < psx_bios_image.kbless_ram_lo ||
        psx_bios_image.kbless_ram_hi > PSX_RAM_BYTES_8MB) {
        kbless_enabled = 0;
        return;
    }
    if (uint64_t(s_kb_rom_off) + s_kb_span > PSX_BIOS_BYTES) {
        std::fprintf(stderr,
                     "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
                     s_kb_rom_off, s_kb_span, unsigned(PSX_BIOS_BYTES));
        std::exit(1);
    }
}

bool in_window(uint32_t a) { return a - s_kb_lo < s_kb_span; }

// The table is small and sorted by address: a plain binary search.
int search_body(uint32_t address) {
    uint32_t lo = 0, hi = psx_bios_kernel_body_count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t a = psx_bios_kernel_bodies[mid].address;
        if (a == address) return int(mid);
        if (a < address)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

int find_body(uint32_t address) {
    if (s_found_table != psx_bios_kernel_bodies || s_found_count != psx_bios_kernel_body_count)
        forget_found();
    FoundBody& f = s_found[(address >> 2) & (kFoundSlots - 1)];
    if (f.index == -2 || f.address != address) f = {address, search_body(address)};
    return f.index;
}

bool differs(const uint8_t* ram, const uint8_t* rom, uint32_t window_lo, uint32_t rom_off,
             uint32_t from, uint32_t to) {
    if (from >= to) return false;
    return std::memcmp(ram + from, rom + rom_off + (from - window_lo), to - from) != 0;
}

void forget_all(bool count) {
    uint32_t n = psx_bios_kernel_body_count;
    if (n > PSX_KBLESS_MAX_BODIES) n = PSX_KBLESS_MAX_BODIES;
    for (uint32_t i = 0; i < n; i++) {
        if (kbless_state[i] != 0) {
            kbless_state[i] = 0;
            if (count) kbless_invalidations++;
        }
    }
    g_psx_kbless_epoch++;
}

// First question about body i since its verdict was last forgotten: compare
// it with the ROM. Kept out of line so that the usual answer stays short.
// A first verdict leaves the epoch: an answer is kept only after a 1, which
// leaves that body verified, and a verdict on another body changes none.
[[gnu::noinline]] int verify(int i) {
    kbless_verifies++;
    const BiosKernelBody& body = psx_bios_kernel_bodies[i];
    // A body reaching outside the window or RAM cannot be compared: refuse it.
    bool bad = body.start > body.end || !in_window(body.start) ||
               (body.end != body.start && !in_window(body.end - 1));
    if (bad || psx_kernel_patch_cmp(s_kb_pr, s_kb_pr_n, memory_get_ram_ptr(), memory_get_bios_ptr(),
                                    s_kb_lo, s_kb_rom_off, body.start, body.end,
                                    &kbless_patch_skips) != 0) {
        kbless_state[i] = 2;
        kbless_mismatches++;
        return 0;
    }
    kbless_state[i] = 1;
    g_psx_kbless_native_hits++;
    return 1;
}

// Every question but the usual one: decides, checks the window and finds
// the body.
[[gnu::noinline]] int dispatchable_slow(uint32_t phys) {
    if (kbless_enabled < 0) decide();
    if (kbless_enabled == 0 || !in_window(phys)) return 0;
    int i = find_body(phys);
    if (i < 0) return 0;
    if (kbless_state[i] == 1) {
        g_psx_kbless_native_hits++;
        return 1;
    }
    if (kbless_state[i] == 2) return 0;
    return verify(i);
}

}  // namespace

extern "C" {

int psx_kernel_patch_cmp(const KernelPatchRange* ranges, uint32_t count, const uint8_t* ram,
                         const uint8_t* rom, uint32_t window_lo, uint32_t rom_off, uint32_t start,
                         uint32_t end, uint64_t* skips) {
    uint32_t pos = start;
    for (uint32_t i = 0; ranges != nullptr && i < count && pos < end; i++) {
        const KernelPatchRange& r = ranges[i];
        if (pos >= r.end) continue;
        if (r.start >= end) break;
        if (pos < r.start && differs(ram, rom, window_lo, rom_off, pos, r.start)) return 1;
        if (skips != nullptr) (*skips)++;
        pos = r.end < end ? r.end : end;
    }
    if (pos >= end) return 0;
    return differs(ram, rom, window_lo, rom_off, pos, end) ? 1 : 0;
}

int psx_kernel_patch_ends_at(const KernelPatchRange* ranges, uint32_t count, uint32_t address) {
    for (uint32_t i = 0; ranges != nullptr && i < count; i++)
        if (ranges[i].end == address) return 1;
    return 0;
}

int psx_kernel_patch_range_ends_at(uint32_t address) {
    return psx_kernel_patch_ends_at(s_kb_pr, s_kb_pr_n, address);
}

// The usual question, a body already found in the current table since the
// last decision (so inside the window) and verified: answered from its slot.
int psx_kernel_bless_dispatchable(uint32_t phys) {
    const FoundBody& f = s_found[(phys >> 2) & (kFoundSlots - 1)];
    if (f.address == phys && f.index >= 0 && s_found_table == psx_bios_kernel_bodies &&
        s_found_count == psx_bios_kernel_body_count && kbless_enabled == 1 &&
        kbless_state[f.index] == 1) {
        g_psx_kbless_native_hits++;
        return 1;
    }
    return dispatchable_slow(phys);
}

void kbless_note_write(uint32_t offset) {
    if (kbless_enabled != 1 || !in_window(offset)) return;
    uint32_t n = psx_bios_kernel_body_count;
    if (n == 0 || n > PSX_KBLESS_MAX_BODIES) return;
    for (uint32_t i = 0; i < n; i++) {
        const BiosKernelBody& b = psx_bios_kernel_bodies[i];
        if (offset >= b.start && offset < b.end && kbless_state[i] != 0) {
            kbless_state[i] = 0;
            kbless_invalidations++;
            g_psx_kbless_epoch++;
        }
    }
}

void psx_kernel_bless_note_range(uint32_t start, uint32_t length) {
    if (kbless_enabled != 1 || length == 0) return;
    uint32_t end = length > 0xFFFFFFFFu - start ? 0xFFFFFFFFu : start + length;
    if (end <= s_kb_lo || start >= s_kb_lo + s_kb_span) return;
    forget_all(true);
}

void psx_kernel_bless_stats(PsxKernelBlessStats* out) {
    if (out == nullptr) return;
    *out = PsxKernelBlessStats{};
    uint32_t n = psx_bios_kernel_body_count;
    out->body_count = n;
    if (n > PSX_KBLESS_MAX_BODIES) n = PSX_KBLESS_MAX_BODIES;
    for (uint32_t i = 0; i < n; i++) {
        if (kbless_state[i] == 1) out->verified++;
        if (kbless_state[i] == 2) out->mismatched++;
    }
    out->native_hits = g_psx_kbless_native_hits;
    out->verifies = kbless_verifies;
    out->invalidations = kbless_invalidations;
    out->patch_range_count = s_kb_pr_n;
    out->patch_skips = kbless_patch_skips;
}

void psx_kernel_bless_resync_after_restore(void) { forget_all(false); }

void psx_kernel_bless_note_backend(void) {
    // The verdicts are numbered by the old table's bodies and the window is
    // the old image's: decide and verify again on the next question.
    kbless_enabled = -1;
    std::memset(kbless_state, 0, sizeof kbless_state);
    g_psx_kbless_epoch++;
}

void psx_kernel_bless_reset_for_boot(void) {
    kbless_enabled = -1;
    g_psx_kbless_epoch++;
    s_kb_lo = s_kb_span = s_kb_rom_off = 0;
    s_kb_pr = nullptr;
    s_kb_pr_n = 0;
    std::memset(kbless_state, 0, sizeof kbless_state);
    kbless_verifies = kbless_mismatches = g_psx_kbless_native_hits = kbless_invalidations =
        kbless_patch_skips = 0;
}

}  // extern "C"
