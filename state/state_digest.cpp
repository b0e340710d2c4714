/*
 * Reduces the emulated machine to CRC-32 values that can be compared cheaply between two runs.
 * Device state goes through serialise, which settles the devices, has the matching save-state
 * section write itself into a reused buffer and hands the bytes on to be hashed; CPU registers,
 * RAM, VRAM, sound RAM and the scratchpad are hashed directly. Small digests are then chained into
 * larger ones, where the order of the parts affects the result. The buffers are static and shared
 * between calls, so a section must be hashed before its buffer is used again.
 */
#include "state/state_digest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "runtime/core/cycles.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/disc/crc32.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"
#include "state/savestate.h"
#include "state/savestate_sections.h"
#include "state/scratch_buffer.h"

using namespace bx_state;

namespace {

ScratchBuffer s_sio_parts_buf;
ScratchBuffer s_sio_buf;
ScratchBuffer s_shared_buf;  // SPU, MDEC, DMA and the SIO fallback
ScratchBuffer s_gpu_buf;
ScratchBuffer s_cdrom_buf;

// A device section written into buf; null (and len 0) when the device has no
// section now or the buffer cannot grow.
const uint8_t* serialise(uint32_t id, ScratchBuffer& buf, uint64_t* len) {
    *len = 0;
    // Devices may lag behind the cycle counter; catching them up first makes the bytes depend on
    // the clock and not on when a device was last touched.
    psx_devices_settle_to_clock();
    const Section* s = section_for(id);
    // Sections that are viewed instead of written are refused here too, so they yield no bytes.
    if (!s || !s->writable() || s->viewed()) return nullptr;
    const uint64_t n = s->bytes();
    // The second test guards the narrowing to size_t where that is smaller than 64 bits.
    if (n == 0 || n > SIZE_MAX) return nullptr;
    uint8_t* p = buf.reserve(size_t(n));
    if (!p || !s->write(p, nullptr)) return nullptr;
    *len = n;
    return p;
}

// A section that cannot be written gives 0, so two machines that both lack it compare as equal.
uint32_t section_crc(uint32_t id, ScratchBuffer& buf) {
    uint64_t len;
    const uint8_t* p = serialise(id, buf, &len);
    return p ? crc32_compute(p, len) : 0;
}

uint32_t combine(std::initializer_list<uint32_t> parts) {
    uint32_t reg = 0xFFFFFFFFu;
    for (uint32_t v : parts) {
        // Splitting the value low byte first keeps the result independent of the host's byte
        // order: 0x11223344 is hashed as 44 33 22 11.
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        reg = crc32_update(reg, b, 4);
    }
    return ~reg;
}

// Takes and returns the running CRC register without the final inversion, so calls can be chained;
// whoever ends the chain applies the ~.
uint32_t u32_crc_update(uint32_t reg, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return crc32_update(reg, b, 4);
}

// "PSX_RB_SPU_DIG_REGS_ONLY", read once: exactly "1" leaves sound RAM out.
bool spu_regs_only() {
    // The static initialiser runs on the first call only, so the notice prints at most once and
    // later changes to the variable have no effect.
    static const bool on = [] {
        const char* v = std::getenv("PSX_RB_SPU_DIG_REGS_ONLY");
        const bool set = v && std::strcmp(v, "1") == 0;
        if (set)
            std::fprintf(stderr,
                         "brantovex: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 "
                         "— skip SPU RAM in spu/aux)\n");
        return set;
    }();
    return on;
}

// The five part ends of the SIO section when they fit a section of len
// bytes: ascending and the last equal to len.
bool sio_ends(uint64_t len, uint32_t ends[5]) {
    sio_snapshot_section_ends(ends);
    // Together these checks keep the callers in bounds: no end passes len, and no part's length
    // wraps below zero. Equal neighbours are allowed and mean an empty part.
    if (ends[4] != len) return false;
    for (int i = 1; i < 5; i++)
        if (ends[i] < ends[i - 1]) return false;
    return true;
}

}  // namespace

extern "C" {

void netplay_core_digest_parts(const CPUState* cpu, CoreDigestParts* parts) {
    if (!parts) return;
    *parts = CoreDigestParts{};
    // Without a CPU all parts stay 0.
    if (!cpu) return;
    // Settling comes before the direct reads below, so that they and the timer section describe
    // the same moment.
    psx_devices_settle_to_clock();
    uint32_t reg = crc32_update(0xFFFFFFFFu, cpu->gpr, sizeof cpu->gpr);
    for (uint32_t v : {cpu->pc, cpu->hi, cpu->lo, cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE],
                       cpu->cop0[PSX_COP0_EPC]})
        reg = u32_crc_update(reg, v);
    reg = crc32_update(reg, cpu->gte_data, sizeof cpu->gte_data);
    reg = crc32_update(reg, cpu->gte_ctrl, sizeof cpu->gte_ctrl);
    parts->cpu = ~reg;

    reg = u32_crc_update(0xFFFFFFFFu, uint32_t(psx_cycle_count));
    for (uint32_t v :
         {uint32_t(psx_cycle_count >> 32), i_stat, i_mask, interrupts_get_cycles_since_vblank()})
        reg = u32_crc_update(reg, v);
    // The instruction cache's array is folded into clk, so a clk mismatch may come from it or from
    // the interrupt registers as well as from the cycle count.
    reg = crc32_update(reg, g_psx_icache_tv, sizeof g_psx_icache_tv);
    parts->clk = ~reg;

    parts->tim = section_crc(BS_SEC_TIMERS, s_shared_buf);
    const uint8_t* ram = memory_get_ram_ptr();
    parts->ram = ram ? crc32_compute(ram, memory_get_ram_bytes()) : 0;
    // Reusing the timers' buffer is fine because their bytes are already reduced to a CRC.
    parts->dirty = section_crc(BS_SEC_DIRTY_RAM, s_shared_buf);
    parts->total = combine({parts->cpu, parts->clk, parts->tim, parts->ram, parts->dirty});
}

uint32_t netplay_core_digest(const CPUState* cpu) {
    if (!cpu) return 0;
    CoreDigestParts parts;
    netplay_core_digest_parts(cpu, &parts);
    return parts.total;
}

uint32_t netplay_av_digest(void) {
    uint64_t len;
    const uint8_t* gpu = serialise(BS_SEC_GPU, s_gpu_buf, &len);
    uint32_t reg = 0xFFFFFFFFu;
    if (gpu) reg = crc32_update(reg, gpu, len);
    // VRAM is 1024 x 512 pixels of 2 bytes, 1,048,576 in all. If both the section and VRAM are
    // absent, the result is ~0xFFFFFFFF, which is 0.
    if (const uint16_t* vram = gpu_get_vram()) reg = crc32_update(reg, vram, 1024 * 512 * 2);
    return ~reg;
}

uint32_t netplay_cdrom_digest(void) { return section_crc(BS_SEC_CDROM, s_cdrom_buf); }
uint32_t netplay_spu_regs_digest(void) { return section_crc(BS_SEC_SPU, s_shared_buf); }

uint32_t netplay_spu_digest(void) {
    // The register section enters as its finished CRC, not as bytes; sound RAM is then chained on
    // unless it is switched off or absent.
    uint32_t reg = u32_crc_update(0xFFFFFFFFu, netplay_spu_regs_digest());
    const uint8_t* sound_ram = spu_get_ram_ptr();
    if (!spu_regs_only() && sound_ram) reg = crc32_update(reg, sound_ram, spu_get_ram_bytes());
    return ~reg;
}

uint32_t netplay_mdec_digest(void) { return section_crc(BS_SEC_MDEC, s_shared_buf); }

uint32_t netplay_aux_digest(void) {
    const uint32_t spu = netplay_spu_digest();
    return combine({spu, netplay_mdec_digest()});
}

uint32_t netplay_spad_digest(void) {
    const uint8_t* spad = memory_get_scratchpad_ptr();
    return spad ? crc32_compute(spad, 1024) : 0;
}

uint32_t netplay_dma_digest(void) { return section_crc(BS_SEC_DMA, s_shared_buf); }

uint32_t netplay_sio_digest(void) {
    uint64_t len;
    const uint8_t* p = serialise(BS_SEC_SIO, s_sio_buf, &len);
    if (!p) return 0;
    uint32_t ends[5];
    // With valid ends the hash stops at ends[3], leaving out the fifth part; otherwise the whole
    // section counts.
    return crc32_compute(p, sio_ends(len, ends) ? ends[3] : len);
}

void netplay_sio_digest_parts(SioDigestParts* parts) {
    if (!parts) return;
    *parts = SioDigestParts{};
    uint64_t len;
    const uint8_t* p = serialise(BS_SEC_SIO, s_sio_parts_buf, &len);
    uint32_t ends[5];
    if (!p || !sio_ends(len, ends)) return;
    // The loop fills the struct's five fields as a row starting at registers, so their number and
    // order must match the section's parts. With ends of 10 and 30, pads covers the 20 bytes from
    // offset 10.
    uint32_t* out = &parts->registers;
    uint32_t from = 0;
    for (int i = 0; i < 5; i++) {
        out[i] = crc32_compute(p + from, ends[i] - from);
        from = ends[i];
    }
}

// Covers the devices outside the core digest; CPU, RAM and the GPU are not part of it.
uint32_t netplay_baseline_ext_digest(void) {
    const uint32_t aux = netplay_aux_digest();
    const uint32_t cdrom = netplay_cdrom_digest();
    const uint32_t spad = netplay_spad_digest();
    const uint32_t dma = netplay_dma_digest();
    return combine({aux, cdrom, spad, dma, netplay_sio_digest()});
}

uint32_t netplay_master_digest(const CPUState* cpu) {
    if (!cpu) return 0;
    const uint32_t core = netplay_core_digest(cpu);
    // Only the core and the CD-ROM are combined, so a difference in sound, video or SIO does not
    // show here by itself.
    return combine({core, netplay_cdrom_digest()});
}

}  // extern "C"
