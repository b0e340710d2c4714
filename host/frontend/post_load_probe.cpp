// The post-load probe: for 300 vertical blanks after every state load
// (PSX_POST_LOAD_PROBE=1) one line per blank says where the guest is and
// whether it still draws; a blank without new GP0 words is a stall, whose
// pcs are tallied and printed when drawing resumes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/debug_globals.h"
#include "host/frontend/frontend_diag.h"
#include "platform/sdl_compat.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gpu.h"

namespace {

constexpr int kProbeBlanks = 300;
constexpr int kTally = 8;

struct PcTally {
    uint32_t pc[kTally];
    uint32_t n[kTally];
    int used;
};

// The pcs this build can tell the frontend: the routine being dispatched
// and the latest store. The interrupt-check and resume pcs and the CPU's
// live registers are not offered to it yet and read zero.
struct ProbePcs {
    uint32_t live = 0, ra = 0, irq_pc = 0, resume = 0;
    uint32_t func = g_debug_current_func_addr, store = g_debug_last_store_pc;
};

struct PostLoadProbe {
    int enabled = -1;  // PSX_POST_LOAD_PROBE, read at the first load
    int s_post_load_probe_left = 0;
    int s_post_load_probe_i = 0;
    uint64_t base_gp0 = 0, base_cycles = 0;
    uint32_t base_ms = 0;
    uint64_t tot_swap = 0, tot_skip = 0, tot_dirty = 0, tot_gp0 = 0;
    bool in_stall = false;
    int stall_run = 0;
    PcTally stall{}, live{};
};
PostLoadProbe s_probe;

void tally(PcTally& t, uint32_t pc) {
    for (int i = 0; i < t.used; i++)
        if (t.pc[i] == pc) {
            if (t.n[i] != UINT32_MAX) t.n[i]++;
            return;
        }
    if (t.used == kTally) return;
    t.pc[t.used] = pc;
    t.n[t.used] = 1;
    t.used++;
}

void print_tally(const char* name, const PcTally& t, const char* when) {
    if (!t.used) return;
    std::fprintf(stderr, "post_load_probe %s (%s):", name, when);
    for (int i = 0; i < t.used; i++) std::fprintf(stderr, " 0x%08X×%u", t.pc[i], t.n[i]);
    std::fputc('\n', stderr);
}

void print_tables(const char* when) {
    print_tally("stall_pcs", s_probe.stall, when);
    print_tally("live_pcs", s_probe.live, when);
}

void clear_stall() {
    s_probe.in_stall = false;
    s_probe.stall_run = 0;
    s_probe.stall = PcTally{};
    s_probe.live = PcTally{};
}

void print_line(const ProbePcs& p, int turbo, int reached, uint64_t gp0, uint64_t cycles,
                double host_ms) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    std::fprintf(
        stderr,
        "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X "
        "store=0x%08X idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu "
        "dirty_marks=%llu force=%d rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu "
        "cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d xa=%d wait=%d boost=%d) exc=%d cool=%d "
        "istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X gp9f8=%d gpA48=%d "
        "dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d cause=0x%08X "
        "cyc=%llu host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) "
        "ci(unit=%llu supp=%llu none=%llu sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu "
        "max=%u svc=%llu) idle_skip(n=%llu cyc=%llu) hz(n=%llu cyc=%llu)\n",
        s_probe.s_post_load_probe_i, p.live, p.ra, p.irq_pc, p.resume, p.func, p.store, 0u, 0, 0,
        turbo, reached, 0ull, 0ull, 0ull, 0, 0, info.width, info.height, info.display_x,
        info.display_y, int(info.display_disabled), int(info.depth24), (unsigned long long)gp0, 0,
        0u, 0, 0, 0, 0, 0, 0, 0, 0, i_stat, i_mask, 0ull, 0ull, 0ull, 0u, 0, 0, 0ull, 0ull, 0ull,
        0ull, 0u, 0, 0, 0u, (unsigned long long)cycles, host_ms, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull,
        0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0u, 0ull, 0ull, 0ull, 0ull, 0ull);
}

}  // namespace

extern "C" {

void post_load_probe_arm(void) {
    if (s_probe.enabled < 0) {
        const char* v = std::getenv("PSX_POST_LOAD_PROBE");
        s_probe.enabled = v && v[0] == '1';
    }
    if (!s_probe.enabled) {
        s_probe.s_post_load_probe_left = 0;
        g_plp_cycle_diag = 0;
        return;
    }
    const int enabled = s_probe.enabled;
    s_probe = PostLoadProbe{};
    s_probe.enabled = enabled;
    s_probe.s_post_load_probe_left = kProbeBlanks;
    g_plp_cycle_diag = 1;
    s_probe.base_gp0 = gpu_get_gp0_count();
    s_probe.base_cycles = psx_get_cycle_count();
    s_probe.base_ms = uint32_t(sdlc_ticks());
    std::fprintf(stderr,
                 "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; "
                 "live_pc/ci/adv diag on)\n");
}

int post_load_probe_left(void) { return s_probe.s_post_load_probe_left; }

void post_load_probe_reset(void) { s_probe = PostLoadProbe{}; }

void post_load_probe_on_vblank(int turbo, int reached) {
    PostLoadProbe& s = s_probe;
    if (s.s_post_load_probe_left <= 0) return;
    s.s_post_load_probe_i++;
    s.s_post_load_probe_left--;
    const uint64_t gp0_now = gpu_get_gp0_count(), cycles = psx_get_cycle_count();
    const uint32_t ms = uint32_t(sdlc_ticks());
    const uint64_t gp0 = gp0_now - s.base_gp0;
    const double host_ms = double(ms - s.base_ms);
    s.base_gp0 = gp0_now;
    s.base_ms = ms;
    s.tot_gp0 += gp0;
    const ProbePcs pcs;
    if (gp0 == 0) {
        s.in_stall = true;
        s.stall_run++;
        tally(s.stall, pcs.irq_pc ? pcs.irq_pc : pcs.resume);
        tally(s.stall, pcs.func);
        tally(s.live, pcs.live);
    } else if (s.in_stall) {
        std::fprintf(stderr,
                     "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X "
                     "resume=0x%08X func=0x%08X live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                     s.s_post_load_probe_i, s.stall_run, pcs.irq_pc, pcs.resume, pcs.func, pcs.live,
                     pcs.ra, 0, 0);
        print_tables("end");
        clear_stall();
    }
    const bool last = s.s_post_load_probe_left == 0;
    if (s.in_stall || s.s_post_load_probe_i <= 32 || s.s_post_load_probe_i % 15 == 0 || last)
        print_line(pcs, turbo, reached, gp0, cycles - s.base_cycles, host_ms);
    s.base_cycles = cycles;
    if (!last) return;
    if (s.in_stall) print_tables("done-still-stalled");
    std::fprintf(stderr,
                 "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu "
                 "gp0_tot=%llu\n",
                 s.s_post_load_probe_i, (unsigned long long)s.tot_swap,
                 (unsigned long long)s.tot_skip, (unsigned long long)s.tot_dirty,
                 (unsigned long long)s.tot_gp0);
    g_plp_cycle_diag = 0;
}

}  // extern "C"
