// Command dispatch: the command number picks one of the 22 routines; an
// unknown number stops the runtime with the word and the guest pc.
#include <cstdio>
#include <initializer_list>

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
// just those fields and store just the words they change. The other words
// still end as a full write-back leaves them, because canonicalize brings
// them to the same form first.
void unpack_sxy_sz(const uint32_t* d, GTEState& st) {
    for (int i = 0; i < 3; i++) st.SXY[i] = d[12 + i];
    st.SXYP = d[14];
    for (int i = 0; i < 4; i++) st.SZ[i] = uint16_t(d[16 + i]);
}

void unpack_ir_mac(const uint32_t* d, GTEState& st) {
    for (int i = 0; i < 4; i++) {
        st.IR[i] = int16_t(d[8 + i]);
        st.MAC[i] = int32_t(d[24 + i]);
    }
}

void store_ir_mac(const GTEState& st, uint32_t* d) {
    for (int i = 0; i < 4; i++) {
        d[8 + i] = uint32_t(int32_t(st.IR[i]));
        d[24 + i] = uint32_t(st.MAC[i]);
    }
    d[28] = d[29] = pack_ir(st.IR[1], st.IR[2], st.IR[3]);
}

void store_flag(const GTEState& st, CPUState& cpu) {
    uint32_t flag = st.FLAG & FLAG_WRITABLE;
    if (st.FLAG & FLAG_ERROR_BITS) flag |= FLAG_ERROR;
    cpu.gte_ctrl[31] = flag;
}

// RTPS and RTPT: vectors, camera, offsets and depth cue in; IR, MAC, the
// SXY and SZ FIFOs and FLAG out.
void project_on_words(CPUState& cpu, uint32_t word) {
    uint32_t* d = cpu.gte_data;
    // Canonical form for the words a projection keeps; it stores all of
    // IR, MAC, IRGB/ORGB and the SXY and SZ FIFOs itself.
    for (int r : {1, 3, 5}) d[r] = uint32_t(int32_t(int16_t(d[r])));
    d[7] &= 0xFFFF;
    d[31] = leading_bit_count(d[30]);
    for (int r : {4, 12, 20, 26, 27, 29, 30})
        cpu.gte_ctrl[r] = uint32_t(int32_t(int16_t(cpu.gte_ctrl[r])));
    const uint32_t* c = cpu.gte_ctrl;
    GTEState st;
    for (int i = 0; i < 3; i++) {
        st.V[i].x = int16_t(d[2 * i]);
        st.V[i].y = int16_t(d[2 * i] >> 16);
        st.V[i].z = int16_t(d[2 * i + 1]);
    }
    unpack_sxy_sz(d, st);
    unpack_ir_mac(d, st);
    int16_t* rt = &st.RT[0][0];
    for (int k = 0; k < 4; k++) {
        rt[2 * k] = int16_t(c[k]);
        rt[2 * k + 1] = int16_t(c[k] >> 16);
    }
    rt[8] = int16_t(c[4]);
    for (int i = 0; i < 3; i++) st.TR[i] = int32_t(c[5 + i]);
    st.OFX = int32_t(c[24]);
    st.OFY = int32_t(c[25]);
    st.H = uint16_t(c[26]);
    st.DQA = int16_t(c[27]);
    st.DQB = int32_t(c[28]);
    st.FLAG = c[31] & FLAG_WRITABLE;
    run_command(st, word);
    store_ir_mac(st, d);
    for (int i = 0; i < 3; i++) d[12 + i] = st.SXY[i];
    d[15] = st.SXY[2];
    for (int i = 0; i < 4; i++) d[16 + i] = st.SZ[i];
    store_flag(st, cpu);
}

// NCLIP: the SXY FIFO in, MAC0 and FLAG out.
void nclip_on_words(CPUState& cpu, uint32_t word) {
    canonicalize(cpu);
    uint32_t* d = cpu.gte_data;
    GTEState st;
    unpack_sxy_sz(d, st);
    unpack_ir_mac(d, st);
    st.FLAG = cpu.gte_ctrl[31] & FLAG_WRITABLE;
    run_command(st, word);
    d[24] = uint32_t(st.MAC[0]);
    store_flag(st, cpu);
}

// AVSZ3 and AVSZ4: the SZ FIFO and its weights in, MAC0, OTZ and FLAG out.
void average_on_words(CPUState& cpu, uint32_t word) {
    canonicalize(cpu);
    uint32_t* d = cpu.gte_data;
    const uint32_t* c = cpu.gte_ctrl;
    GTEState st;
    unpack_sxy_sz(d, st);
    unpack_ir_mac(d, st);
    st.OTZ = uint16_t(d[7]);
    st.ZSF3 = int16_t(c[29]);
    st.ZSF4 = int16_t(c[30]);
    st.FLAG = c[31] & FLAG_WRITABLE;
    run_command(st, word);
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
