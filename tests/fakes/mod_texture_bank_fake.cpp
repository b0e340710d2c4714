/*
 * Answers texture-bank queries from one global record and counts them; another bank or empty words
 * gives null, leaving width and height unwritten.
 */
#include "tests/fakes/mod_texture_bank_fake.h"

#include "mods/mod_runtime.h"
#include "render/gl/gl_texture_bank_source.h"

ModTextureBankFake g_mod_texture_bank_fake;

extern "C" const uint16_t* mod_texture_bank_pixels(uint32_t bank, int* width, int* height) {
    ModTextureBankFake& f = g_mod_texture_bank_fake;
    ++f.calls;
    if (bank != f.bank || f.words.empty()) return nullptr;
    *width = f.width;
    *height = f.height;
    return f.words.data();
}
