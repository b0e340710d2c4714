// CD-ROM controller: the command log of network-play bisection, one line on
// standard error per issued, queued or completed command while the
// network-play front end asks for it.
#include <stdio.h>

#include "runtime/devices/cdrom/cdrom_internal.h"
#include "runtime/core/interrupts.h"
#include "runtime/devices/cdrom/cdrom_host_hooks.h"
#include "diagnostics/event_ring.h"

namespace cdrom {
namespace {

// Comma-separated hexadecimal bytes, "-" for none.
const char* hex_list(char* out, const uint8_t* bytes, int32_t count) {
    // Returns a literal and leaves `out` untouched, so callers must use the returned pointer. Null
    // `bytes` is fine with a count of 0.
    if (count <= 0) return "-";
    char* p = out;
    // Stops at 16 bytes: the first takes 2 characters and the others 3, so 47 plus the terminator
    // fit the 49-byte buffers below.
    for (int32_t i = 0; i < count && i < 16; i++)
        p += snprintf(p, 4, i ? ",%02x" : "%02x", bytes[i]);
    return out;
}

}  // namespace

void bisect_log(const char* tag, uint8_t command, const uint8_t* params, int32_t count) {
    if (!g_cdrom_host_hooks.bisect_active()) return;
    // Two buffers, because both texts must stay alive for the same fprintf call.
    char param_text[16 * 3 + 1], response_text[16 * 3 + 1];
    // Clamped to the 16 bytes response_fifo holds, so hex_list stays inside it. rn= shows this
    // clamped number, while n= shows the caller's count as passed.
    const int32_t responses = s.response_count < 0    ? 0
                              : s.response_count > 16 ? 16
                                                      : s.response_count;
    // Fields are read at the time of the call, so a line logged after a command shows the state
    // that command left.
    fprintf(stderr,
            "brantovex: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x "
            "rn=%d resp=%s "
            "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
            "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
            tag, g_cdrom_host_hooks.sim_tick(), (unsigned long long)now(),
            interrupts_get_cycles_since_vblank(), command, int(count),
            hex_list(param_text, params, count), s.stat_reg, int(responses),
            hex_list(response_text, s.response_fifo, responses), s.irq_flag, s.mode_reg,
            int(s.reading), int(s.pending.armed), int(s.pending.second), s.pending_cmd, s.seek_min,
            s.seek_sec, s.seek_sect, int(s.setloc_lba), int(s.read_min), int(s.read_sec),
            int(s.read_sect), k.iso ? iso_track_count(k.iso) : 0,
            k.iso ? int(iso_sector_count(k.iso)) : 0, g_cdrom_host_hooks.resimulating());
}

}  // namespace cdrom
