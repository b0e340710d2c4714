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
DiscImageCheck validate_disc_image(const std::filesystem::path& p,
                                   const std::string& configured_serial);
bool validate_disc_for_launch(const std::filesystem::path& p, const std::string& configured_serial);
std::filesystem::path resolve_disc_for_runtime(const std::filesystem::path& configured,
                                               const char* cli_disc,
                                               const std::string& configured_serial,
                                               const char* argv0);
int roster_index_for_disc(const std::vector<std::filesystem::path>& roster,
                          const std::filesystem::path& p);
// The settings' disc path and selected number against the roster.
void apply_configured_disc(BrantovexV4::StartupState& state, const BrantovexV4::UserSettings& s,
                           const char* argv0);
// The boot executable named by a SYSTEM.CNF text ("BOOT = cdrom:\X;1" gives X).
std::string system_cnf_boot_name(const std::string& text);
void arm_text_image_guard(const std::string& local_exe, uint32_t load_address,
                          const std::string& mounted_disc);
// Hands a roster of two or more discs to the CD-ROM drive; returns the
// inserted disc's number.
int hand_roster_to_cdrom(const std::vector<std::filesystem::path>& roster,
                         const std::filesystem::path& mounted, int selected);
