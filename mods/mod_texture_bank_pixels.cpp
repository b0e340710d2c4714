// The renderer's lookup of a bank's pixels, asking the plugin's resolver
// once per lookup of a bank it has not defined yet.
#include "mods/mod_runtime.h"
#include "mods/mod_texture_banks_state.h"
#include "render/gl/gl_texture_bank_source.h"

using BrantovexV4::g_texture_banks;

extern "C" {

const uint16_t* mod_texture_bank_pixels(uint32_t index, int* width, int* height) {
    const uint32_t i = index & 0xFFFFu;
    if (!width || !height || i == 0) return nullptr;
    BrantovexV4::TextureBank& bank = g_texture_banks.banks[i];
    if (!bank.pixels && g_texture_banks.resolve_bank && !g_texture_banks.resolving) {
        g_texture_banks.resolving = 1;
        g_texture_banks.resolve_bank(index);
        g_texture_banks.resolving = 0;
    }
    *width = static_cast<int>(bank.width);
    *height = static_cast<int>(bank.height);
    return bank.pixels;
}

}  // extern "C"
