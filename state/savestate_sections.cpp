// The rows of the section table and the small sections the container builds
// itself (CPU, RAM, scratchpad, interrupts, root counters, clock, VRAM, sound
// RAM, cache tags, dirty bitmap, game-started flag). Device sections come
// from the devices' own size, writer, validator and reader.
#include "state/savestate_sections.h"

#include <cstring>
#include <vector>

#include "generated/psx_runtime.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/gte.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arena.h"
#include "runtime/core/snapshot_cursor.h"
#include "runtime/core/timers.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/gpu/gpu.h"
#include "state/savestate.h"
#include "state/savestate_vram.h"

namespace bx_state {
namespace {

constexpr uint64_t kVramBytes = 1024 * 512 * 2;
constexpr uint64_t kScratchpadBytes = 1024;
constexpr uint64_t kIcacheBytes = PSX_ICACHE_ENTRIES * 4;

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// --- 1: CPU context ---------------------------------------------------------

uint64_t cpu_bytes() { return PSX_CPU_SECTION_BYTES; }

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
    gte_canonicalize_cpu_state(cpu);
    psx_exit_attention_note_cause(cpu);
    return 1;
}

// --- 2, 3: main RAM and scratchpad ------------------------------------------

uint64_t ram_bytes() { return memory_get_ram_bytes(); }
const uint8_t* ram_view(bool) { return memory_get_ram_ptr(); }
int ram_read(const uint8_t* data, uint64_t size, CPUState*) {
    std::memcpy(memory_get_ram_ptr(), data, size);
    psx_kernel_bless_note_range(0, uint32_t(size));
    return 1;
}

uint64_t scratchpad_bytes() { return kScratchpadBytes; }
const uint8_t* scratchpad_view(bool) { return memory_get_scratchpad_ptr(); }
int scratchpad_read(const uint8_t* data, uint64_t size, CPUState*) {
    std::memcpy(memory_get_scratchpad_ptr(), data, size);
    return 1;
}

// --- 4, 5, 6: interrupts, root counters, cycle clock ------------------------

uint64_t interrupts_bytes() { return interrupts_snapshot_bytes(); }
int interrupts_write(uint8_t* out, const CPUState*) { return interrupts_snapshot_write(out); }
int interrupts_read(const uint8_t* data, uint64_t size, CPUState*) {
    return interrupts_snapshot_read(data, uint32_t(size));
}

uint64_t timers_bytes() { return timers_snapshot_bytes(); }
int timers_write(uint8_t* out, const CPUState*) { return timers_snapshot_write(out); }
int timers_read(const uint8_t* data, uint64_t size, CPUState*) {
    return timers_snapshot_read(data, uint32_t(size));
}

uint64_t cycles_bytes() { return 8; }
int cycles_write(uint8_t* out, const CPUState*) {
    // Batched and locally accumulated cycles belong to the clock first; this
    // may service devices that fall due, so it runs before any device section
    // is written.
    psx_cyc_batch_flush();
    SnapshotCursor c = pst_cursor(out, 8);
    return pst_w_u32(&c, uint32_t(psx_cycle_count)) &&
           pst_w_u32(&c, uint32_t(psx_cycle_count >> 32));
}
int cycles_read(const uint8_t* data, uint64_t, CPUState*) {
    psx_cycle_count = uint64_t(get32(data)) | uint64_t(get32(data + 4)) << 32;
    return 1;
}

// --- 7, 8: GPU and VRAM -----------------------------------------------------

uint64_t gpu_bytes() { return gpu_snapshot_bytes(); }
int gpu_write(uint8_t* out, const CPUState*) { return gpu_snapshot_write(out); }
int gpu_validate(const uint8_t* data, uint64_t size) {
    return gpu_snapshot_validate(data, uint32_t(size));
}
int gpu_read(const uint8_t* data, uint64_t size, CPUState*) {
    return gpu_snapshot_read(data, uint32_t(size));
}

uint64_t vram_bytes() { return kVramBytes; }
int vram_read(const uint8_t* data, uint64_t, CPUState*) {
    vram_section_restore(data);
    return 1;
}

// --- 9, 10: SPU and sound RAM -----------------------------------------------

uint64_t spu_bytes() { return spu_snapshot_bytes(); }
int spu_write(uint8_t* out, const CPUState*) { return spu_snapshot_write(out); }
int spu_validate(const uint8_t* data, uint64_t size) {
    return spu_snapshot_validate(data, uint32_t(size));
}
int spu_read(const uint8_t* data, uint64_t size, CPUState*) {
    return spu_snapshot_read(data, uint32_t(size));
}

uint64_t sound_ram_bytes() { return spu_get_ram_bytes(); }
const uint8_t* sound_ram_view(bool) { return spu_get_ram_ptr(); }
int sound_ram_read(const uint8_t* data, uint64_t size, CPUState*) {
    std::memcpy(spu_get_ram_ptr(), data, size);
    return 1;
}

// --- 11, 12, 13, 15: CD-ROM, DMA, SIO, MDEC ---------------------------------

uint64_t cdrom_bytes() { return cdrom_snapshot_bytes(); }
int cdrom_write(uint8_t* out, const CPUState*) { return cdrom_snapshot_write(out); }
int cdrom_validate(const uint8_t* data, uint64_t size) {
    return size == cdrom_snapshot_bytes() && cdrom_snapshot_validate(data, uint32_t(size));
}
int cdrom_read(const uint8_t* data, uint64_t size, CPUState*) {
    return cdrom_snapshot_read(data, uint32_t(size));
}

uint64_t dma_bytes() { return dma_snapshot_bytes(); }
int dma_write(uint8_t* out, const CPUState*) {
    dma_snapshot_write(out);
    return 1;
}
int dma_validate(const uint8_t* data, uint64_t size) {
    return dma_snapshot_validate(data, size_t(size));
}
int dma_read(const uint8_t* data, uint64_t size, CPUState*) {
    return dma_snapshot_read(data, size_t(size));
}

uint64_t sio_bytes() { return sio_snapshot_bytes(); }
int sio_write(uint8_t* out, const CPUState*) { return sio_snapshot_write(out); }
int sio_validate(const uint8_t* data, uint64_t size) {
    return sio_snapshot_validate(data, size_t(size));
}
int sio_read(const uint8_t* data, uint64_t size, CPUState*) {
    return sio_snapshot_read(data, size_t(size));
}

uint64_t mdec_bytes() { return mdec_snapshot_bytes(); }
// The most a valid section holds: the fixed part, the largest input queue
// and the largest output buffer the decoder accepts.
uint64_t mdec_max_bytes() { return 340 + 2 * 0x400000ull + 0x800000ull; }
int mdec_write(uint8_t* out, const CPUState*) {
    mdec_snapshot_write(out);
    return 1;
}
int mdec_validate(const uint8_t* data, uint64_t size) {
    return mdec_snapshot_validate(data, size_t(size));
}
int mdec_read(const uint8_t* data, uint64_t size, CPUState*) {
    return mdec_snapshot_read(data, size_t(size));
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
    for (uint32_t i = 0; i < PSX_ICACHE_ENTRIES; i++) g_psx_icache_tv[i] = get32(data + 4 * i);
    return 1;
}

// The dirty bitmap word by word: the writer stores a word for every 32 pages
// of RAM, the reader takes as many words as the section holds.
template <class IO>
int dirty_walk(IO& io, uint32_t* words, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) io.u32(words[i]);
    return io.ok;
}
uint64_t dirty_bytes() { return 4ull * dirty_ram_get_bitmap_word_count(); }
int dirty_write(uint8_t* out, const CPUState*) {
    const uint32_t n = dirty_ram_get_bitmap_word_count();
    std::vector<uint32_t> words(n);
    for (uint32_t i = 0; i < n; i++) words[i] = dirty_ram_get_bitmap_word(i);
    SnapshotWriteIO w{pst_cursor(out, 4ull * n)};
    return dirty_walk(w, words.data(), n);
}
int dirty_read(const uint8_t* data, uint64_t size, CPUState*) {
    uint32_t words[PSX_DIRTY_WORDS];
    const uint32_t n = uint32_t(size / 4);
    if (n > PSX_DIRTY_WORDS) return 0;
    SnapshotReadIO r{pst_cursor(const_cast<uint8_t*>(data), 4ull * n)};
    if (!dirty_walk(r, words, n)) return 0;
    dirty_ram_set_bitmap_words(words, n);
    return 1;
}

uint64_t mod_memory_bytes() { return psx_mod_memory_snapshot_bytes(); }
int mod_memory_write(uint8_t* out, const CPUState*) {
    psx_mod_memory_snapshot_write(out);
    return 1;
}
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
    return data[0] <= 1 && data[1] == 0 && data[2] == 0 && data[3] == 0;
}
int game_started_read(const uint8_t* data, uint64_t, CPUState*) {
    fntrace_restore_game_started(data[0]);
    return 1;
}

using P = Presence;
using R = SizeRule;
using T = Section::Timing;

const Section kSections[] = {
    {BS_SEC_CPU, 7, P::Always, R::Exact, 0, cpu_bytes, nullptr, nullptr, cpu_write, nullptr,
     cpu_read, T::Other},
    {BS_SEC_RAM, 7, P::Always, R::Exact, 0, ram_bytes, nullptr, ram_view, nullptr, nullptr,
     ram_read, T::Ram},
    {BS_SEC_SCRATCHPAD, 7, P::Always, R::Exact, 0, scratchpad_bytes, nullptr, scratchpad_view,
     nullptr, nullptr, scratchpad_read, T::Other},
    {BS_SEC_MOD_MEMORY, 7, P::WhenInUse, R::Validator, 0, mod_memory_bytes, nullptr, nullptr,
     mod_memory_write, mod_memory_validate, mod_memory_read, T::Other},
    {BS_SEC_INTERRUPTS, 7, P::Always, R::ExactOrShort, PSX_INTERRUPTS_SNAPSHOT_OLDER_BYTES,
     interrupts_bytes, nullptr, nullptr, interrupts_write, nullptr, interrupts_read, T::Other},
    {BS_SEC_TIMERS, 7, P::Always, R::Exact, 0, timers_bytes, nullptr, nullptr, timers_write,
     nullptr, timers_read, T::Other},
    {BS_SEC_CYCLES, 7, P::Always, R::Exact, 0, cycles_bytes, nullptr, nullptr, cycles_write,
     nullptr, cycles_read, T::Other},
    {BS_SEC_GPU, 7, P::Always, R::Exact, 0, gpu_bytes, nullptr, nullptr, gpu_write, gpu_validate,
     gpu_read, T::Other},
    {BS_SEC_VRAM, 7, P::Always, R::Exact, 0, vram_bytes, nullptr, vram_section_view, nullptr,
     nullptr, vram_read, T::Vram},
    {BS_SEC_SPU, 7, P::Always, R::Exact, 0, spu_bytes, nullptr, nullptr, spu_write, spu_validate,
     spu_read, T::Other},
    {BS_SEC_SPU_RAM, 7, P::Always, R::Exact, 0, sound_ram_bytes, nullptr, sound_ram_view, nullptr,
     nullptr, sound_ram_read, T::SoundRam},
    {BS_SEC_CDROM, 7, P::Always, R::Exact, 0, cdrom_bytes, nullptr, nullptr, cdrom_write,
     cdrom_validate, cdrom_read, T::Other},
    {BS_SEC_DMA, 7, P::Always, R::Exact, 0, dma_bytes, nullptr, nullptr, dma_write, dma_validate,
     dma_read, T::Other},
    {BS_SEC_SIO, 7, P::Always, R::Validator, 0, sio_bytes, nullptr, nullptr, sio_write,
     sio_validate, sio_read, T::Other},
    {BS_SEC_MDEC, 7, P::Always, R::Validator, 0, mdec_bytes, mdec_max_bytes, nullptr, mdec_write,
     mdec_validate, mdec_read, T::Other},
    {BS_SEC_ICACHE, 0, P::Optional, R::Exact, 0, icache_bytes, nullptr, nullptr, icache_write,
     nullptr, icache_read, T::Other},
    {BS_SEC_DIRTY_RAM, 7, P::Always, R::WordsUpTo, 0, dirty_bytes, nullptr, nullptr, dirty_write,
     nullptr, dirty_read, T::Other},
    {BS_SEC_GAME_STARTED, 9, P::Always, R::Exact, 0, game_started_bytes, nullptr, nullptr,
     game_started_write, game_started_validate, game_started_read, T::Other},
};

}  // namespace

const Section* sections(size_t* count) {
    *count = sizeof kSections / sizeof kSections[0];
    return kSections;
}

const Section* section_for(uint32_t id) {
    for (const Section& s : kSections)
        if (s.id == id) return &s;
    return nullptr;
}

uint64_t section_max_bytes(const Section& s) { return s.max_bytes ? s.max_bytes() : s.bytes(); }

bool section_accepts(const Section& s, const uint8_t* data, uint64_t size) {
    const uint64_t want = s.bytes();
    switch (s.rule) {
        case SizeRule::Exact:
            if (size != want) return false;
            break;
        case SizeRule::ExactOrShort:
            if (size != want && size != s.older) return false;
            break;
        case SizeRule::WordsUpTo:
            if (size % 4 != 0 || size > want) return false;
            break;
        case SizeRule::Validator:
            if (size > section_max_bytes(s)) return false;
            break;
    }
    return !s.validate || s.validate(data, size);
}

}  // namespace bx_state
