// The runner's BIOS backend. Test programs run without a BIOS image, so the
// runner stands in for the kernel's call tables: a jump to 0xA0, 0xB0 or
// 0xC0 with the function number in t1 is served here. The services are the
// standard ones, so the same programs run unchanged on a real BIOS:
//   A(3Ch) putchar(a0), B(3Dh) putchar(a0)   one character to the TTY
//   A(06h) exit(a0)                          ends the run with that code
// Every other address goes to its translated routine, else to the
// interpreter when this program has one, else to the unknown-address trap.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/cycles.h"
#include "runtime/core/guest_tty.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/traps.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/game_dispatch.h"
#include "tools/runner/runner.h"

#if BRANTOVEX_RUNNER_HAVE_INTERP
extern "C" int dirty_ram_dispatch(CPUState* ctx, uint32_t pc, uint32_t stop);
#endif

namespace runner {

namespace {

RunState s_state;

void tty_char(uint32_t c) {
    const char ch = char(c & 0xFFu);
    psx_guest_tty_putchar(ch);
    std::fputc(ch, stdout);
    if (ch == '\n') std::fflush(stdout);
}

[[noreturn]] void unsupported_call(char table, uint32_t fn, uint32_t ra) {
    std::fflush(stdout);
    std::fprintf(stderr, "brantovex-runner: unsupported BIOS call %c(%02Xh) from 0x%08X\n", table,
                 fn, ra - 8);
    std::exit(3);
}

// Serves a call into one of the kernel tables; returns to the caller's ra.
void bios_call(CPUState* cpu, uint32_t phys) {
    const uint32_t fn = cpu->gpr[9] & 0xFFu;
    const char table = phys == 0xA0u ? 'A' : phys == 0xB0u ? 'B' : 'C';
    if ((table == 'A' && fn == 0x3Cu) || (table == 'B' && fn == 0x3Du)) {
        tty_char(cpu->gpr[4]);
        cpu->gpr[2] = cpu->gpr[4] & 0xFFu;
    } else if (table == 'A' && fn == 0x06u) {
        s_state.exit_code = int32_t(cpu->gpr[4]);
        end_run(Stop::Exited);
    } else {
        unsupported_call(table, fn, cpu->gpr[31]);
    }
    cpu->pc = cpu->gpr[31];
}

bool is_bios_call(uint32_t phys) { return phys == 0xA0u || phys == 0xB0u || phys == 0xC0u; }

// Runs guest code from pc until it reaches `stop` or address 0.
void dispatch_until(CPUState* cpu, uint32_t pc, uint32_t stop) {
    g_psx_dispatch_depth++;
    while (pc != 0 && pc != stop) {
        const uint32_t phys = pc & 0x1FFFFFFFu;
        cpu->pc = pc;
        if (is_bios_call(phys)) {
            bios_call(cpu, phys);
        } else if (!psx_dispatch_game_compiled(cpu, pc)) {
#if BRANTOVEX_RUNNER_HAVE_INTERP
            if (!dirty_ram_dispatch(cpu, pc, stop)) psx_unknown_dispatch(cpu, pc, phys);
#else
            psx_unknown_dispatch(cpu, pc, phys);
#endif
        }
        psx_rfe_escape_check(cpu);
        pc = cpu->pc;
    }
    if (g_psx_dispatch_depth > 0) g_psx_dispatch_depth--;
}

void dispatch(CPUState* cpu, uint32_t pc) { dispatch_until(cpu, pc, 0); }
void dispatch_call(CPUState* cpu, uint32_t pc, uint32_t return_address) {
    dispatch_until(cpu, pc, return_address);
}

const PsxBiosImage kRunnerImage = {0, 0, 0, 0, 0, 524288, 0, 0, "", "RUNNER", 0};
const PsxBiosBackend kRunnerBackend = {&kRunnerImage, dispatch, dispatch_call, nullptr, 0,
                                       nullptr, 0, "", "RUNNER"};

}  // namespace

RunState& state() { return s_state; }

void backend_activate() {
    psx_bios_register(&kRunnerBackend);
    psx_bios_activate(&kRunnerBackend);
}

bool backend_has_interpreter() { return BRANTOVEX_RUNNER_HAVE_INTERP != 0; }

void end_run(Stop why) {
    if (s_state.stop == Stop::None) {
        s_state.stop = why;
        s_state.end_cycles = psx_get_cycle_count();
    }
    std::fflush(stdout);
    if (!g_in_scheduler_run) {
        std::fprintf(stderr, "brantovex-runner: the run ended outside the run loop\n");
        std::exit(3);
    }
    g_sched_escape.kind = PSX_ESCAPE_EXIT;
    std::longjmp(g_scheduler_jmpbuf, 1);
}

}  // namespace runner
