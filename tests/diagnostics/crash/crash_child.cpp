// A small program that ends its run one way, chosen by its argument, so the
// tests can watch the exit status and the report it leaves in its folder.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "reports/crash_handlers.h"
#include "reports/debug_server.h"
#include "diagnostics/freeze_heartbeat.h"
#include "platform/crash_signals.h"
#include "runtime/core/memory.h"
#include "runtime/devices/sio/memcard.h"

namespace {

CPUState s_cpu;

void publish_cpu() {
    for (int i = 0; i < 32; ++i) s_cpu.gpr[i] = 0x1000u * uint32_t(i);
    s_cpu.gpr[31] = 0x80010008u;  // returns just past a JAL at 0x80010000
    s_cpu.pc = 0x80010040u;
    s_cpu.cop0[PSX_COP0_SR] = 0x00000401u;
    // JAL 0x80020000 at 0x80010000.
    const uint32_t jal = (3u << 26) | (0x80020000u & 0x0FFFFFFFu) >> 2;
    std::memcpy(g_psx_ram + 0x10000, &jal, 4);
    std::memset(g_psx_ram + 0x20000, 0xAB, 64);
    debug_server_set_cpu(&s_cpu);
}

void second_stop() { psx_fatal_halt("second"); }

// The main thread stops presenting frames and spins here: the freeze
// watchdog should name this function in its dump.
__attribute__((noinline)) void spin_without_frames() {
    volatile uint64_t n = 0;
    for (;;) n = n + 1;
}

void* blocking_worker(void*) {
    psx_block_termination_signals();
    for (;;) pause();
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    psx_crash_trace_install_handlers();
    const char* mode = argc > 1 ? argv[1] : "";
    if (argc > 2 && std::strcmp(argv[2], "-") != 0) psx_crash_trace_set_exit_origin(argv[2]);
    publish_cpu();

    if (!std::strcmp(mode, "null")) {
        volatile int* p = nullptr;
        return *p;
    }
    if (!std::strcmp(mode, "fatal")) psx_fatal_halt(argc > 3 ? argv[3] : "x");
    if (!std::strcmp(mode, "fatal-null-twice")) {
        std::atexit(second_stop);
        psx_fatal_halt(nullptr);
    }
    if (!std::strcmp(mode, "abort")) std::abort();
    if (!std::strcmp(mode, "card-lost")) {
        // No file can be made under /proc, even as root.
        const MemcardSlotConfig slots[2] = {{"/proc/brantovex-none/card1.mcd", 1}, {nullptr, 0}};
        memcard_init_slots(nullptr, slots);
        return 0;
    }
    if (!std::strcmp(mode, "freeze") || !std::strcmp(mode, "freeze-paused")) {
        freeze_heartbeat_start("psx-runtime");
        if (mode[6]) freeze_heartbeat_set_paused(1);
        std::printf("ready\n");
        spin_without_frames();
    }
    if (!std::strcmp(mode, "freeze-fatal")) {
        freeze_heartbeat_start("psx-runtime");
        psx_fatal_halt("stopped");
    }
    if (!std::strcmp(mode, "card-wait")) {
        // A save the guest finished moments ago, not yet written back.
        memcard_init(".");
        uint8_t frame[MEMCARD_FRAME_BYTES];
        std::memset(frame, 0x5A, sizeof frame);
        memcard_write_sector(0, 5, frame);
        std::printf("ready\n");
        for (;;) pause();
    }
    if (!std::strcmp(mode, "wait")) {
        // Several threads, all but the main one blocking the termination
        // signals: the signal sent to the process is handled on main.
        // The workers start with the signals blocked, so none can take one
        // before its own block is in place.
        sigset_t term, old;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        sigaddset(&term, SIGINT);
        sigaddset(&term, SIGHUP);
        sigaddset(&term, SIGQUIT);
        pthread_sigmask(SIG_BLOCK, &term, &old);
        pthread_t t[3];
        for (auto& th : t) pthread_create(&th, nullptr, blocking_worker, nullptr);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        std::printf("ready\n");
        for (;;) pause();
    }
    return 0;  // "exit": a normal end
}
