// Command dispatch: the command number picks one of the 22 routines; an
// unknown number stops the runtime with the word and the guest pc.
#include <cstdio>

#include "diagnostics/crash_trace.h"
#include "runtime/core/gte_state.h"

namespace Brantovex::GTE {

bool run_command(GTEState& st, uint32_t word) {
    switch (cmd_number(word)) {
        case 0x01:
            gte_rtps(st, word);
            break;
        case 0x06:
            gte_nclip(st, word);
            break;
        case 0x0C:
            gte_op(st, word);
            break;
        case 0x10:
            gte_dpcs(st, word);
            break;
        case 0x11:
            gte_intpl(st, word);
            break;
        case 0x12:
            gte_mvmva(st, word);
            break;
        case 0x13:
            gte_ncds(st, word);
            break;
        case 0x14:
            gte_cdp(st, word);
            break;
        case 0x16:
            gte_ncdt(st, word);
            break;
        case 0x1B:
            gte_nccs(st, word);
            break;
        case 0x1C:
            gte_cc(st, word);
            break;
        case 0x1E:
            gte_ncs(st, word);
            break;
        case 0x20:
            gte_nct(st, word);
            break;
        case 0x28:
            gte_sqr(st, word);
            break;
        case 0x29:
            gte_dpcl(st, word);
            break;
        case 0x2A:
            gte_dpct(st, word);
            break;
        case 0x2D:
            gte_avsz3(st, word);
            break;
        case 0x2E:
            gte_avsz4(st, word);
            break;
        case 0x30:
            gte_rtpt(st, word);
            break;
        case 0x3D:
            gte_gpf(st, word);
            break;
        case 0x3E:
            gte_gpl(st, word);
            break;
        case 0x3F:
            gte_ncct(st, word);
            break;
        default:
            return false;
    }
    if (st.FLAG & FLAG_ERROR_BITS) st.FLAG |= FLAG_ERROR;
    return true;
}

void execute_on_words(CPUState& cpu, uint32_t word) {
    GTEState st;
    unpack(cpu, st);
    if (!run_command(st, word)) {
        char message[96];
        std::snprintf(message, sizeof message,
                      "GTE: unknown command 0x%02X (word 0x%07X) at pc 0x%08X",
                      unsigned(cmd_number(word)), unsigned(word & 0x1FFFFFF), unsigned(cpu.pc));
        psx_fatal_halt(message);
    }
    write_back_results(st, cpu);
}

}  // namespace Brantovex::GTE
