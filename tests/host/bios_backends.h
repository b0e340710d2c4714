// Two BIOS backends registered once for the whole test program: the shipped
// open BIOS and one retail image, each compiled from bios_bytes(seed).
#pragma once

#include "host/startup_neighbours.h"
#include "host_fixture.h"
#include "runtime/disc/crc32.h"

inline constexpr uint8_t kOpenBiosSeed = 7;
inline constexpr uint8_t kRetailSeed = 9;

inline void register_test_backends() {
    struct Backend {
        const PsxBiosImage* image;
    };
    static PsxBiosImage open_img{}, retail_img{};
    static Backend open_backend{&open_img}, retail_backend{&retail_img};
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
    psx_bios_register(reinterpret_cast<const PsxBiosBackend*>(&open_backend));
    psx_bios_register(reinterpret_cast<const PsxBiosBackend*>(&retail_backend));
}
