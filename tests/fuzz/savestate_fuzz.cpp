// libFuzzer target: save-state files. A machine at rest loads each input; a
// refused input must leave the machine as it was (the state digests of the
// device sections, zlib's CRC-32 of the registers and small memories, and
// the large memories byte for byte). No
// input may ask for more memory than a valid state of this machine holds:
// run with -rss_limit_mb and -malloc_limit_mb to hold it to that;
// -close_fd_mask=2 silences the timing line of every loaded input.
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fakes/state_devices.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cycles.h"
#include "runtime/core/gte.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timers.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/devices/spu/spu_internal.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/gpu/gpu.h"
#include "state/savestate.h"
#include "state/state_digest.h"

namespace {

// The header values of the seeds (written by the state tests' machine).
constexpr uint32_t kBios = 0x1234ABCDu;
constexpr uint32_t kEntry = 0x80010000u;

CPUState s_cpu;

uint32_t crc(const void* p, size_t n) {
    return uint32_t(crc32(0, static_cast<const Bytef*>(p), uInt(n)));
}

// The large memories and the SPU's record as they stood after the last load
// that took: a refused input must leave them byte for byte (compared, not
// hashed: a hash of 3.5 MiB an input was most of the target's time, and the
// SPU's digest walks its record twice under the sanitizers).
struct Memories {
    std::vector<uint8_t> ram, vram, sound_ram;
    uint8_t spu[sizeof(SpuState)];
    void take() {
        std::memcpy(spu, &g_spu, sizeof spu);
        ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());
        const uint8_t* v = reinterpret_cast<const uint8_t*>(gpu_get_vram());
        vram.assign(v, v + 1024 * 512 * 2);
        sound_ram.assign(spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
    }
    bool same() const {
        return ram.size() == memory_get_ram_bytes() &&
               std::memcmp(ram.data(), memory_get_ram_ptr(), ram.size()) == 0 &&
               std::memcmp(vram.data(), gpu_get_vram(), vram.size()) == 0 &&
               sound_ram.size() == spu_get_ram_bytes() &&
               std::memcmp(sound_ram.data(), spu_get_ram_ptr(), sound_ram.size()) == 0 &&
               std::memcmp(spu, &g_spu, sizeof spu) == 0;
    }
};
Memories s_memories;

struct Fingerprint {
    uint32_t regs, spad, icache, gpu, timers, dirty;
    uint32_t i_stat, i_mask, since_vblank, started;
    uint64_t cycles;
    uint32_t cdrom, dma, mdec, sio;
};

Fingerprint take() {
    Fingerprint f;
    std::memset(&f, 0, sizeof f);
    f.regs = crc(s_cpu.gpr, PSX_CPU_SECTION_BYTES);
    f.spad = crc(memory_get_scratchpad_ptr(), 1024);
    f.icache = crc(g_psx_icache_tv, sizeof g_psx_icache_tv);
    uint8_t gpu[512];
    if (gpu_snapshot_bytes() <= sizeof gpu && gpu_snapshot_write(gpu))
        f.gpu = crc(gpu, gpu_snapshot_bytes());
    uint16_t counts[3], targets[3];
    uint32_t modes[3], latches[3], accumulators[3];
    timers_get_snapshot(counts, modes, targets, latches, accumulators);
    f.timers = crc(counts, sizeof counts) ^ crc(modes, sizeof modes) ^
               crc(targets, sizeof targets) ^ crc(latches, sizeof latches) ^
               crc(accumulators, sizeof accumulators);
    for (uint32_t i = 0; i < dirty_ram_get_bitmap_word_count(); i++)
        f.dirty = f.dirty * 31 + dirty_ram_get_bitmap_word(i);
    f.i_stat = i_stat;
    f.i_mask = i_mask;
    f.since_vblank = interrupts_get_cycles_since_vblank();
    f.started = uint32_t(fntrace_is_game_started());
    f.cycles = psx_cycle_count;
    f.cdrom = netplay_cdrom_digest();
    f.dma = netplay_dma_digest();
    f.mdec = netplay_mdec_digest();
    f.sio = netplay_sio_digest();
    return f;
}

Fingerprint s_now;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    power_on_state_devices();
    gte_canonicalize_cpu_state(&s_cpu);
    s_now = take();
    s_memories.take();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (boot_state_load_buffer(data, size, kBios, kEntry, &s_cpu)) {
        s_now = take();
        s_memories.take();
        return 0;
    }
    const Fingerprint after = take();
    if (std::memcmp(&after, &s_now, sizeof after) != 0 || !s_memories.same()) std::abort();
    return 0;
}
