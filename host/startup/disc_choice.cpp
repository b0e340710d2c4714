/*
 * Settles which disc image is mounted and passes what is known about it to the CD-ROM drive and
 * the text image guard. Candidate paths are tried in a fixed order, from the command line down to
 * a file dialog, and each is opened and identified before it is accepted; the opened image then
 * leaves through the `opened` pointer. Discs are matched by upper-cased file stem, in the serial
 * map as in the roster, and build_disc_serials has to run before a check that should expect
 * per-disc serials. Disc numbers count from 1, roster indexes from 0.
 */
#include "host/startup/disc_choice.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "host/settings/runtime_settings_record.h"
#include "host/startup/remembered_paths.h"
#include "host/startup/runtime_paths.h"
#include "host/startup/runtime_settings.h"
#include "host/startup/startup.h"
#include "platform/host_paths.h"
#include "runtime/core/code_watch.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/disc/disc_identity.h"
#include "runtime/disc/disc_path.h"
#include "runtime/disc/iso_reader.h"

namespace fs = std::filesystem;

std::unordered_map<std::string, std::string> g_disc_serials;
std::string s_picker_game_name = "Brantovex";

namespace {

// A boot executable larger than the biggest guest RAM cannot be the game's
// code; its recorded size is not trusted beyond that.
constexpr uint32_t kMaxTextImageBytes = 8u * 1024 * 1024;

}  // namespace

// Folder and extension are dropped, so "a/Game.cue" and "b/game.bin" both give GAME and count as
// the same disc. Roster entries therefore need distinct stems.
std::string disc_key(const fs::path& p) { return uppercase_ascii(p.filename().stem().string()); }

// Pairs the lists by index: entries past the shorter list are ignored, a blank serial adds
// nothing, and of two discs with the same key the later serial stays.
void build_disc_serials(const std::vector<fs::path>& roster,
                        const std::vector<std::string>& serials) {
    g_disc_serials.clear();
    for (size_t i = 0; i < roster.size() && i < serials.size(); i++)
        if (!serials[i].empty()) g_disc_serials[disc_key(roster[i])] = serials[i];
}

fs::path normalize_disc_path_for_launch(const fs::path& p) {
    if (p.empty()) return p;
    return BrantovexV4::resolve_disc_path(p).mount_path;
}

// Once the map has entries, a disc absent from it gets an empty string rather than the configured
// serial, and validate_disc_image then accepts whatever serial it carries.
std::string expected_serial_for_disc(const fs::path& p, const std::string& configured_serial) {
    if (g_disc_serials.empty()) return configured_serial;
    auto it = g_disc_serials.find(disc_key(p));
    return it == g_disc_serials.end() ? std::string() : it->second;
}

// Only reports; the dialogs belong to validate_disc_for_launch. The image is handed out even when
// a check fails, so the caller has to read the result before using it.
DiscImageCheck validate_disc_image(const fs::path& p, const std::string& configured_serial,
                                   BrantovexV4::DiscImage* opened) {
    const std::string expected = expected_serial_for_disc(p, configured_serial);
    BrantovexV4::DiscImage image = BrantovexV4::open_disc_image(p);
    const BrantovexV4::DiscIdentity id =
        BrantovexV4::identify_disc(image, expected, 0, false, false, nullptr);
    // Identification reads from the image, so the move has to come after it.
    if (opened != nullptr) *opened = std::move(image);
    DiscImageCheck out;
    out.opened = id.opened;
    out.header_readable = id.iso_header;
    out.serial_ok = expected.empty() || id.serial_match;
    out.message = id.error;
    if (out.opened && out.header_readable && !out.serial_ok && out.message.empty())
        out.message = "The disc header is readable, but it does not contain the expected game ID " +
                      uppercase_ascii(expected) + " in the early disc metadata.";
    return out;
}

// Refuses only an image that does not open. An unreadable header or a wrong serial brings up a
// warning and still returns true, and on refusal *opened is left untouched.
bool validate_disc_for_launch(const fs::path& p, const std::string& configured_serial,
                              BrantovexV4::DiscImage* opened) {
    BrantovexV4::DiscImage image;
    const DiscImageCheck check = validate_disc_image(p, configured_serial, &image);
    if (!check.opened) {
        const std::string text = check.message + "\n\nSelected path:\n" + p.string();
        launcher_warning("Disc Image Not Found", text);
        return false;
    }
    if (!check.header_readable || !check.serial_ok) {
        const std::string text = check.message +
                                 "\n\nThis may be the wrong game or a corrupt image. The runtime "
                                 "will try to run it anyway.";
        launcher_warning("Disc Image Warning", text);
    }
    if (opened != nullptr) *opened = std::move(image);
    return true;
}

// Order of preference: command line, configured path, remembered path, file dialog. An empty
// result means that the command-line disc was refused or the dialog gave no file.
fs::path resolve_disc_for_runtime(const fs::path& configured, const char* cli_disc,
                                  const std::string& configured_serial, const char* argv0,
                                  BrantovexV4::DiscImage* opened) {
    if (cli_disc != nullptr && cli_disc[0] != 0) {
        const fs::path p = normalize_disc_path_for_launch(cli_disc);
        // A disc named on the command line is final: if it does not open, the search ends instead
        // of starting a different disc.
        return validate_disc_for_launch(p, configured_serial, opened) ? p : fs::path();
    }
    if (!configured.empty()) {
        fs::path p = configured;
        if (!p.is_absolute()) {
            const fs::path found = resolve_existing_runtime_path(p.string().c_str(), argv0);
            if (!found.empty()) p = found;
        }
        p = normalize_disc_path_for_launch(p);
        // The existence test comes first so that a missing file passes quietly to the next source;
        // validation alone would show a warning dialog for it.
        if (path_exists_quiet(p) && validate_disc_for_launch(p, configured_serial, opened))
            return p;
    }
    const fs::path remembered = read_cached_path(argv0, "disc.cfg");
    if (!remembered.empty()) {
        const fs::path p = resolve_persisted_disc_path(remembered, exe_dir_from_argv(argv0));
        if (path_exists_quiet(p) && validate_disc_for_launch(p, configured_serial, opened))
            return p;
    }
    const std::string title =
        "Select " + s_picker_game_name + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
    const std::vector<BrantovexV4::FileDialogFilter> filters = {
        {"PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)",
         "*.cue;*.bin;*.img;*.iso;*.car;*.chd"},
        {"All Files (*.*)", "*.*"}};
    for (;;) {
        fs::path picked;
        if (!pick_runtime_file(title.c_str(), filters, &picked, "--disc")) return {};
        const fs::path p = normalize_disc_path_for_launch(picked);
        if (validate_disc_for_launch(p, configured_serial, opened)) {
            // Stored only after validation, so the remembered path read above on the next run is
            // one that has opened before.
            write_cached_path(argv0, "disc.cfg", p);
            return p;
        }
    }
}

// Gives the first match, counted from 0; callers add 1 for the disc number. An empty path is
// turned away so that it cannot match an entry with an empty key.
int roster_index_for_disc(const std::vector<fs::path>& roster, const fs::path& p) {
    if (p.empty()) return -1;
    const std::string key = disc_key(p);
    for (size_t i = 0; i < roster.size(); i++)
        if (disc_key(roster[i]) == key) return int(i);
    return -1;
}

void apply_configured_disc(BrantovexV4::StartupState& state, const BrantovexV4::UserSettings& s,
                           const char* argv0) {
    // A command-line disc keeps its place: neither the saved path nor the roster entry for the
    // saved number may replace state.disc_path below.
    const bool cli_disc = state.disc_arg != nullptr;
    if (s.has_disc_path && !cli_disc)
        state.disc_path = resolve_persisted_disc_path(s.disc_path, exe_dir_from_argv(argv0));
    const int count = int(state.discs.size());
    if (count == 0) {
        state.selected_disc = 1;
        return;
    }
    if (s.has_disc_selected) {
        state.has_selected_disc = true;
        // Clamped to the roster: with 3 discs, a saved 0 becomes 1 and a saved 7 becomes 3, so the
        // index used below is in range.
        state.selected_disc = std::max(1, std::min(s.disc_selected, count));
    }
    if (cli_disc || count < 2) return;
    if (s.has_disc_selected) {
        const fs::path& entry = state.discs[size_t(state.selected_disc - 1)];
        // The saved number decides the disc, the saved path only its location. With disc 2 listed
        // as "Game2.cue", a saved "E:/Game2.bin" is kept, while "E:/Game1.bin" gives way to the
        // roster entry.
        const fs::path candidate =
            (!state.disc_path.empty() && disc_key(state.disc_path) == disc_key(entry))
                ? state.disc_path
                : entry;
        if (!candidate.empty()) state.disc_path = normalize_disc_path_for_launch(candidate);
    } else {
        const int idx = roster_index_for_disc(state.discs, state.disc_path);
        if (idx >= 0) state.selected_disc = idx + 1;
    }
}

// For "BOOT = cdrom:\DIR\MAIN.EXE;1" the scan starts after the colon, skips the backslash, stops
// at the semicolon with DIR\MAIN.EXE and returns MAIN.EXE. Text without "cdrom:" gives an empty
// name.
std::string system_cnf_boot_name(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    size_t pos = lower.find("cdrom:");
    if (pos == std::string::npos) return {};
    pos += 6;
    while (pos < text.size() && (text[pos] == '/' || text[pos] == '\\')) pos++;
    std::string name;
    while (pos < text.size() && name.size() < 65) {
        const char c = text[pos++];
        if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
        name += c;
    }
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

namespace {

// Registered buffers stay alive for the rest of the run, held here so that
// they remain owned.
std::vector<std::unique_ptr<std::vector<uint8_t>>> s_text_images;

// Takes the bytes out of the caller's vector. Each buffer has its own heap object, so growth of
// s_text_images moves only the pointers and the registered address stays valid.
void register_text(uint32_t load_address, std::vector<uint8_t>* bytes) {
    s_text_images.push_back(std::make_unique<std::vector<uint8_t>>(std::move(*bytes)));
    std::vector<uint8_t>& kept = *s_text_images.back();
    // The mask clears the top three address bits, so 0x80010000 registers as 0x00010000.
    dirty_ram_register_text_image(load_address & 0x1FFFFFFFu, kept.data(), uint32_t(kept.size()));
}

// The boot executable's text from the mounted disc: the local executable's
// name, else the one SYSTEM.CNF names. False when neither is found.
bool arm_from_disc(PS1::ISOReader& iso, const std::string& local_exe, uint32_t load_address) {
    std::string wanted;
    const size_t slash = local_exe.find_last_of("/\\");
    wanted = slash == std::string::npos ? local_exe : local_exe.substr(slash + 1);
    PS1::ISOFileEntry entry;
    if (wanted.empty() || !iso.FindFile(wanted, entry)) {
        std::vector<uint8_t> cnf(2047);
        const uint64_t n = iso.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
        if (n > 0) {
            const std::string name =
                system_cnf_boot_name(std::string(reinterpret_cast<char*>(cnf.data()), size_t(n)));
            if (!name.empty() && iso.FindFile(name, entry)) wanted = name;
        }
    }
    // Looked up again because entry may hold nothing useful after a failed search. A file of 2048
    // bytes or fewer has no text left once the header is skipped.
    if (wanted.empty() || !iso.FindFile(wanted, entry) || entry.size <= 2048 ||
        entry.size > kMaxTextImageBytes)
        return false;
    std::vector<uint8_t> all(entry.size);
    const uint64_t n = iso.ReadFile(wanted, all.data(), all.size());
    if (n <= 2048) return false;
    std::vector<uint8_t> text(all.begin() + 2048, all.begin() + long(n));
    // Taken before register_text, which empties the vector.
    const uint32_t count = uint32_t(text.size());
    register_text(load_address, &text);
    std::printf("brantovex: text image guard armed (0x%08X..0x%08X, disc %s)\n", load_address,
                load_address + count, wanted.c_str());
    return true;
}

bool arm_from_local_exe(const std::string& local_exe, uint32_t load_address) {
    if (local_exe.empty()) return false;
    std::ifstream in(local_exe, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    if (all.size() <= 2048 || all.size() > kMaxTextImageBytes) return false;
    std::vector<uint8_t> text(all.begin() + 2048, all.end());
    const uint32_t n = uint32_t(text.size());
    register_text(load_address, &text);
    std::printf("brantovex: text image guard armed (0x%08X..0x%08X, local EXE)\n", load_address,
                load_address + n);
    return true;
}

void warn_guard_not_armed() {
    std::printf(
        "brantovex: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) "
        "\u2014 native text dispatch will be conservative\n");
}

}  // namespace

void arm_text_image_guard(const std::string& local_exe, uint32_t load_address,
                          PS1::ISOReader* mounted_disc) {
    if (arm_from_local_exe(local_exe, load_address)) return;
    if (mounted_disc != nullptr && arm_from_disc(*mounted_disc, local_exe, load_address)) return;
    warn_guard_not_armed();
}

// The reader lives only for this call; that is enough because the text ends up in a buffer kept by
// s_text_images.
void arm_text_image_guard(const std::string& local_exe, uint32_t load_address,
                          const std::string& mounted_disc) {
    if (arm_from_local_exe(local_exe, load_address)) return;
    if (!mounted_disc.empty()) {
        PS1::ISOReader iso;
        if (iso.Open(mounted_disc) && arm_from_disc(iso, local_exe, load_address)) return;
    }
    warn_guard_not_armed();
}

int hand_roster_to_cdrom(const std::vector<fs::path>& roster, const fs::path& mounted,
                         int selected) {
    if (roster.size() < 2) return selected;
    std::vector<std::string> texts;
    for (const fs::path& p : roster) texts.push_back(normalize_disc_path_for_launch(p).string());
    // Pointers are collected only once texts is complete, since a growing vector may move its
    // strings and leave earlier pointers dangling.
    std::vector<const char*> ptrs;
    for (const std::string& t : texts) ptrs.push_back(t.c_str());
    const int idx = roster_index_for_disc(roster, mounted);
    if (idx >= 0) selected = idx + 1;
    cdrom_disc_roster_set(ptrs.data(), int(ptrs.size()), selected);
    return selected;
}

void register_warm_cd_routes(const std::vector<BrantovexV4::RuntimeConfig::WarmCdRoute>& routes) {
    for (const auto& r : routes) {
        cdrom_register_warm_route(r.arm_lba, r.lbas.data(), int(r.lbas.size()),
                                  r.instant_max_per_frame);
        std::printf("brantovex: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n",
                    r.arm_lba, r.lbas.size(), r.instant_max_per_frame);
    }
}

int apply_disc_speed(const std::string& speed, int instant_budget) {
    int divisor = speed == "instant" ? 0 : speed == "4x" ? 4 : speed == "2x" ? 2 : 1;
    // 0 is a valid override (instant), so only a negative value means that the mod leaves the
    // speed alone.
    if (g_settings.mod.disc_speed_divisor >= 0) divisor = g_settings.mod.disc_speed_divisor;
    cdrom_set_game_speed(divisor);
    // A mod's rate beats the configured budget; when both are below 1 the drive keeps the rate it
    // has.
    if (g_settings.mod.disc_instant_rate >= 1)
        cdrom_set_instant_rate(g_settings.mod.disc_instant_rate);
    else if (instant_budget >= 1)
        cdrom_set_instant_rate(instant_budget);
    if (divisor != 1)
        std::printf(
            "brantovex: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n",
            divisor, cdrom_get_instant_rate());
    return divisor;
}
