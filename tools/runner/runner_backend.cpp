// The runner's BIOS backend. Test programs run without a BIOS image, so the
// runner stands in for the kernel's call tables: a jump to 0xA0, 0xB0 or
// 0xC0 with the function number in t1 is served here. The services are the
// standard ones, so the same programs run unchanged on a real BIOS:
//   A(3Ch) putchar(a0), B(3Dh) putchar(a0)   one character to the TTY
//   A(06h) exit(a0)                          ends the run with that code
// Every other address goes to its translated routine, else to the
// interpreter, else to the unknown-address trap.
//
// Booting a disc, a BIOS image runs instead: its kernel serves every call
// and the runner only takes the TTY from the putchar calls. The interpreter
// runs RAM only, so the runner plays the ROM start-up's part (rom_boot.c):
// it copies the kernel and the shell where the ROM directory says, runs the
// kernel's initialisation, the shell, and the kernel's boot.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cycles.h"
#include "runtime/core/guest_tty.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/traps.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/game_dispatch.h"
#include "tools/runner/runner.h"

// Code-write watching (runtime/core): the range becomes code the
// interpreter may run. Its header clashes with the dispatch headers.
extern "C" void dirty_ram_mark_executable_range(uint32_t start, uint32_t length);

extern "C" int dirty_ram_dispatch(CPUState* ctx, uint32_t pc, uint32_t stop);

namespace runner {

namespace {

RunState s_state;
bool s_bios_runs = false;

// ROM start-up: the kernel at 0x80000500 (kernel_init there, kernel_boot
// 8 bytes on), the shell at 0x80030000, the optional ROM executable.
constexpr uint32_t kRomBase = 0xBFC00000u;
constexpr uint32_t kRomSize = 0x80000u;
constexpr uint32_t kRomDirectory = 0x100u;
constexpr uint32_t kKernelBase = 0x80000500u;
constexpr uint32_t kShellBase = 0x80030000u;
constexpr uint32_t kRomExe = 0xBFC40000u;
constexpr uint32_t kBootStack = 0x801FFF00u;
constexpr uint32_t kSrBev = 0x00400000u;
constexpr uint32_t kSrRun = 0x40000401u;
// The start-up's own return address: a ROM word the guest never runs.
constexpr uint32_t kStartupReturn = kRomBase + kRomDirectory;

[[noreturn]] void bios_fail(const char* what) {
    std::fflush(stdout);
    std::fprintf(stderr, "brantovex-runner: the BIOS image %s\n", what);
    std::exit(2);
}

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

// With a BIOS running, its putchar calls still reach the TTY; the kernel
// then runs the call itself.
void note_bios_tty(const CPUState* cpu, uint32_t phys) {
    const uint32_t fn = cpu->gpr[9] & 0xFFu;
    if ((phys == 0xA0u && fn == 0x3Cu) || (phys == 0xB0u && fn == 0x3Du)) tty_char(cpu->gpr[4]);
}

void dispatch_until(CPUState* cpu, uint32_t pc, uint32_t stop);

// Copies [from, to) of the ROM to RAM at `at`; the words become code the
// interpreter may run.
void copy_rom_part(uint32_t from, uint32_t to, uint32_t at, uint32_t limit) {
    const uint8_t* rom = memory_get_bios_ptr();
    if (from < kRomBase || to < from || to > kRomBase + kRomSize || (from & 3u) ||
        to - from > limit)
        bios_fail("has a ROM directory that points outside the image");
    const uint32_t phys = at & 0x1FFFFFFFu;
    std::memcpy(memory_get_ram_ptr() + phys, rom + (from - kRomBase), to - from);
    dirty_ram_mark_executable_range(phys, to - from);
}

void call_guest(CPUState* cpu, uint32_t entry, uint32_t a0) {
    cpu->gpr[4] = a0;
    cpu->gpr[31] = kStartupReturn;
    dispatch_until(cpu, entry, kStartupReturn);
}

void rom_startup(CPUState* cpu) {
    const uint8_t* rom = memory_get_bios_ptr();
    if (rom == nullptr || std::memcmp(rom + kRomDirectory, "BXROMDIR", 8) != 0)
        bios_fail("has no ROM directory (BXROMDIR at offset 0x100)");
    uint32_t dir[4];
    std::memcpy(dir, rom + kRomDirectory + 8, sizeof dir);
    // The kernel and the low-memory tables it writes all lie below 64 KiB.
    copy_rom_part(dir[0], dir[1], kKernelBase, 0x10000u - (kKernelBase & 0xFFFFu));
    dirty_ram_mark_executable_range(0, 0x10000u);
    cpu->cop0[PSX_COP0_SR] = kSrBev;
    cpu->gpr[29] = kBootStack;
    call_guest(cpu, kKernelBase, 0);
    cpu->cop0[PSX_COP0_SR] = kSrRun;
    copy_rom_part(dir[2], dir[3], kShellBase, 0x40000u);
    call_guest(cpu, kShellBase, 0);
    // kernel_boot does not return: the run goes on in the booted program.
    cpu->gpr[4] = kRomExe;
    cpu->gpr[31] = 0;
    cpu->pc = kKernelBase + 8;
}

// Runs guest code from pc until it reaches `stop` or address 0.
void dispatch_until(CPUState* cpu, uint32_t pc, uint32_t stop) {
    g_psx_dispatch_depth++;
    while (pc != 0 && pc != stop) {
        const uint32_t phys = pc & 0x1FFFFFFFu;
        cpu->pc = pc;
        if (s_bios_runs && phys == (kRomBase & 0x1FFFFFFFu)) {
            rom_startup(cpu);
            pc = cpu->pc;
            continue;
        }
        if (s_bios_runs && is_bios_call(phys)) note_bios_tty(cpu, phys);
        if (!s_bios_runs && is_bios_call(phys)) {
            bios_call(cpu, phys);
        } else if (!psx_dispatch_game_compiled(cpu, pc)) {
            if (!dirty_ram_dispatch(cpu, pc, stop)) psx_unknown_dispatch(cpu, pc, phys);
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

void backend_run_bios() { s_bios_runs = true; }

bool backend_has_translated_program() { return k_psx_game_dispatch_count != 0; }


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
