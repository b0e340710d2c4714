// The BIOS call hook: the event functions performed natively when the call
// HLE is on, the one-time shell skip, and the ring of BIOS calls it saw.
#include "runtime/dispatch/bios_hle.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "generated/psx_runtime.h"
#include "runtime/core/memory.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_hle_internal.h"
#include "runtime/dispatch/fntrace.h"
#include "runtime/dispatch/interp.h"
#include "runtime/dispatch/ram_word_read.h"

namespace {
// No physical address a dispatch makes has all its bits set.
constexpr uint32_t kNoShellOffer = 0xFFFFFFFFu;
}  // namespace

extern "C" {
int (*g_psx_bios_hle_hook)(CPUState* ctx, uint32_t phys);
uint32_t g_psx_bios_hle_shell_offer = kNoShellOffer;
}

namespace {

uint32_t s_call_hle_on;
uint32_t s_boot_skip_on;
uint32_t s_shell_skipped;
HleCallRecord s_ring[PSX_HLE_RING_SIZE];
uint64_t s_ring_seq;

// Newest records a call is compared with before it takes a new one.
constexpr uint64_t kRepeatWindow = 8;

[[gnu::always_inline]] inline uint32_t thread_from(CPUState* ctx,
                                                   uint32_t (*read)(CPUState*, uint32_t)) {
    const uint32_t pcb = read(ctx, 0xA0000108u);
    const uint32_t phys = pcb & 0x1FFFFFFFu;
    if (pcb == 0 || phys >= g_psx_ram_size) return 0;
    return read(ctx, 0xA0000000u | phys);
}

inline uint32_t plain_word(CPUState*, uint32_t address) {
    return psx_rt_ram_word(address & 0x1FFFFFFFu & g_psx_ram_mask);
}

// The reader is asked once for both words: neither read changes its answer.
inline uint32_t current_thread(CPUState* ctx) {
    if (psx_ctx_reads_ram_plainly(ctx)) return thread_from(ctx, plain_word);
    return thread_from(ctx, psx_ctx_ram_word);
}

// The call as the newest records are searched for it: the words a repeat
// must match, packed as the record lays them out from `vector` on, so that
// a record is compared a few words at a time.
struct CallKey {
    uint64_t vf, a01, a23, rr;  // vector|function, a0|a1, a2|a3, ra|result
    uint32_t thread;
    // outcome | in_exception << 8, made in one piece: compared as one
    // half-word, a key kept as two bytes would be read back through two
    // stores the load cannot take its value from.
    uint32_t oe;
};

uint64_t pair(uint32_t lo, uint32_t hi) { return uint64_t(lo) | uint64_t(hi) << 32; }

uint64_t record_pair(const HleCallRecord& r, size_t offset) {
    uint64_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&r) + offset, sizeof v);
    return v;
}

bool same_call(const HleCallRecord& r, const CallKey& k) {
    return record_pair(r, offsetof(HleCallRecord, a0)) == k.a01 &&
           record_pair(r, offsetof(HleCallRecord, a2)) == k.a23 &&
           record_pair(r, offsetof(HleCallRecord, ra)) == k.rr &&
           record_pair(r, offsetof(HleCallRecord, vector)) == k.vf && r.thread == k.thread &&
           (r.outcome | uint32_t(r.in_exception) << 8) == k.oe;
}

static_assert(offsetof(HleCallRecord, function) == offsetof(HleCallRecord, vector) + 4 &&
                  offsetof(HleCallRecord, a1) == offsetof(HleCallRecord, a0) + 4 &&
                  offsetof(HleCallRecord, a3) == offsetof(HleCallRecord, a2) + 4 &&
                  offsetof(HleCallRecord, result) == offsetof(HleCallRecord, ra) + 4,
              "each pair a call is compared by lies in one word");

// Where each call's record was last found or made, plus 1 (0: none), by a
// hash of the call. Within the window at most one record matches a call: a
// second is made only where none does, and a record in the window now was
// in it then. So a hinted record still in the window that matches is the
// one the walk below would find, and its branches are not taken.
constexpr uint32_t kHintBits = 6;
uint64_t s_hint[1u << kHintBits];

uint64_t& hint_of(const CallKey& k) {
    const uint64_t mix =
        (k.vf ^ k.a01 ^ k.a23 ^ k.rr ^ k.thread ^ uint64_t(k.oe) << 40) * 0x9E3779B97F4A7C15ull;
    return s_hint[mix >> (64 - kHintBits)];
}

[[gnu::noinline]] void new_record(const CallKey& k, uint64_t now) {
    HleCallRecord& c = s_ring[s_ring_seq % PSX_HLE_RING_SIZE];
    c = HleCallRecord{};
    c.seq = s_ring_seq;
    c.first_cycle = c.last_cycle = now;
    c.vector = uint32_t(k.vf);
    c.function = uint32_t(k.vf >> 32);
    c.a0 = uint32_t(k.a01);
    c.a1 = uint32_t(k.a01 >> 32);
    c.a2 = uint32_t(k.a23);
    c.a3 = uint32_t(k.a23 >> 32);
    c.ra = uint32_t(k.rr);
    c.result = uint32_t(k.rr >> 32);
    c.repeats = 1;
    c.thread = k.thread;
    c.outcome = uint8_t(k.oe);
    c.in_exception = uint8_t(k.oe >> 8);
    s_ring_seq++;
}

// The record the previous call matched or made, plus 1 (0: none). A wait
// loop makes the same call over and over: its record is compared with the
// call's registers as they stand, before a key is built or hashed. By the
// window rule above, a record in the window that matches is the one the
// hint or the walk would find.
uint64_t s_last;

// The previous call's record when this call repeats it in everything but
// the thread, which the caller compares, else null. It spells out the
// fields `same_call` compares, straight from the registers: building the
// key first costs a wait loop's call about 7 more host instructions.
inline HleCallRecord* last_alike(CPUState* ctx, uint32_t vector, uint32_t function, uint32_t result,
                                 uint32_t oe) {
    const uint64_t last = s_last;
    if (last == 0 || s_ring_seq - (last - 1) > kRepeatWindow) return nullptr;
    HleCallRecord& r = s_ring[(last - 1) % PSX_HLE_RING_SIZE];
    if (r.vector != vector || r.function != function || r.result != result || r.a0 != ctx->gpr[4] ||
        r.a1 != ctx->gpr[5] || r.a2 != ctx->gpr[6] || r.a3 != ctx->gpr[7] || r.ra != ctx->gpr[31] ||
        (r.outcome | uint32_t(r.in_exception) << 8) != oe)
        return nullptr;
    return &r;
}

// The record of a call that does not repeat the previous one: the search of
// the window, or a new record.
[[gnu::noinline]] void hle_record_search(CPUState* ctx, uint32_t vector, uint32_t function,
                                         uint32_t result, uint32_t thread, uint32_t oe) {
    CallKey k;
    k.vf = pair(vector, function);
    k.a01 = pair(ctx->gpr[4], ctx->gpr[5]);
    k.a23 = pair(ctx->gpr[6], ctx->gpr[7]);
    k.rr = pair(ctx->gpr[31], result);
    k.thread = thread;
    k.oe = oe;
    const uint64_t now = psx_cycle_count_now();
    const uint64_t window = s_ring_seq < kRepeatWindow ? s_ring_seq : kRepeatWindow;
    uint64_t& hint = hint_of(k);
    if (hint != 0 && s_ring_seq - (hint - 1) <= window) {
        HleCallRecord& r = s_ring[(hint - 1) % PSX_HLE_RING_SIZE];
        if (same_call(r, k)) {
            r.repeats++;
            r.last_cycle = now;
            s_last = hint;
            return;
        }
    }
    for (uint64_t i = 1; i <= window; i++) {
        HleCallRecord& r = s_ring[(s_ring_seq - i) % PSX_HLE_RING_SIZE];
        if (same_call(r, k)) {
            r.repeats++;
            r.last_cycle = now;
            hint = s_ring_seq - i + 1;
            s_last = hint;
            return;
        }
    }
    new_record(k, now);
    hint = s_last = s_ring_seq;
}

// In line where the hook records: a wait loop's call repeats the previous
// one, and its count is all that changes.
[[gnu::always_inline]] inline void hle_record(CPUState* ctx, uint32_t vector, uint32_t function,
                                              uint32_t result, uint8_t outcome) {
    const uint32_t thread = current_thread(ctx);
    const uint32_t oe = outcome | (psx_get_in_exception() ? 0x100u : 0u);
    HleCallRecord* alike = last_alike(ctx, vector, function, result, oe);
    if (alike != nullptr && alike->thread == thread) {
        alike->repeats++;
        alike->last_cycle = psx_cycle_count_now();
        return;
    }
    hle_record_search(ctx, vector, function, result, thread, oe);
}

int shell_skip(CPUState* ctx, uint32_t phys) {
    if (!s_boot_skip_on || s_shell_skipped || fntrace_is_game_started()) return 0;
    s_shell_skipped = 1;
    g_psx_bios_hle_shell_offer = kNoShellOffer;
    ctx->gpr[2] = 0;
    hle_record(ctx, phys, 0, 0, PSX_HLE_BOOT_SKIP);
    return 1;
}

int event_call(CPUState* ctx) {
    const uint32_t fn = ctx->gpr[9];
    bios_hle::EventTable table{ctx->read32(PSX_EVCB_TABLE_PTR),
                               ctx->read32(PSX_EVCB_TABLE_SIZE) / PSX_EVCB_BYTES};
    bios_hle::EventAnswer answer{};
    if (table.base == 0 || table.count == 0 || table.count > PSX_EVCB_MAX ||
        !bios_hle::perform_event_call(ctx, fn, table, &answer)) {
        hle_record(ctx, 0xB0, fn, 0, PSX_HLE_LEFT_TO_BIOS);
        return 0;
    }
    ctx->gpr[2] = answer.v0;
    psx_advance_cycles(answer.cycles);
    hle_record(ctx, 0xB0, fn, answer.v0, PSX_HLE_NATIVE);
    return 1;
}

}  // namespace

extern "C" {

int bios_hle_dispatch(CPUState* ctx, uint32_t phys) {
    if (phys == 0xA0 || phys == 0xC0) {
        // A and C functions always run in the BIOS.
        hle_record(ctx, phys, ctx->gpr[9], 0, PSX_HLE_LEFT_TO_BIOS);
        return 0;
    }
    const uint32_t shell = psx_bios_image.shell_entry_phys;
    if (shell != 0 && phys == shell) return shell_skip(ctx, phys);
    if (phys != 0xB0) return 0;
    if (!s_call_hle_on) {
        hle_record(ctx, 0xB0, ctx->gpr[9], 0, PSX_HLE_LEFT_TO_BIOS);
        return 0;
    }
    return event_call(ctx);
}

void psx_bios_hle_configure(uint32_t call_hle, uint32_t boot_skip) {
    const uint32_t shell = psx_bios_image.shell_entry_phys;
    uint32_t skip = 0;
    int (*hook)(CPUState*, uint32_t) = nullptr;
    if (call_hle && psx_bios_image.deliver_event_ret != 0) {
        s_call_hle_on = 1;
        hook = bios_hle_dispatch;
        skip = boot_skip && shell != 0;
    } else {
        s_call_hle_on = 0;
        if (boot_skip && shell != 0) {
            skip = 1;
            hook = bios_hle_dispatch;
        }
    }
    s_boot_skip_on = skip;
    s_shell_skipped = 0;
    g_psx_bios_hle_shell_offer = skip ? shell : kNoShellOffer;
    g_psx_bios_hle_hook = hook;
}

int psx_bios_hle_enabled(void) { return int(s_call_hle_on); }
int psx_bios_hle_boot_skip_enabled(void) { return int(s_boot_skip_on); }

int psx_bios_hle_boot_turbo_active(void) {
    return s_boot_skip_on && !fntrace_is_game_started() ? 1 : 0;
}

const char* psx_bios_hle_backend_name(void) {
    if (s_call_hle_on) return "HLE (LLE fallback)";
    static char name[96];
    const char* id = psx_bios_image.image_id ? psx_bios_image.image_id : "unknown BIOS";
    std::snprintf(name, sizeof name, "LLE (%s, translated)", id);
    return name;
}

uint64_t psx_hle_ring_seq(void) { return s_ring_seq; }

const HleCallRecord* psx_hle_ring_entry(uint64_t seq) {
    if (seq >= s_ring_seq || s_ring_seq - seq > PSX_HLE_RING_SIZE) return nullptr;
    return &s_ring[seq % PSX_HLE_RING_SIZE];
}

}  // extern "C"

namespace {

// Activating a backend turns the shortcuts off through this.
[[maybe_unused]] const bool attached_to_backend = [] {
    psx_bios_attach_hle(psx_bios_hle_configure);
    return true;
}();

}  // namespace
