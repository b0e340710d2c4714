/*
 * Answers debug requests about the running guest: its frame number, registers, memory, save states
 * and turbo switch. A handler takes the request id and the request text, checks its keys, and
 * sends a reply or an error carrying that id. The handlers work on shared state owned elsewhere,
 * such as the frame counter, the CPU pointer and the guest bus, and keep nothing between calls
 * except one static text buffer. Quitting and save states are requests carried out later, so their
 * replies confirm acceptance and not completion. The pause, continue, step and run-to-frame
 * commands answer with an error and leave the guest alone.
 */
#include "reports/debug_cmd_exec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "diagnostics/debug_globals.h"
#include "diagnostics/debug_hooks.h"
#include "diagnostics/debug_reply.h"
#include "reports/debug_scripted_input.h"
#include "reports/debug_server.h"
#include "reports/debug_server_internal.h"
#include "netplay/netplay_inactive.h"
#include "runtime/core/bus.h"
#include "runtime/core/memory.h"
#include "runtime/dispatch/dispatch_miss.h"
#include "state/savestate.h"
#include "state/savestate_slots.h"

namespace {

// Widened to the type that the %llu conversions in the replies require.
unsigned long long frame_now() { return static_cast<unsigned long long>(s_frame_count); }

}  // namespace

extern "C" void handle_ping(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,"
        "\"dispatch_miss_unique\":%d,\"segment_miss_total\":%llu}",
        id, frame_now(), static_cast<unsigned long long>(crash_trace_unknown_seq_get()),
        static_cast<int>(debug_unknown_unique_count()),
        static_cast<unsigned long long>(psx_segment_miss_total()));
}

// The acknowledgement goes out first; the poll ends the process once the
// client holds it.
extern "C" void handle_quit(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    debug_server_detail::request_quit_after_reply();
}

extern "C" void handle_pause(int id, const char*) {
    debug_server_send_error(id,
                            "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, "
                            "gpu_frame_dump, etc.) instead of synthesizing a snapshot");
}
extern "C" void handle_continue(int id, const char*) {
    debug_server_send_error(id, "continue is removed (pause is removed; nothing to resume)");
}
extern "C" void handle_step(int id, const char*) {
    debug_server_send_error(
        id,
        "step is removed; query a ring buffer over the window of interest instead of "
        "advancing N frames synchronously");
}
extern "C" void handle_run_to_frame(int id, const char*) {
    debug_server_send_error(
        id,
        "run_to_frame is removed; use frame_range / read_frame_ram against the live "
        "frame ring buffer instead");
}

extern "C" void handle_frame(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, frame_now());
}

extern "C" void handle_get_registers(int id, const char*) {
    // The pointer can be null, and then there are no registers to show.
    const CPUState* cpu = debug_cpu_ptr;
    if (!cpu) return debug_server_send_error(id, "no cpu");
    // Static storage is shared by successive calls, so this handler must not run on two threads at
    // once.
    static char buf[4096];
    size_t pos = static_cast<size_t>(std::snprintf(
        buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":", id, frame_now()));
    // Appends the 32 general registers as a JSON array and moves pos past them, so the next print
    // continues from there.
    append_word_array(buf, sizeof buf, &pos, cpu->gpr, 32);
    // The interrupt status and mask are globals of the machine, printed here beside the fields of
    // the CPU state.
    std::snprintf(buf + pos, sizeof buf - pos,
                  ",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\","
                  "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\","
                  "\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                  cpu->hi, cpu->lo, cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE],
                  cpu->cop0[PSX_COP0_EPC], i_stat, i_mask, cpu->pc);
    debug_server_send_line(buf);
}

// Bytes read one at a time through the guest bus, so every address (RAM
// mirrors, scratchpad, BIOS, I/O) reads as the guest would read it.
extern "C" void handle_read_ram(int id, const char* req) {
    uint32_t addr = 0;
    if (!debug_req_hex(req, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    const int ram = static_cast<int>(memory_get_ram_bytes());
    int len = json_get_int(req, "len", 1);
    // A length below 1 becomes 1, and one above the RAM size is cut to it, whatever region the
    // address lies in. The reply carries the adjusted length.
    len = len < 1 ? 1 : len > ram ? ram : len;
    // Two hex digits per byte, plus 256 bytes for the header and the ending. A length of 16 needs
    // 288 bytes.
    const size_t cap = 2 * size_t(len) + 256;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
    if (!buf) return debug_server_send_error(id, "alloc failed");
    static const char kHex[] = "0123456789abcdef";
    size_t pos = static_cast<size_t>(std::snprintf(
        buf.get(), cap, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", id,
        addr, len));
    for (int i = 0; i < len; i++) {
        // The address is unsigned, so a read running past 0xFFFFFFFF continues at 0.
        const uint32_t b = psx_read_byte(addr + uint32_t(i)) & 0xFF;
        // High digit first, so 0xA5 is written as a5.
        buf[pos++] = kHex[b >> 4];
        buf[pos++] = kHex[b & 15];
    }
    // Three bytes are copied so that the string's terminating zero goes along; the digit loop
    // writes none.
    std::memcpy(buf.get() + pos, "\"}", 3);
    debug_server_send_line(buf.get());
}

extern "C" void handle_write_ram(int id, const char* req) {
    uint32_t addr = 0, val = 0;
    if (!debug_req_hex(req, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    if (!debug_req_hex(req, "val", &val)) return debug_server_send_error(id, "missing val");
    // One byte is written per request. Higher bits of val are dropped, so 0x1234 stores 0x34.
    psx_host_write_byte(addr, val & 0xFF);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

extern "C" void handle_mem_words(int id, const char* req) {
    uint32_t addr = 0;
    if (!debug_req_hex(req, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    int count = json_get_int(req, "count", 16);
    count = count < 1 ? 1 : count > 256 ? 256 : count;
    // A word takes at most 13 characters, so 32 bytes for each, with eight shares spare for the
    // header and ending, leaves ample room. A count of 16 gives 768 bytes.
    const size_t cap = (size_t(count) + 8) * 32;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
    if (!buf) return debug_server_send_error(id, "oom");
    int pos = std::snprintf(buf.get(), cap,
                            "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr);
    // A word is printed only while more than 32 bytes remain, which keeps pos inside the buffer
    // and the subtraction below from wrapping.
    for (int i = 0; i < count && size_t(pos) + 32 < cap; i++)
        pos += std::snprintf(buf.get() + pos, cap - size_t(pos), "%s\"0x%08X\"", i ? "," : "",
                             psx_read_word(addr + 4u * uint32_t(i)));
    std::snprintf(buf.get() + pos, cap - size_t(pos), "]}");
    debug_server_send_line(buf.get());
}

// Only queued here; the state is written or loaded at the next safe point.
extern "C" void handle_savestate(int id, const char* req) {
    const int slot = json_get_int(req, "slot", -1);
    if (slot < 0) return debug_server_send_error(id, "missing slot");
    char op[16];
    if (!json_get_str(req, "op", op, sizeof op)) return debug_server_send_error(id, "missing op");
    // Anything other than save or load is refused here, so op can later be printed into the reply
    // without escaping.
    const bool save = std::strcmp(op, "save") == 0;
    if (!save && std::strcmp(op, "load") != 0)
        return debug_server_send_error(id, "op must be save|load");
    // This build has no session to host, so a running one could only be a guest's.
    if (psx_netplay_active())
        return debug_server_send_error(id, "savestate refused (netplay guest; host-only)");
    // Zero from the request function means it refused. An ok reply means the request was taken,
    // and the outcome has to be asked for separately through handle_savestate_status.
    if (!(save ? savestate_request_save(slot) : savestate_request_load(slot)))
        return debug_server_send_error(
            id,
            "savestate request refused (LLE run cannot load states; check slot / "
            "configuration / netplay host)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, op, slot);
}

extern "C" void handle_savestate_status(int id, const char*) {
    // The text is a run of JSON members without braces, which is placed inside the reply object
    // below.
    char members[256];
    savestate_status_json(members, sizeof members);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members);
}

extern "C" void handle_turbo(int id, const char* req) {
    int value = json_get_int(req, "enabled", -1);
    // The key on is a second spelling, tried when enabled is absent or negative. Zero is a valid
    // value and turns turbo off.
    if (value < 0) value = json_get_int(req, "on", -1);
    if (value < 0) return debug_server_send_error(id, "missing enabled");
    debug_server_set_turbo(value != 0);
    // Reports the state read back after the change instead of echoing the request.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id,
                          debug_server_turbo_enabled());
}

extern "C" void handle_turbo_state(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id,
                          debug_server_turbo_enabled());
}
