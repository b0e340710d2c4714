// The network-play glue of the program entry and the frontend: the start
// attempt, the disc expectation, ending a session with a reason, and the
// present-timing and held-present helpers the frontend calls while a session
// runs. Only the start attempt is reachable in this build; everything else
// waits behind psx_netplay_active(), which answers 0.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/startup/netplay_frame.h"
#include "netplay/netplay_config.h"
#include "netplay/netplay_inactive.h"
#include "platform/host_time.h"
#include "runtime/disc/disc_identity.h"

namespace BrantovexV4 {
struct GameConfig;
struct StartupState;
}  // namespace BrantovexV4

// The glue's process-wide state.
struct NetplayGlue {
    int g_netplay_from_lobby = 0;  // a failure or end returns to the lobby
    const char* g_netplay_exit_reason_text = nullptr;
    int g_netplay_vsync_forced_off = 0;
    int s_np_timing_enabled = -1;  // PSX_NETPLAY_TIMING: -1 not read yet
    uint32_t s_present_gaps_ms[128] = {};
    uint32_t s_present_gaps_n = 0;
    uint64_t s_present_last_ms = 0;   // 0: no present yet
    uint64_t s_hold_last_ms = 0;      // 0: no held present yet
    uint32_t s_sessions_entered = 0;  // sessions started by this process
    // Performance-counter accounting of guest time and barrier waits.
    uint64_t s_np_timing_frames = 0;
    uint64_t s_np_guest_ticks = 0;
    uint64_t s_np_admit_ticks = 0;
    uint64_t s_np_last_admit_end = 0;
    int desync_logged = 0;  // the input-desync line of the current wait
    // Renderer forcing of a CPU-authoritative set-up.
    int s_netplay_sw_gpu_locked = 0;
    int s_netplay_gl_present = 0;
    int s_netplay_sim_native_scale = 0;
    // Monotonic milliseconds of the barrier and the present samples.
    uint64_t (*clock_ms)(void) = psx_host_mono_ms;
    int g_netplay_local_viewport_aspect = 0;     // 1 16:9, 2 21:9, 3 adaptive
    BrantovexV4::NetplayDiscExpect disc_expect;  // game-wide, from game.toml
    // Upper-cased disc file stem to the fingerprint game.toml accepts for it.
    std::unordered_map<std::string, std::string> g_disc_netplay_fps;
};
extern NetplayGlue g_netplay_glue;

// The disc requirements and view settings of game.toml's [netplay] table.
// Disc i of the roster is paired with entry i of required_disc_fps; the
// game-wide fingerprint is required_disc_fp, else the first of the list.
void netplay_glue_forward_game_config(const BrantovexV4::GameConfig& config);

BrantovexV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path& path);

// 1 when since is set and at least hold milliseconds (unsigned 32-bit
// difference) have passed by now.
int netplay_boot_mismatch_final(uint32_t since, uint32_t now, uint32_t hold);

// The held present's period: the frame period rounded, within 8..33 ms.
uint32_t netplay_hold_period_ms(double frame_period_ms);

// The admit barrier's stall verdict: the reason key of a load (state)
// barrier or link that has waited 90 s since the barrier's entry, or of a
// running session not admitted 20 s after it started running; null while
// the wait may go on. Times are monotonic milliseconds; running_start 0 is
// "not running yet".
const char* netplay_barrier_stall_reason(uint64_t now, uint64_t entry, uint64_t running_start,
                                         bool running, bool in_load_barrier);

// The local sample of a frame's pad word (active low). In analog mode the
// first two stick bytes follow the D-pad and the others stay centred.
NetplayPadSample netplay_pad_sample_from_word(uint16_t word, bool analog);
// The sample of a headless run: nothing pressed, sticks centred, analog.
NetplayPadSample netplay_headless_pad_sample(void);

// The reason a soft exit reports: a peer that left after the boot digests
// disagreed left because of the mismatch.
const char* netplay_soft_exit_reason(const char* reason, uint32_t boot_mismatch_since_ms);

// The start-failure sentence in a static 192-character buffer.
const char* netplay_start_failure(int rc, const PsxNetplayConfig& config);

// The split-screen local view and its display aspect, or neither.
void apply_netplay_local_viewport_aspect(bool netplay);

// Ends the session with a reason key: back to the lobby when the session
// came from it, else shutdown and exit 0.
void netplay_soft_exit(const char* reason);

// The renderer choice of a start attempt, after the scale is chosen.
void netplay_choose_renderer(bool opengl);

// The start attempt once the frontend tick is installed: disc verification,
// the bind, the start. Returns the exit code (1) or 0 after a soft exit back
// to the lobby. `mounted` is the identity start-up found for the disc at
// `mount_path` (null: the disc is identified here).
int netplay_start_attempt(BrantovexV4::StartupState& state, const std::filesystem::path& mount_path,
                          const BrantovexV4::DiscIdentity* mounted = nullptr);
