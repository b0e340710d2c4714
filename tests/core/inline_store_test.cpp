// Translated code's stores in line (generated/psx_runtime.h): a store the bus
// would make quietly is made in the routine itself, anything else goes to the
// context's callback. Each case is run twice from the same state, once
// through the in-line store and once through the callback, and must leave
// the same machine behind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "diagnostics/debug_globals.h"
#include "generated/psx_runtime.h"
#include "runtime/core/bus.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/icache.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/quiet_store.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/interp.h"

namespace {

constexpr uint32_t kText = 0x10000, kTextBytes = 0x4000;
// 0x10 bytes into its 64-byte line and word-aligned, so the cases can add 1 or 2 and stay in the
// same line.
constexpr uint32_t kData = 0x40010;  // a data line, learned quiet by the set-up
constexpr uint32_t kPc = 0x80012340u;

// What a store may change, taken whole; the counters as they moved since
// the start of the run.
struct Machine {
    std::vector<uint8_t> ram, scratch, lines;
    std::vector<uint32_t> dirty, modified, executed, icache;
    uint32_t code_gen = 0, pagegen = 0, irq_mask = 0, cache_control = 0;
    uint64_t stores = 0, mmio = 0;

    // With a start given, the three running counters become differences, because they go on
    // counting from the first run into the second. The page generation sum is not subtracted, so
    // start() has to bring it to the same value for both runs.
    static Machine take(const Machine* start = nullptr) {
        Machine m;
        const uint8_t* ram = memory_get_ram_ptr();
        m.ram.assign(ram, ram + PSX_RAM_BYTES_2MB);
        const uint8_t* sp = memory_get_scratchpad_ptr();
        m.scratch.assign(sp, sp + 1024);
        m.lines.assign(g_ram_store_lines, g_ram_store_lines + PSX_LINE_COUNT);
        for (uint32_t w = 0; w < PSX_DIRTY_WORDS; w++) {
            m.dirty.push_back(dirty_ram_get_bitmap_word(w));
            m.modified.push_back(dirty_ram_text_modified_bitmap_word(w));
            m.executed.push_back(g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap[w]);
        }
        m.icache.assign(g_psx_icache_tv, g_psx_icache_tv + PSX_ICACHE_ENTRIES);
        m.code_gen = g_dirty_ram_code_gen;
        m.pagegen = overlay_watch_pagegen_sum(0, PSX_RAM_BYTES_2MB);
        m.irq_mask = i_mask;
        m.cache_control = memory_get_cache_control();
        m.stores = g_guest_store_count;
        m.mmio = g_mmio_access_count;
        if (start != nullptr) {
            m.code_gen -= start->code_gen;
            m.stores -= start->stores;
            m.mmio -= start->mmio;
        }
        return m;
    }
};

// The large arrays are compared inside EXPECT_TRUE, so a mismatch prints a short label and not
// their contents.
void expect_same(const Machine& a, const Machine& b) {
    EXPECT_TRUE(a.ram == b.ram) << "RAM";
    EXPECT_TRUE(a.scratch == b.scratch) << "scratchpad";
    EXPECT_TRUE(a.lines == b.lines) << "line bytes";
    EXPECT_EQ(a.dirty, b.dirty);
    EXPECT_EQ(a.modified, b.modified);
    EXPECT_EQ(a.executed, b.executed);
    EXPECT_TRUE(a.icache == b.icache) << "instruction cache tags";
    EXPECT_EQ(a.code_gen, b.code_gen);
    EXPECT_EQ(a.pagegen, b.pagegen);
    EXPECT_EQ(a.irq_mask, b.irq_mask);
    EXPECT_EQ(a.cache_control, b.cache_control);
    EXPECT_EQ(a.stores, b.stores);
    EXPECT_EQ(a.mmio, b.mmio);
}

// What the interpreter does when it runs code on a page.
void ran_on_page(uint32_t page) {
    g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap[page / 32] |= 1u << (page % 32);
    code_watch_note_exec_page(page);
}

struct Other {
    // Each call appends three numbers to one flat list, so a single comparison checks the order,
    // width, address and value of all calls.
    std::vector<uint32_t> calls;  // width, address, value
};
Other other;
void other_write32(uint32_t a, uint32_t v) { other.calls.insert(other.calls.end(), {4, a, v}); }
void other_write16(uint32_t a, uint32_t v) { other.calls.insert(other.calls.end(), {2, a, v}); }
void other_write8(uint32_t a, uint32_t v) { other.calls.insert(other.calls.end(), {1, a, v}); }

// Lives outside the case that sets it, because memory_set_sr_ptr keeps its address until settle()
// takes it away.
uint32_t isolated_sr;

class InlineStore : public ::testing::Test {
protected:
    void TearDown() override { settle(); }

public:
    // The same start for both runs: RAM filled, the text registered, the data
    // line learned quiet, nothing watching.
    void start() {
        // Hooks left by an earlier case must go first, or they would act on the set-up store
        // below.
        settle();
        psx_ram_reset_size_request();
        psx_ram_apply_size_request();
        dirty_ram_reset_for_boot();
        psx_icache_reset();
        memory_set_cache_control(0);
        i_mask = 0;
        uint8_t* ram = memory_get_ram_ptr();
        for (uint32_t i = 0; i < PSX_RAM_BYTES_2MB; i++) ram[i] = uint8_t(i * 7);
        std::memset(memory_get_scratchpad_ptr(), 0x33, 1024);
        // Copied after the fill, so the registered text equals RAM and a page of it differs only
        // once a store changes it.
        image.assign(ram + kText, ram + kText + kTextBytes);
        dirty_ram_register_text_image(kText, image.data(), kTextBytes);
        g_debug_last_store_pc = kPc;
        // This store teaches the line quiet. Without it the cases that expect an in-line store
        // would go to the callback. The pc is set before it so that the store comes from an
        // ordinary address.
        psx_write_word(0x80000000u | kData, 0);
        ASSERT_EQ(g_ram_store_lines[kData >> PSX_LINE_SHIFT], PSX_LINE_QUIET);
        // Puts the bus's own callbacks into the context. A test that wants others must set them
        // after start().
        psx_cpu_attach_bus(&ctx);
    }
    // Takes away what a case may have hooked into global state. It also clears the interrupt mask
    // and cache control, which Machine records, so a snapshot has to be taken before this runs.
    void settle() {
        memory_set_sr_ptr(nullptr);
        psx_overlay_flush_set(nullptr);
        memory_set_cache_control(0);
        g_debug_last_store_pc = 0;
        i_mask = 0;
    }
    std::vector<uint8_t> image;
    CPUState ctx{};
};

TEST_F(InlineStore, MakesInLineOnlyWhatTheBusMakesQuietlyAndTheSameOtherwise) {
    // prepare runs after start() and before the first snapshot, so its own stores stay out of the
    // counted differences. in_line is the answer expected from the in-line store: true for 1,
    // false for 0.
    struct Case {
        const char* name;
        uint32_t address, width, value, pc;
        std::function<void(InlineStore&)> prepare;
        bool in_line;
    };
    const auto none = [](InlineStore&) {};
    // The cases that expect false mostly reuse the quiet data line and change one condition, so
    // that condition alone explains why the store went to the callback.
    const Case cases[] = {
        {"a quiet RAM word", 0x80000000u | kData, 4, 0xA1B2C3D4u, kPc, none, true},
        {"a quiet RAM half", 0x80000000u | (kData + 2), 2, 0xBEEFu, kPc, none, true},
        {"a quiet RAM byte through the uncached segment", 0xA0000000u | (kData + 1), 1, 0x5Au, kPc,
         none, true},
        {"a quiet RAM word through a 2 MiB mirror", 0x80200000u | kData, 4, 0x01020304u, kPc, none,
         true},
        {"a word into the kernel area (a dirty page)", 0x80002000u, 4, 0x11223344u, kPc, none,
         false},
        {"a byte on a page that holds a loaded overlay's code", 0x80000000u | kData, 1, 0x99u, kPc,
         [](InlineStore&) { overlay_watch_set_range(kData & ~0xFFFu, 0x1000); }, false},
        {"a word changing the game's text", 0x80010200u, 4, 0xDEADBEEFu, kPc, none, false},
        {"a word on a quiet line of a page the interpreter ran", 0x80000000u | kData, 4,
         0x0BADF00Du, kPc, [](InlineStore&) { ran_on_page(kData >> 12); }, false},
        {"a word to the scratchpad", 0x1F800010u, 4, 0x55667788u, kPc, none, false},
        {"a half to the interrupt mask", 0xBF801074u, 2, 0x0005u, kPc, none, false},
        {"an unaligned word", 0x80000000u | (kData + 2), 4, 0xCAFEBABEu, kPc, none, false},
        {"an unaligned half over the end of RAM", 0x801FFFFFu, 2, 0xBBAAu, kPc,
         [](InlineStore&) {
             // Teaches the last line of RAM quiet, so the refusal comes from the unaligned address
             // and not from a line the bus has not learned.
             psx_write_word(0x801FFFC0u, 0);
             ASSERT_EQ(g_ram_store_lines[0x1FFFC0 >> PSX_LINE_SHIFT], PSX_LINE_QUIET);
         },
         false},
        {"a word with the cache isolated", 0x80000000u | kData, 4, 0x12345678u, kPc,
         [](InlineStore&) {
             // Bit 16 of the status register isolates the cache. The bus reads it through the
             // registered pointer.
             isolated_sr = 0x10000u;
             memory_set_sr_ptr(&isolated_sr);
             memory_set_cache_control(0x880u);
         },
         false},
        {"a word from the card guard's store pc", 0x80000000u | kData, 4, 0x2000u,
         PSX_CARD_GUARD_STORE_PC, none, false},
        {"a word while the overlay's cycle flush waits", 0x80000000u | kData, 4, 7u, kPc,
         [](InlineStore&) { psx_overlay_flush_set([] {}); }, false},
        {"a word through a low mirror above 0x40000000", 0x40000000u | kData, 4, 0x600DCAFEu, kPc,
         none, false},
        {"the cache control word", 0xFFFE0130u, 4, 0x804u, kPc, none, false},
    };
    // Makes the case's store by one of the two paths and returns 1 only if it was made in line.
    // The pc goes into the global for both, since the callbacks have no argument for it; of the
    // in-line stores only the word one takes it.
    const auto store = [](CPUState& c, const Case& k, bool in_line) {
        g_debug_last_store_pc = k.pc;
        if (!in_line) {
            if (k.width == 4) c.write32(k.address, k.value);
            if (k.width == 2) c.write16(k.address, k.value);
            if (k.width == 1) c.write8(k.address, k.value);
            return 0;
        }
        if (k.width == 4) return psx_rt_store_word(&c, k.address, k.value, k.pc);
        if (k.width == 2) return psx_rt_store_half(&c, k.address, k.value);
        return psx_rt_store_byte(&c, k.address, k.value);
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        start();
        k.prepare(*this);
        Machine before = Machine::take();
        // The reference run: the context's callback is called directly, so the in-line test is
        // never consulted.
        store(ctx, k, false);
        const Machine through_callback = Machine::take(&before);
        settle();

        // The second run builds the same start again, since the first has already changed RAM and
        // the line and page records.
        start();
        k.prepare(*this);
        before = Machine::take();
        EXPECT_EQ(store(ctx, k, true), k.in_line ? 1 : 0);
        const Machine in_line = Machine::take(&before);
        settle();

        expect_same(in_line, through_callback);
        // One store must count as one on either path; an in-line store that skipped the counter
        // would fail here.
        EXPECT_EQ(in_line.stores, 1u);
        if (k.in_line) {
            uint32_t got = 0;
            // Equal machines could both have missed the store, so the value itself is checked. The
            // address is folded to 2 MiB and its word picked apart: the byte 0x5A at 0xA0040011
            // gives shift 8 and mask 0xFF00, so 0x5A00 is expected. Width 4 has its own mask
            // because shifting a 32-bit value by 32 is undefined.
            std::memcpy(&got, in_line.ram.data() + ((k.address & 0x1FFFFFu) & ~3u), 4);
            const uint32_t shift = 8 * (k.address & 3u);
            const uint32_t mask = (k.width == 4 ? ~0u : (1u << 8 * k.width) - 1u) << shift;
            EXPECT_EQ(got & mask, (k.value << shift) & mask);
        }
    }
}

// A context whose callbacks are not the bus's own gets every store, quiet
// line or not, and RAM stays as it was.
TEST_F(InlineStore, AnotherCallbackGetsEveryStore) {
    start();
    // Replaced after start(), which attaches the bus and would overwrite them.
    ctx.write32 = other_write32;
    ctx.write16 = other_write16;
    ctx.write8 = other_write8;
    other = Other{};
    const Machine before = Machine::take();
    // The line is quiet, so 0 here shows that the callback is compared as well as the line.
    EXPECT_EQ(psx_rt_store_word(&ctx, 0x80000000u | kData, 0x01020304u, kPc), 0);
    EXPECT_EQ(psx_rt_store_half(&ctx, 0x80000000u | kData, 0x0506u), 0);
    EXPECT_EQ(psx_rt_store_byte(&ctx, 0x80000000u | kData, 0x07u), 0);
    const std::vector<uint32_t> want = {4, 0x80000000u | kData, 0x01020304u,
                                        2, 0x80000000u | kData, 0x0506u,
                                        1, 0x80000000u | kData, 0x07u};
    EXPECT_EQ(other.calls, want);
    const Machine after = Machine::take(&before);
    EXPECT_TRUE(after.ram == before.ram);
    // The recording callbacks do not count, so a count above zero would mean that the in-line path
    // had counted a store it handed on.
    EXPECT_EQ(after.stores, 0u);
}

// Code the interpreter runs marks its page's lines: translated stores there
// go to the bus, the first clears the page's records, the next the marks,
// and the store after them is made in line again.
TEST_F(InlineStore, APageTheInterpreterRanSendsTheNextStoreToTheBus) {
    start();
    constexpr uint32_t kCode = 0x800A0000u, kStop = 0x800A0100u, kWord = 0x800A0200u;
    constexpr uint32_t kPage = 0xA0;  // above the overlay floor: interpreted
    const uint32_t code[] = {0x24020005u /* addiu v0, zero, 5 */, 0x03E00008u /* jr ra */, 0u};
    // Copied straight into RAM, past the bus, so loading the code leaves no store records on the
    // page.
    std::memcpy(memory_get_ram_ptr() + (kCode & 0x1FFFFFu), code, sizeof code);
    // kWord shares the page with the code but not its line; it is taught quiet so that only the
    // interpreter's mark can keep later stores out of line.
    psx_write_word(kWord, 0);
    ASSERT_EQ(g_ram_store_lines[(kWord & 0x1FFFFFu) >> PSX_LINE_SHIFT], PSX_LINE_QUIET);
    const auto page_run = [&] {
        return (g_dirty_ram_coverage.g_dirty_ram_exec_page_bitmap[kPage / 32] >> (kPage % 32)) & 1u;
    };
    // Bit 2 of a line byte is the interpreter's mark. A 4 KiB page has 64 lines, so 64 means the
    // whole page is marked.
    const auto lines_run = [&] {
        uint32_t marked = 0;
        for (uint32_t i = 0; i < 64; i++) marked += (g_ram_store_lines[kPage * 64 + i] >> 2) & 1u;
        return marked;
    };
    ctx.pending_load_reg = ctx.last_load_slot = PSX_NO_REG;
    // The return address is the stop address, so jr ra ends the run after its delay slot, the zero
    // word.
    ctx.gpr[31] = kStop;
    ASSERT_EQ(dirty_ram_dispatch(&ctx, kCode, kStop), 1);
    ASSERT_EQ(ctx.gpr[2], 5u) << "the interpreter ran the code";
    EXPECT_EQ(page_run(), 1u);
    EXPECT_EQ(lines_run(), 64u);

    // Read after the dispatch, so only the three stores below are counted.
    const uint64_t stores = g_guest_store_count;
    EXPECT_EQ(psx_rt_store_word(&ctx, kWord, 7u, kPc), 0);
    EXPECT_EQ(page_run(), 0u) << "the bus cleared the page's records";
    EXPECT_EQ(lines_run(), 64u);
    // Writes the upper half of the word just stored as 7, which is already zero. The store is made
    // for its effect on the marks, not on RAM.
    EXPECT_EQ(psx_rt_store_half(&ctx, kWord + 2, 0u), 0);
    EXPECT_EQ(lines_run(), 0u);
    // With page record and line marks both gone, the line is plain quiet again and the store
    // returns 1.
    EXPECT_EQ(psx_rt_store_word(&ctx, kWord, 8u, kPc), 1);
    EXPECT_EQ(psx_rt_ram_word(kWord & 0x1FFFFFu), 8u);
    // Two stores through the bus and one in line: each adds one.
    EXPECT_EQ(g_guest_store_count, stores + 3);
}

}  // namespace
