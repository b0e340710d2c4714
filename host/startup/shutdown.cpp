// The end of a run: the exit report, the end lines and the shutdown order.
#include <cstdio>
#include <cstdlib>

#include "diagnostics/crash_trace.h"
#include "diagnostics/debug_server_hooks.h"
#include "host/audio/audio_output.h"
#include "host/frontend/frontend.h"
#include "host/startup/runtime_settings.h"
#include "host/startup/startup.h"
#include "netplay/netplay_inactive.h"
#include "overlays/overlays.h"
#include "runtime/core/cpu_state.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/dispatch/precise_slice.h"
#include "state/savestate.h"

// Writes the end state as one JSON object: the final registers, the newest function-entry records,
// then guest memory around the stack pointer. Returns false if the file cannot be opened or if
// closing it reports an error, which also catches buffered data that fails to reach the disk.
bool write_exit_trace(const CPUState& cpu, const char* path) {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    const uint32_t sp = cpu.gpr[29];
    const uint64_t seq = g_fntrace_seq;
    std::fprintf(f,
                 "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": "
                 "\"0x%08X\",\n  \"fntrace_seq\": %llu,\n  \"tail\": [\n",
                 cpu.pc, cpu.gpr[31], sp, static_cast<unsigned long long>(seq));
    // The sequence number counts past the ring's size, so the tail is taken from its end: seq 1000
    // gives n = 128 and records 872 to 999, oldest first, while seq 5 gives 0 to 4. Without a ring
    // the list stays empty and the JSON valid.
    const uint64_t n = seq < 128 ? seq : 128;
    for (uint64_t k = 0; k < n && g_fntrace_ring != nullptr; k++) {
        const uint64_t s = seq - n + k;
        const PsxFnTraceRecord& r = g_fntrace_ring[s % PSX_FNTRACE_RING_SIZE];
        std::fprintf(f,
                     "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\","
                     "\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
                     static_cast<unsigned long long>(s), r.frame, r.target, r.ra, r.sp, r.a0, r.a1,
                     k + 1 < n ? "," : "");
    }
    std::fprintf(f, "  ],\n  \"stack\": [\n");
    // Forty aligned words from 64 bytes below the stack pointer: sp 0x801FFF00 dumps 0x801FFEC0 to
    // 0x801FFF5C.
    const uint32_t base = (sp - 64) & ~3u;
    for (uint32_t i = 0; i < 40; i++) {
        const uint32_t addr = base + 4 * i;
        const uint32_t val = cpu.read32 ? cpu.read32(addr) : 0;
        std::fprintf(f, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, val,
                     i < 39 ? "," : "");
    }
    std::fprintf(f, "  ]\n}\n");
    return std::fclose(f) == 0;
}

// Tries both ports even when the first fails, so one bad card does not cost the other its data.
// Ports count from 0 here and from 1 in the message.
bool flush_cards_for_exit() {
    bool kept = true;
    for (int port = 0; port < 2; port++) {
        if (memcard_flush(port) == 0) continue;
        const char* path = "";
        memcard_debug_info(port, &path, nullptr, nullptr, nullptr);
        std::fprintf(stderr,
                     "brantovex runtime: memory card %d (%s) could not be saved; its latest "
                     "changes are lost\n",
                     port + 1, path);
        kept = false;
    }
    return kept;
}

// Drops the result because an exit callback has nobody to return it to; a failure is still
// printed.
extern "C" void flush_cards_at_exit(void) { flush_cards_for_exit(); }

extern "C" int shutdown_runtime(void) {
    psx_netplay_shutdown();
    psx_rewind_shutdown();
    // The result is held until the return, so a failed card changes the exit code but does not cut
    // the remaining steps short.
    const bool cards_kept = flush_cards_for_exit();
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    overlay_capture_write_json();
    sdl_audio_shutdown();
    debug_server_exit();
    frontend_window_close();
    // A run in which a card could not be created or kept ends non-zero.
    return cards_kept && !memcard_lost() ? 0 : 1;
}

int finish_run(CPUState& cpu) {
    // Written before the optional halt and the shutdown, while the guest state is still intact. A
    // report that fails to write does not affect the exit code.
    write_exit_trace(cpu, "psx_cps_exit_trace.json");
    if (env_switch_on("PSX_EXIT_HALT"))
        psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit \u2014 inspect live)");
    std::printf("brantovex runtime: execution completed, PC=0x%08X\n", cpu.pc);
    std::printf(
        "brantovex runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu "
        "dirty_insns=%llu exit_pc=0x%08X reason=%u iter=%u dispatchable=%u dirty=%u "
        "in_text=%u want=%u\n",
        static_cast<unsigned long long>(g_slice_fired),
        static_cast<unsigned long long>(g_slice_irq_taken),
        static_cast<unsigned long long>(g_dirty_ram.g_dirty_ram_insns_run), g_slice_exit_pc,
        g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_dispatchable, g_slice_exit_dirty,
        g_slice_exit_in_text, g_slice_exit_want);
    return shutdown_runtime();
}
