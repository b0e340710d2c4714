#include "reports/debug_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

#include "diagnostics/crash_trace.h"
#include "diagnostics/debug_reply.h"
#include "diagnostics/debug_server_hooks.h"
#include "reports/debug_cmd_gpu.h"
#include "reports/debug_frame_history.h"
#include "reports/debug_phase_sampler.h"
#include "reports/debug_server_internal.h"
#include "reports/debug_trace_rings.h"
#include "reports/debug_watch.h"
#include "diagnostics/starvation_ring.h"
#include "platform/crash_signals.h"
#include "platform/host_time.h"
#include "platform/loopback_socket.h"

using namespace debug_server_detail;

namespace {

std::mutex s_mutex_storage;

constexpr size_t kSendPiece = 1u << 20;
constexpr int kSendCallMs = 2000;
constexpr int kSendTotalMs = 15000;
constexpr int kAcceptSliceMs = 50;
constexpr char kPong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
constexpr char kBusy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";

void send_reply(int fd, const char* data, size_t len) {
    if (len == 0) return;
    uint64_t start = psx_host_mono_ms();
    psx_socket_send_all(fd, data, len, kSendPiece, kSendCallMs, kSendTotalMs,
                        starvation_watchdog_heartbeat);
    s_srv.s_tcp_send_stall_ms += psx_host_mono_ms() - start;
}

// True when the request's "cmd" value is exactly "ping".
bool is_ping(const char* line) {
    char name[64];
    return json_get_str(line, "cmd", name, sizeof name) && std::strcmp(name, "ping") == 0;
}

// Returns the number of the request whose reply was sent, 0 when none was.
uint64_t serve(int fd, ReplyBuffer& out) {
    char line[kRequestBytes];
    if (psx_socket_recv_line(fd, line, sizeof line, s_srv.recv_timeout_ms) < 0) return 0;
    if (is_ping(line)) {
        send_reply(fd, kPong, sizeof kPong - 1);
        return 0;
    }
    std::unique_lock<std::mutex> lock(*s_srv.s_io_mutex);
    uint64_t seq = ++s_srv.s_io_req_seq;
    std::memcpy(s_srv.s_io_req, line, sizeof line);
    s_srv.s_io_state = 1;
    s_srv.s_io_req_cv.notify_all();
    // Wait in slices of at most a second until the reply, a shutdown, or the
    // busy time-out.
    auto answered = [seq] { return s_srv.s_io_state == 2 && s_srv.s_io_resp_seq == seq; };
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(s_srv.busy_timeout_ms);
    while (!answered() && s_srv.s_io_running) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        s_srv.s_io_resp_cv.wait_until(lock, std::min(deadline, now + std::chrono::seconds(1)));
    }
    if (answered()) {
        std::swap(out.buf, s_srv.s_io_resp.buf);
        std::swap(out.cap, s_srv.s_io_resp.cap);
        std::swap(out.len, s_srv.s_io_resp.len);
        s_srv.s_io_state = 0;
        lock.unlock();
        send_reply(fd, out.buf, out.len);
        return seq;
    }
    lock.unlock();
    send_reply(fd, kBusy, sizeof kBusy - 1);
    return 0;
}

void io_thread_main() {
    psx_block_termination_signals();
    pthread_setname_np(pthread_self(), "psx-dbg-io");
    ReplyBuffer out;
    while (s_srv.s_io_running) {
        int listen_fd = s_srv.s_listen;
        if (listen_fd < 0) break;
        int fd = psx_loopback_accept(listen_fd, kAcceptSliceMs);
        if (fd < 0) continue;
        s_srv.s_io_conn = fd;
        const uint64_t answered = serve(fd, out);
        s_srv.s_io_conn = -1;
        psx_socket_close(fd);
        if (answered != 0) {
            // The client has its whole reply: a quit waiting for it may go on.
            std::lock_guard<std::mutex> lock(*s_srv.s_io_mutex);
            s_srv.s_io_done_seq = answered;
            s_srv.s_io_resp_cv.notify_all();
        }
    }
    std::free(out.buf);
}

// Waits until the reply of request `seq` (0: none was handed over) has been
// sent and its connection closed, then ends the run: the client already holds
// the acknowledgement, so the end is an orderly exit that the last-run report
// names. A stalled client costs at most the send's own time limit. A test's
// exit_process may return; the poll then carries on with the server stopped.
void end_process_after_reply(uint64_t seq) {
    if (seq != 0) {
        std::unique_lock<std::mutex> lock(*s_srv.s_io_mutex);
        s_srv.s_io_resp_cv.wait_for(lock, std::chrono::seconds(20), [seq] {
            return s_srv.s_io_done_seq >= seq || !s_srv.s_io_running ||
                   (s_srv.s_io_state != 2 && s_srv.s_io_resp_seq != seq);
        });
    }
    psx_crash_trace_set_exit_origin("tcp_quit");
    debug_server_shutdown();
    if (s_srv.neighbours.shutdown_runtime) s_srv.neighbours.shutdown_runtime();
    std::fflush(stdout);
    std::fflush(stderr);
    if (!s_srv.neighbours.exit_process) std::exit(0);
    s_srv.neighbours.exit_process(0);
}

}  // namespace

namespace debug_server_detail {
void request_quit_after_reply() { s_srv.after_reply = end_process_after_reply; }
}  // namespace debug_server_detail

extern "C" void debug_server_set_neighbours(const DebugServerNeighbours* neighbours) {
    s_srv.neighbours = neighbours ? *neighbours : DebugServerNeighbours{};
}

extern "C" void debug_server_set_commands(const DebugCommand* table) {
    s_srv.commands = table ? table : s_commands;
}

extern "C" void debug_server_init(int port) {
    debug_server_attach_exit(debug_server_shutdown);
    if (port > 0) s_srv.s_port = port;
    if (s_srv.s_listen >= 0) return;
    if (!s_srv.commands) s_srv.commands = s_commands;
    debug_frame_history_read_switches();
    debug_cyc_watch_arm_from_env();
    debug_trace_rings_start();
    PsxListenStep step = PSX_LISTEN_OK;
    int err = 0;
    int fd = psx_loopback_listen(s_srv.s_port, 16, &step, &err);
    if (fd < 0) {
        s_srv.s_listen_err = err;
        if (step == PSX_LISTEN_SOCKET)
            std::printf("brantovex: debug server socket() FAILED\n");
        else
            std::printf("brantovex: debug server bind(%d) FAILED\n", s_srv.s_port);
        std::fflush(stdout);
        return;
    }
    s_srv.s_listen = fd;
    s_srv.s_listen_err = 0;
    std::printf("brantovex: debug server LISTENING on 127.0.0.1:%d\n", s_srv.s_port);
    std::fflush(stdout);
    debug_phase_sampler_start();
    {
        std::lock_guard<std::mutex> lock(s_mutex_storage);
        s_srv.s_io_mutex = &s_mutex_storage;
        s_srv.s_io_state = 0;
    }
    s_srv.s_io_running = 1;
    try {
        s_srv.s_io_thread = std::thread(io_thread_main);
    } catch (...) {
        s_srv.s_io_running = 0;
    }
    debug_frame_history_start();
    debug_gp1_trace_start();
}
