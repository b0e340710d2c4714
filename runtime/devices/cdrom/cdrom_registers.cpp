// CD-ROM controller: the banked ports, the FIFOs, posting and presenting
// the interrupt, the advance step and the event horizon.
#include <string.h>

#include <algorithm>

#include "runtime/core/clocked_devices.h"
#include "runtime/core/cycles.h"
#include "runtime/core/device_probes.h"
#include "runtime/core/interrupts.h"
#include "runtime/devices/cdrom/cdrom_debug.h"
#include "runtime/devices/cdrom/cdrom_internal.h"
#include "diagnostics/event_ring.h"
#include "runtime/devices/spu/spu.h"

namespace cdrom {

State s;
Kept k;

void response_reset() {
    s.response_count = 0;
    s.response_read = 0;
}

void response_push(uint8_t b) {
    if (s.response_count < 16) s.response_fifo[s.response_count++] = b;
}

void post_irq(uint8_t code) {
    s.irq_flag = code;
    s.intc_request_latched = 0;
    s.irq_generation++;
    s.irq_present_due = now() + kPresentDelay;
    psx_clock_events_moved();
    event_ring_record_aux(10, 19, code);
    trace('I', code, 0, 0);
    fire_cdrom_irq();
}

void reply(uint8_t code) {
    response_reset();
    response_push(s.stat_reg);
    post_irq(code);
}

// Raises line 2 once per posted interrupt, when it is enabled and due.
void present_cdrom_irq() {
    if (s.irq_flag == 0) return;
    if (s.irq_present_due != 0 && now() < s.irq_present_due) return;
    if ((s.irq_flag & s.irq_enable & 7) == 0) {
        // Once per posted interrupt, not on every advance while it waits.
        static int32_t masked_generation = -1;
        if (masked_generation != s.irq_generation) trace('f', s.irq_flag, 0, 0);
        masked_generation = s.irq_generation;
        return;
    }
    if (s.intc_request_latched) return;
    psx_irq_raise(2, s.irq_flag);
    s.intc_request_latched = 1;
    s.intc_latched_generation = s.irq_generation;
    event_ring_record(3, 2);
    trace('F', s.irq_flag, 0, 0);
    if (s.irq_flag == INT1) timing_presented();
}

void fire_cdrom_irq() { present_cdrom_irq(); }

void issue_queued() {
    memcpy(s.param_fifo, s.queued.params, sizeof s.param_fifo);
    s.param_count = s.queued.count;
    uint8_t cmd = s.queued.cmd;
    s.queued = QueuedCommand{};
    exec_command(cmd);
}

static void write_command(uint8_t cmd) {
    if (s.irq_flag == 0) {
        exec_command(cmd);
        return;
    }
    // A later command before the first is taken replaces it.
    s.queued.cmd = cmd;
    int n = s.param_count < 16 ? s.param_count : 16;
    memset(s.queued.params, 0, sizeof s.queued.params);
    memcpy(s.queued.params, s.param_fifo, size_t(n));
    s.queued.count = n;
    s.queued.present = 1;
    s.param_count = 0;
    trace('Q', cmd, 0, 0);
    history_command('Q', cmd, s.queued.params, n);
    bisect_log("QUEUE", cmd, s.queued.params, n);
}

static void acknowledge(uint8_t value) {
    uint8_t before = s.irq_flag & 0x1F;
    s.irq_flag &= uint8_t(~(value & 0x1F));
    if (before != 0 && (s.irq_flag & 0x1F) == 0) {
        s.intc_request_latched = 0;
        if (s.lid_irq_pending && s.irq_flag == 0) post_lid_irq();
    }
    if (value & 0x40) s.param_count = 0;
    if (s.pending_dataready && s.pending_present_due == 0)
        s.pending_present_due = now() + kHeldRepresent;
    if (s.pending.armed && now() >= s.pending.due) {
        if (s.irq_flag != 0) return;
        process_pending();
    }
    if (s.queued.present && s.irq_flag == 0) issue_queued();
}

// The guest asks for data while the current slot is spent and newer
// sectors wait in the ring.
static void note_starved(const SectorSlot& slot) {
    if (!slot_has_unread(slot) && s.ring_read != s.ring_write) k.ring_starved++;
}

void stop_all_audio_and_stream() {
    stop_read_stream();
    cdrom_cdda_stop();
    cdrom_xa_reset_stream();
    spu_cd_audio_reset();
}

QuietSpell quiet_spell;

}  // namespace cdrom

using namespace cdrom;

namespace {

// The reset of cdrom_init; with `replace` the mounted image gives way to
// `image`.
void reset_drive(bool replace, iso_handle* image) {
    quiet_spell = QuietSpell{};
    Kept keep = k;
    s = State{};
    k = keep;
    g_disc_speed_divisor = 1;
    cdrom_warm_routes_clear();
    cdrom_audio_init();
    spu_cd_audio_reset();
    if (replace) {
        iso_close(k.iso);
        k.iso = image;
    }
    s.stat_reg = disc_present() ? 0x02 : 0x10;
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_sector_history();
    trace('N', uint32_t(disc_present()), 0, 0);
}

}  // namespace

extern "C" void cdrom_init(const char* path) {
    if (path)
        reset_drive(true, iso_open(path));
    else
        reset_drive(false, nullptr);
}

extern "C" void cdrom_init_image(iso_handle* image) { reset_drive(true, image); }

extern "C" int cdrom_has_disc(void) { return disc_present(); }

// The status, the branches laid out for what the poll loops find: no
// parameters, no response and nothing asked for.
static inline uint32_t read_status(const SectorSlot& slot) {
    uint32_t v = s.index_reg & 3u;
    if (s.param_count == 0) [[likely]]
        v |= 0x18;
    else if (s.param_count < 16)
        v |= 0x10;
    if (s.response_read < s.response_count) [[unlikely]]
        v |= 0x20;
    if (s.request_reg & 0x80) [[unlikely]] {
        if (slot_has_unread(slot))
            v |= 0x40;
        else
            note_starved(slot);
    }
    if (s.queued.present) [[unlikely]]
        v |= 0x80;
    return v;
}

// The response and data ports. Kept from packing the record's words into
// vectors, which costs more instructions than it saves.
extern "C" [[gnu::optimize("no-tree-slp-vectorize")]] uint32_t cdrom_read_port(uint32_t address) {
    SectorSlot& slot = s.ring[s.ring_read];
    uint32_t v = 0;
    if (address == 0x1F801801) {
        if (s.response_read < s.response_count) v = s.response_fifo[s.response_read++];
    } else if (address == 0x1F801802 && (s.request_reg & 0x80) != 0) {
        if (slot_has_unread(slot))
            v = slot.data[slot.read_pos++];
        else
            note_starved(slot);
    }
    record_trace(slot, 'R', address, v, 1);
    return v;
}

// The two registers the poll loops read by the million, each on a road of
// its own.
extern "C" [[gnu::optimize("no-tree-slp-vectorize")]] uint32_t cdrom_read_status(void) {
    const SectorSlot& slot = s.ring[s.ring_read];
    const uint32_t v = read_status(slot);
    record_trace(slot, 'R', 0x1F801800, v, 1);
    return v;
}

// The flags register as a read answers it: the enable bits in banks 0 and
// 2, the flags in banks 1 and 3.
static inline uint32_t flags_value() {
    return (s.index_reg & 1) == 0 ? s.irq_enable : uint32_t(s.irq_flag) | 0xE0u;
}

extern "C" [[gnu::optimize("no-tree-slp-vectorize")]] uint32_t cdrom_read_flags(void) {
    const uint32_t v = flags_value();
    record_trace('R', 0x1F801803, v, 1);
    return v;
}

extern "C" uint32_t cdrom_read(uint32_t address) {
    if (address == 0x1F801803) return cdrom_read_flags();
    if (address == 0x1F801800) return cdrom_read_status();
    return cdrom_read_port(address);
}

extern "C" void cdrom_write(uint32_t address, uint32_t value) {
    end_quiet();
    const uint8_t v = uint8_t(value);
    trace('W', address, v, 1);
    const uint8_t index = s.index_reg;
    switch (address) {
        case 0x1F801800:
            s.index_reg = v & 3;
            break;
        case 0x1F801801:
            if (index == 0)
                write_command(v);
            else if (index == 3)
                k.cd_pending_vol[3] = v;
            break;
        case 0x1F801802:
            if (index == 0) {
                if (s.param_count < 16) s.param_fifo[s.param_count++] = v;
            } else if (index == 1) {
                s.irq_enable = v & 0x1F;
            } else if (index == 2) {
                k.cd_pending_vol[0] = v;
            } else {
                k.cd_pending_vol[2] = v;
            }
            break;
        case 0x1F801803:
            if (index == 0) {
                s.request_reg = v;
                if ((v & 0x80) == 0) s.ring[s.ring_read].read_pos = 0;
            } else if (index == 1) {
                acknowledge(v);
            } else if (index == 2) {
                k.cd_pending_vol[1] = v;
            } else if (v & 0x20) {
                memcpy(k.cd_decode_vol, k.cd_pending_vol, 4);
            }
            break;
        default:
            break;
    }
}

// The lid and a posted interrupt usually have nothing to do at a step: they
// are asked only when they might.
static inline void lid_and_irq_step() {
    if (s.lid_irq_pending || s.lid.open) process_lid_state();
    if (s.irq_flag != 0) present_cdrom_irq();
}

// Whether the read stream counts down whatever the consumer does: one that
// has taken every sector never holds it back, and at the console's speed
// off a warm route none does.
static inline bool consumer_never_holds(uint8_t flag) {
    return (!s.pending_dataready && flag == 0) ||
           (g_disc_speed_divisor == 1 && cdrom_warm_route_read_period() == 0);
}

// Whether an advance to now only counts the read stream down: no lid work,
// no interrupt to present, no response or command due, no sector due and
// no consumer wait (which needs a busy consumer, and a faster speed or a
// warm route).
static inline bool only_counts_down(uint32_t cycles) {
    const uint64_t t = now();
    const uint8_t flag = s.irq_flag;
    if (flag != 0) {
        // A posted interrupt waits for its time or is raised already.
        if (t >= s.irq_present_due && !(s.intc_request_latched && (flag & s.irq_enable & 7) != 0))
            return false;
    } else if (s.queued.present) {
        return false;
    }
    // A due of 0 is unset: minus one it lies beyond every cycle.
    if (s.lid_irq_pending || s.lid.open || (s.pending.armed && t >= s.pending.due) ||
        s.pending_present_due - 1 < t)
        return false;
    if (!s.reading) return true;
    if (s.read_delay <= 0 || uint32_t(s.read_delay) <= cycles) return false;
    return consumer_never_holds(flag);
}

namespace {
// What a quiet spell opened now would be: none with nothing `left`.
struct QuietHorizon {
    uint64_t until = ~uint64_t(0);
    uint32_t left = 0;
};
}  // namespace

// How long from now an advance only counts down, with the same conditions
// only_counts_down asks at every step, the spell's owed cycles already
// counted down (none when a spell opens, right after end_quiet):
// the clock before which nothing timed falls due and the cycles until the
// first countdown ends; none left when something is due now or under way
// without a countdown. For the flags alone (`spell` false) it reaches
// further, over advances that do more than count down but post nothing: an
// interrupt raised and masked after stays as it is until an acknowledge,
// and a sector that comes to a busy consumer whose hold is spent only pends
// its INT1.
static QuietHorizon quiet_horizon(bool spell) {
    const uint64_t t = now();
    const uint32_t owed = quiet_spell.owed;
    QuietHorizon h{~uint64_t(0), 0xFFFFFFFFu};
    const uint8_t flag = s.irq_flag;
    if (flag != 0) {
        if (!(s.intc_request_latched && (!spell || (flag & s.irq_enable & 7) != 0))) {
            if (t >= s.irq_present_due) return {};
            h.until = s.irq_present_due;
        }
    } else if (s.queued.present || s.xa_data_end_pending) {
        return {};
    }
    if (s.lid_irq_pending || s.lid.open) return {};
    if (s.pending.armed) {
        if (t >= s.pending.due) return {};
        h.until = std::min(h.until, s.pending.due);
    }
    if (s.pending_present_due != 0) {
        if (t >= s.pending_present_due) return {};
        h.until = std::min(h.until, s.pending_present_due);
    }
    const auto counted = [owed](int32_t delay) { return int64_t(delay) - int64_t(owed); };
    if (s.reading) {
        if (counted(s.read_delay) <= 0) return {};
        // A hold that can still take time takes each advance whole, so a
        // long one would move the held sector: the flags are promised only
        // once it is spent.
        if (!consumer_never_holds(flag) && (spell || consumer_hold_open())) return {};
        h.left = uint32_t(counted(s.read_delay));
    }
    if (audio.cdda_data_end_pending) return {};
    if (audio.cdda_playing) {
        if (counted(audio.cdda_delay) <= 0) return {};
        h.left = std::min(h.left, uint32_t(counted(audio.cdda_delay)));
    }
    return h;
}

// Opens a quiet spell after an advance when nothing is due.
static void open_quiet_spell() {
    const QuietHorizon h = quiet_horizon(true);
    quiet_spell.left = h.left;
    quiet_spell.until = h.until;
    quiet_spell.asks = g_psx_clock_asks;
}

static void advance_now(uint32_t cycles) {
    if (only_counts_down(cycles)) {
        if (s.reading) s.read_delay -= int32_t(cycles);
        // CD audio likewise only counts down unless a sector or its end is due.
        const int32_t elapsed = int32_t(cycles > 0x7FFFFFFFu ? 0x7FFFFFFFu : cycles);
        if (!audio.cdda_data_end_pending && (!audio.cdda_playing || audio.cdda_delay > elapsed)) {
            if (audio.cdda_playing) audio.cdda_delay -= elapsed;
        } else {
            process_cdda_stream(elapsed);
        }
        if (s.xa_data_end_pending && s.irq_flag == 0) {
            s.xa_data_end_pending = 0;
            reply(INT4);
        }
        lid_and_irq_step();
        return;
    }
    lid_and_irq_step();
    bool skip_queue = false;
    if (s.pending.armed && now() >= s.pending.due) {
        if (s.irq_flag != 0)
            skip_queue = true;
        else
            process_pending();
    }
    if (!skip_queue && s.queued.present && s.irq_flag == 0) issue_queued();
    read_stream_step(cycles);
    process_cdda_stream(int32_t(cycles > 0x7FFFFFFFu ? 0x7FFFFFFFu : cycles));
    if (s.xa_data_end_pending && s.irq_flag == 0) {
        s.xa_data_end_pending = 0;
        reply(INT4);
    }
    lid_and_irq_step();
}

// Nothing under way: no interrupt posted, no command queued, no lid work,
// no second response or held interrupt, no read, no CD audio and no data
// end to post. An advance then changes nothing, and the spell it opens
// lasts until the clock asks again.
static inline bool drive_idle() {
    return (s.irq_flag | s.lid.open) == 0 &&
           (s.queued.present | s.xa_data_end_pending | s.lid_irq_pending | s.pending.armed |
            s.reading | audio.cdda_data_end_pending | audio.cdda_playing) == 0 &&
           s.pending_present_due == 0;
}

// Out of line, so that the count inside a spell needs no frame.
[[gnu::noinline]] static void advance_outside_spell(uint32_t cycles) {
    if (drive_idle()) {
        // What end_quiet, advance_now and open_quiet_spell come to: no
        // countdown runs to take the owed cycles from.
        quiet_spell.owed = 0;
        quiet_spell.left = 0xFFFFFFFFu;
        quiet_spell.until = ~uint64_t(0);
        quiet_spell.asks = g_psx_clock_asks;
        return;
    }
    end_quiet();
    advance_now(cycles);
    open_quiet_spell();
}

extern "C" void cdrom_advance(uint32_t cycles) {
    // Inside a quiet spell an advance only counts down, which adds up.
    if (cycles < quiet_spell.left && now() < quiet_spell.until &&
        quiet_spell.asks == g_psx_clock_asks) [[likely]] {
        quiet_spell.left -= cycles;
        quiet_spell.owed += cycles;
        return;
    }
    advance_outside_spell(cycles);
}

extern "C" void cdrom_tick(void) { cdrom_advance(33868); }

static uint32_t distance_to(uint64_t due) {
    uint64_t t = now();
    if (due <= t) return 0;
    uint64_t d = due - t;
    return d > 0x7FFFFFFFu ? 0x7FFFFFFFu : uint32_t(d);
}

// What a read of the flags register answers now and how long it is sure to
// answer so, for idle skip: as long as the drive posts nothing, the owed
// cycles of a quiet spell taken off. A read of it changes nothing but the
// trace. Reads nothing and changes nothing.
static uint32_t flags_steady(uint32_t* value) {
    *value = flags_value();
    const QuietHorizon h = quiet_horizon(false);
    return std::min(h.left, h.until == ~uint64_t(0) ? 0xFFFFFFFFu : distance_to(h.until));
}

[[maybe_unused]] static const bool s_flags_offered = [] {
    const CoreDeviceProbes probes = {.cdrom_flags_steady = flags_steady};
    core_attach_device_probes(&probes);
    return true;
}();

extern "C" uint32_t cdrom_cycles_to_irq(uint32_t mask) {
    if ((mask & 4) == 0) return 0xFFFFFFFFu;
    settle_quiet();
    uint32_t best = 0xFFFFFFFFu;
    auto take = [&](uint32_t d) {
        if (d < best) best = d;
    };
    // Once the line is raised nothing is left to do until the acknowledge;
    // a zero distance there would have the scheduler call in every cycle.
    if ((s.irq_flag & s.irq_enable & 7) != 0 && !s.intc_request_latched)
        take(distance_to(s.irq_present_due));
    if (s.pending.armed) {
        if (s.pending.due > now())
            take(distance_to(s.pending.due));
        else if (s.irq_flag == 0)
            take(0);
    }
    if (s.pending_present_due != 0) take(distance_to(s.pending_present_due));
    // The route is asked only for a sector still to come.
    if (s.reading && s.read_delay > 0 && !(cdrom_warm_route_read_period() != 0 && consumer_busy()))
        take(uint32_t(s.read_delay));
    return best;
}
