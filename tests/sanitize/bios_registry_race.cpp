// Run under ThreadSanitizer by scripts/sanitize.sh: a BIOS backend is
// registered on one thread (the launcher's preparation job) while another
// (its UI thread) walks the registry. Every entry a reader counts must be
// whole, and the tool must see no race.
#include <cstdio>
#include <thread>

#include "runtime/dispatch/bios_backend.h"

namespace {
PsxBiosImage images[6];
PsxBiosBackend backends[6];
}  // namespace

int main() {
    long reads = 0;
    std::thread reader([&reads] {
        for (;;) {
            const int n = psx_bios_registry_size();
            for (int i = 0; i < n; i++) reads += psx_bios_registry[i]->image->crc32 != 0;
            reads += psx_bios_has_selectable();
            if (n == 6) return;
        }
    });
    std::thread writer([] {
        for (int i = 0; i < 6; i++) {
            images[i].crc32 = 1u + unsigned(i);
            images[i].size = 524288;
            backends[i].image = &images[i];
            psx_bios_register(&backends[i]);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    writer.join();
    reader.join();
    std::printf("bios registry: %d backends registered, %ld reads\n", psx_bios_registry_size(),
                reads);
    return psx_bios_registry_size() == 6 ? 0 : 1;
}
