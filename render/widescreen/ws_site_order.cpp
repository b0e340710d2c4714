// The order in which the sites of one instruction are consulted, shared by
// the interpreter and translated code: the first site that lists it
// decides. The interpreter classifies unlisted code for the automatic modes.
#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_cone_cull.h"
#include "render/widescreen/ws_backdrop_widening.h"
#include "render/widescreen/ws_sites.h"
#include "render/widescreen/ws_sites_internal.h"

using namespace ws_sites;

namespace {

// Decides what a listed guest instruction yields in place of its plain result. The caller passes
// the address, the instruction word and the plain outcome; site_kinds turns the address into a bit
// mask of kinds, and the opcode then selects which kinds are tried and in what order. ALU results
// go through immediate_site or special_site, while branches, loads and stores have entry points of
// their own. No state is kept here, and an address without kinds gives the caller's value back.
uint32_t op_of(uint32_t i) { return i >> 26; }
uint32_t rs_of(uint32_t i) { return (i >> 21) & 31u; }
uint32_t rt_of(uint32_t i) { return (i >> 16) & 31u; }
uint32_t fn_of(uint32_t i) { return i & 63u; }
uint32_t simm_of(uint32_t i) { return uint32_t(int32_t(int16_t(i & 0xFFFFu))); }
uint32_t imm_of(uint32_t i) { return i & 0xFFFFu; }

// ADDI and ADDIU after the angle site: the activation margin comes off at a
// bias-lower site and on at a bias site.
uint32_t bias(uint32_t kinds, uint32_t plain) {
    // An address on both lists takes the margin off, as this test comes first.
    if (kinds & kBiasLower) return plain - uint32_t(psx_ws_activation_margin());
    if (kinds & kBias) return plain + uint32_t(psx_ws_activation_margin());
    return plain;
}

uint32_t immediate_site(uint32_t kinds, uint32_t pc, uint32_t insn, const uint32_t* r,
                        uint32_t plain) {
    const uint32_t rs = rs_of(insn), rt = rt_of(insn), simm = simm_of(insn);
    const int32_t value = int32_t(r[rs]);
    int keep = 0;
    uint32_t angle = 0;
    switch (op_of(insn)) {
        case 10:  // SLTI
            // The aspect-cone and cull-keep lookups may decline by returning 0, and the next kind
            // is then tried. The kinds below them decide outright, so at an address with both
            // kDepth and kSlti the depth bound wins.
            if ((kinds & kAspectCone) && psx_ws_aspect_cone_site(r, pc, insn, int(plain), &keep))
                return uint32_t(keep);
            if ((kinds & kCullKeep) && psx_ws_cull_keep_site(pc, insn, int(plain), &keep))
                return uint32_t(keep);
            if (kinds & kDepth) return value < psx_ws_depth_bound(int32_t(simm));
            if (kinds & kSltiLower) return uint32_t(psx_ws_cull_slti_lower(value, insn));
            if (kinds & kSlti) return uint32_t(psx_ws_cull_slti(value, int32_t(simm)));
            return plain;
        case 11:  // SLTIU
            if ((kinds & kCullKeep) && psx_ws_cull_keep_site(pc, insn, int(plain), &keep))
                return uint32_t(keep);
            if (kinds & kDepth) return r[rs] < uint32_t(psx_ws_depth_bound(int32_t(simm)));
            if (kinds & kVxrange) return uint32_t(psx_ws_cull_vxrange(value, simm));
            // One unsigned compare tests both edges, so the bound grows by two margins. With a
            // margin of 50 and an immediate of 320 the test is r[rs] < 420; if a bias site added
            // 50 to x beforehand, x from -50 to 369 passes.
            if (kinds & kRange) return r[rs] < simm + 2 * uint32_t(psx_ws_activation_margin());
            return plain;
        case 8:  // ADDI
            if ((kinds & kAngle) && psx_ws_angle_site(pc, insn, &angle)) return angle;
            return bias(kinds, plain);
        case 9:  // ADDIU
            if ((kinds & kAngle) && psx_ws_angle_site(pc, insn, &angle)) return angle;
            // With register 0 as source the instruction loads a constant, which is the bound to
            // replace. A target of register 0 is left out because writes to it are discarded.
            if (rs == 0 && rt != 0 && (kinds & kSignedBound) &&
                psx_ws_is_signed_x_bound_site(pc, insn))
                return uint32_t(psx_ws_screen_x_bound(int32_t(simm)));
            return bias(kinds, plain);
        case 13:  // ORI
            // ORI zero-extends, so the bound comes from imm_of and not from simm: 0xFEC0 is 65216
            // here but -320 in an ADDIU.
            if (rs == 0 && rt != 0 && (kinds & kSignedBound) &&
                psx_ws_is_signed_x_bound_site(pc, insn))
                return uint32_t(psx_ws_screen_x_bound(int32_t(imm_of(insn))));
            return plain;
        case 15:  // LUI
            if ((kinds & kSignedBound) && psx_ws_is_signed_x_bound_site(pc, insn))
                return uint32_t(psx_ws_player_x_bound(int32_t(imm_of(insn) << 16)));
            return plain;
        default:
            return plain;
    }
}

uint32_t special_site(uint32_t kinds, uint32_t pc, uint32_t insn, const uint32_t* r,
                      uint32_t plain) {
    const uint32_t rs = rs_of(insn), rt = rt_of(insn);
    int out = 0;
    switch (fn_of(insn)) {
        case 42:  // SLT
        case 43:  // SLTU
            if ((kinds & kCullScale) &&
                psx_ws_cull_scale_site(pc, insn, int32_t(r[rs]), int32_t(r[rt]), &out))
                return uint32_t(out);
            if (fn_of(insn) == 42 && (kinds & kAspectCone) &&
                psx_ws_aspect_cone_site(r, pc, insn, int(plain), &out))
                return uint32_t(out);
            if ((kinds & kCullKeep) && psx_ws_cull_keep_site(pc, insn, int(plain), &out))
                return uint32_t(out);
            return plain;
        case 34:  // SUB
        case 35:  // SUBU
            // Subtracting from register 0 is a negation, which here starts from minus the margin.
            // With a margin of 53 and r[rt] of 10 the result is -63 instead of -10.
            if (rs == 0 && (kinds & kNegsub)) return uint32_t(-psx_ws_x_margin()) - r[rt];
            return plain;
        default:
            return plain;
    }
}

}  // namespace

extern "C" {

uint32_t psx_ws_site_result(uint32_t pc, uint32_t insn, const uint32_t* r, uint32_t plain) {
    const uint32_t kinds = site_kinds(pc);
    if (kinds == 0) return plain;
    return op_of(insn) == 0 ? special_site(kinds, pc, insn, r, plain)
                            : immediate_site(kinds, pc, insn, r, plain);
}

// Looks at the address alone, so a keyed site counts as listed even when the word there is not the
// expected one.
int psx_ws_site_listed(uint32_t pc) { return site_kinds(pc) != 0; }

int psx_ws_site_branch(uint32_t pc, uint32_t insn, const uint32_t* r, int taken) {
    const uint32_t kinds = site_kinds(pc);
    if (kinds == 0) return taken;
    const uint32_t op = op_of(insn);
    const int32_t value = int32_t(r[rs_of(insn)]);
    if (op == 1) {
        if (rt_of(insn) == 0 && (kinds & kBltz))
            taken = psx_ws_cull_bltz(value);
        else if (rt_of(insn) == 1 && (kinds & kBgez))
            taken = psx_ws_cull_bgez(value);
    }
    // Runs after the sign tests, so it also cancels a branch they have just decided to take.
    if (taken && (kinds & kBranchKeep) && psx_ws_x_margin() > 0) taken = 0;
    // The masked-reject and nclip decisions receive the outcome as changed above. They cannot meet
    // at one instruction, since their opcodes differ.
    if (op == 5 && (kinds & kMaskedReject))
        return psx_ws_masked_reject_site(pc, insn, value, taken) != 0;
    if ((op == 1 || op == 6 || op == 7) && (kinds & kNclip))
        return psx_ws_nclip_branch(pc, insn, value, taken) != 0;
    return taken != 0;
}

uint32_t psx_ws_site_load(uint32_t pc, uint32_t insn, uint32_t loaded) {
    const uint32_t kinds = site_kinds(pc);
    // These two kinds apply to LW only and are consulted before the clip-edge kind, which has no
    // opcode test.
    if (op_of(insn) == 35) {
        if (kinds & kPlaneNx) return uint32_t(psx_ws_plane_nx(int32_t(loaded)));
        if (kinds & kXclipLoad) return uint32_t(psx_ws_xclip_bound(int32_t(loaded)));
    }
    if (kinds & kClipEdgeXLoad)
        return uint32_t(psx_ws_clip_edge_x(int32_t(loaded), psx_ws_clip_edge_width()));
    return loaded;
}

uint32_t psx_ws_site_store(uint32_t pc, uint32_t insn, uint32_t value) {
    // The half-word is sign-extended before widening, so 0xFFF0 goes in as -16, and the result is
    // cut back to 16 bits.
    if (op_of(insn) == 41 && (site_kinds(pc) & kBackdrop))
        return uint32_t(psx_ws_backdrop_x(int16_t(value & 0xFFFFu))) & 0xFFFFu;
    return value;
}

}  // extern "C"
