/* Sizes and offsets of the entry's records, listed once and computed by both
 * the C and the C++ compiler. */
#ifndef BRANTOVEX_TESTS_LAUNCHER_ENTRY_LAYOUT_H
#define BRANTOVEX_TESTS_LAUNCHER_ENTRY_LAYOUT_H

#define LAUNCHER_ENTRY_LAYOUT                                                                     \
    sizeof(TarvoLauncherCSettings), offsetof(TarvoLauncherCSettings, netplay_launch),             \
        offsetof(TarvoLauncherCSettings, zapper_crosshair), sizeof(TarvoLauncherCConfig),         \
        offsetof(TarvoLauncherCConfig, discs), offsetof(TarvoLauncherCConfig, bios_prepare_done), \
        sizeof(TarvoLauncherCNetplayLaunch), offsetof(TarvoLauncherCNetplayLaunch, seat_map),     \
        sizeof(TarvoLauncherCDisc)

#endif
