/*
 * Writes numbered trace lines to standard error for Start-button samples, each kind behind an
 * environment switch. A logger first asks switch_on, which caches its answer, so a switch that is
 * off costs little more than an array read. The counters, the cached switches and the last printed
 * sample of each pad slot share s_diag, which has no lock, so the calls belong on one thread.
 */
#include "netplay/start_input_diag.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host_time.h"

namespace {

// The values index both kInfo and StartDiagState::switches. A new switch goes before kSwitches and
// needs a kInfo row at the same position and one more -1 in the initialiser; a missing -1 would
// become 0, which counts as already read and off.
enum Switch {
    kBisect,
    kConsumer,
    kNoGcUpdate,
    kNoTipHold,
    kNoCatchup,
    kNoReplayProduce,
    kSpin,
    kSwitches
};

struct SwitchInfo {
    const char* variable;
    const char* banner;  // null: silent
    bool flush;
};

const SwitchInfo kInfo[kSwitches] = {
    {"PSX_START_BISECT",
     "brantovex: start-bisect ON (PSX_START_BISECT=1 \u2014 every SDL/cap/stage/sio Start sample; "
     "hold Start 1s offline + online; compare streams)",
     true},
    {"PSX_START_CONSUMER",
     "brantovex: start-consumer ON (PSX_START_CONSUMER=1 \u2014 per-sim Start bit at SIO apply; "
     "hold Start offline + online; compare game-visible timelines)",
     true},
    {"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT",
     "brantovex: start-bisect NO GameControllerUpdate in admit spin", false},
    {"PSX_START_BISECT_NO_TIPHOLD_CAPTURE", "brantovex: start-bisect NO TipHold capture refresh",
     false},
    {"PSX_START_BISECT_NO_CATCHUP", "brantovex: start-bisect NO catch-up budget", false},
    {"PSX_START_BISECT_NO_REPLAY_PRODUCE", "brantovex: start-bisect NO Replay tip produce", false},
    {"PSX_START_BISECT_SPIN", nullptr, false},
};

// The last sample printed for a slot; have stays false until there is one.
struct SlotNote {
    bool have;
    uint32_t sim;
    int start;
};

struct StartDiagState {
    int switches[kSwitches] = {-1, -1, -1, -1, -1, -1, -1};  // -1: not read yet
    unsigned bisect_lines = 0;
    unsigned consumer_frame = 0;
    unsigned consumer_lines = 0;
    SlotNote slots[2] = {};
};

StartDiagState s_diag;

int switch_on(Switch which) {
    int& cached = s_diag.switches[which];
    // An off result is stored as well, so getenv runs once per switch and later changes to the
    // environment go unseen.
    if (cached < 0) {
        const char* v = std::getenv(kInfo[which].variable);
        cached = v != nullptr && std::strcmp(v, "1") == 0 ? 1 : 0;
        if (cached && kInfo[which].banner) {
            std::fprintf(stderr, "%s\n", kInfo[which].banner);
            if (kInfo[which].flush) std::fflush(stderr);
        }
    }
    return cached;
}

// The cast keeps the low 32 bits, so the value wraps after about 49.7 days.
uint32_t wall_ms() { return uint32_t(psx_host_mono_ms()); }

}  // namespace

extern "C" {

int psx_start_bisect_enabled(void) { return switch_on(kBisect); }
int psx_start_bisect_no_gc_update_in_admit(void) { return switch_on(kNoGcUpdate); }
int psx_start_bisect_no_tiphold_capture(void) { return switch_on(kNoTipHold); }
int psx_start_bisect_no_catchup(void) { return switch_on(kNoCatchup); }
int psx_start_bisect_no_replay_produce(void) { return switch_on(kNoReplayProduce); }
int psx_start_bisect_spin_log(void) { return switch_on(kSpin); }
int psx_start_consumer_enabled(void) { return switch_on(kConsumer); }

void psx_start_bisect_log(const char* path, uint32_t sim, int sdl, int cap, int deb, int sio,
                          int latch, int tip_hold, int resim) {
    if (!switch_on(kBisect)) return;
    char text[4][8];
    const int values[4] = {sdl, cap, deb, sio};
    for (int i = 0; i < 4; i++) {
        if (values[i] < 0)
            std::snprintf(text[i], sizeof text[i], "na");
        else
            std::snprintf(text[i], sizeof text[i], "%d", values[i] != 0);
    }
    s_diag.bisect_lines++;
    std::fprintf(stderr,
                 "brantovex: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s "
                 "deb=%s sio=%s latch=%d tip_hold=%d resim=%d\n",
                 s_diag.bisect_lines, "offline", path ? path : "?", wall_ms(), sim, text[0],
                 text[1], text[2], text[3], latch != 0, tip_hold != 0, resim != 0);
    std::fflush(stderr);
}

uint32_t psx_start_consumer_offline_frame(void) {
    return switch_on(kConsumer) ? ++s_diag.consumer_frame : 0;
}

void psx_start_consumer_note(uint32_t slot, uint32_t sim, uint16_t buttons) {
    // The slot test also keeps the index inside the two entries of slots.
    if (!switch_on(kConsumer) || slot > 1) return;
    SlotNote& s = s_diag.slots[slot];
    // Buttons of 0xFFF7 have bit 3 clear and give 1; 0xFFFF gives 0.
    const int start = (buttons & 0x0008) == 0 ? 1 : 0;  // active low
    // A repeat within one frame is dropped even if other buttons changed, since only Start is
    // compared.
    if (s.have && s.sim == sim && s.start == start) return;
    const char* edge = "-";
    // An edge needs an earlier sample, so the first line of a slot shows "-". The down arrow marks
    // a press, the up arrow a release.
    if (s.have && start != s.start) edge = start ? "\u2193" : "\u2191";
    s_diag.consumer_lines++;
    std::fprintf(stderr,
                 "brantovex: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s "
                 "buttons=%04x wall_ms=%u resim=%d\n",
                 s_diag.consumer_lines, "offline", sim, int(slot), start, edge, unsigned(buttons),
                 wall_ms(), 0);
    std::fflush(stderr);
    // Stored last, because the edge above is worked out against the previous sample.
    s = {true, sim, start};
}

}  // extern "C"
