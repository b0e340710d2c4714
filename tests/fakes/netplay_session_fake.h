// A scripted network-play session in place of the inactive session layer
// (netplay/netplay_inactive.cpp): it defines every function of that object,
// so linking it keeps the archive's copy out. Tests set what the session
// answers, step the clock at each wait and read what the glue handed over.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "netplay/netplay_inactive.h"

struct NetplaySessionFake {
    // Answers.
    int active = 1;
    int start_result = -1;
    int running = 0;
    int in_load_barrier = 0;
    int disconnected = 0;
    int load_apply_failed = 0;
    int needs_local_sample = 0;
    int admit_after_polls = -1;  // admits on this poll (1 = the first); -1 never
    int desync_passes = 0;       // the first passes report an input desync
    uint32_t desync_tick = 0, desync_local = 0, desync_remote = 0;
    std::string stall_tag;
    uint32_t sim = 0;
    int32_t lead = 0;
    // Milliseconds the session clock moves at each wait for data.
    uint64_t now_ms = 1000;
    uint64_t step_ms = 0;
    // Called at each wait for data, after the clock moved.
    std::function<void()> on_wait;

    // What the glue did.
    int pumps = 0, touches = 0, polls = 0, waits = 0, shutdowns = 0, desync_asks = 0;
    std::vector<uint32_t> disconnect_timeouts;
    std::vector<NetplayPadSample> staged;
    struct Trace {
        int source, device, mode;
        uint16_t buttons;
    };
    std::vector<Trace> traces;
};
extern NetplaySessionFake g_netplay_session_fake;

// The fake's clock, for the glue's clock pointer.
uint64_t netplay_session_fake_clock(void);
