// Which disc image the CD-ROM drive holds: normalisation (a .bin whose cue
// sheet sits beside it mounts through the cue), validation with serial
// warnings, the multi-disc roster and the text image guard.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/user_settings.h"
#include "host/startup/startup_state.h"
#include "runtime/disc/disc_identity.h"

struct DiscImageCheck {
    bool opened = false;
    bool header_readable = false;
    bool serial_ok = false;
    std::string message;
};

// Upper-cased file stem of a disc path to the serial game.toml gives it.
extern std::unordered_map<std::string, std::string> g_disc_serials;
extern std::string s_picker_game_name;

std::string disc_key(const std::filesystem::path& p);
void build_disc_serials(const std::vector<std::filesystem::path>& roster,
                        const std::vector<std::string>& serials);
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& p);
std::string expected_serial_for_disc(const std::filesystem::path& p,
                                     const std::string& configured_serial);
// `opened`, when given, receives the image the check opened (for the launch
// checks, only an accepted one), so that start-up hands it on instead of
// opening the disc again.
DiscImageCheck validate_disc_image(const std::filesystem::path& p,
                                   const std::string& configured_serial,
                                   BrantovexV4::DiscImage* opened = nullptr);
bool validate_disc_for_launch(const std::filesystem::path& p, const std::string& configured_serial,
                              BrantovexV4::DiscImage* opened = nullptr);
std::filesystem::path resolve_disc_for_runtime(const std::filesystem::path& configured,
                                               const char* cli_disc,
                                               const std::string& configured_serial,
                                               const char* argv0,
                                               BrantovexV4::DiscImage* opened = nullptr);
int roster_index_for_disc(const std::vector<std::filesystem::path>& roster,
                          const std::filesystem::path& p);
// The settings' disc path and selected number against the roster.
void apply_configured_disc(BrantovexV4::StartupState& state, const BrantovexV4::UserSettings& s,
                           const char* argv0);
// The boot executable named by a SYSTEM.CNF text ("BOOT = cdrom:\X;1" gives X).
std::string system_cnf_boot_name(const std::string& text);
void arm_text_image_guard(const std::string& local_exe, uint32_t load_address,
                          const std::string& mounted_disc);
// The same with the mounted disc's open image (null: no disc).
void arm_text_image_guard(const std::string& local_exe, uint32_t load_address,
                          PS1::ISOReader* mounted_disc);
// Registers the game configuration's warm CD routes with the drive, a line each.
void register_warm_cd_routes(const std::vector<BrantovexV4::RuntimeConfig::WarmCdRoute>& routes);
// The disc speed the game runs with once its executable starts: the speed
// name ("instant", "4x", "2x", else normal) unless a mod overrides it, and
// the instant budget. Returns the divisor.
int apply_disc_speed(const std::string& speed, int instant_budget);
// Hands a roster of two or more discs to the CD-ROM drive; returns the
// inserted disc's number.
int hand_roster_to_cdrom(const std::vector<std::filesystem::path>& roster,
                         const std::filesystem::path& mounted, int selected);
