// The SPU register file: reads, writes and their side effects, key on and
// key off, and the module's state.
#include <string.h>

#include "runtime/core/clocked_devices.h"
#include "runtime/core/device_probes.h"
#include "runtime/devices/spu/spu_debug.h"
#include "runtime/devices/spu/spu_internal.h"
#include "diagnostics/audio_trace.h"
#include "platform/zero_pages.h"
#include "runtime/devices/spu/spu_shadow.h"

// The regs array keeps the last value written to each register; levels that move on their own
// (sweeps, envelopes, end flags, interrupt flag) live in other fields, so the read paths below
// pick between the two.
SpuState g_spu;
SpuCounters g_spu_counters;
uint8_t g_spu_ram[SPU_RAM_BYTES];

namespace {

constexpr uint32_t kRegBase = 0x1F801C00;
constexpr uint32_t kRegEnd = 0x1F801E00;
// End of the read-only window of current voice volumes: 24 voices at 4 bytes each, left then
// right, make 0x60 bytes.
constexpr uint32_t kVolumeWindowEnd = 0x1F801E60;

// Voice and main volume registers share one rule: bit 15 selects sweep
// mode; a write restarts the sweep and, in fixed mode, sets its level.
void volume_written(SpuSweep* sweep, uint16_t value) {
    sweep->counter = 0;
    // The shift drops bit 15 and makes bit 14 the sign: 0x3FFF gives 0x7FFE, 0x4000 gives -0x8000.
    // In sweep mode the level is left alone, so the sweep goes on from where the volume stood.
    if (!(value & 0x8000)) sweep->level = (int16_t)(value << 1);
}

uint16_t volume_register_read(uint16_t reg, const SpuSweep& sweep) {
    return (reg & 0x8000) ? (uint16_t)sweep.level : reg;
}

// Takes one bit per voice. The two register halves arrive as separate calls, so the latch holds
// just the half written last, and a zero mask clears it without starting a voice.
void key_on(uint32_t mask) {
    mask &= 0xFFFFFF;
    g_spu.kon_latch = mask;
    for (int v = 0; v < SPU_VOICES; v++) {
        if (!(mask >> v & 1)) continue;
        spu_voice_key_on(v);
        g_spu.endx_latch &= ~(1u << v);
        g_spu.key_on_count++;
        // Recorded after the voice has been keyed on, so the event carries the address as key on
        // left it.
        spu_event_record(SPU_EVENT_KEY_ON, (uint32_t)v, g_spu.voices[v].cur_addr);
    }
}

void key_off(uint32_t mask) {
    mask &= 0xFFFFFF;
    g_spu.koff_latch = mask;
    for (int v = 0; v < SPU_VOICES; v++) {
        SpuVoice& voice = g_spu.voices[v];
        // A voice that is not active is skipped, so key off cannot put it into release. An active
        // one stays active here and keeps its envelope level, from which the release starts.
        if (!(mask >> v & 1) || !voice.active) continue;
        voice.phase = SPU_RELEASE;
        voice.env_counter = 0;
        spu_event_record(SPU_EVENT_KEY_OFF, (uint32_t)v, voice.cur_addr);
    }
}

// Each voice has 16 bytes of registers: offset 0x1C is voice 1, register 12, which returns the
// live envelope level instead of the stored word.
uint16_t read_voice_register(uint32_t off) {
    int v = (int)(off >> 4);
    uint16_t reg = g_spu.regs[off >> 1];
    switch (off & 15) {
        case 0:
            return volume_register_read(reg, g_spu.sweep_voice[v][0]);
        case 2:
            return volume_register_read(reg, g_spu.sweep_voice[v][1]);
        case 12:
            return (uint16_t)g_spu.voices[v].env_level;
        default:
            return reg;
    }
}

void write_voice_register(uint32_t off, uint16_t value) {
    int v = (int)(off >> 4);
    switch (off & 15) {
        case 0:
            volume_written(&g_spu.sweep_voice[v][0], value);
            break;
        case 2:
            volume_written(&g_spu.sweep_voice[v][1], value);
            break;
        case 14:
            // Addresses count in 8-byte units, and the mask rounds down to a 16-byte boundary:
            // 0x0203 becomes 0x1018, then 0x1010.
            g_spu.voices[v].repeat_addr = ((uint32_t)value * 8) & 0x7FFF0;
            break;
        default:
            break;
    }
}

}  // namespace

extern "C" {

void spu_init(void) {
    psx_zero_pages(g_spu_ram, sizeof g_spu_ram);  // 512 KiB the game fills only in part
    memset(&g_spu, 0, sizeof g_spu);
    memset(&g_spu_counters, 0, sizeof g_spu_counters);
    spu_cd_audio_reset();
    spu_mix_position_forget();  // kept with the ring in one section
    spu_event_reset();
    spu_shadow_reset();
}

uint16_t spu_ctrl_read(void) { return spu_reg(SPU_REG_CTRL); }

// The sample event asks whether the SPU's interrupt is enabled.
[[maybe_unused]] static const bool s_control_offered = [] {
    const CoreDeviceProbes probes = {.spu_control = spu_ctrl_read};
    core_attach_device_probes(&probes);
    return true;
}();

uint32_t spu_read_status(void) {
    const uint16_t ctrl = spu_reg(SPU_REG_CTRL);
    uint16_t status = ctrl & 0x3F;
    if (g_spu.irq_flag) status |= 0x40;
    if (ctrl & 0x20) status |= 0x80;
    // The capture position is a byte offset below 0x400, so this bit tells that the second half of
    // the capture buffers is being filled.
    if (g_spu.capture_pos & 0x200) status |= 0x800;
    return status;
}

uint16_t spu_read(uint32_t address) {
    // Drops the segment bits, so mirrors such as 0x9F801DAE and 0xBF801DAE reach the same
    // register.
    uint32_t phys = address & 0x1FFFFFFF;
    if (phys >= kRegEnd && phys < kVolumeWindowEnd) {
        uint32_t rel = phys - kRegEnd;
        // Offset 6 in the window, for example, is voice 1, right side.
        int v = (int)(rel >> 2);
        int side = (int)(rel >> 1) & 1;
        return (uint16_t)spu_volume_of(g_spu.regs[v * 8 + side], g_spu.sweep_voice[v][side]);
    }
    if (phys < kRegBase || phys >= kRegEnd) return 0;
    uint32_t off = (phys - kRegBase) & ~1u;
    if (off < SPU_REG_MAIN_VOL_L) return read_voice_register(off);
    switch (off) {
        case SPU_REG_MAIN_VOL_L:
            return volume_register_read(spu_reg(off), g_spu.sweep_main[0]);
        case SPU_REG_MAIN_VOL_R:
            return volume_register_read(spu_reg(off), g_spu.sweep_main[1]);
        case SPU_REG_ENDX_LO:
            return (uint16_t)(g_spu.endx_latch & 0xFFFF);
        case SPU_REG_ENDX_HI:
            return (uint16_t)(g_spu.endx_latch >> 16);
        case SPU_REG_STATUS:
            return spu_read_status();
        case SPU_REG_CUR_MAIN_L:
            return (uint16_t)spu_volume_of(spu_reg(SPU_REG_MAIN_VOL_L), g_spu.sweep_main[0]);
        case SPU_REG_CUR_MAIN_R:
            return (uint16_t)spu_volume_of(spu_reg(SPU_REG_MAIN_VOL_R), g_spu.sweep_main[1]);
        default:
            return spu_reg(off);
    }
}

void spu_write(uint32_t address, uint32_t value) {
    uint32_t phys = address & 0x1FFFFFFF;
    // The current-volume window lies past kRegEnd, so writes to it are dropped.
    if (phys < kRegBase || phys >= kRegEnd) return;
    psx_clock_events_moved();  // the control register switches the sample event
    uint32_t off = (phys - kRegBase) & ~1u;
    uint16_t v16 = (uint16_t)value;
    // Stored before the side effects, so whatever they call reads the new value from the register
    // file.
    g_spu.regs[off >> 1] = v16;
    audio_trace_event(AUDIO_TRACE_REG, int32_t(address), v16);
    if (off < SPU_REG_MAIN_VOL_L) {
        write_voice_register(off, v16);
        return;
    }
    switch (off) {
        case SPU_REG_MAIN_VOL_L:
            volume_written(&g_spu.sweep_main[0], v16);
            break;
        case SPU_REG_MAIN_VOL_R:
            volume_written(&g_spu.sweep_main[1], v16);
            break;
        case SPU_REG_KON_LO:
            key_on(v16);
            break;
        case SPU_REG_KON_HI:
            key_on((uint32_t)v16 << 16);
            break;
        case SPU_REG_KOFF_LO:
            key_off(v16);
            break;
        case SPU_REG_KOFF_HI:
            key_off((uint32_t)v16 << 16);
            break;
        case SPU_REG_REV_BASE:
            spu_reverb_set_base(v16);
            break;
        case SPU_REG_IRQ_ADDR:
            // The new interrupt address may already match the transfer address, so it is compared
            // at once rather than at the next transfer.
            spu_irq_check(g_spu.transfer_addr, 2);
            break;
        case SPU_REG_XFER_ADDR:
            spu_transfer_set_addr(v16);
            break;
        case SPU_REG_XFER_DATA:
            spu_transfer_write_data(v16);
            break;
        case SPU_REG_CTRL:
            // Clearing the enable bit is what acknowledges the interrupt; a write that keeps it
            // set leaves a raised flag standing.
            if (v16 & SPU_CTRL_IRQ_ENABLE)
                spu_irq_check(g_spu.transfer_addr, 2);
            else
                g_spu.irq_flag = 0;
            break;
        default:
            break;
    }
}

uint8_t* spu_get_ram_ptr(void) { return g_spu_ram; }
const uint8_t* spu_get_ram(void) { return g_spu_ram; }
uint32_t spu_get_ram_bytes(void) { return SPU_RAM_BYTES; }

}  // extern "C"
