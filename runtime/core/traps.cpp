// Guest traps, dispatch targets without a routine, and the bail ledger.
#include "runtime/core/traps.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "diagnostics/crash_trace.h"
#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_hooks.h"
#include "runtime/core/interp_resume.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"

extern "C" {
uint32_t g_psx_call_bail;
uint32_t g_bail_first_site_ra, g_bail_first_site_sp, g_bail_first_wild_pc, g_bail_first_guest_sp,
    g_bail_first_frame, g_bail_first_in_exc;
uint32_t g_ra_tw_latched, g_ra_tw_site, g_ra_tw_prev_ra, g_ra_tw_pc, g_ra_tw_frame, g_ra_tw_in_exc,
    g_ra_tw_sp;
}

namespace {

int s_misaligned_reports;
// Stays -1 until fail_fast() first reads the environment; the answer is then kept, so a later
// change to the variable has no effect.
int s_fail_fast = -1;

struct BailEntry {
    uint32_t site_ra;
    uint32_t wild_pc;
    uint32_t site_sp;
    uint32_t guest_sp;
    uint64_t count;
    uint32_t frame;
    uint8_t used;
};
// Hash table keyed by the pair site_ra and wild_pc. Entries are never freed, so a probe may stop
// at the first unused slot.
BailEntry s_bail_ledger[PSX_BAIL_LEDGER_SIZE];
uint32_t s_bail_unique;
uint32_t s_bail_first_latched;

uint32_t frame_now() { return uint32_t(s_frame_count); }

bool fail_fast() {
    if (s_fail_fast < 0) {
        const char* v = std::getenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        s_fail_fast = (v != nullptr && v[0] == '0') ? 0 : 1;
    }
    return s_fail_fast != 0;
}

// Sign-extends an immediate: 0xFFFC becomes 0xFFFFFFFC, so adding it subtracts 4 by unsigned
// wraparound.
inline uint32_t sext16(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFFu))); }
inline uint32_t op(uint32_t w) { return w >> 26; }
inline uint32_t rs(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t rt(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t rd(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t funct(uint32_t w) { return w & 63; }
inline bool is_jr(uint32_t w) { return op(w) == 0 && funct(w) == 8; }
// Register 0 reads as zero on MIPS, so a write to it must be dropped.
inline void set_reg(CPUState* cpu, uint32_t r, uint32_t v) {
    if (r != 0) cpu->gpr[r] = v;
}

// Appends to a bounded text; never overflows, stops quietly when full.
struct Text {
    char* buf;
    size_t cap;
    size_t len = 0;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (len + 1 >= cap) return;
        va_list ap;
        va_start(ap, fmt);
        int n = std::vsnprintf(buf + len, cap - len, fmt, ap);
        va_end(ap);
        // vsnprintf returns the length it wanted, not what fitted, so len is clamped to the
        // terminator's place. With cap 64, len 60 and n 10 it becomes 63, and the next add()
        // returns at once.
        if (n > 0) len = len + size_t(n) < cap ? len + size_t(n) : cap - 1;
    }
};

void ram_scan(Text& t, uint32_t value) {
    t.add("\n  RAM scan for 0x%08X:\n", value);
    const uint8_t* ram = memory_get_ram_ptr();
    int found = 0;
    // Stops after 16 hits, or once the text has too little room left for another full line. The
    // bound off + 4 keeps the last byte read inside RAM.
    for (uint32_t off = 0; off + 4 <= g_psx_ram_size && found < 16 && t.len <= 16319; off += 4) {
        uint32_t w = uint32_t(ram[off]) | uint32_t(ram[off + 1]) << 8 |
                     uint32_t(ram[off + 2]) << 16 | uint32_t(ram[off + 3]) << 24;
        if (w == value) {
            t.add("    RAM[0x%08X] = 0x%08X\n", 0x80000000u + off, w);
            found++;
        }
    }
    if (found == 0) t.add("    (not found in live PSX RAM)\n");
}

[[noreturn]] void misaligned_target(CPUState* cpu, uint32_t pc, uint32_t phys) {
    static char buf[16384];
    Text t{buf, sizeof buf};
    t.add(
        "DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     "
        "0x%08X\n  cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n  "
        "$v0:          0x%08X\n  $a0:          0x%08X\n  $a1:          0x%08X\n  $a2:          "
        "0x%08X\n  $a3:          0x%08X\n  COP0_EPC:     0x%08X\n  COP0_SR:      0x%08X\n  "
        "COP0_Cause:   0x%08X\n",
        pc, pc & ~3u, phys, cpu->pc, cpu->gpr[31], cpu->gpr[25], cpu->gpr[2], cpu->gpr[4],
        cpu->gpr[5], cpu->gpr[6], cpu->gpr[7], cpu->cop0[PSX_COP0_EPC], cpu->cop0[PSX_COP0_SR],
        cpu->cop0[PSX_COP0_CAUSE]);
    uint64_t total = crash_trace_dispatch_seq_get();
    // With 100 dispatches recorded, shown is 32 and the loop asks for sequence numbers 68 to 99,
    // oldest first.
    int shown = total < 32 ? int(total) : 32;
    t.add("\n  dispatch_tail (last %d of %llu):\n", shown, (unsigned long long)total);
    for (int i = 0; i < shown && t.len < 16336; i++)
        t.add("    [%3d] 0x%08X\n", i, crash_trace_dispatch_ring_get(uint32_t(total - shown + i)));
    // A matching word in RAM may be where the bad pointer was loaded from, so both the raw and the
    // aligned value are searched.
    ram_scan(t, pc);
    ram_scan(t, pc & ~3u);
    std::fputs(buf, stderr);
    std::fflush(stderr);
    trap_crash(buf);
}

// Follows the tiny stubs whose target can be read from guest memory.
bool follow_stub(CPUState* cpu, uint32_t pc) {
    // The words are matched by pattern and not executed. cpu->pc is written only on a full match,
    // so a false return leaves the CPU state as it was.
    const uint32_t w0 = cpu->read32(pc), w1 = cpu->read32(pc + 4), w2 = cpu->read32(pc + 8);
    if (op(w0) == 2) {  // J
        // The 26-bit field counts words within the current 256 MB region: 0x08008000 met at
        // 0x80010000 gives 0x80020000.
        cpu->pc = ((w0 & 0x03FFFFFFu) << 2) | (pc & 0xF0000000u);
        return true;
    }
    if (is_jr(w0)) {
        cpu->pc = cpu->gpr[rs(w0)];
        return true;
    }
    if (op(w0) == 9 && rs(w0) == 0 && is_jr(w1) && rs(w1) == rt(w0)) {  // BIOS call stub
        cpu->pc = sext16(w0);
        // The word after JR is its delay slot and runs before the target does, so a constant
        // loaded there has to be applied by hand.
        if (op(w2) == 9 && rs(w2) == 0) set_reg(cpu, rt(w2), sext16(w2));
        return true;
    }
    if (op(w0) != 0xF) return false;  // LUI
    const uint32_t r = rt(w0), hi = (w0 & 0xFFFFu) << 16;
    // ADDIU sign-extends its half and ORI does not. After LUI 0x8001, a low half of 0xFFF0 gives
    // 0x8000FFF0 with ADDIU but 0x8001FFF0 with ORI.
    uint32_t value;
    if (op(w1) == 9 && rs(w1) == r && rt(w1) == r)
        value = hi + sext16(w1);
    else if (op(w1) == 0xD && rs(w1) == r && rt(w1) == r)
        value = hi | (w1 & 0xFFFFu);
    else
        return false;
    if (is_jr(w2)) {
        if (rs(w2) != r) return false;
        cpu->pc = value;
        return true;
    }
    // Table jump: SLL rd, src, 2; ADD(U) r, r, rd; LW r, 0(r); JR r.
    const uint32_t w3 = cpu->read32(pc + 12), w4 = cpu->read32(pc + 16);
    uint32_t w5 = cpu->read32(pc + 20);
    // A zero word is a NOP, here filling the load delay slot between LW and JR, so the jump is
    // looked for one word later.
    if (w5 == 0) w5 = cpu->read32(pc + 24);
    if (!(op(w2) == 0 && funct(w2) == 0 && ((w2 >> 6) & 31) == 2)) return false;
    const uint32_t idx = rd(w2), src = rt(w2);
    const bool add = op(w3) == 0 && (funct(w3) == 0x20 || funct(w3) == 0x21) && rd(w3) == r &&
                     ((rs(w3) == r && rt(w3) == idx) || (rs(w3) == idx && rt(w3) == r));
    if (!add || !(op(w4) == 0x23 && rs(w4) == r && rt(w4) == r) || !(is_jr(w5) && rs(w5) == r))
        return false;
    // The table holds word-sized addresses: with value 0x80010000 and an index of 3, the target is
    // read from 0x8001000C.
    cpu->pc = cpu->read32(value + (cpu->gpr[src] << 2));
    return true;
}

}  // namespace

extern "C" {

// The file is written before the halt because nothing runs after it. If the file can't be opened,
// the halt still happens.
void trap_crash(const char* message) {
    if (FILE* f = std::fopen("psx_crash.txt", "w")) {
        std::fprintf(f, "%s\n", message);
        std::fclose(f);
    }
    psx_fatal_halt(message);
}

void psx_break(CPUState* cpu, uint32_t code, uint32_t pc) {
    char text[64];
    std::snprintf(text, sizeof text, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
    trap_crash(text);
}

// No address is passed in, so the report is only as exact as the cpu->pc the caller left behind.
void psx_arith_overflow(CPUState* cpu) {
    char text[64];
    std::snprintf(text, sizeof text, "OVERFLOW @ PC=0x%08X", cpu->pc);
    trap_crash(text);
}

void psx_unaligned_access(CPUState* cpu, uint32_t address, uint32_t pc) {
    if (s_misaligned_reports >= 3) return;
    s_misaligned_reports++;
    char buf[1024];
    Text t{buf, sizeof buf};
    t.add(
        "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n  "
        "Callback table at 0x800DFEE0:",
        address, pc, cpu->gpr[31], cpu->gpr[2], cpu->gpr[4], cpu->gpr[25], s_misaligned_reports);
    // The eleven words end at 0x800DFF08, so the mask read below is the word directly after them.
    for (uint32_t i = 0; i <= 10; i++)
        t.add(" [%d]=0x%08X", int(i), cpu->read32(0x800DFEE0u + 4 * i));
    t.add("\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X", cpu->read32(0x800DFF0Cu), cpu->gpr[16],
          cpu->gpr[17], cpu->gpr[18]);
    trap_crash(buf);
}

// Tries the known cases in turn and leaves the next address in cpu->pc, or 0 when there is none to
// follow. Alignment is checked before follow_stub, which reads whole words at pc.
void psx_unknown_dispatch(CPUState* cpu, uint32_t pc, uint32_t phys) {
    if (pc == 0) {
        cpu->pc = 0;
        return;
    }
    // During an exception pc is cleared before the long jump. Otherwise a pending
    // g_async_rfe_resume_pc becomes the next address, and without one the checks below still
    // apply.
    if (pc == PSX_EXC_SENTINEL) {
        if (psx_get_in_exception()) {
            cpu->pc = 0;
            psx_exception_longjmp();
        }
        g_sentinel_reach_traps++;
        if (g_async_rfe_resume_pc != 0) {
            g_sentinel_reach_async = g_async_rfe_resume_pc;
            g_async_rfe_fire_count++;
            cpu->pc = g_async_rfe_resume_pc;
            return;
        }
    }
    if (phys == 0xE10u) {
        cpu->pc = 0;
        return;
    }
    if (pc & 3u) misaligned_target(cpu, pc, phys);
    if (follow_stub(cpu, pc)) return;
    // Recorded before the fail-fast choice, so the miss is logged whether the run halts or goes
    // on.
    psx_unknown_dispatch_record(pc, phys, cpu->gpr[31], cpu->gpr[4], cpu->gpr[5]);
    if (!fail_fast()) {
        cpu->pc = 0;
        return;
    }
    // Has to come before trap_crash, which does not return.
    psx_crash_trace_report("fail_fast_unknown_dispatch");
    char text[640];
    std::snprintf(text, sizeof text,
                  "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X "
                  "a1=0x%08X \xE2\x80\x94 see psx_last_run_report.json\n"
                  "(the ahead-of-time translator did not discover this address: add a BIOS ROM "
                  "address to the translator's seed list and regenerate the code; "
                  "PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 survives and logs instead)",
                  pc, phys, cpu->gpr[31], cpu->gpr[4], cpu->gpr[5]);
    trap_crash(text);
}

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp) {
    if (!s_bail_first_latched) {
        s_bail_first_latched = 1;
        g_bail_first_site_ra = site_ra;
        g_bail_first_site_sp = site_sp;
        g_bail_first_wild_pc = wild_pc;
        g_bail_first_guest_sp = guest_sp;
        g_bail_first_frame = frame_now();
        g_bail_first_in_exc = psx_get_in_exception();
    }
    // The mask works as a modulo because the ledger size is a power of two. With both inputs 1,
    // the products reduce to 567 and 433, and their XOR gives slot 902.
    const uint32_t home =
        ((wild_pc * uint32_t(-457)) ^ (site_ra * 433u)) & (PSX_BAIL_LEDGER_SIZE - 1);
    for (uint32_t i = 0; i < 16; i++) {
        BailEntry& e = s_bail_ledger[(home + i) & (PSX_BAIL_LEDGER_SIZE - 1)];
        if (!e.used) {
            // The stack pointers and frame stay those of the pair's first bail; repeats only raise
            // count.
            e = BailEntry{site_ra, wild_pc, site_sp, guest_sp, 1, frame_now(), 1};
            s_bail_unique++;
            return;
        }
        if (e.site_ra == site_ra && e.wild_pc == wild_pc) {
            e.count++;
            return;
        }
    }
    // All sixteen probed slots belong to other pairs, so the hit goes to the home entry. Its count
    // can therefore include bails of other pairs, and s_bail_unique does not grow.
    s_bail_ledger[home].count++;
}

// On equal counts the lower slot wins. Null outputs are skipped, and an empty ledger yields zeros.
void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp,
                         uint32_t* guest_sp, uint64_t* count, uint32_t* unique) {
    const BailEntry* top = nullptr;
    for (const BailEntry& e : s_bail_ledger)
        if (e.used && (top == nullptr || e.count > top->count)) top = &e;
    if (site_ra) *site_ra = top ? top->site_ra : 0;
    if (wild_pc) *wild_pc = top ? top->wild_pc : 0;
    if (site_sp) *site_sp = top ? top->site_sp : 0;
    if (guest_sp) *guest_sp = top ? top->guest_sp : 0;
    if (count) *count = top ? top->count : 0;
    if (unique) *unique = s_bail_unique;
}

void psx_ra_tripwire(CPUState* cpu, uint32_t prev_ra, uint32_t pc, uint32_t site) {
    // Latches only the first time $ra is 1 after holding something else, so later hits cannot
    // overwrite the recorded site.
    if (g_ra_tw_latched || cpu->gpr[31] != 1 || prev_ra == 1) return;
    g_ra_tw_latched = 1;
    g_ra_tw_site = site;
    g_ra_tw_frame = frame_now();
    g_ra_tw_prev_ra = prev_ra;
    g_ra_tw_pc = pc;
    g_ra_tw_in_exc = psx_get_in_exception();
    g_ra_tw_sp = cpu->gpr[29];
}

uint32_t traps_parity_rw(void* cpu, uint32_t address) {
    return static_cast<CPUState*>(cpu)->read32(address);
}

}  // extern "C"
