// The mod runtime's texture banks for the OpenGL renderer's tests: one bank
// index answers with the words a test set, every other with no pixels.
#pragma once

#include <cstdint>
#include <vector>

struct ModTextureBankFake {
    uint32_t bank = 0;
    int width = 0, height = 0;
    std::vector<uint16_t> words;
    int calls = 0;
};
extern ModTextureBankFake g_mod_texture_bank_fake;
