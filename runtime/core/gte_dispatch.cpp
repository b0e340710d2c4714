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

namespace {

// The frequent commands read and change a few registers only: they unpack
// just those fields and store just the words they change. The file is
// canonical on entry (the register moves and a load keep it so), so the
// words they leave alone are already what a full write-back would store.
void unpack_sxy_sz(const uint32_t* d, GTEState& st) {
    for (int i = 0; i < 3; i++) st.SXY[i] = d[12 + i];
    st.SXYP = d[14];
    for (int i = 0; i < 4; i++) st.SZ[i] = uint16_t(d[16 + i]);
}

// FLAG with its summary bit; a zeroed context gets its LZCR here as a
// full write-back would give it.
void store_flag(const GTEState& st, CPUState& cpu) {
    uint32_t flag = st.FLAG & FLAG_WRITABLE;
    if (st.FLAG & FLAG_ERROR_BITS) flag |= FLAG_ERROR;
    cpu.gte_ctrl[31] = flag;
    cpu.gte_data[31] = leading_bit_count(cpu.gte_data[30]);
}

// NCLIP: the SXY FIFO in (with SZ and H for the precise clip's record),
// MAC0 and FLAG out.
void nclip_on_words(CPUState& cpu, uint32_t word) {
    uint32_t* d = cpu.gte_data;
    GTEState st;
    unpack_sxy_sz(d, st);
    st.H = uint16_t(cpu.gte_ctrl[26]);
    gte_nclip(st, word);
    d[24] = uint32_t(st.MAC[0]);
    store_flag(st, cpu);
}

// AVSZ3 and AVSZ4: the SZ FIFO and its weights in, MAC0, OTZ and FLAG out.
void average_on_words(CPUState& cpu, uint32_t word) {
    uint32_t* d = cpu.gte_data;
    const uint32_t* c = cpu.gte_ctrl;
    GTEState st;
    unpack_sxy_sz(d, st);
    st.ZSF3 = int16_t(c[29]);
    st.ZSF4 = int16_t(c[30]);
    if (cmd_number(word) == 0x2D)
        gte_avsz3(st, word);
    else
        gte_avsz4(st, word);
    d[24] = uint32_t(st.MAC[0]);
    d[7] = st.OTZ;
    store_flag(st, cpu);
}

}  // namespace

void execute_on_words(CPUState& cpu, uint32_t word) {
    switch (cmd_number(word)) {
        case 0x01:
        case 0x30:
            return project_on_words(cpu, word);
        case 0x06:
            return nclip_on_words(cpu, word);
        case 0x2D:
        case 0x2E:
            return average_on_words(cpu, word);
        default:
            break;
    }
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
