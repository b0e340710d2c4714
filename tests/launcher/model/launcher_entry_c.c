/* A C host fills the launcher's records through this header alone. */
#include "launcher/launcher_entry.h"

#include "entry_layout.h"

#include <string.h>

/* The sizes and a few field offsets as a C compiler lays the records out. */
size_t launcher_entry_c_layout(size_t* out, size_t count);
size_t launcher_entry_c_layout(size_t* out, size_t count) {
    const size_t values[] = {LAUNCHER_ENTRY_LAYOUT};
    size_t n = sizeof values / sizeof values[0];
    if (n > count) n = count;
    memcpy(out, values, n * sizeof values[0]);
    return n;
}

/* A zero-filled host record with one offer and the disc set, as the entry
 * fills it. */
void launcher_entry_c_fill(TarvoLauncherCConfig* config, const TarvoLauncherCDisc* discs,
                           int count);
void launcher_entry_c_fill(TarvoLauncherCConfig* config, const TarvoLauncherCDisc* discs,
                           int count) {
    memset(config, 0, sizeof *config);
    config->console_name = "PLAYSTATION";
    config->bios_offered = 1;
    config->discs = discs;
    config->disc_count = count;
}
