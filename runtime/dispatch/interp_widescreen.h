// The interpreter's widescreen sites: at a listed instruction the widescreen
// layer's decision replaces the instruction's result. With no site
// configured the interpreter pays one flag test (g_ws_sites_live).
#pragma once

#include <stdint.h>

#include "render/widescreen/ws_sites.h"

namespace interp {

// SLTI, SLTIU, ADDI, ADDIU, ORI and LUI: the result to write, given the
// plain one.
uint32_t ws_immediate_site(uint32_t pc, uint32_t insn, const uint32_t* r, uint32_t plain);
// SLT, SLTU, SUB and SUBU.
uint32_t ws_special_site(uint32_t pc, uint32_t insn, const uint32_t* r, uint32_t plain);
// BLTZ, BGEZ, BLEZ, BGTZ, BEQ and BNE: whether the branch is taken.
bool ws_branch_site(uint32_t pc, uint32_t insn, const uint32_t* r, bool taken);
// LW, LH and LHU: the value loaded.
uint32_t ws_load_site(uint32_t pc, uint32_t insn, uint32_t loaded);

}  // namespace interp
