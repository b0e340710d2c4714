// Seam of the BIOS backend registry (runtime/dispatch), which is not in this
// tree yet: no backend is compiled in, so a run stops at the BIOS choice;
// tests register their own. Delete this file when the registry arrives (it
// must then offer psx_bios_registry and psx_bios_registry_count).
#include "host/startup_neighbours.h"

extern "C" {
const PsxBiosImage SCPH1001_psx_bios_image = {
    0x500, 0x8500, 0x10000, 0x30000, 0x80001720, 524288, 0x37157331u, 0, "", "SCPH-1001", 0,
};
PsxBiosImage psx_bios_image;
const PsxBiosBackend* psx_bios_registry[8];
int psx_bios_registry_count;

static const PsxBiosImage* image_of(const PsxBiosBackend* b) {
    return b ? *reinterpret_cast<const PsxBiosImage* const*>(b) : nullptr;
}
int psx_bios_register(const PsxBiosBackend* b) {
    if (image_of(b) == nullptr || psx_bios_registry_count >= 8) return 0;
    psx_bios_registry[psx_bios_registry_count++] = b;
    return 1;
}
const PsxBiosBackend* psx_bios_bundled(void) {
    for (int i = 0; i < psx_bios_registry_count; i++)
        if (image_of(psx_bios_registry[i])->bundled) return psx_bios_registry[i];
    return nullptr;
}
int psx_bios_has_selectable(void) {
    for (int i = 0; i < psx_bios_registry_count; i++)
        if (!image_of(psx_bios_registry[i])->bundled) return 1;
    return 0;
}
int psx_bios_activate(const PsxBiosBackend* b) {
    if (image_of(b) == nullptr) return 0;
    psx_bios_image = *image_of(b);
    return 1;
}

}
