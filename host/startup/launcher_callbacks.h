// The host's side of the launcher's entry interface: the checks and jobs the
// launcher calls back into (BIOS check and preparation, disc check, card
// summary, disc conversion) and the conversions the entry uses when it fills
// the launcher's settings.
#pragma once

#include <cstdint>
#include <string>

#include "config/launcher_records.h"

// Set by the entry before the launcher opens.
extern const char* g_lnch_argv0;
extern bool g_lnch_can_regen;
extern std::string g_lnch_expected_serial;
extern bool g_lnch_has_crc;
extern uint32_t g_lnch_expected_crc;
extern bool g_lnch_netplay_available;
// game.toml's region, as written ("E", "PAL", "Europe", ...).
extern std::string g_lnch_region_label;
// Written by the disc check, read by network play.
extern std::string g_session_disc_fp;
extern bool g_session_netplay_disc_ok;

typedef void (*LauncherProgressFn)(void* user, float fraction, const char* text);

int ae_bios_verify(const char* path, TarvoLauncherCBiosVerify* out);
int ae_bios_prepare(const char* path, char* err, int err_size, LauncherProgressFn progress,
                    void* user);
void ae_bios_prepare_progress(void* relay, float fraction, const char* text);
int ae_disc_verify(const char* path, TarvoLauncherCDiscVerify* out);
// A region label as game.toml may write it, as the disc check names regions
// ("NTSC-U", "PAL", "NTSC-J"); empty when it names none of them.
std::string disc_region_from_label(const std::string& label);
int ae_memcard_inspect(const char* path, TarvoLauncherCMemcard* out);
int ae_prepare_disc(const char* source, char* out_path, int out_size, char* err, int err_size);

bool lps_streq_ci(const char* text);
// The PlayStation profile's offers in the launcher's host record; the entry
// fills its own fields after it, and they win.
void launcher_profile_apply(TarvoLauncherCConfig* config);
int internal_resolution_for_launcher();

namespace BrantovexV4 {
// 0 none, 1 keyboard, 2 any other device.
int launcher_source_from_device(const std::string& device);
}  // namespace BrantovexV4
