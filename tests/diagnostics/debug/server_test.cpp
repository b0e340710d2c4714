// The loopback server with a thread standing in for the emulation thread,
// and clients connecting to 127.0.0.1 from the test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "reports/debug_commands.h"
#include "diagnostics/debug_reply.h"
#include "reports/debug_server.h"

namespace {

using namespace std::chrono_literals;

// Runs the debug server on a free loopback port and talks to it through real sockets. The server's
// own I/O thread takes the request line, and a handler from kTable runs inside debug_server_poll,
// called either by the fixture's poller thread or by the test itself. Replies are read until the
// server closes the connection, so a comparison covers everything the client was sent. Handlers
// and tests meet on different threads, hence the atomic counters and flags. A test that needs a
// handler to run must call start_polling or poll on its own.
std::atomic<int> g_frame_runs{0};
// Length of the request as the handler saw it, to show that a long line arrived whole.
std::atomic<size_t> g_last_len{0};
std::atomic<int> g_hold{0};  // the "slow" handler waits while set
// Set while the slow handler is running, so a test can tell that it has outlived its client.
std::atomic<int> g_in_slow{0};

// The reply is formatted without a newline; the one that clients receive at the end is added by
// the server.
void cmd_frame(int id, const char* req) {
    g_frame_runs++;
    g_last_len = std::strlen(req);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":1}", id);
}
// Reached by the bare word ping. The JSON form is answered on the I/O thread, with an extra
// io_thread key that this reply lacks.
void cmd_ping(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"pong\":true}", id);
}
// Blocks the thread that polls for as long as g_hold is set, like an emulation thread that is
// stuck.
void cmd_slow(int id, const char*) {
    g_in_slow = 1;
    while (g_hold) std::this_thread::sleep_for(1ms);
    g_in_slow = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slow\":true}", id);
}
std::atomic<int> g_big_runs{0};
void cmd_big(int id, const char*) {
    g_big_runs++;
    // More than the loopback socket buffers can hold for a peer that never reads.
    const std::string words(32u << 20, 'w');
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"data\":\"%s\"}", id, words.c_str());
}
// The pair of null pointers marks the end of the table.
const DebugCommand kTable[] = {
    {"frame", cmd_frame}, {"ping", cmd_ping}, {"slow", cmd_slow},
    {"big", cmd_big},     {nullptr, nullptr},
};

// Binding with port 0 lets the kernel choose, and getsockname tells which port it chose. The
// socket is closed again so that the server can bind the number itself. Returns -1 on failure.
int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    ::close(fd);
    return ntohs(a.sin_port);
}

// The caller owns the returned descriptor and must close it; -1 means the connection was not made.
int connect_to(const char* ip, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    // A receive gives up after 10 seconds, so a server that neither answers nor closes cannot hang
    // the test.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A reply can arrive in several pieces, so pieces are joined until recv returns 0 for a closed
// connection or a negative value for an error or the timeout.
std::string read_all(int fd) {
    std::string got;
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// Sends `line` as given (no newline added) and reads until the server closes.
std::string ask(int port, const std::string& line) {
    int fd = connect_to("127.0.0.1", port);
    // This text matches no reply a test expects, so a failed connection shows up in the
    // comparison.
    if (fd < 0) return "(connect failed)";
    ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    std::string got = read_all(fd);
    ::close(fd);
    return got;
}

// True when every line of `reply` loads with python3's json module.
bool python_json_ok(const std::string& reply) {
    // mkstemp writes the chosen name over the X characters, so this has to be a writable array.
    char path[] = "/tmp/bx_dbg_replyXXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) return false;
    bool ok = ::write(fd, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
    ::close(fd);
    // json.loads raises on a bad line, which makes python exit with a nonzero status. The file
    // name is passed as sys.argv[1].
    std::string cmd = std::string(DIAG_PYTHON3) +
                      " -c 'import json,sys\nfor l in open(sys.argv[1]): json.loads(l)' " + path;
    ok = ok && std::system(cmd.c_str()) == 0;
    ::unlink(path);
    return ok;
}

class DebugServer : public ::testing::Test {
protected:
    // The commands and timeouts are in place before the server starts to listen. No poller is
    // started here, since some tests must control when handlers run.
    void SetUp() override {
        g_frame_runs = 0;
        g_hold = 0;
        debug_server_set_commands(kTable);
        debug_server_set_timeouts(300, 30000);
        port_ = free_port();
        ASSERT_GT(port_, 0);
        debug_server_init(port_);
        int listening = 0;
        debug_server_get_status(&listening, nullptr, nullptr);
        ASSERT_EQ(listening, 1);
    }
    // The poller is joined before the shutdown and before the table is taken away, so none of its
    // polls can overlap with either.
    void TearDown() override {
        stop_polling();
        g_hold = 0;
        debug_server_shutdown();
        debug_server_set_commands(nullptr);
    }
    void start_polling() {
        // Set before the thread exists; otherwise its loop could see false and end at once.
        polling_ = true;
        poller_ = std::thread([this] {
            while (polling_) {
                debug_server_poll();
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    void stop_polling() {
        polling_ = false;
        // The joinable test lets TearDown call this even when no poller was started. A std::thread
        // destroyed while joinable would end the program.
        if (poller_.joinable()) poller_.join();
    }

    int port_ = 0;
    std::atomic<bool> polling_{false};
    std::thread poller_;
};

TEST_F(DebugServer, RepliesFollowTheRequestLine) {
    start_polling();
    struct Case {
        std::string line;
        std::string expect;
    };
    // The ping row sends id 7 but gets id 0, because the I/O thread's answer does not use the
    // request's id. Command names are case sensitive, and a trailing carriage return or spaces do
    // not become part of the name.
    const Case cases[] = {
        {"{\"cmd\":\"ping\",\"id\":7}\n",
         "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n"},
        {"{\"cmd\":\"frame\",\"id\":3}\r\n", "{\"id\":3,\"ok\":true,\"frame\":1}\n"},
        {"{\"cmd\":\"nosuch\",\"id\":4}\n",
         "{\"id\":4,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {"{\"cmd\":\"Frame\",\"id\":5}\n",
         "{\"id\":5,\"ok\":false,\"error\":\"unknown command\"}\n"},
        {"ping\n", "{\"id\":0,\"ok\":true,\"pong\":true}\n"},  // bare name, emulation thread
        {"frame  \n", "{\"id\":0,\"ok\":true,\"frame\":1}\n"},
        // An argument that merely says "ping" does not turn the request into one.
        {"{\"cmd\":\"frame\",\"note\":\"ping\",\"id\":6}\n",
         "{\"id\":6,\"ok\":true,\"frame\":1}\n"},
        {"\n", ""},                  // empty line: no handler, no bytes
        {"{\"cmd\":\"frame\"", ""},  // closed before a newline: no reply
        {"{\"cmd\":\"\",\"id\":8}\n", "{\"id\":8,\"ok\":false,\"error\":\"unknown command\"}\n"},
    };
    std::string all;
    for (const Case& c : cases) {
        int fd = connect_to("127.0.0.1", port_);
        ASSERT_GE(fd, 0);
        ::send(fd, c.line.data(), c.line.size(), MSG_NOSIGNAL);
        // Closing only the sending half tells the server that no newline will come, while the
        // client can still receive any reply.
        if (c.line.back() != '\n') ::shutdown(fd, SHUT_WR);
        std::string got = read_all(fd);
        ::close(fd);
        EXPECT_EQ(got, c.expect) << c.line;
        all += got;
    }
    // The three runs are id 3, the bare name with trailing spaces, and id 6. Neither "Frame" nor
    // the unfinished line reached the handler.
    EXPECT_EQ(g_frame_runs.load(), 3);
    EXPECT_TRUE(python_json_ok(all));
}

TEST_F(DebugServer, ALineThatFillsTheBufferIsOneRequest) {
    start_polling();
    std::string line = "{\"cmd\":\"frame\",\"id\":2,\"pad\":\"";
    // The opening part is 29 characters long, so 8162 letters bring the line to 8191. The JSON is
    // left without its closing quote and brace, yet the command and id are still found.
    line += std::string(8191 - line.size(), 'p');
    int fd = connect_to("127.0.0.1", port_);
    ASSERT_GE(fd, 0);
    ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);  // no newline, connection kept open
    EXPECT_EQ(read_all(fd), "{\"id\":2,\"ok\":true,\"frame\":1}\n");
    ::close(fd);
    EXPECT_EQ(g_last_len.load(), 8191u);
}

TEST_F(DebugServer, ListensOnLoopbackOnly) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port_);
    std::ifstream tcp("/proc/net/tcp");
    std::string row;
    int listening_rows = 0;
    while (std::getline(tcp, row)) {
        // Skipping the 9 characters of "0100007F:" leaves the port digits, which are joined to the
        // all-zero address of a wildcard bind.
        std::string wildcard = std::string("00000000:") + (local + 9);
        // State 0A is a listening socket; without this check, connections on the same port would
        // be counted as well.
        if (row.find(local) != std::string::npos && row.find(" 0A ") != std::string::npos)
            listening_rows++;
        EXPECT_EQ(row.find(" " + wildcard + " "), std::string::npos) << "bound to every address";
    }
    EXPECT_EQ(listening_rows, 1);
    // On Linux the whole 127 range is loopback, so a server bound to every address would accept
    // this connection.
    EXPECT_LT(connect_to("127.0.0.2", port_), 0);
}

TEST_F(DebugServer, ASilentClientDoesNotHoldTheServer) {
    start_polling();
    int silent = connect_to("127.0.0.1", port_);
    ASSERT_GE(silent, 0);
    ::send(silent, "{\"cmd\":", 7, MSG_NOSIGNAL);
    // The second client runs on its own thread, so the wait below can set a limit on how long it
    // takes.
    auto answer = std::async(std::launch::async,
                             [this] { return ask(port_, "{\"cmd\":\"frame\",\"id\":1}\n"); });
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(answer.get(), "{\"id\":1,\"ok\":true,\"frame\":1}\n");
    EXPECT_EQ(read_all(silent), "");  // closed without a reply
    ::close(silent);
}

TEST_F(DebugServer, AReaderThatNeverReadsDoesNotStallThePoll) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // A tiny receive buffer makes the server's send fill up early, as this client does not read at
    // all.
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);  // before connecting
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::send(fd, "{\"cmd\":\"big\"}\n", 14, MSG_NOSIGNAL);
    // SetUp does not reset this counter. Nothing has polled yet, so the request just sent cannot
    // have been counted.
    g_big_runs = 0;
    // The request reaches the poll through the I/O thread at an unknown moment, so the test polls
    // for up to about two seconds.
    for (int i = 0; i < 1000 && g_big_runs == 0; i++) {
        debug_server_poll();
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(g_big_runs.load(), 1);
    std::this_thread::sleep_for(300ms);  // the I/O thread is now stuck in its send
    // Polling from another thread turns a stall into a missed deadline instead of a hung test.
    auto poll = std::async(std::launch::async, [] {
        for (int i = 0; i < 10; i++) debug_server_poll();
    });
    EXPECT_EQ(poll.wait_for(1s), std::future_status::ready);
    ::close(fd);
}

TEST_F(DebugServer, AStaleReplyNeverReachesTheNextClient) {
    debug_server_set_timeouts(300, 200);
    // Set before polling starts, so the slow handler is sure to find it and wait.
    g_hold = 1;
    start_polling();
    // The first client gives up on the slow command and gets the busy line.
    EXPECT_EQ(ask(port_, "{\"cmd\":\"slow\",\"id\":1}\n"),
              "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
    // The first client already has its answer while its handler is still running, so the reply for
    // id 1 can only come late.
    ASSERT_EQ(g_in_slow.load(), 1);
    // The next client's request is posted while the slow one still runs.
    auto second = std::async(std::launch::async,
                             [this] { return ask(port_, "{\"cmd\":\"frame\",\"id\":2}\n"); });
    // Gives the second request time to be posted before the slow handler is released, yet stays
    // below the wait of 200 set above.
    std::this_thread::sleep_for(100ms);
    g_hold = 0;
    ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
    // Comparing the whole text shows that the late slow reply was dropped and not put in front of
    // this one.
    EXPECT_EQ(second.get(), "{\"id\":2,\"ok\":true,\"frame\":1}\n");
}

TEST_F(DebugServer, ManyClientsAndMalformedLinesAreAnsweredOrClosed) {
    start_polling();
    std::vector<std::future<std::string>> clients;
    // Five kinds of line, ten clients of each. The line is copied into each task because the
    // variable ends with its loop pass.
    for (int i = 0; i < 50; i++) {
        std::string line;
        switch (i % 5) {
            case 0:
                line = "{\"cmd\":\"frame\",\"id\":" + std::to_string(i) + "}\n";
                break;
            case 1:
                line = "{\"cmd\":\"ping\"}\n";
                break;
            case 2:
                line = "{{{{\"cmd\n";
                break;
            case 3:
                line = "\x01\x02\xff\"id\":\n";
                break;
            default:
                line = "{\"cmd\":";
                break;  // never completed
        }
        clients.push_back(
            std::async(std::launch::async, [this, line] { return ask(port_, line); }));
    }
    for (int i = 0; i < 50; i++) {
        ASSERT_EQ(clients[i].wait_for(30s), std::future_status::ready) << i;
        std::string got = clients[i].get();
        if (i % 5 == 0)
            EXPECT_EQ(got, "{\"id\":" + std::to_string(i) + ",\"ok\":true,\"frame\":1}\n");
        if (i % 5 == 2 || i % 5 == 3)
            EXPECT_NE(got.find("unknown command"), std::string::npos) << i;
        // ask keeps its connection open after sending, so the server itself has to give up on
        // these unfinished lines.
        if (i % 5 == 4) EXPECT_EQ(got, "");
    }
}

TEST_F(DebugServer, ShutdownStopsListening) {
    debug_server_shutdown();
    // Starts at the opposite of the expected value, so a status call that wrote nothing would be
    // noticed.
    int listening = 1;
    unsigned port = 0;
    debug_server_get_status(&listening, &port, nullptr);
    EXPECT_EQ(listening, 0);
    // The port number is still reported after the server has stopped.
    EXPECT_EQ(port, static_cast<unsigned>(port_));
    EXPECT_LT(connect_to("127.0.0.1", port_), 0);
    debug_server_shutdown();  // twice is harmless
}

// The program's exit reaches the server only through the hook it attached
// when it started.
TEST_F(DebugServer, TheProgramExitStopsAStartedServer) {
    debug_server_exit();
    int listening = 1;
    debug_server_get_status(&listening, nullptr, nullptr);
    EXPECT_EQ(listening, 0);
    EXPECT_LT(connect_to("127.0.0.1", port_), 0);
}

// Does not use the fixture, so no server is started for these calls.
TEST(DebugServerIdle, NeverStartedPollAndShutdownAreQuiet) {
    int listening = 1;
    debug_server_get_status(&listening, nullptr, nullptr);
    EXPECT_EQ(listening, 0);
    debug_server_poll();
    debug_server_shutdown();
    EXPECT_EQ(debug_server_is_connected(), 0);
    // With no CPU set the return address reads as 0.
    EXPECT_EQ(debug_guest_ra(), 0u);
    CPUState cpu{};
    // Two different values, so mixing up registers 31 and 29 would show.
    cpu.gpr[31] = 0x80012345u;
    cpu.gpr[29] = 0x801FFF00u;
    debug_server_set_cpu(&cpu);
    EXPECT_EQ(debug_cpu_ptr, &cpu);
    EXPECT_EQ(debug_guest_ra(), 0x80012345u);
    EXPECT_EQ(debug_guest_sp(), 0x801FFF00u);
    // The server keeps the address of this local variable, so it must be cleared before the
    // variable goes out of scope.
    debug_server_set_cpu(nullptr);
}

}  // namespace
