// Texture banks and packet arenas. The bank table is indexed directly by the
// 16-bit bank number and the arena search covers at most 16 entries, because
// the GP0 decoder asks for every shaded textured triangle.
#include "mods/mod_texture_banks.h"

#include <cmath>
#include <cstring>
#include <new>

#include "mods/mod_plugin_services.h"
#include "mods/mod_runtime.h"
#include "mods/mod_texture_banks_state.h"
#include "render/gl/gl_texture_bank_source.h"
#include "runtime/core/mod_arena.h"

namespace BrantovexV4 {
// Static storage starts zeroed, so at start every bank is undefined, no resolver is set, batching
// is off and no arena exists.
TextureBanks g_texture_banks;
}  // namespace BrantovexV4

namespace {

constexpr uint32_t kBankBudget = 0x10000000u;  // 256 MiB
constexpr uint32_t kPacketBytes = 36;
constexpr uint32_t kPrecisionMarker = 0x48545031u;
// The packet, one marker word and nine floats: 36 + 4 + 36.
constexpr uint32_t kPrecisionBytes = kPacketBytes + 4 + 9 * 4;  // 76

using BrantovexV4::g_texture_banks;
using BrantovexV4::kMaxArenas;
using BrantovexV4::TextureBankArena;

// The first arena holding `bytes` from the packet's physical address on.
bool inside_arena(uint32_t address, uint32_t bytes, uint32_t min_length) {
    // Dropping the top three bits makes mirrored addresses equal: 0x80001000 and 0xA0001000 both
    // become 0x00001000, the form in which arena starts are stored.
    const uint32_t a = address & 0x1FFFFFFFu;
    for (uint32_t i = 0; i < g_texture_banks.arena_count; ++i) {
        const TextureBankArena& arena = g_texture_banks.arenas[i];
        // Has to precede the next test, whose `arena.length - bytes` would wrap for an arena
        // shorter than the request.
        if (arena.length < min_length || arena.length < bytes) continue;
        // Compares offsets instead of end addresses, so no sum can overflow. In a 100-byte arena a
        // 36-byte packet may start at offset 64 at the latest.
        if (arena.start <= a && a - arena.start <= arena.length - bytes) return true;
    }
    return false;
}

float word_as_float(uint32_t word) {
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

}  // namespace

extern "C" {

void psx_mod_set_texture_bank_batching(int on) { g_texture_banks.bank_batching = on != 0; }

void psx_mod_set_texture_bank_resolver(PsxModTextureBankResolver resolver) {
    g_texture_banks.resolve_bank = resolver;
}

int psx_mod_define_texture_bank(uint32_t index, uint32_t width, uint32_t height,
                                const uint16_t* pixels) {
    const uint32_t i = index & 0xFFFFu;
    // Index 0 is refused because a packet's bank number of 0 means no bank. The size limits keep
    // the byte count below at 1 MiB or less, so the product cannot overflow.
    if (i == 0 || !pixels || width == 0 || width > 1024 || height == 0 || height > 512) return 0;
    const uint32_t n = width * height * 2u;
    BrantovexV4::TextureBank& bank = g_texture_banks.banks[i];
    // A defined bank is never replaced. The sizes are compared first so that memcmp stays within
    // the stored copy.
    if (bank.pixels)
        return bank.width == width && bank.height == height &&
               std::memcmp(bank.pixels, pixels, n) == 0;
    // Subtracting cannot wrap, since this test keeps `bank_bytes` from ever passing the budget.
    if (n > kBankBudget - g_texture_banks.bank_bytes) return 0;
    uint16_t* copy = new (std::nothrow) uint16_t[n / 2];
    if (!copy) return 0;
    std::memcpy(copy, pixels, n);
    bank.pixels = copy;
    bank.width = width;
    bank.height = height;
    g_texture_banks.bank_bytes += n;
    return 1;
}

int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi_mode) {
    return g_texture_banks.bank_batching && bank_selected != 0 && mask_check == 0 &&
           (semi_mode == 0 || semi_mode == 1 || semi_mode == 3);
}

uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment) {
    // A full arena table is refused before allocating, so no memory is taken that could not be
    // recorded.
    if (g_texture_banks.arena_count >= kMaxArenas || length < 40) return 0;
    const uint32_t address = psx_mod_gpu_dma_memory_alloc(length, alignment);
    if (address == 0) return 0;
    g_texture_banks.arenas[g_texture_banks.arena_count++] = {address & 0x1FFFFFFFu, length};
    return address;
}

uint32_t mod_texture_packet_bank(uint32_t address, const uint32_t* words, uint32_t count) {
    if (!words || count != 9 || (words[0] >> 26) != 13) return 0;
    if (!inside_arena(address, kPacketBytes, 0)) return 0;
    // The bank number is split over the top bytes of words 6 and 3: 0x12 and 0x34 there give bank
    // 0x1234.
    return (words[6] >> 24) << 8 | (words[3] >> 24);
}

int mod_texture_packet_precision(uint32_t address, float weights[3], float coordinates[6]) {
    if (!inside_arena(address, kPrecisionBytes, 80)) return 0;
    if (psx_mod_read_word(address + kPacketBytes) != kPrecisionMarker) return 0;
    // Nine floats start at byte 40, three weights and then six coordinates. Each is stored as soon
    // as it passes, so after a return of 0 the outputs may be partly written and must be ignored.
    for (uint32_t k = 0; k < 9; ++k) {
        const float value = word_as_float(psx_mod_read_word(address + 40 + 4 * k));
        if (!std::isfinite(value)) return 0;
        if (k < 3) {
            if (!(value > 0.0f && value <= 1.0f)) return 0;
            weights[k] = value;
        } else {
            if (value < -2048.0f || value > 2048.0f) return 0;
            coordinates[k - 3] = value;
        }
    }
    return 1;
}

}  // extern "C"
