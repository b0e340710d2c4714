// The B0 event functions performed natively on the guest's own event control
// blocks, with the BIOS's results and the cycles its code would take.
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_hle.h"
#include "runtime/dispatch/bios_hle_internal.h"
#include "runtime/dispatch/dirty_ram.h"

namespace bios_hle {
namespace {

// Answers guest event calls by reading and writing the 28-byte entries in guest memory, so the
// guest sees every change at once and nothing is kept here between calls. perform_event_call picks
// the work from fn: delivering and opening walk the table from entry 0, while the other four act
// on the single entry a handle names. An entry's status word decides what a call may do to it.
constexpr uint32_t kClass = 0, kStatus = 4, kSpec = 8, kMode = 12, kHandler = 16;
constexpr uint32_t kFree = 0, kDisabled = 0x1000, kEnabled = 0x2000, kDelivered = 0x4000;
constexpr uint32_t kModeCall = 0x1000, kModeMark = 0x2000;

uint32_t entry(const EventTable& t, uint32_t i) { return t.base + PSX_EVCB_BYTES * i; }
uint32_t get(CPUState* ctx, uint32_t e, uint32_t field) { return ctx->read32(e + field); }
void put(CPUState* ctx, uint32_t e, uint32_t field, uint32_t v) { ctx->write32(e + field, v); }

// Runs a guest handler in the middle of the native walk. Register 31 and g_exec_phase are saved
// first and put back afterwards, so the return address of the guest's own caller survives the
// nested call.
void call_handler(CPUState* ctx, uint32_t handler) {
    const uint32_t ret = psx_bios_image.deliver_event_ret;
    const uint32_t saved_ra = ctx->gpr[31];
    const int saved_phase = g_exec_phase;
    ctx->gpr[31] = ret;
    g_exec_phase = 3;
    psx_dispatch_call(ctx, handler, ret);
    g_exec_phase = saved_phase;
    ctx->gpr[31] = saved_ra;
}

EventAnswer deliver(CPUState* ctx, const EventTable& t) {
    // Copied before the walk because a handler may overwrite registers 4 and 5, and later entries
    // must still match the original arguments.
    const uint32_t cls = ctx->gpr[4], spec = ctx->gpr[5];
    for (uint32_t i = 0; i < t.count; i++) {
        // Every field is read afresh: a handler may have changed the table.
        const uint32_t e = entry(t, i);
        if (get(ctx, e, kStatus) != kEnabled || get(ctx, e, kClass) != cls ||
            get(ctx, e, kSpec) != spec)
            continue;
        const uint32_t mode = get(ctx, e, kMode);
        if (mode == kModeMark) {
            put(ctx, e, kStatus, kDelivered);
        } else if (mode == kModeCall) {
            const uint32_t handler = get(ctx, e, kHandler);
            if (handler != 0 && psx_bios_image.deliver_event_ret != 0) call_handler(ctx, handler);
        }
    }
    // The charge depends on the table size alone: 16 entries give 12 * 16 + 36 = 228 cycles,
    // whatever matched.
    return {0, 12 * t.count + 36};
}

EventAnswer open(CPUState* ctx, const EventTable& t) {
    for (uint32_t i = 0; i < t.count; i++) {
        const uint32_t e = entry(t, i);
        if (get(ctx, e, kStatus) != kFree) continue;
        put(ctx, e, kClass, ctx->gpr[4]);
        put(ctx, e, kSpec, ctx->gpr[5]);
        put(ctx, e, kMode, ctx->gpr[6]);
        put(ctx, e, kHandler, ctx->gpr[7]);
        put(ctx, e, kStatus, kDisabled);
        // The index sits in the handle's low bits, where later calls mask it out: entry 3 gives
        // 0xF1000003 and 6 * 3 + 46 = 64 cycles.
        return {0xF1000000u | i, 6 * i + 46};
    }
    return {0xFFFFFFFFu, 6 * t.count + 40};
}

}  // namespace

bool perform_event_call(CPUState* ctx, uint32_t fn, const EventTable& t, EventAnswer* out) {
    if (fn == 0x07) {
        *out = deliver(ctx, t);
        return true;
    }
    if (fn == 0x08) {
        *out = open(ctx, t);
        return true;
    }
    if (fn != 0x09 && fn != 0x0B && fn != 0x0C && fn != 0x0D) return false;
    // A handle beyond the table would address guest memory outside it; the
    // BIOS checks it, so such a call stays with the BIOS.
    const uint32_t i = ctx->gpr[4] & 0xFFFFu;
    if (i >= t.count) return false;
    const uint32_t e = entry(t, i);
    const uint32_t status = get(ctx, e, kStatus);
    switch (fn) {
        case 0x09:
            put(ctx, e, kStatus, kFree);
            *out = {1, 36};
            return true;
        case 0x0B:
            // Testing consumes the delivery: the entry returns to enabled and can be delivered
            // again, and a second test without a new delivery answers 0.
            if (status == kDelivered) put(ctx, e, kStatus, kEnabled);
            *out = {status == kDelivered ? 1u : 0u, 40};
            return true;
        case 0x0C:
            // A free entry stays free, so a stale handle cannot revive it; the answer is 1 either
            // way.
            if (status != kFree) put(ctx, e, kStatus, kEnabled);
            *out = {1, 40};
            return true;
        default:  // 0x0D
            if (status != kFree) put(ctx, e, kStatus, kDisabled);
            *out = {1, 40};
            return true;
    }
}

}  // namespace bios_hle
