// CD-ROM controller: the lid with its open and close sequence, the roster
// of a multi-disc game and the swap between its discs.
#include <string.h>

#include "runtime/core/clocked_devices.h"
#include "runtime/devices/cdrom/cdrom_host_hooks.h"
#include "runtime/devices/cdrom/cdrom_internal.h"
#include "diagnostics/event_ring.h"
#include "runtime/devices/spu/spu.h"

namespace {

// Keeps a fixed table of image paths and swaps the mounted image behind a simulated lid opening. A
// swap stops stream and audio, marks the lid open with a closing time, and either posts INT5 or
// leaves it pending behind an unacknowledged interrupt. process_lid_state later closes the lid
// once the clock reaches that time. Disc numbers count from 1, and 0 in s_disc_selected means no
// roster entry is selected.
constexpr int kRosterMax = 8;
constexpr size_t kPathMax = 1024;  // including the terminating zero

char s_disc_roster[kRosterMax][kPathMax];
int s_disc_roster_count = 0;
int s_disc_selected = 0;

}  // namespace

namespace cdrom {

// Callers check that irq_flag is 0 first, because post_irq overwrites the flag and the reset
// discards unread response bytes.
void post_lid_irq() {
    response_reset();
    response_push(0x11);
    response_push(0x08);
    s.stat_reg = 0x11;
    s.lid_irq_pending = 0;
    post_irq(INT5);
}

void process_lid_state() {
    if (s.lid_irq_pending) {
        if (s.irq_flag != 0) return;  // the lid stays open until the guest acknowledges
        post_lid_irq();
    }
    if (s.lid.open && s.lid.close_due != 0 && now() >= s.lid.close_due) {
        s.lid.open = 0;
        s.lid.close_due = 0;
        trace('w', k.iso ? 1 : 0, 0, 0);
        // Bit 0 drops either way: with an image 0x11 becomes 0x12, without one 0x10.
        if (k.iso)
            s.stat_reg = uint8_t((s.stat_reg & 0x0C) | 0x12);
        else
            s.stat_reg = uint8_t((s.stat_reg & 0x0E) | 0x10);
    }
}

static void begin_tray_open_cycle() {
    end_quiet();
    s.stat_reg &= 0x7F;
    stop_all_audio_and_stream();
    drop_held_dataready();
    s.stat_reg = 0x11;
    s.lid.open = 1;
    s.lid.shell_latch = 1;
    s.lid.close_due = now() + kLidCloseDelay;
    s.lid_irq_pending = 1;
    trace('O', kLidCloseDelay, 0, 0);
    // With an interrupt still unacknowledged the INT5 stays pending, and acknowledge or
    // process_lid_state posts it once the flag is clear.
    if (s.irq_flag == 0) post_lid_irq();
}

}  // namespace cdrom

using namespace cdrom;

// Every entry keeps its position: one that cannot be stored stays an empty
// slot, so "disc n" always names the n-th image the caller passed.
extern "C" void cdrom_disc_roster_set(const char* const* paths, int count, int selected) {
    memset(s_disc_roster, 0, sizeof s_disc_roster);
    s_disc_roster_count = 0;
    s_disc_selected = 0;
    if (!paths || count <= 0) return;
    int n = count < kRosterMax ? count : kRosterMax;
    for (int i = 0; i < n; i++) {
        const char* p = paths[i];
        // A path of 1023 characters still fits with its terminator; a longer one is skipped, not
        // truncated.
        if (p && strnlen(p, kPathMax) < kPathMax) memcpy(s_disc_roster[i], p, strlen(p) + 1);
    }
    s_disc_roster_count = n;
    if (selected >= 1 && selected <= n && s_disc_roster[selected - 1][0] != 0)
        s_disc_selected = selected;
}

extern "C" int cdrom_disc_roster_count(void) { return s_disc_roster_count; }

// The pointer leads into the static table, so the next cdrom_disc_roster_set rewrites what it
// shows. A slot that was not stored gives an empty string, not null.
extern "C" const char* cdrom_disc_roster_path(int n) {
    if (n < 1 || n > s_disc_roster_count) return nullptr;
    return s_disc_roster[n - 1];
}

extern "C" int cdrom_disc_selected(void) { return s_disc_selected; }

extern "C" int cdrom_disc_select(int n) {
    // Refused before the lid opens, so a bad number leaves the mounted disc and a running read
    // untouched.
    if (n < 1 || n > s_disc_roster_count || s_disc_roster[n - 1][0] == 0) return 0;
    begin_tray_open_cycle();
    iso_close(k.iso);
    k.iso = iso_open(s_disc_roster[n - 1]);
    // The old image is already closed here, so a failed open leaves the drive empty and the lid
    // later closes to the no-disc status.
    if (!k.iso) {
        s_disc_selected = 0;
        return 0;
    }
    s.request_reg &= 0x7F;
    s_disc_selected = n;
    trace('M', uint32_t(n), 1, 0);
    ring_empty();
    s.last_sector_lba = -1;
    s.last_sector_size = 0;
    s.setloc_lba = -1;
    cdrom_warm_route_disarm();
    g_cdrom_host_hooks.disc_scope(s_disc_roster_count >= 2 ? n : 0);
    psx_clock_events_moved();
    return 1;
}

extern "C" void debug_force_cd_reinsert(void) { begin_tray_open_cycle(); }

extern "C" uint32_t cdrom_mounted_sector_count(void) { return k.iso ? iso_sector_count(k.iso) : 0; }

extern "C" uint32_t cdrom_mounted_track_count(void) {
    return k.iso ? uint32_t(iso_track_count(k.iso)) : 0;
}
