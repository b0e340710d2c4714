// IPS, IPS32 and BPS patches from arbitrary bytes, applied to a small ROM:
// every patch is either refused or gives an output within the cap, and no
// offset or size read from it reaches outside the buffers.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "launcher/launcher_rom_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t kRom[64] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (size_t rom_size : {size_t(0), sizeof kRom}) {
        uint8_t* out = nullptr;
        size_t out_size = 0;
        if (rom_patch_apply(rom_size ? kRom : nullptr, rom_size, data, size, &out, &out_size)) {
            if (out_size > kRomPatchMaxOutput) std::abort();
            std::free(out);
        }
    }
    (void)ips_detect_format(data, size);
    return 0;
}
