#include "reports/debug_server.h"

#include <cstdio>
#include <cstring>

#include "reports/debug_commands.h"
#include "diagnostics/debug_reply.h"
#include "reports/debug_server_internal.h"
#include "diagnostics/starvation_ring.h"
#include "platform/loopback_socket.h"
#include "runtime/core/cycles.h"
#include "runtime/dispatch/lockstep_suppress.h"

using namespace debug_server_detail;

namespace debug_server_detail {
DebugServer s_srv;
}

namespace {

// The command name: "cmd", or else the bare line without trailing blanks.
void command_name(const char* req, char* name, size_t cap) {
    if (json_get_str(req, "cmd", name, cap)) return;
    std::snprintf(name, cap, "%s", req);
    size_t n = std::strlen(name);
    while (n > 0 && (name[n - 1] == '\r' || name[n - 1] == ' ' || name[n - 1] == '\t'))
        name[--n] = 0;
}

}  // namespace

// Kept beside the poll rather than the table, so that a program that only
// polls does not link every command.
extern "C" const DebugCommand* debug_command_find(const DebugCommand* table, const char* name) {
    if (!table || !name) return nullptr;
    for (const DebugCommand* row = table; row->name; row++)
        if (std::strcmp(row->name, name) == 0) return row;
    return nullptr;
}

// The part of the poll that runs a request, out of line so that an idle poll
// stays a call and two loads.
[[gnu::noinline]] static void run_pending_request() {
    char req[kRequestBytes];
    uint64_t seq;
    {
        std::lock_guard<std::mutex> lock(*s_srv.s_io_mutex);
        if (s_srv.s_io_state != 1) return;
        std::memcpy(req, s_srv.s_io_req, sizeof req);
        seq = s_srv.s_io_req_seq;
    }
    debug_reply_begin();
    s_srv.s_in_command = 1;
    if (req[0]) {
        psx_devices_settle();  // a command may read or change any device
        char name[64];
        command_name(req, name, sizeof name);
        int id = json_get_int(req, "id", 0);
        const DebugCommand* row = debug_command_find(s_srv.commands, name);
        if (row) {
            ls_suppress_begin();
            row->handler(id, req);
            ls_suppress_end();
        } else {
            debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id,
                                  "unknown command");
        }
    }
    s_srv.s_in_command = 0;
    debug_reply_end();
    bool handed = false;
    {
        std::lock_guard<std::mutex> lock(*s_srv.s_io_mutex);
        // A reply counts only for the request it answers; a newer one replaced it.
        if (s_srv.s_io_state == 1 && s_srv.s_io_req_seq == seq) {
            debug_reply_swap(&s_srv.s_io_resp.buf, &s_srv.s_io_resp.cap, &s_srv.s_io_resp.len);
            s_srv.s_io_resp_seq = seq;
            s_srv.s_io_state = 2;
            s_srv.s_io_resp_cv.notify_all();
            handed = true;
        }
    }
    if (void (*after)(uint64_t) = s_srv.after_reply) {
        s_srv.after_reply = nullptr;
        after(handed ? seq : 0);
    }
}

namespace {

void poll_requests() {
    if (!s_srv.s_io_mutex || s_srv.s_in_command) return;
    run_pending_request();
}

// Safe points poll the server from the program's start.
[[maybe_unused]] const bool attached_to_poll = [] {
    debug_server_attach_poll(poll_requests);
    return true;
}();

}  // namespace

extern "C" void debug_server_shutdown(void) {
    s_srv.s_io_running = 0;
    int conn = s_srv.s_io_conn.exchange(-1);
    if (conn >= 0) psx_socket_wake(conn);
    if (s_srv.s_io_thread.joinable()) {
        if (s_srv.s_io_mutex) {
            std::lock_guard<std::mutex> lock(*s_srv.s_io_mutex);
            s_srv.s_io_resp_cv.notify_all();
        }
        s_srv.s_io_thread.join();
    }
    int fd = s_srv.s_listen.exchange(-1);
    psx_socket_close(fd);
    psx_socket_close(s_srv.s_client);
    s_srv.s_client = -1;
    if (s_srv.s_io_mutex) {
        std::lock_guard<std::mutex> lock(*s_srv.s_io_mutex);
        s_srv.s_io_state = 0;
    }
}

extern "C" void debug_server_get_status(int* listening, unsigned* port, int* last_error) {
    if (listening) *listening = s_srv.s_listen >= 0 ? 1 : 0;
    if (port) *port = static_cast<unsigned>(s_srv.s_port);
    if (last_error) *last_error = s_srv.s_listen_err;
}

extern "C" int debug_server_is_connected(void) { return s_srv.s_client >= 0 ? 1 : 0; }
extern "C" uint64_t debug_server_get_tcp_stall_ms(void) { return s_srv.s_tcp_send_stall_ms; }
extern "C" int debug_server_get_tcp_drops(void) { return 0; }

extern "C" void debug_server_set_cpu(CPUState* cpu) { debug_cpu_ptr = cpu; }
extern "C" uint32_t debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }
extern "C" uint32_t debug_guest_sp(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0; }

extern "C" void debug_server_set_timeouts(int recv_ms, int busy_ms) {
    s_srv.recv_timeout_ms = recv_ms;
    s_srv.busy_timeout_ms = busy_ms;
}
