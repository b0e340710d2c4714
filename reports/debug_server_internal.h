/* State the debug server's poll (emulation thread) and its I/O thread
 * share. */
#ifndef BRANTOVEX_REPORTS_DEBUG_SERVER_INTERNAL_H
#define BRANTOVEX_REPORTS_DEBUG_SERVER_INTERNAL_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "reports/debug_commands.h"
#include "reports/neighbour_queries.h"
#include "runtime/core/cpu_state.h"

namespace debug_server_detail {

constexpr int kDefaultPort = 4370;
constexpr size_t kRequestBytes = 8192;

// A reply handed from the emulation thread to the I/O thread.
struct ReplyBuffer {
    char* buf = nullptr;
    size_t cap = 0;
    size_t len = 0;
};

struct DebugServer {
    int s_port = kDefaultPort;
    std::atomic<int> s_listen{-1};
    int s_listen_err = 0;
    int s_client = -1;
    std::thread s_io_thread;
    std::atomic<int> s_io_running{0};
    std::atomic<int> s_io_conn{-1};  // the connection being served, for shutdown
    std::mutex* s_io_mutex = nullptr;
    std::condition_variable s_io_req_cv, s_io_resp_cv;
    int s_io_state = 0;          // 0 idle, 1 request posted, 2 reply ready
    uint64_t s_io_req_seq = 0;   // number of the posted request
    uint64_t s_io_resp_seq = 0;  // number of the request the ready reply answers
    uint64_t s_io_done_seq = 0;  // number of the last request whose reply was sent and closed
    char s_io_req[kRequestBytes] = {};
    ReplyBuffer s_io_resp;  // swapped with the reply buffer under the lock
    int s_in_command = 0;
    std::atomic<uint64_t> s_tcp_send_stall_ms{0};
    const DebugCommand* commands = nullptr;  // the built-in table from the server's start
    int recv_timeout_ms = 5000;
    int busy_timeout_ms = 30000;
    // Set by a command that ends the process once its reply is out (quit);
    // called with the number of the request whose reply was handed over.
    void (*after_reply)(uint64_t seq) = nullptr;
    DebugServerNeighbours neighbours = {};
};
extern DebugServer s_srv;

// Asks the poll to end the process after the running command's reply has
// reached its client (the quit command).
void request_quit_after_reply();

}  // namespace debug_server_detail

#endif
