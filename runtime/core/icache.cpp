#include "runtime/core/icache.h"

#include <cstdlib>
#include <cstring>

#include "generated/psx_runtime.h"
#include "runtime/core/cycles.h"

extern "C" {
uint32_t g_psx_icache_tv[PSX_ICACHE_ENTRIES];
int g_psx_icache_active = -1;
}

namespace {

constexpr uint32_t kInvalid = 2u;
constexpr uint32_t kUncachedFrom = 0xA0000000u;  // KSEG1 and KSEG2 bypass the cache

enum ShadowState { kIdle = 0, kRecording = 1, kReplaying = 2 };
int s_icache_shadow_state = kIdle;
uint32_t s_icache_shadow_entry[PSX_ICACHE_ENTRIES];
uint32_t s_icache_shadow_live[PSX_ICACHE_ENTRIES];

int read_switch() {
    const char* env = std::getenv("PSX_ICACHE");
    return env && env[0] == '0' ? 0 : 1;
}

// The model is idle while a lockstep trace replays, unless the shadow replay
// is the one running; and when "PSX_ICACHE" turned it off.
inline bool model_runs() {
    if (g_ls_replay_active && s_icache_shadow_state != kReplaying) return false;
    return psx_icache_enabled() != 0;
}

inline uint32_t line_base_entry(uint32_t address) {
    return ((address >> 2) & (PSX_ICACHE_ENTRIES - 1)) & ~3u;
}

void fetch(CPUState* cpu, uint32_t pc) {
    if (!model_runs()) return;
    uint32_t* const entry = &g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_ENTRIES - 1)];
    if (*entry == pc) return;

    // A miss forfeits the load credit in use.
    if (cpu && cpu->credit_slot < sizeof cpu->load_credit) cpu->load_credit[cpu->credit_slot] = 0;
    if (cpu) cpu->credit_slot = 0;

    if (pc >= kUncachedFrom) {
        psx_advance_cycles(4);
        return;
    }
    const uint32_t line = pc & ~0xFu;
    const uint32_t word = (pc >> 2) & 3u;
    uint32_t* const tags = &g_psx_icache_tv[line_base_entry(pc)];
    for (uint32_t k = 0; k < 4; k++) tags[k] = line | (k << 2) | (k >= word ? 0u : kInvalid);
    psx_advance_cycles(7 - word);
}

}  // namespace

extern "C" {

void psx_icache_reset(void) {
    g_psx_icache_active = read_switch();
    for (uint32_t& tag : g_psx_icache_tv) tag = 1;
}

void psx_icache_fetch(CPUState* cpu, uint32_t pc) { fetch(cpu, pc); }
void psx_icache_fetch_miss(CPUState* cpu, uint32_t pc) { fetch(cpu, pc); }
void psx_icache_fetch_fn(CPUState* cpu, uint32_t pc) { fetch(cpu, pc); }

int psx_icache_enabled(void) {
    if (g_psx_icache_active < 0) g_psx_icache_active = read_switch();
    return g_psx_icache_active;
}

// With the cache isolated the BIOS flushes it by storing to every line: the
// store rewrites the line's tags, and with control bit 2 the stored value
// chooses which words are valid.
void psx_icache_isc_store(uint32_t cache_control, uint32_t address, uint32_t value) {
    if (!model_runs()) return;
    if (!(cache_control & 0x800u) || !(cache_control & 7u)) return;
    const uint32_t valid = (cache_control & 4u) ? (value << (8u * (address & 3u))) & 0xFu : 0u;
    const uint32_t line = address & ~0xFu;
    uint32_t* const tags = &g_psx_icache_tv[line_base_entry(address)];
    for (uint32_t k = 0; k < 4; k++)
        tags[k] = line | (k << 2) | (((valid >> k) & 1u) ? 0u : kInvalid);
}

int psx_icache_shadow_record_begin(void) {
    if (s_icache_shadow_state != kIdle) return 0;
    std::memcpy(s_icache_shadow_entry, g_psx_icache_tv, sizeof g_psx_icache_tv);
    s_icache_shadow_state = kRecording;
    return 1;
}

int psx_icache_shadow_replay_begin(void) {
    if (s_icache_shadow_state != kRecording) return 0;
    std::memcpy(s_icache_shadow_live, g_psx_icache_tv, sizeof g_psx_icache_tv);
    std::memcpy(g_psx_icache_tv, s_icache_shadow_entry, sizeof g_psx_icache_tv);
    s_icache_shadow_state = kReplaying;
    return 1;
}

void psx_icache_shadow_replay_end(void) {
    if (s_icache_shadow_state != kReplaying) return;
    std::memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
    s_icache_shadow_state = kIdle;
}

void psx_icache_shadow_abort(void) {
    if (s_icache_shadow_state == kReplaying)
        std::memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
    s_icache_shadow_state = kIdle;
}

}  // extern "C"
