// The texture banks' state record, shared by the bank services and the
// renderer's pixel lookup (kept in its own file so the renderer's tests can
// link a stand-in for the lookup alone).
#pragma once

#include <cstdint>

#include "mods/mod_texture_banks.h"

namespace BrantovexV4 {

constexpr uint32_t kMaxArenas = 16;

struct TextureBank {
    uint16_t* pixels;  // never freed: renderers keep pointers to it
    uint32_t width;
    uint32_t height;
};

struct TextureBankArena {
    uint32_t start;  // physical, 29 bits
    uint32_t length;
};

struct TextureBanks {
    TextureBank banks[65536];
    uint32_t bank_bytes;
    PsxModTextureBankResolver resolve_bank;
    int resolving;
    int bank_batching;
    TextureBankArena arenas[kMaxArenas];
    uint32_t arena_count;
};

extern TextureBanks g_texture_banks;

}  // namespace BrantovexV4
