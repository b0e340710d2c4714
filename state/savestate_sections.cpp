// The rows of the section table: the sections the container builds itself
// (CPU, RAM, scratchpad, clock, VRAM, cache tags, dirty bitmap, mod memory,
// game-started flag) and, at the places of their ids, the sections of the
// console table's devices, which bring their own size, writer, validator and
// reader.
#include "state/savestate_sections.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "generated/psx_runtime.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/gte.h"
#include "runtime/core/icache.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arena.h"
#include "runtime/core/snapshot_cursor.h"
#include "runtime/devices/console.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/dispatch/fntrace.h"
#include "state/savestate.h"
#include "state/savestate_vram.h"

namespace bx_state {
namespace {

// Builds the ordered table of save-state sections once, on first use, and gives callers one
// interface over two kinds of row: those served by the functions here and those served by a
// device's own row. Each Section method branches on the device pointer, so callers need not know
// which kind they hold. For a load, section_accepts has to pass before read is called, because
// most readers here copy from the payload without checking its size again. Row order comes from
// the ids plus the explicit "follows" links, not from the order of the own rows alone.
constexpr uint64_t kVramBytes = 1024 * 512 * 2;
constexpr uint64_t kScratchpadBytes = 1024;
constexpr uint64_t kIcacheBytes = PSX_ICACHE_ENTRIES * 4;

// Assembles the word from single bytes, lowest first, so neither host byte order nor the alignment
// of p matters: 78 56 34 12 gives 0x12345678.
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// --- 1: CPU context ---------------------------------------------------------

uint64_t cpu_bytes() { return PSX_CPU_SECTION_BYTES; }

// Writes the registers as one run of words starting at gpr, so the field order of CPUState up to
// gte_ctrl is part of the file format. Moving or inserting a field in that run changes what older
// files mean.
int cpu_write(uint8_t* out, const CPUState* cpu) {
    if (!cpu) return 0;
    SnapshotCursor c = pst_cursor(out, PSX_CPU_SECTION_BYTES);
    const uint32_t* words = cpu->gpr;  // gpr .. gte_ctrl are contiguous
    for (uint32_t i = 0; i < PSX_CPU_SECTION_BYTES / 4; i++)
        if (!pst_w_u32(&c, words[i])) return 0;
    return 1;
}

int cpu_read(const uint8_t* data, uint64_t, CPUState* cpu) {
    uint32_t* words = cpu->gpr;
    for (uint32_t i = 0; i < PSX_CPU_SECTION_BYTES / 4; i++) words[i] = get32(data + 4 * i);
    // Works on the words just stored, so it has to stay after the loop, as does the cause note
    // below it.
    gte_canonicalize_cpu_state(cpu);
    psx_exit_attention_note_cause(cpu);
    return 1;
}

// --- 2, 3: main RAM and scratchpad ------------------------------------------

uint64_t ram_bytes() { return memory_get_ram_bytes(); }
// Hands out live RAM rather than a copy, so the bytes seen are those RAM holds when the caller
// reads them. The raw flag makes no difference here.
const uint8_t* ram_view(bool) { return memory_get_ram_ptr(); }
int ram_read(const uint8_t* data, uint64_t size, CPUState*) {
    // Has no bound of its own: the Exact rule must already have matched size against ram_bytes().
    std::memcpy(memory_get_ram_ptr(), data, size);
    // The memcpy writes RAM directly, so the kernel tracking is told separately that the whole
    // range from 0 to size has changed.
    psx_kernel_bless_note_range(0, uint32_t(size));
    return 1;
}

uint64_t scratchpad_bytes() { return kScratchpadBytes; }
const uint8_t* scratchpad_view(bool) { return memory_get_scratchpad_ptr(); }
int scratchpad_read(const uint8_t* data, uint64_t size, CPUState*) {
    std::memcpy(memory_get_scratchpad_ptr(), data, size);
    return 1;
}

// --- 6: cycle clock ---------------------------------------------------------

uint64_t cycles_bytes() { return 8; }
int cycles_write(uint8_t* out, const CPUState*) {
    // Batched and locally accumulated cycles belong to the clock first; this
    // may service devices that fall due, so it runs before any device section
    // is written.
    psx_cyc_batch_flush();
    SnapshotCursor c = pst_cursor(out, 8);
    // Low word first, then high: a count of 0x100000002 is stored as 2 followed by 1. cycles_read
    // joins the halves in the same order.
    return pst_w_u32(&c, uint32_t(psx_cycle_count)) &&
           pst_w_u32(&c, uint32_t(psx_cycle_count >> 32));
}
int cycles_read(const uint8_t* data, uint64_t, CPUState*) {
    psx_cycle_count = uint64_t(get32(data)) | uint64_t(get32(data + 4)) << 32;
    return 1;
}

// --- 8: VRAM ----------------------------------------------------------------

uint64_t vram_bytes() { return kVramBytes; }
int vram_read(const uint8_t* data, uint64_t, CPUState*) {
    vram_section_restore(data);
    return 1;
}

// --- 16, 14, 17, 18: cache tags, dirty bitmap, mod memory, game start -------

uint64_t icache_bytes() { return kIcacheBytes; }
int icache_write(uint8_t* out, const CPUState*) {
    SnapshotCursor c = pst_cursor(out, kIcacheBytes);
    for (uint32_t tag : g_psx_icache_tv)
        if (!pst_w_u32(&c, tag)) return 0;
    return 1;
}
int icache_read(const uint8_t* data, uint64_t, CPUState*) {
    // Always takes PSX_ICACHE_ENTRIES words, which the row's Exact rule guarantees are there.
    for (uint32_t i = 0; i < PSX_ICACHE_ENTRIES; i++) g_psx_icache_tv[i] = get32(data + 4 * i);
    return 1;
}

// The dirty bitmap word by word: the writer stores a word for every 32 pages
// of RAM, the reader takes as many words as the section holds.
uint64_t dirty_bytes() { return 4ull * dirty_ram_get_bitmap_word_count(); }
int dirty_write(uint8_t* out, const CPUState*) {
    const uint32_t n = dirty_ram_get_bitmap_word_count();
    SnapshotCursor c = pst_cursor(out, 4ull * n);
    for (uint32_t i = 0; i < n; i++)
        if (!pst_w_u32(&c, dirty_ram_get_bitmap_word(i))) return 0;
    return 1;
}
int dirty_read(const uint8_t* data, uint64_t size, CPUState*) {
    // The words are gathered here first and handed over in one call at the end, so a refused or
    // short payload leaves the live bitmap as it was.
    uint32_t words[PSX_DIRTY_WORDS];
    const uint32_t n = uint32_t(size / 4);
    // Keeps the loop inside the local array. The WordsUpTo rule limits size by the current
    // bitmap's word count, while this limits it by the array's capacity.
    if (n > PSX_DIRTY_WORDS) return 0;
    SnapshotReadIO r{pst_cursor(const_cast<uint8_t*>(data), 4ull * n)};
    for (uint32_t i = 0; i < n; i++) r.u32(words[i]);
    if (!r.ok) return 0;
    dirty_ram_set_bitmap_words(words, n);
    return 1;
}

uint64_t mod_memory_bytes() { return psx_mod_memory_snapshot_bytes(); }
int mod_memory_write(uint8_t* out, const CPUState*) {
    psx_mod_memory_snapshot_write(out);
    return 1;
}
// The row has no max_bytes, so section_accepts refuses a payload larger than the mod memory
// section would be now before this is asked.
int mod_memory_validate(const uint8_t* data, uint64_t size) {
    return psx_mod_memory_snapshot_validate(data, uint32_t(size));
}
int mod_memory_read(const uint8_t* data, uint64_t size, CPUState*) {
    return psx_mod_memory_snapshot_read(data, uint32_t(size));
}

uint64_t game_started_bytes() { return 4; }
int game_started_write(uint8_t* out, const CPUState*) {
    SnapshotCursor c = pst_cursor(out, 4);
    return pst_w_u32(&c, fntrace_is_game_started() ? 1u : 0u);
}
int game_started_validate(const uint8_t* data, uint64_t) {
    // Accepts only the little-endian words 0 and 1: 01 00 00 00 passes, 02 00 00 00 and 01 01 00
    // 00 do not. Reading four bytes is covered by the Exact rule, which is checked first.
    return data[0] <= 1 && data[1] == 0 && data[2] == 0 && data[3] == 0;
}
int game_started_read(const uint8_t* data, uint64_t, CPUState*) {
    // One byte is enough, since the validator has required the other three to be zero.
    fntrace_restore_game_started(data[0]);
    return 1;
}

// --- 20: the SPU's output position and the CD audio waiting for the mix ----

uint64_t mix_position_bytes() { return spu_mix_position_bytes(); }
// Separate from the current size because a load may have to accept a payload larger than the one a
// save would write at this moment.
uint64_t mix_position_max_bytes() { return spu_mix_position_max_bytes(); }
int mix_position_write(uint8_t* out, const CPUState*) { return spu_mix_position_write(out); }
int mix_position_validate(const uint8_t* data, uint64_t size) {
    return spu_mix_position_validate(data, uint32_t(size));
}
int mix_position_read(const uint8_t* data, uint64_t size, CPUState*) {
    return spu_mix_position_read(data, uint32_t(size));
}

using P = Presence;
using R = SizeRule;
using T = Section::Timing;

// A section of the state's own and the id of the section it is written
// after (0: in id order among the devices' sections).
struct OwnRow {
    Section section;
    // The named section must already be in the table when this row is inserted, so a row that
    // follows another own row with a link has to come after it in kOwn.
    uint32_t follows;
};

// Leaves the older size at 0 and the device null. ExactOrShort therefore does not suit these rows:
// it would let an empty payload through the size check.
constexpr Section own(uint32_t id, uint32_t required_from, Presence presence, SizeRule rule,
                      T timing, OwnCalls calls) {
    return {id, required_from, presence, rule, 0, timing, calls, nullptr};
}

// The calls are listed as bytes, max_bytes, view, write, validate, read, and each row gives either
// a view or a writer. The dirty bitmap row must stay below the cache tags row that it follows.
const OwnRow kOwn[] = {
    {own(BS_SEC_CPU, 7, P::Always, R::Exact, T::Other,
         {cpu_bytes, nullptr, nullptr, cpu_write, nullptr, cpu_read}),
     0},
    {own(BS_SEC_RAM, 7, P::Always, R::Exact, T::Ram,
         {ram_bytes, nullptr, ram_view, nullptr, nullptr, ram_read}),
     0},
    {own(BS_SEC_SCRATCHPAD, 7, P::Always, R::Exact, T::Other,
         {scratchpad_bytes, nullptr, scratchpad_view, nullptr, nullptr, scratchpad_read}),
     0},
    {own(BS_SEC_MOD_MEMORY, 7, P::WhenInUse, R::Validator, T::Other,
         {mod_memory_bytes, nullptr, nullptr, mod_memory_write, mod_memory_validate,
          mod_memory_read}),
     BS_SEC_SCRATCHPAD},
    {own(BS_SEC_CYCLES, 7, P::Always, R::Exact, T::Other,
         {cycles_bytes, nullptr, nullptr, cycles_write, nullptr, cycles_read}),
     0},
    {own(BS_SEC_VRAM, 7, P::Always, R::Exact, T::Vram,
         {vram_bytes, nullptr, vram_section_view, nullptr, nullptr, vram_read}),
     0},
    {own(BS_SEC_ICACHE, 0, P::Optional, R::Exact, T::Other,
         {icache_bytes, nullptr, nullptr, icache_write, nullptr, icache_read}),
     BS_SEC_MDEC},
    {own(BS_SEC_DIRTY_RAM, 7, P::Always, R::WordsUpTo, T::Other,
         {dirty_bytes, nullptr, nullptr, dirty_write, nullptr, dirty_read}),
     BS_SEC_ICACHE},
    {own(BS_SEC_GAME_STARTED, 9, P::Always, R::Exact, T::Other,
         {game_started_bytes, nullptr, nullptr, game_started_write, game_started_validate,
          game_started_read}),
     0},
    {own(BS_SEC_MIX_POSITION, 0, P::WhenKept, R::Validator, T::Other,
         {mix_position_bytes, mix_position_max_bytes, nullptr, mix_position_write,
          mix_position_validate, mix_position_read}),
     0},
};

// A device's section: required in every version a load takes, sized as its
// row says. Device memory written as it stands is sound RAM, timed as such.
Section device_section(const MachineStateSection& d) {
    // A validator-sized section takes precedence, so an older_size given along with it does not
    // select ExactOrShort.
    const SizeRule rule = d.sized_by_validator ? R::Validator
                          : d.older_size       ? R::ExactOrShort
                                               : R::Exact;
    // Zeroing leaves all the own calls null, so a method that forgot to test device first would
    // call through a null pointer.
    Section s{};
    s.id = d.id;
    s.required_from = BOOT_STATE_MIN_VERSION;
    s.presence = P::Always;
    s.rule = rule;
    s.older = d.older_size;
    s.timing = d.view ? T::SoundRam : T::Other;
    s.device = &d;
    return s;
}

// The sections that follow none in id order, the others each after the one
// it names.
std::vector<Section> build_table() {
    std::vector<Section> rows;
    for (const OwnRow& o : kOwn)
        if (o.follows == 0) rows.push_back(o.section);
    uint32_t count = 0;
    const MachineDevice* devices = console_devices(&count);
    for (uint32_t i = 0; i < count; i++)
        if (devices[i].state.size) rows.push_back(device_section(devices[i].state));
    // Only the rows without a link are present yet, so ids alone decide the order at this point.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Section& a, const Section& b) { return a.id < b.id; });
    // Places the linked rows out of id order. With 15 in the table, 16 goes in after it and 14
    // then goes in after 16, giving 15, 16, 14.
    for (const OwnRow& o : kOwn) {
        if (o.follows == 0) continue;
        auto after = std::find_if(rows.begin(), rows.end(),
                                  [&](const Section& s) { return s.id == o.follows; });
        // If the named section is absent the row goes to the end instead of being lost.
        rows.insert(after == rows.end() ? after : after + 1, o.section);
    }
    return rows;
}

const std::vector<Section>& table() {
    // Built on the first call and never changed afterwards, so the pointers given out by
    // sections() and section_for() stay valid while the program runs.
    static const std::vector<Section> rows = build_table();
    return rows;
}

}  // namespace

uint64_t Section::bytes() const { return device ? device->size() : own.bytes(); }

uint64_t Section::max_bytes() const {
    if (device) return device->max_size ? device->max_size() : device->size();
    return own.max_bytes ? own.max_bytes() : own.bytes();
}

bool Section::viewed() const { return device ? device->view != nullptr : own.view != nullptr; }

// A device row counts as writable without a look at its functions, whereas an own row needs a view
// or a writer.
bool Section::writable() const { return device || own.view || own.write; }

const uint8_t* Section::view(bool raw) const {
    if (device) return device->view ? static_cast<const uint8_t*>(device->view()) : nullptr;
    return own.view ? own.view(raw) : nullptr;
}

int Section::write(uint8_t* out, const CPUState* cpu) const {
    if (device) return device->write(out);
    // An own row that has only a view, such as RAM, returns 0 here, so a caller has to test
    // viewed() and use view() for it.
    return own.write ? own.write(out, cpu) : 0;
}

int Section::validate(const uint8_t* data, uint64_t size) const {
    if (device) return !device->validate || device->validate(data, uint32_t(size));
    return !own.validate || own.validate(data, size);
}

int Section::read(const uint8_t* data, uint64_t size, CPUState* cpu) const {
    if (device) return device->read(data, uint32_t(size));
    return own.read(data, size, cpu);
}

const Section* sections(size_t* count) {
    *count = table().size();
    return table().data();
}

const Section* section_for(uint32_t id) {
    for (const Section& s : table())
        if (s.id == id) return &s;
    return nullptr;
}

uint64_t section_max_bytes(const Section& s) { return s.max_bytes(); }

bool section_accepts(const Section& s, const uint8_t* data, uint64_t size) {
    // The wanted size reflects the machine as it is now, not as it was when the file was written.
    const uint64_t want = s.bytes();
    switch (s.rule) {
        case SizeRule::Exact:
            if (size != want) return false;
            break;
        case SizeRule::ExactOrShort:
            if (size != want && size != s.older) return false;
            break;
        case SizeRule::WordsUpTo:
            // With a want of 64, sizes 0, 4 and 64 pass, while 62 and 68 are refused.
            if (size % 4 != 0 || size > want) return false;
            break;
        case SizeRule::Validator:
            if (size > s.max_bytes()) return false;
            break;
    }
    // Runs only after the size rule has passed, which is what lets a validator index into data
    // without a check of its own.
    return s.validate(data, size) != 0;
}

}  // namespace bx_state
