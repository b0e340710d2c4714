// The runner's BIOS backend. Test programs run without a BIOS image, so the
// runner stands in for the kernel's call tables: a jump to 0xA0, 0xB0 or
// 0xC0 with the function number in t1 is served here. The services are the
// standard ones, so the same programs run unchanged on a real BIOS:
//   A(3Ch) putchar(a0), B(3Dh) putchar(a0)   one character to the TTY
//   A(3Fh) printf(a0, ...)                   formatted text to the TTY
//   A(06h) exit(a0)                          ends the run with that code
// Every other address goes to its translated routine, else to the
// interpreter, else to the unknown-address trap.
//
// Booting a disc, the bundled open BIOS serves every call instead (see
// runner_main.cpp); this backend is then not active.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/cycles.h"
#include "runtime/core/guest_tty.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/traps.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/game_dispatch.h"
#include "runtime/disc/crc32.h"
#include "runtime/disc/psx_sha256.h"
#include "tools/runner/runner.h"

extern "C" int dirty_ram_dispatch(CPUState* ctx, uint32_t pc, uint32_t stop);
// The SHA-256 (hexadecimal) of the program held translated; empty for none.
extern "C" const char k_runner_translated_sha256[];

namespace runner {

namespace {

RunState s_state;

[[noreturn]] void unsupported_call(char table, uint32_t fn, uint32_t ra) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "brantovex-runner: unsupported BIOS call %c(%02Xh) from 0x%08X (with --bios "
                 "and the bundled BIOS image the program runs on the BIOS's whole kernel)\n",
                 table, fn, ra - 8);
    std::exit(3);
}

// Serves a call into one of the kernel tables; returns to the caller's ra.
void bios_call(CPUState* cpu, uint32_t phys) {
    const uint32_t fn = cpu->gpr[9] & 0xFFu;
    const char table = phys == 0xA0u ? 'A' : phys == 0xB0u ? 'B' : 'C';
    if ((table == 'A' && fn == 0x3Cu) || (table == 'B' && fn == 0x3Du)) {
        guest_tty_char(cpu->gpr[4]);
        cpu->gpr[2] = cpu->gpr[4] & 0xFFu;
    } else if (table == 'A' && fn == 0x3Fu) {
        cpu->gpr[2] = guest_printf(cpu);
    } else if (table == 'A' && fn == 0x06u) {
        s_state.exit_code = int32_t(cpu->gpr[4]);
        end_run(Stop::Exited);
    } else {
        unsupported_call(table, fn, cpu->gpr[31]);
    }
    cpu->pc = cpu->gpr[31];
}

bool is_bios_call(uint32_t phys) { return phys == 0xA0u || phys == 0xB0u || phys == 0xC0u; }

// Runs guest code from pc until it reaches `stop` or address 0. Between
// routines it does only the game dispatcher's work, the escape check and
// these two tests, so its routines may call each other directly.
void dispatch_until(CPUState* cpu, uint32_t pc, uint32_t stop) {
    g_psx_dispatch_depth++;
    while (pc != 0 && pc != stop) {
        const uint32_t phys = pc & 0x1FFFFFFFu;
        cpu->pc = pc;
        if (is_bios_call(phys)) {
            bios_call(cpu, phys);
        } else if (!psx_dispatch_game_loop(cpu, pc, stop)) {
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
const PsxBiosBackend kRunnerBackend = {
    &kRunnerImage, dispatch, dispatch_call, nullptr, 0, nullptr, 0, "", "RUNNER"};

}  // namespace

RunState& state() { return s_state; }

// The runner shows the TTY through its sink on standard output.
void guest_tty_char(uint32_t c) { psx_guest_tty_putchar(char(c & 0xFFu)); }

void backend_activate() {
    psx_bios_register(&kRunnerBackend);
    psx_bios_activate(&kRunnerBackend);
}

std::string backend_activate_bundled(const std::string& bios) {
    const PsxBiosBackend* bundled = psx_bios_bundled();
    if (bundled == nullptr) return "this runner carries no bundled BIOS";
    std::FILE* f = std::fopen(bios.c_str(), "rb");
    if (f == nullptr) return "cannot open the BIOS image " + bios;
    std::vector<unsigned char> data;
    unsigned char chunk[65536];
    // Reads one byte past the expected size at most: a device never ends.
    for (size_t n;
         data.size() <= bundled->image->size && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
    // The translated routines are this image's code: any other would run
    // against code it does not hold.
    const PsxBiosImage* img = bundled->image;
    if (data.size() != img->size || crc32_compute(data.data(), data.size()) != img->crc32)
        return bios + " is not the bundled BIOS image (" + (img->image_id ? img->image_id : "?") +
               "), the only one the runner boots";
    if (!psx_bios_activate(bundled)) return "cannot activate the bundled BIOS";
    return "";
}

bool backend_has_translated_program() { return k_psx_game_dispatch_count != 0; }

bool backend_translates(const std::string& path) {
    if (!backend_has_translated_program() || k_runner_translated_sha256[0] == '\0') return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    unsigned char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        psx_sha256_update(&ctx, chunk, n);
    std::fclose(f);
    uint8_t sum[32];
    psx_sha256_final(&ctx, sum);
    char hex[65];
    for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", sum[i]);
    return std::string(hex) == k_runner_translated_sha256;
}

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
