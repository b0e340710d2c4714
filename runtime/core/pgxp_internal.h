// The state record of precision geometry and the helpers its files share:
// the shadow stores, the address mapping, currency, value refresh and the
// checkpoint's logging of memory shadows.
#ifndef BRANTOVEX_RUNTIME_CORE_PGXP_INTERNAL_H
#define BRANTOVEX_RUNTIME_CORE_PGXP_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "runtime/core/memory.h"
#include "runtime/core/pgxp.h"

namespace pgxp {

constexpr uint32_t kRamShadows = 2097152;  // one per word of 8 MiB
constexpr uint32_t kScratchShadows = 256;
constexpr uint32_t kGprShadows = 34;  // GPR 0-31, HI, LO
constexpr uint32_t kHi = 32, kLo = 33;
constexpr uint32_t kGteShadows = 32;
constexpr uint32_t kCkBits = kRamShadows + kScratchShadows;
constexpr size_t kCkFirstCapacity = 65536;

struct CkRecord {
    PGXPValue* shadow;
    PGXPValue former;
};

struct PgxpState {
    PGXPValue* s_ram;
    PGXPValue s_scratch[kScratchShadows];
    PGXPValue s_gpr[kGprShadows];
    PGXPValue s_gte[kGteShadows];
    int s_enabled;
    int s_suppress;
    int s_deferred_invalidate;
    uint32_t s_gen;
    int s_cpu_mode;
    int s_projection_tracking;
    float s_tolerance;
    int s_position_fallback;
    int s_preserve_projection;
    int s_culling;
    int s_mod_request, s_mod_request_cpu, s_mod_request_cull;
    // Checkpoint around a sandboxed render pass.
    int s_ck_depth;
    uint8_t* s_ck_bits;
    CkRecord* s_ck_log;
    size_t s_ck_cap, s_ck_n;
    PGXPValue s_ck_gpr[kGprShadows];
    PGXPValue s_ck_gte[kGteShadows];
    uint32_t s_ck_gen;
    int s_ck_suppress, s_ck_deferred;
    PGXPValue* s_ck_ram;
    int s_ck_lossy;
};
extern PgxpState g_state;

inline bool current(const PGXPValue& v) { return v.generation == g_state.s_gen; }

inline PGXPValue plain(uint32_t value) {
    PGXPValue v{};
    v.value = value;
    v.generation = g_state.s_gen;
    return v;
}

// The shadow now describes value: halves that changed lose what they knew.
inline void refresh(PGXPValue& v, uint32_t value) {
    if (v.value == value) return;
    v.flags &= uint16_t(~PGXP_PROJECTION);
    if ((v.flags & PGXP_X_VALID) && ((v.value ^ value) & 0xFFFFu))
        v.flags &= uint16_t(~(PGXP_X_VALID | PGXP_Z_VALID | PGXP_PROJECTION));
    if ((v.flags & PGXP_Y_VALID) && ((v.value ^ value) >> 16))
        v.flags &= uint16_t(~(PGXP_Y_VALID | PGXP_Z_VALID));
    v.value = value;
}

// A current source refreshed for value and copied whole; else plain.
inline PGXPValue copy_of(PGXPValue src, uint32_t value) {
    if (!current(src)) return plain(value);
    refresh(src, value);
    return src;
}

// The memory shadow of a guest address and its checkpoint bit, or null.
struct MemShadow {
    PGXPValue* p;
    uint32_t bit;
    bool ram;
};
inline MemShadow mem_shadow(uint32_t address) {
    if ((address & 0x1FFFFC00u) == 0x1F800000u) {
        const uint32_t i = (address >> 2) & 0xFFu;
        return {&g_state.s_scratch[i], kRamShadows + i, false};
    }
    if ((address & 0x1F800000u) == 0 && g_state.s_ram) {
        const uint32_t i = ((address & 0x1FFFFFFFu) & g_psx_ram_mask) >> 2;
        return {&g_state.s_ram[i], i, true};
    }
    return {nullptr, 0, false};
}

// Called before a memory shadow changes while a checkpoint is open.
void ck_log_slow(const MemShadow& m);
inline void ck_log(const MemShadow& m) {
    if (g_state.s_ck_depth > 0) ck_log_slow(m);
}

// The GTE's SXY shadows 12-15.
inline PGXPValue& gte_sxy(int i) { return g_state.s_gte[12 + i]; }

}  // namespace pgxp

#endif
