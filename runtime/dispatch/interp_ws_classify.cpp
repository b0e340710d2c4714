// Run-time widescreen classification for the interpreter: windows of guest
// RAM around an instruction, the memo that keeps each verdict until the code
// changes, and the backdrop pattern (a camera half-word divided by 80 with
// a magic multiply, then added to two backdrop positions).
#include "runtime/dispatch/interp_ws_classify.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/core/code_watch.h"
#include "runtime/core/memory.h"
#include "runtime/dispatch/interp_internal.h"
#include "runtime/dispatch/interp_ws_hooks.h"

// Decides from the guest code around a pc whether a compare, a BLTZ or an add should give a
// widescreen result, and computes that result. Each decision looks in a memo first; a miss reads a
// window of RAM into this state, matches instruction shapes in it and stores the verdict, negative
// ones included. The backdrop searches take their input from backdrop_window and s_bd_count, not
// from arguments, so both must be set before they run.
InterpWsState interp_ws;

namespace {

using namespace interp;

constexpr uint32_t kCameraHalf = 0x1F800176u;
// The aligned word that contains kCameraHalf; on this little-endian machine the half-word is its
// upper 16 bits.
constexpr uint32_t kCameraWord = 0x1F800174u;
// The high word of x times this is about 0.4x, and a further shift right by 5 gives x / 80: 800
// becomes 320, then 10.
constexpr uint32_t kDivideBy80 = 0x66666667u;
constexpr int kMaxSites = 32;

// The words read for the backdrop classification now under way.
int s_bd_count;

// Direct-mapped, and the mask needs a power-of-two table. Addresses 32 KB apart share a slot, as
// 0x80010000 and 0x80018000 both do with slot 0, and the later one evicts the earlier.
WsMemoEntry& memo_slot(WsMemoEntry* table, uint32_t pc) {
    return table[(pc >> 2) & (WS_MEMO_ENTRIES - 1)];
}

// The full pc is compared because slots are shared. A new code generation makes every older entry
// miss without clearing the tables.
bool memo_hit(const WsMemoEntry& e, uint32_t pc, uint32_t word) {
    return e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == word;
}

// Reads the window from max(phys, 512) - 512 up to min(RAM size, phys +
// reach), at most (reach + 516) / 4 words; returns the count and start.
int read_window(uint32_t* out, uint32_t pc, uint32_t reach, uint32_t* start_out) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    // Taking the maximum first keeps the unsigned subtraction from wrapping: phys 0x100 gives
    // start 0.
    const uint32_t start = std::max(phys, 512u) - 512u;
    *start_out = start;
    if (start >= g_psx_ram_size) return 0;
    const uint32_t end = std::min(g_psx_ram_size, phys + reach + 4u);  // exclusive
    // The cap keeps the count inside WS_WINDOW_WORDS (264): a reach of 512 gives at most 257 words
    // and 516 gives 258. A caller with a larger reach must enlarge the windows too.
    const int count = int(std::min<uint32_t>((end - start) / 4u, (reach + 516u) / 4u));
    for (int i = 0; i < count; i++) out[i] = ram_word(start + uint32_t(i) * 4u);
    return count;
}

// The word now at pc, for the memo's comparison.
uint32_t word_at(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    // ram_word masks its address, so the range is checked here and an address past RAM reads as 0.
    return phys < g_psx_ram_size ? ram_word(phys) : 0u;
}

// ---- Instruction shapes ----

bool is_branch(uint32_t w) {
    const uint32_t op = op_of(w);
    return op == 1 || (op >= 4 && op <= 7);
}
bool is_j(uint32_t w) { return op_of(w) == 2; }
bool is_jal(uint32_t w) { return op_of(w) == 3; }
bool is_special(uint32_t w, uint32_t fn) { return op_of(w) == 0 && fn_of(w) == fn; }
bool is_jr(uint32_t w) { return is_special(w, 8); }
bool is_jalr(uint32_t w) { return is_special(w, 9); }

// The register an instruction writes, or -1.
int dest_of(uint32_t w) {
    const uint32_t op = op_of(w);
    if (op == 0) {
        const uint32_t fn = fn_of(w);
        // Covers the shifts, JALR, MFHI, MFLO and the three-register ALU and compare group. A NOP
        // decodes as a shift into r0 and returns 0, so callers must tell 0 from -1.
        if ((fn & 0x38u) == 0 || fn == 9 || fn == 16 || fn == 18 || (fn >= 32 && fn <= 43))
            return int(rd_of(w));
        return -1;
    }
    if ((op >= 8 && op <= 15) || (op >= 32 && op <= 38)) return int(rt_of(w));
    // MFC and CFC from COP0 or COP2 write a general register; the other coprocessor forms do not.
    if ((op == 16 || op == 18) && (rs_of(w) == 0 || rs_of(w) == 2)) return int(rt_of(w));
    return -1;
}

// A register move: ADDU or OR with r0 as one operand; the moved register
// goes to *src.
bool is_move(uint32_t w, uint32_t* src) {
    if (!is_special(w, 33) && !is_special(w, 37)) return false;
    // With both operands r0, a register clear also counts as a move, from source 0; find_adds
    // excludes that with its t != 0 test.
    if (rt_of(w) == 0) {
        *src = rs_of(w);
        return true;
    }
    if (rs_of(w) == 0) {
        *src = rt_of(w);
        return true;
    }
    return false;
}

// ---- Backward search ----

// The index of the instruction that last wrote reg before pos, no lower
// than lower; -1 when the search fails.
int find_writer(int pos, int lower, uint32_t reg) {
    const uint32_t* w = interp_ws.backdrop_window;
    while (pos > lower) {
        const uint32_t prev = w[pos - 1];
        if (is_j(prev)) {
            // Only a branch reaches pos: go on before the one that does.
            int from = -1;
            for (int i = 0; i < s_bd_count; i++) {
                // Branch offsets count from the word after the branch: a branch at index 4 with
                // offset 5 reaches 4 + 1 + 5 = 10.
                if (!is_branch(w[i]) || i + 1 + int(int16_t(w[i] & 0xFFFFu)) != pos) continue;
                // Two branches to the same place could bring different values, so the search gives
                // up.
                if (from >= 0) return -1;
                from = i;
            }
            if (from < 0) return -1;
            pos = from;
            continue;
        }
        // By the calling convention a callee preserves r16 to r23; any other register may have
        // changed across the call.
        if ((is_jal(prev) || is_jalr(prev)) && (reg < 16 || reg > 23)) return -1;
        if (dest_of(prev) == int(reg)) return pos - 1;
        pos--;
    }
    return -1;
}

// ---- The pattern ----

struct Site {
    // Physical, since the window start has its segment bits removed; a pc must be masked before it
    // is compared with this.
    uint32_t address;
    // 1 or 2, assigned as a pair to the two adds of one divide.
    int kind;
    int32_t magnitude;
};

struct Sites {
    Site items[kMaxSites];
    int n = 0;
    void add(uint32_t address, int kind, int32_t magnitude) {
        // Sites beyond the limit are dropped, and their adds then run as plain instructions.
        if (n == kMaxSites) return;
        // The first entry for an address wins, so an add reached from two MULTs keeps the kind and
        // magnitude of the earlier one.
        for (int i = 0; i < n; i++)
            if (items[i].address == address) return;
        items[n++] = Site{address, kind, magnitude};
    }
};

// Steps 2 and 3 after the MULT at m: the two adds of the quotient, as
// window indices and the words they count as; false when rejected.
bool find_adds(int m, int adds[2], uint32_t words[2]) {
    // Works in two passes: first MFHI and the shift by 5 that finish the divide, within 16 words
    // of the MULT, then the two instructions that use the quotient.
    const uint32_t* w = interp_ws.backdrop_window;
    const int n = s_bd_count;
    int mfhi = -1, sra = -1;
    uint32_t hreg = 0;
    for (int k = m + 1; k <= m + 16 && k < n && sra < 0; k++) {
        const uint32_t x = w[k];
        if (mfhi < 0) {
            if (is_branch(x) || is_j(x) || is_jal(x) || is_jr(x) || is_jalr(x)) return false;
            if (is_special(x, 16)) {
                mfhi = k;
                hreg = rd_of(x);
            }
            continue;
        }
        if (is_branch(x) || is_jr(x) || is_jalr(x)) return false;
        if (is_special(x, 3) && rt_of(x) == hreg && sa_of(x) == 5) sra = k;
    }
    if (sra < 0) return false;

    // t follows the register that holds the quotient as later instructions carry it elsewhere.
    uint32_t t = rd_of(w[sra]);
    int found = 0, first_dest = -1, limit = sra + 8;
    for (int k = sra + 1; k <= limit && k < n && found < 2; k++) {
        const uint32_t x = w[k];
        if (is_j(x)) {
            // Only the delay slot still runs after a jump, so the search ends one word further on.
            limit = std::min(limit, k + 1);
            continue;
        }
        if (is_branch(x) || is_jal(x)) return false;
        const int dest = dest_of(x);
        uint32_t src = 0;
        if (is_move(x, &src) && src == t && t != 0) {
            adds[found] = k;
            // A plain move adds nothing and counts as 0, while an ADDI or ADDIU below counts as
            // its whole instruction word.
            words[found] = 0;
            // A second result in the same register would overwrite the first, so these cannot be
            // two separate positions.
            if (found == 1 && dest == first_dest) return false;
            if (found == 0) first_dest = dest;
            found++;
            // The skip sequence: SLL t,t,16; BGEZ t,+3; ADDIU t,z,imm;
            // ADDU z,r0,r0; the same ADDIU.
            const uint32_t z = uint32_t(dest);
            if (k + 5 < n) {
                const uint32_t sll = w[k + 1], bgez = w[k + 2], addiu = w[k + 3], clr = w[k + 4];
                if (is_special(sll, 0) && rt_of(sll) == t && rd_of(sll) == t && sa_of(sll) == 16 &&
                    op_of(bgez) == 1 && rt_of(bgez) == 1 && rs_of(bgez) == t && imm_of(bgez) == 3 &&
                    op_of(addiu) == 9 && rs_of(addiu) == z && rt_of(addiu) == t &&
                    is_special(clr, 33) && rd_of(clr) == z && rs_of(clr) == 0 && rt_of(clr) == 0 &&
                    w[k + 5] == addiu) {
                    // Set from the move's own index, before k skips the sequence: a move at 20
                    // gives limit 34, and the scan resumes at 26. The skip is needed because the
                    // sequence rewrites both t and z, which the overwrite test at the end of the
                    // loop would reject.
                    limit = k + 14;
                    k += 5;
                }
            }
            continue;
        }
        if ((op_of(x) == 8 || op_of(x) == 9) && rs_of(x) == t) {
            if (found == 1 && dest == first_dest) return false;
            adds[found] = k;
            words[found] = x;
            if (found == 0) first_dest = dest;
            found++;
            continue;
        }
        // ADDU with a nonzero partner and SUBU carry the quotient on, but
        // only before the first add.
        const bool uses_t = rs_of(x) == t || rt_of(x) == t;
        const uint32_t partner = rs_of(x) == t ? rt_of(x) : rs_of(x);
        if ((is_special(x, 33) && uses_t && partner != 0) || (is_special(x, 35) && uses_t)) {
            // Once one add is found, a changed quotient would mean that the two adds start from
            // different values.
            if (found > 0) return false;
            if (dest != 0) t = uint32_t(dest);
            continue;
        }
        // Losing the quotient or the first result before the second add breaks the pattern. Writes
        // to r0 have no effect and are let through.
        if (dest >= 0 && dest != 0 && (uint32_t(dest) == t || dest == first_dest)) return false;
    }
    return found == 2;
}

// Step 1: the MULT at m multiplies the camera half-word by the constant.
bool is_camera_divide(int m) {
    const uint32_t x = interp_ws.backdrop_window[m];
    if (!is_special(x, 24) || rs_of(x) == rt_of(x)) return false;
    // Operands are traced back over at most 48 instructions before the MULT.
    const int lower = std::max(0, m - 48);
    const uint32_t regs[2] = {rs_of(x), rt_of(x)};
    // MULT takes its operands in either order, so each one is tried as the constant.
    for (int i = 0; i < 2; i++) {
        uint32_t c = 0;
        const uint32_t other = regs[1 - i];
        if (psx_ws_bd_constant(m, lower, regs[i], 3, &c) && c == kDivideBy80 && other != 0 &&
            psx_ws_bd_camera(m, lower, other, 8))
            return true;
    }
    return false;
}

}  // namespace

extern "C" {

int psx_ws_bd_constant(int index, int lower, uint32_t reg, int depth, uint32_t* value_out) {
    // Tested before the depth, so an operand of r0 resolves even when no steps are left.
    if (reg == 0) {
        *value_out = 0;
        return 1;
    }
    // Each step through a writer costs one level. LUI 0x6666 then ORI 0x6667 needs two, and a
    // depth of 3 leaves room for one move.
    if (depth <= 0) return 0;
    const int d = find_writer(index, lower, reg);
    if (d < 0) return 0;
    const uint32_t x = interp_ws.backdrop_window[d];
    uint32_t a = 0, b = 0;
    switch (op_of(x)) {
        case 15:  // LUI
            *value_out = imm_of(x) << 16;
            return 1;
        case 9:  // ADDIU
            // The source is searched from d, not index, because its value at the writer is what
            // counts.
            if (!psx_ws_bd_constant(d, lower, rs_of(x), depth - 1, &a)) return 0;
            *value_out = a + simm_of(x);
            return 1;
        case 13:  // ORI
            if (!psx_ws_bd_constant(d, lower, rs_of(x), depth - 1, &a)) return 0;
            *value_out = a | imm_of(x);
            return 1;
        case 0:
            if (!is_special(x, 33) && !is_special(x, 37)) return 0;
            if (rs_of(x) != 0 && rt_of(x) != 0) return 0;
            // At least one operand is r0 here, so the OR of the two register numbers is the other
            // one.
            if (!psx_ws_bd_constant(d, lower, rs_of(x) | rt_of(x), depth - 1, &b)) return 0;
            *value_out = b;
            return 1;
        default:
            return 0;
    }
}

int psx_ws_bd_camera(int index, int lower, uint32_t reg, int depth) {
    if (reg == 0 || depth <= 0) return 0;
    const int d = find_writer(index, lower, reg);
    if (d < 0) return 0;
    const uint32_t x = interp_ws.backdrop_window[d];
    const uint32_t op = op_of(x);
    if (op == 33 || op == 37) {  // LH, LHU
        uint32_t base = 0;
        // For example, a base of LUI 0x1F80 with offset 0x176 gives 0x1F800176.
        return psx_ws_bd_constant(d, lower, rs_of(x), 3, &base) && base + simm_of(x) == kCameraHalf;
    }
    // The added amount is ignored: the register needs only to derive from the camera value, not
    // equal it.
    if (op == 8 || op == 9) return psx_ws_bd_camera(d, lower, rs_of(x), depth - 1);
    const bool addu = is_special(x, 33), subu = is_special(x, 35), orr = is_special(x, 37);
    if (!addu && !subu && !orr) return 0;
    if (orr && rs_of(x) != 0 && rt_of(x) != 0) return 0;
    if (psx_ws_bd_camera(d, lower, rs_of(x), depth - 1)) return 1;
    // In a subtraction the camera must be the value subtracted from, so the second operand of SUBU
    // is not followed.
    return !subu && psx_ws_bd_camera(d, lower, rt_of(x), depth - 1);
}

// Expects the words already in interp_ws.backdrop_window and a physical pc. It searches the whole
// window because pc may be either add of a divide that begins well before it. When nothing matches
// it returns 0 and leaves parameter alone.
int psx_ws_backdrop_kind_at(int count, uint32_t window_start, uint32_t pc, int32_t* parameter) {
    s_bd_count = std::clamp(count, 0, WS_WINDOW_WORDS);
    Sites sites;
    for (int m = 0; m < s_bd_count; m++) {
        int adds[2];
        uint32_t words[2];
        if (!is_camera_divide(m) || !find_adds(m, adds, words) || words[0] == words[1]) continue;
        // The words are subtracted modulo 2^32 and read as signed, then widened so that the
        // absolute value of INT32_MIN can be formed and capped at INT32_MAX.
        const int64_t diff = int64_t(int32_t(words[1] - words[0]));
        const int32_t magnitude = int32_t(std::min<int64_t>(std::llabs(diff), INT32_MAX));
        // The add with the lower word gets kind 1 and the other kind 2. Words 0 and 0x24500140, a
        // move then ADDIU r16,r2,320, give kinds 1 and 2 with magnitude 0x24500140.
        const int first = diff < 1 ? 2 : 1;
        sites.add(window_start + uint32_t(adds[0]) * 4u, first, magnitude);
        sites.add(window_start + uint32_t(adds[1]) * 4u, 3 - first, magnitude);
    }
    for (int i = 0; i < sites.n; i++) {
        if (sites.items[i].address != pc) continue;
        *parameter = sites.items[i].magnitude;
        return sites.items[i].kind;
    }
    return 0;
}

}  // extern "C"

namespace interp {

namespace {

// The screen-cull verdict at pc from the memo, or from a fresh window read
// into window and judged by classify(words, count, index of pc).
template <typename Classify>
int cull_verdict(WsMemoEntry* memo, uint32_t* window, uint32_t pc, Classify classify) {
    const uint32_t word = word_at(pc);
    WsMemoEntry& e = memo_slot(memo, pc);
    if (memo_hit(e, pc, word)) return e.result;
    uint32_t start = 0;
    const int n = read_window(window, pc, 512u, &start);
    // Usually 128, as for phys 0x10000 with start 0xFE00; less near the bottom of RAM, where phys
    // 0x100 gives 64.
    const int index = int(((pc & 0x1FFFFFFFu) - start) / 4u);
    e = WsMemoEntry{pc, g_dirty_ram_code_gen, word, uint8_t(classify(window, n, index) ? 1 : 0), 0};
    return e.result;
}

}  // namespace

// The test judges the whole window and ignores the index, yet the verdict is remembered for each
// pc.
int ws_cull_site(uint32_t pc) {
    return cull_verdict(interp_ws.cull_memo, interp_ws.cull_window, pc,
                        [](const uint32_t* w, int n, int) {
                            return g_interp_ws_hooks.func_has_screen_cull(w, n) != 0;
                        });
}

// Both the surrounding code and the BLTZ itself must pass. The memo is separate because the same
// pc can have a different verdict in ws_cull_site.
int ws_cull_bltz_site(uint32_t pc) {
    return cull_verdict(interp_ws.bltz_memo, interp_ws.bltz_window, pc,
                        [](const uint32_t* w, int n, int index) {
                            return g_interp_ws_hooks.func_has_screen_cull(w, n) &&
                                   g_interp_ws_hooks.cull_bltz_at(w, n, index);
                        });
}

uint32_t ws_auto_compare(const uint32_t* r, uint32_t pc, uint32_t insn, uint32_t plain) {
    // The cheap tests run first, so a window is read only for a compare whose immediate is one of
    // the widths to widen.
    if (!(g_ws_sites_live & WS_LIVE_AUTO_CULL) ||
        !g_interp_ws_hooks.is_cull_w_imm(int32_t(imm_of(insn))))
        return plain;
    // An explicitly listed address keeps the result passed in, so the automatic mode does not
    // override it.
    if ((g_ws_sites_live & WS_LIVE_SITES) && g_interp_ws_hooks.site_listed(pc)) return plain;
    if (!ws_cull_site(pc)) return plain;
    const int32_t value = int32_t(r[rs_of(insn)]);
    if (op_of(insn) == 10)
        return uint32_t(g_interp_ws_hooks.cull_slti(value, int32_t(simm_of(insn))));
    // SLTIU sign-extends its immediate and then compares unsigned, so 0xFFFF means a bound of
    // 0xFFFFFFFF.
    return uint32_t(g_interp_ws_hooks.cull_sltiu(value, simm_of(insn)));
}

bool ws_auto_bltz(const uint32_t* r, uint32_t pc, uint32_t insn, bool taken) {
    if ((g_ws_sites_live & WS_LIVE_SITES) && g_interp_ws_hooks.is_cull_bltz_site(pc)) return taken;
    if (!ws_cull_bltz_site(pc)) return taken;
    return g_interp_ws_hooks.cull_bltz(int32_t(r[rs_of(insn)])) != 0;
}

bool ws_backdrop_rewrite(CPUState* ctx, uint32_t pc, uint32_t insn) {
    if (!g_interp_ws_hooks.backdrop_preload()) return false;
    WsMemoEntry& e = memo_slot(interp_ws.backdrop_memo, pc);
    // The word being executed serves as the key here, so RAM is not read again on a hit.
    if (!memo_hit(e, pc, insn)) {
        uint32_t start = 0;
        const int n = read_window(interp_ws.backdrop_window, pc, 516u, &start);
        int32_t magnitude = 0;
        const int kind = psx_ws_backdrop_kind_at(n, start, pc & 0x1FFFFFFFu, &magnitude);
        e = WsMemoEntry{pc, g_dirty_ram_code_gen, insn, uint8_t(kind), magnitude};
    }
    if (e.result == 0) return false;

    uint32_t* r = ctx->gpr;
    uint32_t value, dest;
    if (op_of(insn) == 0) {
        // A classified ADDU or OR is a move with r0 as one operand, so the value is in the other
        // register.
        value = rt_of(insn) != 0 ? r[rt_of(insn)] : r[rs_of(insn)];
        dest = rd_of(insn);
    } else {
        value = r[rs_of(insn)] + simm_of(insn);
        dest = rt_of(insn);
    }
    const int result = g_interp_ws_hooks.backdrop_value(int(value), e.result == 2, e.param);
    // Copied before the write below, since dest may be one of these registers and the trace and
    // span need the old values.
    const uint32_t r16 = r[16], r20 = r[20], r23 = r[23];
    r[dest] = uint32_t(result);
    const uint32_t scratch = ctx->read32(kCameraWord);
    const uint32_t byte_addr = r16 + 3u;
    // Picks one byte out of an aligned word read: r16 = 0x1000 gives byte address 0x1003, so the
    // word at 0x1000 is shifted right by 24.
    const uint32_t byte16 = (ctx->read32(byte_addr & ~3u) >> ((byte_addr & 3u) * 8u)) & 0xFFu;
    const int32_t h23 = int16_t(r23 & 0xFFFFu);
    g_interp_ws_hooks.backdrop_ring_note(int(pc), e.result, e.param, int(value), result, h23,
                                         int(scratch >> 16), int(byte16), int(r20), int(r16));
    // The index is bounded before it is used for a guest read; 2, for example, reads the word at
    // r20 + 8.
    if (h23 >= 1 && h23 <= 256) {
        const uint32_t w = ctx->read32(r20 + 4u * uint32_t(h23));
        g_interp_ws_hooks.backdrop_span(r20, r20 + w + 1024u);
    }
    // The destination is already written, so the caller must not run the add as well.
    return true;
}

}  // namespace interp
