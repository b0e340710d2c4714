/*
 * Answers the disc reader's mod hooks from one shared State that tests edit through state() and
 * clear with reset(). Four functions report the extent, extend the sector count, build sectors
 * from held_byte() and log patches. Registration runs during static initialization, so tests make
 * no call for it.
 */
#include "fakes/mod_runtime_disc_fake.h"

#include <cstring>

namespace fake_mod_disc {

State& state() {
    static State s;
    return s;
}

void reset() { state() = State{}; }

}  // namespace fake_mod_disc

using fake_mod_disc::state;

namespace {

uint8_t bcd(uint32_t v) { return uint8_t((v / 10) * 16 + v % 10); }

uint32_t extent_start() { return state().extent_start; }

uint32_t sector_count(uint32_t base) {
    if (state().extent_start == 0) return base;
    uint32_t end = state().extent_start + state().extent_sectors;
    // A base of 1000 with 10 sectors from 2000 gives 2010.
    return base > end ? base : end;
}

int read_extent(uint32_t lba, int raw, void* dst, uint32_t len) {
    const auto& s = state();
    if (!dst || s.extent_start == 0 || lba < s.extent_start ||
        lba >= s.extent_start + s.extent_sectors)
        return 0;
    if (len < (raw ? 2352u : 2048u)) return 0;
    auto* out = static_cast<uint8_t*>(dst);
    uint8_t held[2336];
    for (uint32_t i = 0; i < 2336; i++) held[i] = fake_mod_disc::held_byte(lba, i);
    if (!raw) {
        // The 2,048 data bytes start after 8 leading held bytes.
        std::memcpy(out, held + 8, 2048);
        return 1;
    }
    static const uint8_t sync[12] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(out, sync, 12);
    // Header addresses run 150 sectors ahead of lba: 10000 becomes 10150, written as 02:15:25 in
    // BCD.
    uint32_t a = lba + 150;
    out[12] = bcd(a / 4500);
    out[13] = bcd((a / 75) % 60);
    out[14] = bcd(a % 75);
    out[15] = 2;
    std::memcpy(out + 16, held, 2336);
    return 1;
}

int patch_sector(uint32_t lba, int raw_view, void* buf, uint32_t len) {
    state().patches.push_back({lba, raw_view, len});
    // Being an XOR, a second patch of the same buffer undoes the first.
    if (state().patch_enabled && buf) static_cast<uint8_t*>(buf)[0] ^= 0xFF;
    return 1;
}

// The disc reader asks the stand-in as it would ask the mod runtime.
[[maybe_unused]] const bool attached = [] {
    const DiscModServices services = {extent_start, sector_count, read_extent, patch_sector};
    disc_attach_mod_services(&services);
    return true;
}();

}  // namespace
