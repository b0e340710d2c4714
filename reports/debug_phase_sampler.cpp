#include "reports/debug_phase_sampler.h"

#include <atomic>
#include <pthread.h>
#include <thread>

#include "overlays/overlay_loader.h"
#include "platform/crash_signals.h"
#include "platform/host_time.h"
#include "runtime/core/safe_point.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/dispatch.h"

DebugPhaseSampler g_debug_phase;

extern "C" void debug_phase_hot_count(DebugHotTable* t, uint32_t addr) {
    uint32_t h = (addr / 4) * 0x9E3779B1u;
    for (uint32_t i = 0; i < 16; i++) {
        uint32_t s = (h + i) & (DEBUG_PHOT_SLOTS - 1);
        if (t->addr[s] == addr) {
            t->cnt[s]++;
            return;
        }
        if (t->addr[s] == 0) {
            t->addr[s] = addr;
            t->cnt[s] = 1;
            return;
        }
    }
    t->drops++;
}

extern "C" void debug_phase_sample(uint64_t second, int phase, uint32_t overlay_pc,
                                   uint32_t static_pc, uint32_t in_exception) {
    DebugPhaseSampler& p = g_debug_phase;
    DebugPhaseSlot& slot = p.s_phase_sec[second & 63];
    if (slot.second != second) slot = DebugPhaseSlot{second, 0, 0, 0, 0, 0, 0};
    slot.all++;
    p.s_phase_samples_all++;
    switch (phase) {
        case 1:
            slot.interp++;
            p.s_phase_interp_all++;
            break;
        case 2:
            slot.native++;
            p.s_phot.total++;
            if (overlay_pc) debug_phase_hot_count(&p.s_phot, overlay_pc);
            break;
        case 3:
            slot.static_code++;
            p.s_phots.total++;
            if (static_pc) debug_phase_hot_count(&p.s_phots, static_pc);
            break;
        case 4:
            slot.gpu++;
            break;
        default:
            break;
    }
    if (in_exception) slot.exception++;
}

static void phase_sampler_main() {
    psx_block_termination_signals();
    pthread_setname_np(pthread_self(), "psx-dbg-phase");
    for (;;) {
        psx_host_sleep_ms(1);
        int phase = psx_exec_phase();
        debug_phase_sample(psx_host_mono_ms() / 1000, phase,
                           phase == 2 ? overlay_loader_get_inprogress() : 0,
                           phase == 3 ? g_psx_last_fn_entry : 0, psx_get_in_exception());
    }
}

extern "C" void debug_phase_sampler_start(void) {
    static std::atomic<bool> started{false};
    if (started.exchange(true)) return;
    try {
        std::thread(phase_sampler_main).detach();
    } catch (...) {
        started = false;
    }
}

extern "C" void debug_server_log_call_entry_fn(uint32_t addr) { g_psx_last_fn_entry = addr; }
