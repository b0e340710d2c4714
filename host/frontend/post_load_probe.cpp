// The post-load probe: for 300 vertical blanks after every state load
// (PSX_POST_LOAD_PROBE=1) one line per blank says where the guest is and
// whether it still draws; a blank without new GP0 words is a stall, whose
// pcs are tallied and printed when drawing resumes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_server_hooks.h"
#include "host/frontend/frontend_diag.h"
#include "overlays/overlay_irq.h"
#include "platform/sdl_compat.h"
#include "render/gl/gl_renderer.h"
#include "runtime/core/bus.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/cycles.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/io_dispatch.h"
#include "runtime/core/memory.h"
#include "runtime/core/overlay_hooks.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/scheduler.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_debug.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/vsync_query.h"
#include "runtime/gpu/gpu.h"

namespace {

// Number of vertical blanks one armed run lasts. The banner text in post_load_probe_arm spells out
// 300 as well, so the two have to change together.
constexpr int kProbeBlanks = 300;
// Distinct pcs one table can hold. Once the slots are taken, tally drops new pcs and goes on
// counting the known ones.
constexpr int kTally = 8;

// Slots 0 to used - 1 are filled in order of first sight, not by count. A zeroed table is an empty
// one.
struct PcTally {
    uint32_t pc[kTally];
    uint32_t n[kTally];
    int used;
};

// The machine's running totals; the probe prints what each blank added.
struct Totals {
    // Every field has to stay a uint64_t, because minus walks the whole struct as an array of that
    // type. A field of another size would break the differences.
    uint64_t gp0, vb_raise, vb_deliver, vb_ack, dirty_blocks, dirty_insns, dirty_pumps, stores;
    uint64_t idle_skips, idle_cycles, cycles;
    uint64_t chk[6];  // entry, fast SR, fast none, total, eval, deliveries
    uint64_t ci[6];   // unit, suppressed, none, SR, delivered, entered
    uint64_t adv_calls, adv_sum, svc_calls, hz_hits, hz_cycles;
};

// Only samples counters that other modules keep and resets none of them, so it can run on every
// blank. The per-blank figures come from subtracting two of these samples.
Totals read_totals() {
    Totals t{};
    t.gp0 = gpu_get_gp0_count();
    t.vb_raise = g_vblank_raise_count;
    t.vb_deliver = g_vblank_deliver_count;
    t.vb_ack = g_vblank_ack_count;
    t.dirty_blocks = g_dirty_ram.g_dirty_ram_blocks_run;
    t.dirty_insns = g_dirty_ram.g_dirty_ram_insns_run;
    t.dirty_pumps = g_dirty_ram.g_dirty_pump_count;
    t.stores = g_guest_store_count;
    t.idle_skips = g_idle_skip_count;
    t.idle_cycles = g_idle_skip_cycles;
    t.cycles = psx_get_cycle_count();
    psx_interrupt_check_path_diag(&t.chk[0], &t.chk[1], &t.chk[2], &t.chk[3], &t.chk[4], &t.chk[5]);
    overlay_loader_get_ci_skip_diag(&t.ci[0], &t.ci[1], &t.ci[2], &t.ci[3], &t.ci[4], &t.ci[5]);
    t.adv_calls = g_plp_adv_calls;
    t.adv_sum = g_plp_adv_sum;
    t.svc_calls = g_plp_svc_calls;
    psx_vsync_query_hle_horizon_totals(&t.hz_hits, &t.hz_cycles);
    return t;
}

// Subtracts field by field in unsigned arithmetic, so a counter that wrapped between the samples
// still gives the right step. A counter that was set back to zero in between would give a huge
// number instead.
Totals minus(const Totals& now, const Totals& base) {
    Totals d;
    const uint64_t* a = reinterpret_cast<const uint64_t*>(&now);
    const uint64_t* b = reinterpret_cast<const uint64_t*>(&base);
    uint64_t* out = reinterpret_cast<uint64_t*>(&d);
    for (size_t i = 0; i < sizeof(Totals) / sizeof(uint64_t); i++) out[i] = a[i] - b[i];
    return d;
}

// A guest word read through the CPU context; only RAM is read, so that the
// probe never pops a device's FIFO.
int32_t guest_word(const CPUState* cpu, uint32_t address) {
    // The mask removes the segment bits before the range check: 0x80010000 and 0xA0010000 both
    // become 0x00010000 and count as RAM. Anything outside RAM reads as 0, which the log can't
    // tell from a real zero.
    if (!cpu || !cpu->read32 || (address & 0x1FFFFFFFu) >= g_psx_ram_size) return 0;
    return int32_t(cpu->read32(address));
}

// Where the guest is at this blank.
struct Where {
    uint32_t live = 0, ra = 0, irq_pc = 0, resume = 0, func = 0, store = 0, idle = 0;
    int unit = 0, disp = 0;
    uint32_t sr = 0, cause = 0, tcb = 0;
    int32_t gp9f8 = 0, gpA48 = 0;
    int exc = 0, cool = 0;
};

// Collects the position from two kinds of source: globals that the runtime keeps up to date, and
// the registers of the CPU context. Nothing here changes guest state.
Where read_where() {
    Where w;
    w.irq_pc = psx_last_irq_check_pc();
    w.resume = psx_compiled_irq_resume_pc();
    w.func = g_debug_current_func_addr;
    w.store = g_debug_last_store_pc;
    w.idle = g_idle_skip_last_pc;
    w.unit = g_call_unit_depth;
    w.disp = g_psx_dispatch_depth;
    uint32_t in_exc = 0;
    uint64_t cool = 0;
    psx_get_freeze_diag(nullptr, nullptr, &in_exc, &cool, nullptr, nullptr);
    w.exc = int(in_exc);
    w.cool = int(cool);
    // Without a CPU context the register fields keep their zeros, and the line is still printed
    // with the rest.
    if (CPUState* cpu = debug_cpu_ptr) {
        w.live = cpu->pc;
        w.ra = cpu->gpr[31];
        w.sr = cpu->cop0[PSX_COP0_SR];
        w.cause = cpu->cop0[PSX_COP0_CAUSE];
        w.tcb = psx_sched_current_tcb(cpu);
        // Register 28 is the MIPS global pointer, so these two words lie at fixed offsets from it.
        // guest_word turns them into 0 when the pointer is not in RAM.
        w.gp9f8 = guest_word(cpu, cpu->gpr[28] + 0x9F8u);
        w.gpA48 = guest_word(cpu, cpu->gpr[28] + 0xA48u);
    }
    return w;
}

// The default values are the state before any load. Arming assigns a fresh object, so a new field
// needs a default that suits the start of a run.
struct PostLoadProbe {
    int enabled = -1;  // PSX_POST_LOAD_PROBE, read at the first load
    int s_post_load_probe_left = 0;
    int s_post_load_probe_i = 0;
    // Totals as of the previous blank, or as of arming for the first one.
    // post_load_probe_on_vblank moves it forward each time.
    Totals base{};
    uint32_t base_ms = 0;
    uint64_t tot_swap = 0, tot_skip = 0, tot_dirty = 0, tot_gp0 = 0;
    bool in_stall = false;
    int stall_run = 0;
    // stall counts interrupt-check pcs and function addresses together; live counts the CPU
    // context's own pc. Both cover the current stall only.
    PcTally stall{}, live{};
};
PostLoadProbe s_probe;

// Linear search with counts that stick at the maximum instead of wrapping to 0. For the pcs A, B,
// A the table ends as A×2, B×1.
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

// Forgets the finished stall, so that the next one starts with a run length of 0 and all table
// slots free.
void clear_stall() {
    s_probe.in_stall = false;
    s_probe.stall_run = 0;
    s_probe.stall = PcTally{};
    s_probe.live = PcTally{};
}

// The GL present probe's counts for this blank.
struct Present {
    uint64_t swap = 0, skip = 0, dirty = 0;
    int force = 0;
};

unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

void print_line(const Where& w, int turbo, int reached, const Present& p, const Totals& d,
                uint32_t max_chunk, double host_ms) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // The rectangle is queried only when the display has an area; a zero width or height is logged
    // as not dirty.
    const int rect_dirty = info.width && info.height ? gl_renderer_present_rect_dirty(
                                                           int(info.display_x), int(info.display_y),
                                                           int(info.width), int(info.height))
                                                     : 0;
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    // The arguments must follow the order and types of the format string exactly. The 64-bit
    // values go through ull because uint64_t is not unsigned long long on every platform, and %llu
    // needs that type.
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
        s_probe.s_post_load_probe_i, w.live, w.ra, w.irq_pc, w.resume, w.func, w.store, w.idle,
        w.unit, w.disp, turbo, reached, ull(p.swap), ull(p.skip), ull(p.dirty), p.force, rect_dirty,
        info.width, info.height, info.display_x, info.display_y, int(info.display_disabled),
        int(info.depth24), ull(d.gp0), int(cd.pending_armed), unsigned(cd.pending_cmd),
        int(cd.pending_cycles), int(cd.reading), int(cd.read_delay), cdrom_xa_stream_active(),
        cdrom_savestate_cd_wait_active(), cdrom_savestate_boost_vblanks_remaining(), w.exc, w.cool,
        i_stat, i_mask, ull(d.vb_raise), ull(d.vb_deliver), ull(d.vb_ack), w.tcb, w.gp9f8, w.gpA48,
        ull(d.dirty_blocks), ull(d.dirty_insns), ull(d.dirty_pumps), ull(d.stores), w.sr,
        int(w.sr & 1u), int((w.sr >> 10) & 1u), w.cause, ull(d.cycles), host_ms, ull(d.chk[0]),
        ull(d.chk[1]), ull(d.chk[2]), ull(d.chk[3]), ull(d.chk[4]), ull(d.chk[5]), ull(d.ci[0]),
        ull(d.ci[1]), ull(d.ci[2]), ull(d.ci[3]), ull(d.ci[4]), ull(d.ci[5]), ull(d.adv_calls),
        ull(d.adv_sum), max_chunk, ull(d.svc_calls), ull(d.idle_skips), ull(d.idle_cycles),
        ull(d.hz_hits), ull(d.hz_cycles));
}

}  // namespace

extern "C" {

// Starts a run, or restarts one that is still going: a second load at blank 120 begins again at
// 300 blanks left with cleared tables and sums. The environment is read once and the answer kept;
// any value starting with 1 switches the probe on.
void post_load_probe_arm(void) {
    if (s_probe.enabled < 0) {
        const char* v = std::getenv("PSX_POST_LOAD_PROBE");
        s_probe.enabled = v && v[0] == '1';
    }
    if (!s_probe.enabled) {
        s_probe.s_post_load_probe_left = 0;
        psx_cycle_diag_set(0);
        return;
    }
    // The fresh object sets enabled back to -1, so the answer is carried across by hand. Otherwise
    // the environment would be read at each load.
    const int enabled = s_probe.enabled;
    s_probe = PostLoadProbe{};
    s_probe.enabled = enabled;
    s_probe.s_post_load_probe_left = kProbeBlanks;
    psx_cycle_diag_set(1);
    // These counters must be zeroed before the base is read. With the old values in the base, the
    // first difference would fall below zero and wrap.
    g_plp_adv_calls = g_plp_adv_sum = g_plp_svc_calls = 0;
    g_plp_adv_max_chunk = 0;
    // Each blank treats what it takes here as its own counts, so whatever gathered before arming
    // is taken now and dropped.
    gl_renderer_present_probe_take(nullptr, nullptr, nullptr, nullptr);
    s_probe.base = read_totals();
    s_probe.base_ms = uint32_t(sdlc_ticks());
    std::fprintf(stderr,
                 "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; "
                 "live_pc/ci/adv diag on)\n");
}

int post_load_probe_left(void) { return s_probe.s_post_load_probe_left; }

// Ends a run without its closing summary and returns enabled to -1, so the next arm reads the
// environment again.
void post_load_probe_reset(void) { s_probe = PostLoadProbe{}; }

// Does nothing unless a run is armed. Otherwise it takes the differences since the last blank,
// updates the stall state, prints if the blank is of interest, and closes the run on its last
// blank. It has to be called once per blank, because each call uses up one of the 300.
void post_load_probe_on_vblank(int turbo, int reached) {
    PostLoadProbe& s = s_probe;
    if (s.s_post_load_probe_left <= 0) return;
    s.s_post_load_probe_i++;
    s.s_post_load_probe_left--;
    const Totals now = read_totals();
    const Totals d = minus(now, s.base);
    s.base = now;
    // A maximum can't be obtained by subtracting two samples, so it is read and zeroed on each
    // blank instead of being part of Totals.
    const uint32_t max_chunk = g_plp_adv_max_chunk;
    g_plp_adv_max_chunk = 0;
    Present p;
    gl_renderer_present_probe_take(&p.skip, &p.swap, &p.dirty, &p.force);
    s.tot_swap += p.swap;
    s.tot_skip += p.skip;
    s.tot_dirty += p.dirty;
    s.tot_gp0 += d.gp0;
    // Only the low 32 bits of the clock are kept. The unsigned subtraction survives their wrap:
    // from 0xFFFFFFF0 to 0x00000010 gives 32 ms.
    const uint32_t ms = uint32_t(sdlc_ticks());
    const double host_ms = double(ms - s.base_ms);
    s.base_ms = ms;
    const Where w = read_where();
    if (d.gp0 == 0) {
        s.in_stall = true;
        s.stall_run++;
        // The interrupt-check pc is preferred, and the resume pc stands in when it is 0. With the
        // function address below, each stalled blank adds two counts to this table.
        tally(s.stall, w.irq_pc ? w.irq_pc : w.resume);
        tally(s.stall, w.func);
        tally(s.live, w.live);
    } else if (s.in_stall) {
        std::fprintf(stderr,
                     "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X "
                     "resume=0x%08X func=0x%08X live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                     s.s_post_load_probe_i, s.stall_run, w.irq_pc, w.resume, w.func, w.live, w.ra,
                     w.unit, w.disp);
        print_tables("end");
        clear_stall();
    }
    const bool last = s.s_post_load_probe_left == 0;
    // A run without stalls prints blanks 1 to 32 and then 45, 60 and so on to 300, which makes 50
    // lines. Stalled blanks are all printed, whatever their number.
    if (s.in_stall || s.s_post_load_probe_i <= 32 || s.s_post_load_probe_i % 15 == 0 || last)
        print_line(w, turbo, reached, p, d, max_chunk, host_ms);
    if (!last) return;
    // A stall still open at the end never reached the branch that prints its tables, so they are
    // printed here.
    if (s.in_stall) print_tables("done-still-stalled");
    std::fprintf(stderr,
                 "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu "
                 "gp0_tot=%llu\n",
                 s.s_post_load_probe_i, ull(s.tot_swap), ull(s.tot_skip), ull(s.tot_dirty),
                 ull(s.tot_gp0));
    // The extra cycle diagnostics are on only while a run lasts. From here the count left is 0,
    // and further blanks return at once.
    psx_cycle_diag_set(0);
}

}  // extern "C"
