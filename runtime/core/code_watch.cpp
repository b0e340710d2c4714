// Code-write watching: the records the dispatchers consult before they run
// translated code, fed by every CPU store to RAM.
#include "runtime/core/code_watch.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/take_set_slots.h"
#include "platform/zero_pages.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"

extern "C" {
uint32_t g_dirty_ram_code_gen = 1;
// Moves with every change any verdict rests on, the rules' bounds included
// (their writers tell code_watch_note_rule_bounds).
uint64_t g_code_watch_stamp = 1;
uint8_t g_ram_store_lines[PSX_LINE_COUNT];
}

namespace {

constexpr uint32_t kKernelArea = 0x10000u;
constexpr uint32_t kExecPageWords = 64, kExecPcWords = 65536;

// The defaults of the parts nobody attached. The store path reads the depth
// without asking whether its owner is there.
constexpr uint32_t kDefaultTextImageLo = 0x10000u;
constexpr uint32_t kDefaultOverlayFloor = 0x98000u;
uint32_t no_exec_pages[kExecPageWords];
constexpr int32_t kNoNativeRunning = 0;

constinit CodeWatchDispatch dispatch = {
    &kDefaultTextImageLo, &kDefaultOverlayFloor, no_exec_pages, nullptr, nullptr, nullptr, nullptr};
constinit CodeWatchOverlayLoader loader = {&kNoNativeRunning, nullptr, nullptr, nullptr};

// The loader checks stores only while one of its native functions runs.
bool write_check_wanted() { return *loader.native_active_depth != 0; }

constexpr uint32_t kPage = 4096u;

uint32_t dirty_ram_bitmap[PSX_DIRTY_WORDS];
uint32_t text_modified_bitmap[PSX_DIRTY_WORDS];
uint32_t text_diverged_bitmap[PSX_DIRTY_WORDS];
uint32_t overlay_watch_bitmap[PSX_DIRTY_WORDS];
uint32_t overlay_page_gen[PSX_DIRTY_PAGES];

uint8_t* text_ref_image;
uint32_t text_ref_lo, text_ref_hi;
// Code-identity verdicts: words of the text that belong to a routine whose
// verdict was asked for, a write generation per page bumped when a store
// changes such a word, and an epoch for everything else a verdict rests on.
uint32_t* text_code_words;
uint32_t text_code_words_count;
uint32_t text_code_page_gen[PSX_DIRTY_PAGES];
uint32_t text_verdict_epoch = 1;
uint64_t g_text_native_blocked;
uint32_t g_text_diverged_pages;
uint64_t g_text_exact_mismatches;
DirtyRamTextMismatch s_last_mismatch;

int s_force_interp = -1;
int s_shellwin_interp = -1;

bool switch_on(int& cache, const char* name) {
    if (cache < 0) {
        const char* v = std::getenv(name);
        cache = (v != nullptr && v[0] != '\0' && v[0] != '0') ? 1 : 0;
    }
    return cache != 0;
}
bool force_interp() { return switch_on(s_force_interp, "PSX_FORCE_INTERP"); }
bool shellwin_interp() { return switch_on(s_shellwin_interp, "PSX_SHELLWIN_INTERP"); }

uint32_t text_image_lo() { return *dispatch.text_image_lo; }
uint32_t overlay_floor() { return *dispatch.overlay_region_floor; }

inline bool test_bit(const uint32_t* map, uint32_t page) {
    return (map[page >> 5] >> (page & 31)) & 1u;
}
inline void set_bit(uint32_t* map, uint32_t page) { map[page >> 5] |= 1u << (page & 31); }
inline void clear_bit(uint32_t* map, uint32_t page) { map[page >> 5] &= ~(1u << (page & 31)); }

// Lines [first, last] are learned again; held lines stay held.
void forget_lines(uint32_t first, uint32_t last) {
    for (uint32_t line = first; line <= last; line++)
        g_ram_store_lines[line] &= uint8_t(~PSX_LINE_QUIET);
}

// A record every quiet line rests on changed: all of them are learned again.
void forget_quiet_lines() { forget_lines(0, PSX_LINE_COUNT - 1); }

constexpr uint32_t kLinesPerPage = 4096u >> PSX_LINE_SHIFT;

// A page's lines carry PSX_LINE_RUN all together or not at all.
bool run_lines_marked(uint32_t page) {
    return (g_ram_store_lines[size_t(page) * kLinesPerPage] & PSX_LINE_RUN) != 0;
}

// PSX_LINE_RUN on or off for every line of a page; the other bits stay.
void mark_run_lines(uint32_t page, bool on) {
    constexpr uint64_t kRun = 0x0101010101010101ull * PSX_LINE_RUN;
    uint8_t* line = g_ram_store_lines + size_t(page) * kLinesPerPage;
#pragma GCC unroll 8
    for (uint32_t i = 0; i < kLinesPerPage; i += 8) {
        uint64_t w;
        std::memcpy(&w, line + i, 8);
        w = on ? w | kRun : w & ~kRun;
        std::memcpy(line + i, &w, 8);
    }
}

// The lines' marks as the executed-page bitmap has them.
void mark_run_lines_from_bitmap() {
    for (uint32_t page = 0; page < PSX_DIRTY_PAGES; page++)
        mark_run_lines(page, test_bit(dispatch.exec_page_bitmap, page));
}

uint32_t ram_size() { return g_psx_ram_size; }

// Physical RAM offset of a guest address, or ram_size() when it is not RAM.
uint32_t ram_offset(uint32_t address) {
    uint32_t phys = address & 0x1FFFFFFFu;
    if ((phys & 0x1F800000u) == 0) phys &= g_psx_ram_mask;
    return phys < ram_size() ? phys : ram_size();
}

// Clips [start, start + length) to RAM; false when nothing is left.
bool clip(uint32_t start, uint32_t length, uint32_t& first_page, uint32_t& last_page) {
    if (length == 0 || start >= ram_size()) return false;
    uint32_t last = length - 1 > 0xFFFFFFFFu - start ? 0xFFFFFFFFu : start + length - 1;
    if (last > ram_size() - 1) last = ram_size() - 1;
    first_page = start / kPage;
    last_page = last / kPage;
    return true;
}

bool ram_equals_image(uint32_t from, uint32_t length) {
    return std::memcmp(g_psx_ram + from, text_ref_image + (from - text_ref_lo), length) == 0;
}

bool dirty_by_rules(uint32_t offset) {
    if (offset >= ram_size()) return false;
    if (force_interp() && offset > 0xFFFFu) return true;
    if (shellwin_interp() && offset >= 0x30000u && offset <= 0x5AFFFu) return true;
    if (offset >= overlay_floor() || (offset > 0xFFFFu && offset < text_image_lo())) return true;
    return test_bit(dirty_ram_bitmap, offset / kPage);
}

// One page's bits of a one-bit-per-word bitmap: 32 words, cleared with
// plain vector stores (a string store costs more at this size, and a store
// on a page the interpreter runs code from takes this every time), 32 bytes
// at a time where the processor has them.
typedef uint32_t Lane16 __attribute__((vector_size(16)));
typedef uint32_t Lane32 __attribute__((vector_size(32)));

template <typename Lane>
inline void clear_page_words(uint32_t* words) {
    const Lane zero = {};
#pragma GCC unroll 8
    for (size_t i = 0; i < 32; i += sizeof(Lane) / 4) std::memcpy(words + i, &zero, sizeof zero);
}

// kAll: every record is attached (the program's case), so none is tested
// for being there.
template <typename Lane, bool kAll>
inline void clear_exec_records_with(uint32_t page) {
    uint32_t word = page >> 5, bit = 1u << (page & 31);
    // The lines' marks outlive the bit until a store finds the bit clear:
    // code the interpreter runs between stores to its own page then finds
    // its lines still marked.
    if (!(dispatch.exec_page_bitmap[word] & bit)) {
        if (run_lines_marked(page)) mark_run_lines(page, false);
        return;
    }
    dispatch.exec_page_bitmap[word] &= ~bit;
    // One bit per instruction word: a page is 32 bitmap words.
    const size_t from = size_t(page) * 32;
    if (kAll || dispatch.exec_pc_bitmap != nullptr)
        clear_page_words<Lane>(&dispatch.exec_pc_bitmap[from]);
    // Pages run without being dispatched to hold no dispatch records.
    if (kAll || dispatch.dispatch_page_bitmap != nullptr) {
        if (!(dispatch.dispatch_page_bitmap[word] & bit)) return;
        dispatch.dispatch_page_bitmap[word] &= ~bit;
    }
    if (kAll || dispatch.dispatch_pc_bitmap != nullptr)
        clear_page_words<Lane>(&dispatch.dispatch_pc_bitmap[from]);
    if (kAll || dispatch.dispatch_seg_bitmap != nullptr)
        for (int seg = 0; seg < 3; seg++)
            clear_page_words<Lane>(&dispatch.dispatch_seg_bitmap[seg][from]);
}

template <bool kAll>
__attribute__((target("avx"))) void clear_exec_records_wide(uint32_t page) {
    clear_exec_records_with<Lane32, kAll>(page);
}

template <bool kAll>
void clear_exec_records_narrow(uint32_t page) {
    clear_exec_records_with<Lane16, kAll>(page);
}

// Chosen at start-up and whenever records are attached, so that a store's
// clear is one jump; a clear made before that takes the narrow stores.
using ClearExecRecords = void (*)(uint32_t);
constinit ClearExecRecords s_clear_exec_records = clear_exec_records_narrow<false>;
bool s_wide_stores;

void choose_clear_exec_records() {
    const bool all =
        dispatch.exec_pc_bitmap != nullptr && dispatch.dispatch_page_bitmap != nullptr &&
        dispatch.dispatch_pc_bitmap != nullptr && dispatch.dispatch_seg_bitmap != nullptr;
    if (s_wide_stores)
        s_clear_exec_records = all ? clear_exec_records_wide<true> : clear_exec_records_wide<false>;
    else
        s_clear_exec_records =
            all ? clear_exec_records_narrow<true> : clear_exec_records_narrow<false>;
}

[[maybe_unused]] const bool s_clear_chosen = [] {
    __builtin_cpu_init();
    s_wide_stores = __builtin_cpu_supports("avx") != 0;
    choose_clear_exec_records();
    return true;
}();

inline void clear_exec_records(uint32_t page) { s_clear_exec_records(page); }

void new_verdict_epoch() {
    text_verdict_epoch++;
    g_code_watch_stamp++;
}

void note_dirty_page() {
    g_dirty_ram_code_gen++;
    g_code_watch_stamp++;
}

// Clears the code-word marks (the text changed hands).
void reset_code_words() {
    forget_quiet_lines();
    std::free(text_code_words);
    text_code_words = nullptr;
    text_code_words_count = 0;
    if (text_ref_image == nullptr) return;
    text_code_words_count = ((text_ref_hi - text_ref_lo) / 4 + 31) / 32;
    text_code_words = static_cast<uint32_t*>(std::calloc(text_code_words_count, sizeof(uint32_t)));
    if (text_code_words == nullptr) text_code_words_count = 0;
}

// A CPU store of width bytes at offset inside the text: bumps the page's
// generation when it changes a byte of a marked code word.
// Whether a store at offset can touch a word marked as code.
bool code_word_at(uint32_t offset) {
    const uint32_t word = (offset - text_ref_lo) / 4;
    return word / 32 < text_code_words_count && test_bit(text_code_words, word);
}

void note_text_store(uint32_t offset, uint32_t width, uint32_t value) {
    if (!code_word_at(offset)) return;
    const uint8_t* live = g_psx_ram + offset;
    for (uint32_t i = 0; i < width; i++) {
        if (uint8_t(value >> (8 * i)) != live[i]) {
            text_code_page_gen[offset / kPage]++;
            g_code_watch_stamp++;
            return;
        }
    }
}

void note_code_write() {
    if (loader.note_code_write != nullptr) loader.note_code_write();
}

void record_mismatch(uint32_t lo, uint32_t len) {
    s_last_mismatch = DirtyRamTextMismatch{lo, len, 0, 0, 0};
    for (uint32_t i = 0; i < len; i++) {
        uint8_t live = g_psx_ram[lo + i], ref = text_ref_image[lo + i - text_ref_lo];
        if (live != ref) {
            s_last_mismatch.mismatch = lo + i;
            s_last_mismatch.live = live;
            s_last_mismatch.ref = ref;
            break;
        }
    }
    g_text_exact_mismatches++;
    g_text_native_blocked++;
}

bool ranges_ok(const GameCodeRange* ranges, uint32_t count) {
    if (text_ref_image == nullptr || ranges == nullptr || count == 0 || force_interp())
        return false;
    for (uint32_t r = 0; r < count; r++) {
        uint32_t start = ranges[r].start & 0x1FFFFFFFu, len = ranges[r].length;
        if (start < text_ref_lo || start >= text_ref_hi || len == 0 || len > text_ref_hi - start) {
            g_text_native_blocked++;
            return false;
        }
        bool touched = false;
        for (uint32_t p = start / kPage; p <= (start + len - 1) / kPage && !touched; p++) {
            uint32_t at = p * kPage < start ? start : p * kPage;
            touched =
                (p < PSX_DIRTY_PAGES && test_bit(text_modified_bitmap, p)) || dirty_by_rules(at);
        }
        if (touched && !ram_equals_image(start, len)) {
            record_mismatch(start, len);
            return false;
        }
    }
    return true;
}

// After a store the rules let pass: whether every store to its line would,
// by this module's records alone (see g_ram_store_lines).
void learn_quiet_line(uint32_t offset) {
    const uint32_t line = offset >> PSX_LINE_SHIFT;
    if (g_ram_store_lines[line] & PSX_LINE_QUIET) return;
    const uint32_t page = offset / kPage, lo = line << PSX_LINE_SHIFT,
                   hi = lo + (1u << PSX_LINE_SHIFT);
    if (lo < kKernelArea || test_bit(overlay_watch_bitmap, page)) return;
    if (text_ref_image != nullptr && lo < text_ref_hi && hi > text_ref_lo) {
        if (!test_bit(text_modified_bitmap, page)) return;
        const uint32_t from = (lo > text_ref_lo ? lo : text_ref_lo) - text_ref_lo;
        const uint32_t to = (hi < text_ref_hi ? hi : text_ref_hi) - text_ref_lo;
        for (uint32_t word = from / 4; word <= (to - 1) / 4; word++)
            if (word / 32 < text_code_words_count && test_bit(text_code_words, word)) return;
    }
    g_ram_store_lines[line] |= PSX_LINE_QUIET;
}

// The bookkeeping of a store that may matter: the kernel area, the text,
// watched pages, exec records.
__attribute__((noinline)) void note_store_slow(uint32_t offset, uint32_t width, uint32_t value) {
    const uint32_t page = offset / kPage;
    if (offset < kKernelArea) {
        if (!test_bit(dirty_ram_bitmap, page)) {
            set_bit(dirty_ram_bitmap, page);
            note_dirty_page();
        }
        kbless_note_write(offset);
    }
    if (text_ref_image != nullptr && offset >= text_ref_lo && offset + width <= text_ref_hi) {
        if (!test_bit(text_modified_bitmap, page)) {
            const uint8_t* ref = text_ref_image + (offset - text_ref_lo);
            for (uint32_t i = 0; i < width; i++) {
                if (uint8_t(value >> (8 * i)) != ref[i]) {
                    set_bit(text_modified_bitmap, page);
                    break;
                }
            }
        }
        note_text_store(offset, width, value);
    }
    if (offset < ram_size()) {
        clear_exec_records(page);
        if (test_bit(overlay_watch_bitmap, page)) {
            overlay_page_gen[page]++;
            note_code_write();
        }
        if (write_check_wanted() && loader.active_write_check != nullptr)
            loader.active_write_check(offset, width);
    }
}

}  // namespace

extern "C" {
constinit const int32_t* g_code_watch_native_depth = &kNoNativeRunning;
}

extern "C" {

void code_watch_hold_line(uint32_t offset) {
    if (offset < PSX_RAM_BYTES_8MB) g_ram_store_lines[offset >> PSX_LINE_SHIFT] |= PSX_LINE_HELD;
}

void code_watch_clear_exec_page(uint32_t page) { clear_exec_records(page); }

int code_watch_exec_records_are(const uint32_t* exec_page_bitmap, const uint32_t* exec_pc_bitmap) {
    return dispatch.exec_page_bitmap == exec_page_bitmap &&
           dispatch.exec_pc_bitmap == exec_pc_bitmap;
}

void code_watch_mark_exec_page(uint32_t page) {
    if (page < PSX_DIRTY_PAGES) mark_run_lines(page, true);
}

void dirty_ram_note_store(uint32_t offset, uint32_t width, uint32_t value) {
    if (offset >= PSX_RAM_BYTES_8MB) return;
    const uint32_t page = offset / kPage;
    // The usual store: outside the kernel area, on a page nobody watches,
    // and either outside the text or data on a text page already marked
    // modified. Only the page's execution records are cleared for it.
    if (offset >= kKernelArea && !test_bit(overlay_watch_bitmap, page) && !write_check_wanted()) {
        if ((offset < text_ref_lo || offset >= text_ref_hi || text_ref_image == nullptr ||
             offset + width > text_ref_hi ||
             (test_bit(text_modified_bitmap, page) && !code_word_at(offset)))) {
            if (offset < ram_size()) clear_exec_records(page);
            learn_quiet_line(offset);
            return;
        }
    }
    note_store_slow(offset, width, value);
}

int dirty_ram_interp_forced(void) { return force_interp() ? 1 : 0; }

int dirty_ram_is_dirty(uint32_t address) {
    uint32_t offset = ram_offset(address);
    // The usual question, the game's text above the kernel area with both
    // switches read and off: the page's bit alone answers.
    if ((s_force_interp | s_shellwin_interp) == 0 && offset < ram_size() &&
        offset >= text_image_lo() && offset > 0xFFFFu && offset < overlay_floor())
        return test_bit(dirty_ram_bitmap, offset / kPage) ? 1 : 0;
    return dirty_by_rules(offset) ? 1 : 0;
}

int dirty_ram_text_native_ok(uint32_t phys) {
    uint32_t offset = ram_offset(phys);
    if (force_interp() && offset > 0xFFFFu) return 0;
    if (text_ref_image == nullptr || offset < text_ref_lo || offset >= text_ref_hi)
        return dirty_by_rules(offset) ? 0 : 1;
    const uint32_t page = offset / kPage;
    if (test_bit(text_diverged_bitmap, page)) {
        g_text_native_blocked++;
        return 0;
    }
    if (!test_bit(text_modified_bitmap, page) && !dirty_by_rules(offset)) return 1;
    uint32_t len = text_ref_hi - offset < 256 ? text_ref_hi - offset : 256;
    if (ram_equals_image(offset, len)) return 1;
    g_text_diverged_pages++;
    set_bit(text_diverged_bitmap, page);
    g_text_native_blocked++;
    return 0;
}

uint64_t dirty_ram_code_verdict_key(const GameCodeRange* ranges, uint32_t count) {
    if (text_ref_image == nullptr) return 0;
    uint32_t sum = 0;
    for (uint32_t r = 0; r < count; r++) {
        const uint32_t start = ranges[r].start & 0x1FFFFFFFu, len = ranges[r].length;
        if (start < text_ref_lo || start >= text_ref_hi || len == 0 || len > text_ref_hi - start)
            return 0;
        for (uint32_t p = start / kPage; p <= (start + len - 1) / kPage; p++)
            sum += text_code_page_gen[p];
    }
    // What else the verdict reads: the rules' bounds, the dirty pages and
    // every other change the epoch stands for, mixed into 64 bits.
    uint64_t key = 0;
    for (uint32_t v :
         {sum, text_verdict_epoch, overlay_floor(), text_image_lo(), g_dirty_ram_code_gen}) {
        key = (key ^ v) * 0x9E3779B97F4A7C15ull;
        key ^= key >> 29;
    }
    return key | 1u;
}

uint64_t dirty_ram_code_stamp(void) { return g_code_watch_stamp; }

void code_watch_note_rule_bounds(void) { g_code_watch_stamp++; }

void dirty_ram_mark_code_ranges(const GameCodeRange* ranges, uint32_t count) {
    if (text_code_words == nullptr) return;
    for (uint32_t r = 0; r < count; r++) {
        const uint32_t start = ranges[r].start & 0x1FFFFFFFu, len = ranges[r].length;
        if (start < text_ref_lo || start >= text_ref_hi || len == 0 || len > text_ref_hi - start)
            continue;
        const uint32_t first = (start - text_ref_lo) / 4,
                       last = (start - text_ref_lo + len - 1) / 4;
        for (uint32_t w = first; w <= last && w / 32 < text_code_words_count; w++) {
            if (test_bit(text_code_words, w)) continue;
            set_bit(text_code_words, w);
            const uint32_t line = (text_ref_lo + 4 * w) >> PSX_LINE_SHIFT;
            forget_lines(line, line);
        }
    }
}

int dirty_ram_text_native_ok_ranges(const GameCodeRange* ranges, uint32_t count) {
    return ranges_ok(ranges, count) ? 1 : 0;
}

int dirty_ram_text_native_ok_ranges_from(const GameCodeRange* ranges, uint32_t count,
                                         uint32_t entry_pc) {
    return ranges_ok(ranges, count) ? 1 : 0;
}

void dirty_ram_register_text_image(uint32_t start, uint8_t* image, uint32_t size) {
    if (image == nullptr || size == 0 || start >= ram_size()) return;
    text_ref_image = image;
    text_ref_lo = start;
    text_ref_hi = start + (size < ram_size() - start ? size : ram_size() - start);
    reset_code_words();
    new_verdict_epoch();
    forget_quiet_lines();
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_native_blocked = 0;
    g_text_diverged_pages = 0;
    g_text_exact_mismatches = 0;
    s_last_mismatch = DirtyRamTextMismatch{};
}

int dirty_ram_text_image_registered(void) { return text_ref_image != nullptr ? 1 : 0; }

void dirty_ram_text_bless(uint32_t start, const uint8_t* bytes, uint32_t length) {
    if (text_ref_image == nullptr || bytes == nullptr || length == 0) return;
    uint64_t end = uint64_t(start) + length;
    uint32_t lo = start > text_ref_lo ? start : text_ref_lo;
    uint32_t hi = end < text_ref_hi ? uint32_t(end) : text_ref_hi;
    if (lo >= hi) return;
    uint8_t* dst = text_ref_image + (lo - text_ref_lo);
    const uint8_t* src = bytes + (lo - start);
    if (std::memcmp(dst, src, hi - lo) == 0) return;
    std::memcpy(dst, src, hi - lo);
    new_verdict_epoch();
    for (uint32_t p = lo / kPage; p <= (hi - 1) / kPage; p++) clear_bit(text_diverged_bitmap, p);
}

void dirty_ram_clear_image_baseline(void) {
    const uint32_t floor = overlay_floor();
    if (floor <= kKernelArea) return;
    uint32_t lo = text_image_lo() > kKernelArea ? text_image_lo() : kKernelArea;
    uint32_t top = floor < ram_size() ? floor : ram_size();
    if (lo >= top) return;
    for (uint32_t p = lo / kPage; p <= (top - 1) / kPage; p++) clear_bit(dirty_ram_bitmap, p);
    note_dirty_page();  // pages went clean: verdicts kept by page must go
}

void dirty_ram_mark_executable_range(uint32_t start, uint32_t length) {
    uint32_t first, last;
    if (!clip(start, length, first, last)) return;
    psx_kernel_bless_note_range(start, length);
    for (uint32_t p = first; p <= last; p++) set_bit(dirty_ram_bitmap, p);
    note_dirty_page();
}

void dirty_ram_reset_for_boot(void) {
    new_verdict_epoch();
    forget_quiet_lines();
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_diverged_pages = 0;
    std::memset(overlay_watch_bitmap, 0, sizeof overlay_watch_bitmap);
    std::memset(overlay_page_gen, 0, sizeof overlay_page_gen);
    std::memset(dispatch.exec_page_bitmap, 0, kExecPageWords * sizeof(uint32_t));
    for (uint8_t& line : g_ram_store_lines) line &= uint8_t(~PSX_LINE_RUN);
    if (dispatch.dispatch_page_bitmap != nullptr)
        std::memset(dispatch.dispatch_page_bitmap, 0, kExecPageWords * sizeof(uint32_t));
    // The per-pc bitmaps (1.25 MiB) are written sparsely: their pages go
    // back to the system rather than being written with zeros.
    if (dispatch.exec_pc_bitmap != nullptr)
        psx_zero_pages(dispatch.exec_pc_bitmap, kExecPcWords * sizeof(uint32_t));
    if (dispatch.dispatch_pc_bitmap != nullptr)
        psx_zero_pages(dispatch.dispatch_pc_bitmap, kExecPcWords * sizeof(uint32_t));
    if (dispatch.dispatch_seg_bitmap != nullptr)
        psx_zero_pages(dispatch.dispatch_seg_bitmap, 3 * kExecPcWords * sizeof(uint32_t));
    note_dirty_page();
}

uint32_t dirty_ram_get_bitmap(void) { return dirty_ram_bitmap[0]; }
uint32_t dirty_ram_get_bitmap_word(uint32_t index) {
    return index < PSX_DIRTY_WORDS ? dirty_ram_bitmap[index] : 0;
}
uint32_t dirty_ram_get_bitmap_word_count(void) { return (ram_size() / kPage + 31) / 32; }

void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count) {
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    uint32_t n = dirty_ram_get_bitmap_word_count();
    if (count < n) n = count;
    if (words != nullptr) std::memcpy(dirty_ram_bitmap, words, n * sizeof(uint32_t));
    note_dirty_page();
}

void dirty_ram_text_exact_mismatch_stats(uint64_t* count, DirtyRamTextMismatch* last) {
    if (count != nullptr) *count = g_text_exact_mismatches;
    if (last != nullptr) *last = s_last_mismatch;
}

uint64_t dirty_ram_text_native_blocked(void) { return g_text_native_blocked; }
uint32_t dirty_ram_text_diverged_pages(void) { return g_text_diverged_pages; }
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index) {
    return index < PSX_DIRTY_WORDS ? text_modified_bitmap[index] : 0;
}
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index) {
    return index < PSX_DIRTY_WORDS ? text_diverged_bitmap[index] : 0;
}

void overlay_watch_set_range(uint32_t start, uint32_t length) {
    uint32_t first, last;
    if (!clip(start, length, first, last)) return;
    for (uint32_t p = first; p <= last; p++) set_bit(overlay_watch_bitmap, p);
    forget_lines(first * (kPage >> PSX_LINE_SHIFT), (last + 1) * (kPage >> PSX_LINE_SHIFT) - 1);
}

void overlay_watch_clear_range(uint32_t start, uint32_t length) {
    uint32_t first, last;
    if (!clip(start, length, first, last)) return;
    for (uint32_t p = first; p <= last; p++) clear_bit(overlay_watch_bitmap, p);
}

uint32_t overlay_watch_pagegen_sum(uint32_t start, uint32_t length) {
    uint32_t first, last, sum = 0;
    if (!clip(start, length, first, last)) return 0;
    for (uint32_t p = first; p <= last; p++) sum += overlay_page_gen[p];
    return sum;
}

void dirty_ram_text_guard_resync_after_restore(void) {
    new_verdict_epoch();
    forget_quiet_lines();
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_diverged_pages = 0;
    if (text_ref_image == nullptr) return;
    uint32_t top = text_ref_hi < ram_size() ? text_ref_hi : ram_size();
    for (uint32_t p = text_ref_lo / kPage; p * kPage < top; p++) {
        uint32_t lo = p * kPage < text_ref_lo ? text_ref_lo : p * kPage;
        uint32_t hi = (p + 1) * kPage < top ? (p + 1) * kPage : top;
        if (lo < hi && !ram_equals_image(lo, hi - lo)) set_bit(text_modified_bitmap, p);
    }
}

void overlay_watch_invalidate_after_ram_restore(void) {
    new_verdict_epoch();
    for (uint32_t& g : overlay_page_gen) g++;
    note_code_write();
    dirty_ram_text_guard_resync_after_restore();
    psx_kernel_bless_resync_after_restore();
    if (loader.resync_validation_after_restore != nullptr) loader.resync_validation_after_restore();
}

void code_watch_attach_dispatch(const CodeWatchDispatch* part) {
    if (part == nullptr) return;
    take_set_slots(dispatch, part);
    // The page bits stand for the dispatch records attached with them:
    // records attached without them leave every page to be cleared.
    if (part->dispatch_pc_bitmap != nullptr || part->dispatch_seg_bitmap != nullptr)
        dispatch.dispatch_page_bitmap = part->dispatch_page_bitmap;
    if (part->text_image_lo != nullptr || part->overlay_region_floor != nullptr)
        code_watch_note_rule_bounds();
    if (part->exec_page_bitmap != nullptr) mark_run_lines_from_bitmap();
    choose_clear_exec_records();
}

void code_watch_attach_overlay_loader(const CodeWatchOverlayLoader* part) {
    if (part == nullptr) return;
    take_set_slots(loader, part);
    if (part->native_active_depth != nullptr) {
        g_code_watch_native_depth = part->native_active_depth;
        code_watch_note_native_depth();
    }
}

}  // extern "C"
