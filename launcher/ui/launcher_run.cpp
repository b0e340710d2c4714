// One launcher run: the window, the model, the user interface, and the
// player's choice turned into the host's result.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_model_init.h"
#include "launcher/launcher_options.h"
#include "launcher/launcher_settings_file.h"
#include "launcher/launcher_window_ini.h"
#include "launcher/platform/launcher_file_dialogs.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_theme.h"
#include "platform/boot_timing.h"

// Nonzero means SDL has to outlive the launcher window: the run passes the negated result to
// launcher_platform_set_quit_sdl before it opens the platform.
int launcher_preserve_sdl();

namespace {

// The status file beside the launch record: compact JSON, one line; null
// `why` says the hand-off succeeded.
void write_handoff_status(const std::string& record, const char* why) {
    const std::string path = record + ".status";
    // A path over the limit drops the status silently. netplay_handoff cuts the record to 1023
    // bytes, so with the 7 of ".status" its longest path is 1030.
    if (path.size() > 1099) return;
    std::string text = "{\"ok\":true}\n";
    if (why) {
        text = "{\"ok\":false,\"why\":\"";
        // Quotes and backslashes get a backslash before them, and control characters, line breaks
        // included, turn into spaces, which keeps the JSON valid and on one line. A reason such as
        // no "x" is written as no \"x\".
        for (const char* p = why; *p; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\') text += '\\';
            text += c < 32 ? ' ' : static_cast<char>(c);
        }
        text += "\"}\n";
    }
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

// 4 << 20 is 4194304 bytes; a record of exactly that size is still accepted.
constexpr long kMaxLaunchRecord = 4L << 20;

// The whole launch-record file; false with the reason when it cannot be
// read or its size is 0 or above 4 MiB.
bool read_launch_record(const std::string& path, std::string* text, std::string* why) {
    char buf[1200];
    std::FILE* f = std::fopen(path.c_str(), "rb");
    long size = -1;
    // The size comes from seeking to the end. It stays -1 when the open or the seek fails, and
    // ftell also gives -1 on failure, so the next test covers all of these, and then rewinds for
    // the read.
    if (f && std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (!f || size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        if (f) std::fclose(f);
        std::snprintf(buf, sizeof buf, "cannot read the launch record %s", path.c_str());
        *why = buf;
        return false;
    }
    if (size == 0 || size > kMaxLaunchRecord) {
        std::fclose(f);
        std::snprintf(buf, sizeof buf, "the launch record %s is empty or too large", path.c_str());
        *why = buf;
        return false;
    }
    text->assign(static_cast<size_t>(size), '\0');
    const size_t got = std::fread(text->data(), 1, text->size(), f);
    std::fclose(f);
    // A short read counts as a failure, so the game never gets a record padded with the zero bytes
    // that assign put there.
    if (got != text->size()) {
        std::snprintf(buf, sizeof buf, "cannot read the launch record %s", path.c_str());
        *why = buf;
        return false;
    }
    return true;
}

// Settles a match another program negotiated: the game accepts the record,
// settles the match and clears its mods for it; the match record goes into
// the settings. False with the reason when any step refuses.
bool settle_handoff(const std::string& record, TarvoLauncherCSettings* settings,
                    const TarvoLauncherCConfig* config, const char* initial_path,
                    std::string* why) {
    // Both required callbacks are checked before the file is touched. The other callbacks,
    // last_error and match_settled, are optional and tested where they are used.
    TarvoLauncherCNetplayCallbacks* t = config ? config->netplay : nullptr;
    if (!t || !t->accept_launch_record || !t->settle_match) {
        *why =
            "this build of the game cannot start a match it did not negotiate itself; update the "
            "game";
        return false;
    }
    std::string text;
    if (!read_launch_record(record, &text, why)) return false;
    char error[512] = "";
    // Zero means accepted here, unlike settle_match and commit_netplay, where zero means refusal.
    // The last byte is set to 0 in case the callback filled the buffer without ending it, and an
    // empty text gets a general reason.
    if (t->accept_launch_record(t->user, text.c_str(), error, sizeof error) != 0) {
        error[sizeof error - 1] = 0;
        *why = error[0] ? error : "the game refused the launch record";
        return false;
    }
    TarvoLauncherCNetplayLaunch match;
    // Zeroed first, so that a callback which returns success without filling the record still
    // fails the test of match.ready.
    std::memset(&match, 0, sizeof match);
    if (!t->settle_match(t->user, &match) || !match.ready) {
        const char* last = t->last_error ? t->last_error(t->user) : nullptr;
        const bool told = last && *last;
        char buf[1024];
        std::snprintf(buf, sizeof buf, "the game could not settle the match%s%s", told ? ": " : "",
                      told ? last : "");
        *why = buf;
        return false;
    }
    // The mods are cleared only once the match is settled, and a refusal here still fails the
    // hand-off. A game without a mod provider, or without this callback, skips the step.
    const TarvoLauncherCModProvider* mods = config->mods;
    if (mods && mods->commit_netplay &&
        !mods->commit_netplay(mods->user, initial_path ? initial_path : "", nullptr)) {
        *why = "the game's mods could not be cleared for the match";
        return false;
    }
    // The game is told, and the settings are written, only after every step that can refuse. A
    // failed hand-off therefore leaves settings->netplay_launch as the caller passed it.
    if (t->match_settled) t->match_settled(t->user);
    if (settings) std::memcpy(&settings->netplay_launch, &match, sizeof match);
    std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record.c_str(),
                 match.session_id, match.slot);
    return true;
}

// A match handed over in TARVO_NETPLAY_LAUNCH, without a window. The
// variable is emptied first so that a started game does not repeat it.
int netplay_handoff(const char* value, TarvoLauncherCSettings* settings,
                    const TarvoLauncherCConfig* config, const char* initial_path, char* out_path,
                    size_t out_size) {
    // The value points into the environment, which the setenv below may replace, so it has to be
    // copied first. The copy stops at 1023 bytes.
    const std::string record(value, strnlen(value, 1023));
    setenv("TARVO_NETPLAY_LAUNCH", "", 1);
    std::string why;
    if (!settle_handoff(record, settings, config, initial_path, &why)) {
        std::fprintf(stderr, "netplay handoff: %s\n", why.c_str());
        write_handoff_status(record, why.c_str());
        // 1 is also what the window path returns when the player leaves without starting a game,
        // and the 0 below matches its result for a normal start.
        return 1;
    }
    if (out_path && out_size)
        std::snprintf(out_path, out_size, "%s", initial_path ? initial_path : "");
    write_handoff_status(record, nullptr);
    return 0;
}

}  // namespace

// Returns 0 to start the game, 1 when the player leaves or a hand-off fails, 2 when the picker
// self-test took the run or no window opened, and 3 to relaunch. For 0 and 3 the game path is in
// out_path, if the caller gave a buffer.
extern "C" int tarvo_launcher_run_window(const char* window_title, TarvoLauncherCSettings* settings,
                                         const TarvoLauncherCConfig* config, const char*,
                                         const char* initial_path, char* out_path,
                                         size_t out_size) {
    // Cleared on every entry, so a path from an earlier run cannot be taken for this run's answer.
    g_last_relaunch_exe[0] = 0;
    if (launcher_file_picker_selftest()) return 2;
    // Tested before any window exists. An empty variable counts as none, and that is the state
    // netplay_handoff leaves behind.
    if (const char* handoff = std::getenv("TARVO_NETPLAY_LAUNCH"); handoff && *handoff)
        return netplay_handoff(handoff, settings, config, initial_path, out_path, out_size);
    launcher_boot_timing_mark("tui:run_window:enter");

    const std::string ini = config ? launcher_window_ini_path(config->config_ini_path) : "";
    // The size used when the ini file supplies none.
    int width = 1100, height = 880;
    launcher_window_ini_read(ini, &width, &height);

    LauncherPlatform platform{};
    launcher_platform_set_quit_sdl(!launcher_preserve_sdl());
    if (!launcher_platform_open(&platform, window_title ? window_title : "", width, height))
        return 2;
    launcher_platform_set_minimum_size(&platform, LAUNCHER_MIN_LOGICAL_WIDTH,
                                       LAUNCHER_MIN_LOGICAL_HEIGHT);

    auto model = std::make_unique<LauncherModel>();
    std::memset(model.get(), 0, sizeof *model);
    launcher_platform_set_icon(&platform, config ? config->window_icon_path : nullptr);
    // The stored settings are read into the caller's record before launcher_model_init takes it,
    // so the model starts from them. In resume mode this is skipped and the caller's current
    // values stand.
    if (config && !config->resume_mode) launcher_settings_load(settings, config);
    launcher_model_init(model.get(), settings, config, initial_path);
    model->snes_settings = launcher_settings_supported(config);
    launcher_binds_load(model.get(), config ? config->config_ini_path : nullptr,
                        config ? config->keybinds_ini_path : nullptr);
    // The settings file keeps only what the player changed in the window.
    const auto before = std::make_unique<TarvoLauncherCSettings>(model->settings);
    launcher_boot_timing_mark("tui:model+binds_ready");

    LauncherTheme theme;
    launcher_theme_by_name(&theme, config ? config->console_id : nullptr);
    const int action = launcher_backend_run(&platform, model.get(), &theme);

    // The size is taken from the platform before it is closed. It is stored in logical units, the
    // same ones the open call above takes.
    launcher_window_ini_write(ini, platform.logical_width, platform.logical_height);
    launcher_platform_close(&platform);
    launcher_boot_timing_mark("tui:platform_closed");
    // This runs for every action, so changes are kept even when the player leaves without starting
    // a game. The save compares the model with the copy made before the window ran.
    launcher_model_commit(model.get(), settings);
    launcher_settings_save(&model->settings, before.get(), config);

    if (action == 1 || action == 3) {
        if (out_path && out_size) {
            const char* rom = launcher_model_effective_rom_path(model.get());
            // The model's own choice comes first, then the path the caller passed in, then an
            // empty string.
            const char* path = rom && *rom ? rom : initial_path ? initial_path : "";
            std::snprintf(out_path, out_size, "%s", path);
        }
        if (action == 1) return 0;
        // Without a program named by the model, g_last_relaunch_exe stays empty from the start of
        // the run, while the result is still 3.
        if (model->relaunch_exe[0])
            std::snprintf(g_last_relaunch_exe, sizeof g_last_relaunch_exe, "%s",
                          model->relaunch_exe);
        return 3;
    }
    // The player left, so a match negotiated in the window must not stay in the settings for the
    // host to start.
    if (settings) std::memset(&settings->netplay_launch, 0, sizeof settings->netplay_launch);
    return 1;
}
