// The network-play glue as the frontend's frame and present paths see it
// (host/startup/netplay_frame.h), for frontend tests that do not bring in
// the program entry: it counts the calls and keeps the pad words.
#pragma once

#include <cstdint>
#include <vector>

struct NetplayFrameFake {
    int presents = 0;       // netplay_note_present
    int reports = 0;        // netplay_timing_report
    int flush_resumes = 0;  // psx_netplay_rb_flush_resume
    uint32_t lobby_requested = 0;
    std::vector<int> admitted_words;  // netplay_barrier_admit
};
extern NetplayFrameFake g_netplay_frame_fake;
