/*
 * Writes the guest CPU registers, the scratchpad and four short stretches of guest memory as JSON
 * members into a caller's buffer. The text goes through ReportText in fragments, so a full buffer
 * loses a whole fragment instead of cutting one in two. The block stops early when the CPU or
 * scratchpad fragment does not fit; the peeks after them are each tried on their own.
 */
#include "reports/guest_report_blocks.h"

#include "reports/crash_handlers.h"
#include "reports/debug_server.h"
#include "runtime/core/memory.h"

namespace diag {

void guest_peek_choice(const CPUState* cpu, GuestPeek out[kGuestPeekCount]) {
    const uint32_t ra = cpu ? cpu->gpr[31] & ~3u : 0;
    const uint32_t s0 = cpu ? cpu->gpr[16] & ~3u : 0;
    // The window starts before ra to show the code around the call: ra 0x80012348 gives 0x80012328
    // to 0x80012367. Below 32 the subtraction would wrap, so ra itself is the start.
    out[0] = {"ra", ra >= 32 ? ra - 32 : ra, 64};
    out[1] = {"s0", s0 >= 16 ? s0 - 16 : s0, 48};
    // The J or JAL that made the call returning to ra, if there is one.
    uint8_t w[4];
    out[2] = {"jal_target", 0, 0};
    // The call sits 8 bytes before ra because its delay slot lies between. With ra 0x80010008, the
    // word 0x0C004000 has op 3 and gives the target 0x80010000.
    if (ra >= 8 && crash_peek_guest(ra - 8, w, 4) == 4) {
        const uint32_t insn =
            uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
        const uint32_t op = insn >> 26;
        if (op == 2 || op == 3)
            out[2] = {"jal_target", ((ra - 8) & 0xF0000000u) | ((insn & 0x03FFFFFFu) << 2), 64};
    }
    out[3] = {"overlay_80165000", 0x80165000u, 64};
}

void append_ram_peek(ReportText& t, const GuestPeek& peek, bool comma) {
    // Static, so calls share it and must not overlap.
    static uint8_t bytes[1024];
    const uint32_t len = peek.len > sizeof bytes ? uint32_t(sizeof bytes) : peek.len;
    const uint32_t got = len ? crash_peek_guest(peek.addr, bytes, len) : 0;
    t.begin();
    if (comma) t.c(',');
    t.c('"').s(peek.name).s("\":{\"addr\":").a32(peek.addr).s(",\"len\":").u(got).s(",\"hex\":\"");
    if (!t.end()) return;
    // One fragment a byte, so a full buffer ends the text between two bytes.
    for (uint32_t i = 0; i < got; ++i) {
        t.begin();
        t.byte_hex(bytes[i]);
        if (!t.end()) break;
    }
    t.begin();
    t.s("\"}");
    t.end();
}

}  // namespace diag

using diag::ReportText;

size_t hb_format_cpu_scratchpad(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    ReportText t(buf, size);
    const CPUState* cpu = debug_cpu_ptr;
    const uint32_t sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0;
    t.begin();
    t.s("  \"cpu\":{\"pc\":").a32(cpu ? cpu->pc : 0).s(",\"hi\":").a32(cpu ? cpu->hi : 0);
    t.s(",\"lo\":").a32(cpu ? cpu->lo : 0).s(",\"sr\":").a32(sr);
    t.s(",\"cause\":").a32(cpu ? cpu->cop0[PSX_COP0_CAUSE] : 0);
    t.s(",\"epc\":").a32(cpu ? cpu->cop0[PSX_COP0_EPC] : 0);
    t.s(",\"iec\":").u(sr & 1).s(",\"im2\":").u((sr >> 10) & 1).s(",\"gpr\":[");
    for (int i = 0; i < 32; ++i) {
        if (i) t.c(',');
        t.a32(cpu ? cpu->gpr[i] : 0);
    }
    t.s("]},\n  \"scratchpad\":\"");
    if (!t.end()) return t.pos();
    const uint8_t* pad = memory_get_scratchpad_ptr();
    t.begin();
    for (int i = 0; pad && i < 1024; ++i) t.byte_hex(pad[i]);
    t.s("\",\n  \"ram_peeks\":{");
    if (!t.end()) return t.pos();
    diag::GuestPeek peeks[diag::kGuestPeekCount];
    diag::guest_peek_choice(cpu, peeks);
    for (int i = 0; i < diag::kGuestPeekCount; ++i) diag::append_ram_peek(t, peeks[i], i > 0);
    t.begin();
    t.c('}');
    t.end();
    return t.pos();
}
