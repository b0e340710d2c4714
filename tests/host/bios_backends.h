// Two BIOS backends registered once for the whole test program: a retail
// image compiled from bios_bytes(kRetailSeed) and, unless the program already
// has its own compiled in, a shipped open BIOS from bios_bytes(kOpenBiosSeed).
#pragma once

#include "host_fixture.h"
#include "runtime/disc/crc32.h"
#include "runtime/dispatch/bios_backend.h"

inline constexpr uint8_t kOpenBiosSeed = 7;
inline constexpr uint8_t kRetailSeed = 9;

inline bool& test_openbios_is_ours() {
    static bool ours = false;
    return ours;
}

inline void register_test_backends() {
    // Whole backends with no dispatcher: the registry reads every field.
    static PsxBiosImage open_img{}, retail_img{};
    static PsxBiosBackend open_backend{}, retail_backend{};
    open_backend.image = &open_img;
    retail_backend.image = &retail_img;
    static bool done = false;
    if (done) return;
    done = true;
    const auto open_bytes = bios_bytes(kOpenBiosSeed);
    const auto retail_bytes = bios_bytes(kRetailSeed);
    open_img.size = retail_img.size = 524288;
    open_img.crc32 = crc32_compute(open_bytes.data(), open_bytes.size());
    retail_img.crc32 = crc32_compute(retail_bytes.data(), retail_bytes.size());
    open_img.image_id = "OPENBIOS";
    open_img.bundled = 1;
    retail_img.image_id = "SCPH-1001";
    if (psx_bios_bundled() == nullptr) {
        psx_bios_register(&open_backend);
        test_openbios_is_ours() = true;
    }
    psx_bios_register(&retail_backend);
}

// The bytes of the shipped image the registered open BIOS backend expects.
inline std::vector<uint8_t> openbios_bytes() {
    register_test_backends();
    if (test_openbios_is_ours()) return bios_bytes(kOpenBiosSeed);
    const std::string text = read_text(BX_OPENBIOS_IMAGE);
    return std::vector<uint8_t>(text.begin(), text.end());
}
