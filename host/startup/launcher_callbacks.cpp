// The launcher's callbacks into the host. Each one reports through its
// record or its error buffer (never a dialog); texts are cut to their
// buffers.
#include "host/startup/launcher_callbacks.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/frontend/window_modes.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/bios_choice.h"
#include "host/startup/disc_choice.h"
#include "host/startup/netplay_glue.h"
#include "host/startup/runtime_paths.h"
#include "host/startup/runtime_settings.h"
#include "netplay/psx_lobby_client.h"
#include "overlays/overlay_library.h"
#include "platform/child_process.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/disc/crc32.h"
#include "runtime/disc/disc_identity.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_module.h"

namespace fs = std::filesystem;

// Borrowed, not owned; argv0() turns null into an empty string.
const char* g_lnch_argv0;
bool g_lnch_can_regen;
std::string g_lnch_expected_serial;
std::string g_lnch_region_label;
bool g_lnch_has_crc;
uint32_t g_lnch_expected_crc;
bool g_lnch_netplay_available;
// Result of the latest ae_disc_verify, together with g_session_netplay_disc_ok; both are reset
// when network play is not offered.
std::string g_session_disc_fp;
bool g_session_netplay_disc_ok;

namespace {

constexpr long long kBiosBytes = 524288;

// vsnprintf cuts to size - 1 characters and terminates the text. A null or zero-sized buffer is
// skipped, so callbacks can report without testing for an error buffer first.
__attribute__((format(printf, 3, 4))) void put(char* buf, size_t size, const char* fmt, ...) {
    if (!buf || size == 0) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, size, fmt, ap);
    va_end(ap);
}

void copy_text(char* buf, size_t size, const std::string& text) {
    put(buf, size, "%s", text.c_str());
}

const char* argv0() { return g_lnch_argv0 ? g_lnch_argv0 : ""; }

std::string exe_folder() { return exe_dir_from_argv(argv0()).string(); }

// An unresolved path is returned as given, so the failure shows up when the file is opened.
fs::path resolved_bios(const char* text) {
    fs::path p = resolve_bios_path(text, argv0());
    return p.empty() ? fs::path(text) : p;
}

// The known image's label for a module id ("SCPH5501" gives "SCPH-5501").
const char* known_label(const char* id) {
    for (const PsxKnownBiosImage& k : psx_known_bios_images)
        if (std::strcmp(k.stem, id) == 0) return k.label;
    return id;
}

// Expects *out zeroed by ae_bios_verify: the early returns leave usable at 0 and only fill the
// message. The CRC is judged twice, first against the image this build expects, then against what
// it can run; an image without a matching backend gets a new message in place of the first.
void check_bios_file(const char* text, bool modules, TarvoLauncherCBiosVerify* out) {
    char* msg = out->message;
    const size_t n = sizeof out->message;
    const char* label = psx_expected_bios_label();
    const fs::path p = resolved_bios(text);
    // Opened at the end so that tellg gives the size; the seek below goes back to the start before
    // reading.
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    if (!in) return put(msg, n, "BIOS file not found.");
    const long long size = static_cast<long long>(in.tellg());
    if (size != kBiosBytes)
        return put(msg, n, "BIOS must be exactly %lld bytes (got %lld). Use %s.", kBiosBytes, size,
                   label);
    std::vector<char> data(static_cast<size_t>(kBiosBytes));
    in.seekg(0);
    if (!in.read(data.data(), kBiosBytes)) return put(msg, n, "Failed to read BIOS file.");
    const uint32_t crc = crc32_compute(data.data(), data.size());
    const uint32_t expected = psx_known_bios_images[0].crc32;
    if (crc == expected) {
        put(msg, n, "%s (CRC OK).", label);
    } else {
        out->checksum_warning = 1;
        put(msg, n, "CRC32 %08X (this build expects %s, CRC32 %08X).", crc,
            psx_known_bios_images[0].label, expected);
    }
    if (psx_bios_registry_size() == 0 || bios_backend_for_image(crc, uint64_t(kBiosBytes))) {
        out->usable = 1;  // a setup host takes any image; a matching backend runs it
        return;
    }
    out->usable = 0;
    const char* known = modules ? psx_bios_module_known_id(crc, uint32_t(kBiosBytes)) : nullptr;
    if (known) {
        // A recognised image is not a damaged one, so the warning set above for differing from the
        // expected CRC is withdrawn.
        out->checksum_warning = 0;
        // Cached means playable now. Otherwise usable stays 0 and needs_prepare points to
        // ae_bios_prepare, which builds the module.
        if (psx_bios_module_is_cached(p.c_str(), exe_folder().c_str())) {
            out->usable = 1;
            out->needs_prepare = 0;
            put(msg, n, "%s (CRC OK, ready).", known_label(known));
        } else {
            out->needs_prepare = 1;
            put(msg, n,
                "%s (CRC OK). Prepare it once for this build (about a minute); then it is ready "
                "every launch.",
                known_label(known));
        }
    } else if (g_lnch_can_regen) {
        out->needs_prepare = 1;
        put(msg, n,
            "This BIOS is not compiled into the current build. Generate & rebuild to switch (or "
            "use OpenBIOS).");
    } else {
        out->needs_prepare = 0;
        put(msg, n,
            "This BIOS is not compiled into this build and cannot be added to it. Use one this "
            "build accepts, or clear the field for OpenBIOS.");
    }
}

struct ProgressRelay {
    LauncherProgressFn fn;
    void* user;
};

// The module build's progress slot is process-wide: set for this one
// preparation and cleared however it ends.
struct ProgressSlot {
    explicit ProgressSlot(ProgressRelay* relay) {
        psx_bios_module_set_progress(ae_bios_prepare_progress, relay);
    }
    ~ProgressSlot() { psx_bios_module_set_progress(nullptr, nullptr); }
};

// The nearest folder at or above the executable's whose tools/prepare_disc.py
// is a regular file.
fs::path prepare_tool_root() {
    std::error_code ec;
    fs::path dir = fs::absolute(exe_dir_from_argv(argv0()), ec);
    if (ec) dir = exe_dir_from_argv(argv0());
    for (;;) {
        if (fs::is_regular_file(dir / "tools" / "prepare_disc.py", ec)) return dir;
        const fs::path parent = dir.parent_path();
        // At a file system root the parent is the folder itself, and for a relative path it ends
        // up empty; without this test the loop would not end.
        if (parent.empty() || parent == dir) return {};
        dir = parent;
    }
}

}  // namespace

// Returns 1 whenever there is a record to fill; the verdict is in *out, so a refused BIOS also
// returns 1. Exceptions become the message instead of leaving the callback.
int ae_bios_verify(const char* path, TarvoLauncherCBiosVerify* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    char* msg = out->message;
    const size_t n = sizeof out->message;
    const char* label = psx_expected_bios_label();
    if (!path || !*path) {
        // With no path the answer depends on OpenBIOS: a BIOS is required if OpenBIOS is not
        // allowed, or if backends are registered but none is bundled. With no backends at all the
        // field may stay blank, since a rebuild supplies OpenBIOS.
        if (!bios_choice_openbios_allowed()) {
            put(msg, n, "PlayStation BIOS required (%s).", label);
        } else if (psx_bios_bundled()) {
            out->usable = 1;
            put(msg, n, "Using bundled OpenBIOS.");
        } else if (psx_bios_registry_size() > 0) {
            put(msg, n, "PlayStation BIOS required (%s).", label);
        } else {
            out->usable = 1;
            put(msg, n,
                "OpenBIOS will be emitted on Generate & rebuild (optional: pick %s). Play uses "
                "build-release/ after rebuild.",
                label);
        }
        return 1;
    }
    try {
        const bool modules = psx_bios_module_supported(exe_folder().c_str()) != 0;
        // True when no choice could work: no rebuild, no modules, and registered backends of which
        // none can be selected. The file is then not even opened.
        if (!g_lnch_can_regen && !modules && psx_bios_registry_size() > 0 &&
            !psx_bios_has_selectable()) {
            put(msg, n,
                "This build runs its bundled OpenBIOS only; a retail BIOS cannot be selected. "
                "Clear the BIOS field to play.");
            return 1;
        }
        check_bios_file(path, modules, out);
    } catch (const std::exception& e) {
        put(msg, n, "BIOS check failed: %s", e.what());
    } catch (...) {
        put(msg, n, "BIOS check failed.");
    }
    return 1;
}

// The slot holds one untyped pointer; this turns it back into the caller's function and user
// pointer, and drops the report when no function was given.
void ae_bios_prepare_progress(void* relay, float fraction, const char* text) {
    const ProgressRelay* r = static_cast<const ProgressRelay*>(relay);
    if (r && r->fn) r->fn(r->user, fraction, text);
}

// Returns 1 once a backend is acquired, else 0 with the reason in err.
int ae_bios_prepare(const char* path, char* err, int err_size, LauncherProgressFn progress,
                    void* user) {
    const size_t en = err && err_size > 0 ? size_t(err_size) : 0;
    if (en) err[0] = 0;
    if (!path || !*path) {
        put(err, en, "No BIOS selected.");
        return 0;
    }
    const std::string folder = exe_folder();
    const fs::path p = resolved_bios(path);
    ProgressRelay relay{progress, user};
    char reason[256] = {};
    const PsxBiosBackend* backend = nullptr;
    {
        // The inner scope clears the process-wide slot before relay, a local that it points to,
        // goes out of use.
        ProgressSlot slot(&relay);
        psx_bios_module_attach_overlay_table(overlay_loader_callbacks);
        backend = psx_bios_module_acquire(p.c_str(), folder.c_str(), 1, reason, sizeof reason);
    }
    if (backend) {
        // Registered for the process, activated only by PLAY.
        if (progress) progress(user, 1.0f, "BIOS ready.");
        return 1;
    }
    put(err, en, "%s", reason);
    return 0;
}

// "(Usa)" becomes USA and gives NTSC-U. The whole label has to match: "USA, Europe" becomes
// USA,EUROPE, which is not in the table and gives an empty region.
std::string disc_region_from_label(const std::string& label) {
    std::string word;
    for (char c : label)
        if (c != '(' && c != ')' && c != ' ') word += char(c >= 'a' && c <= 'z' ? c - 32 : c);
    static const struct {
        const char* label;
        const char* region;
    } kLabels[] = {
        {"E", "PAL"},         {"EU", "PAL"},        {"EUR", "PAL"},   {"EUROPE", "PAL"},
        {"PAL", "PAL"},       {"U", "NTSC-U"},      {"US", "NTSC-U"}, {"USA", "NTSC-U"},
        {"NTSC-U", "NTSC-U"}, {"J", "NTSC-J"},      {"JP", "NTSC-J"}, {"JPN", "NTSC-J"},
        {"JAPAN", "NTSC-J"},  {"NTSC-J", "NTSC-J"},
    };
    for (const auto& l : kLabels)
        if (word == l.label) return l.region;
    return {};
}

// Fills the launcher's record and, as a side effect, the session's fingerprint state. Returns 0
// only for a missing path or record; a wrong disc still returns 1, with the verdict saying so.
int ae_disc_verify(const char* path, TarvoLauncherCDiscVerify* out) {
    if (!path || !*path || !out) return 0;
    std::memset(out, 0, sizeof *out);
    const std::string expected = expected_serial_for_disc(path, g_lnch_expected_serial);
    // game.toml's network-play expectation applies only when network play
    // is offered.
    const BrantovexV4::NetplayDiscExpect expect = netplay_expect_for_disc(path);
    const BrantovexV4::DiscIdentity id =
        BrantovexV4::identify_disc(path, expected, g_lnch_expected_crc, g_lnch_has_crc,
                                   g_lnch_has_crc, g_lnch_netplay_available ? &expect : nullptr);
    // With no serial read from the disc, the expected one is shown; identified tells whether the
    // header was readable.
    copy_text(out->serial, sizeof out->serial, id.boot_serial.empty() ? expected : id.boot_serial);
    // A serial the region table does not know leaves the game's own region.
    copy_text(out->region, sizeof out->region,
              id.region.empty() ? disc_region_from_label(g_lnch_region_label) : id.region);
    out->identified = id.iso_header ? 1 : 0;
    if (g_lnch_netplay_available) {
        out->netplay_info = id.track_count;
        out->netplay_ok = id.netplay_ok ? 1 : 0;
        copy_text(out->fingerprint, sizeof out->fingerprint, id.toc_fingerprint);
        copy_text(out->note, sizeof out->note, id.netplay_reason);
        g_session_disc_fp = id.toc_fingerprint;
        g_session_netplay_disc_ok = id.netplay_ok && !id.toc_fingerprint.empty();
        psx_lobby_set_disc_fp(id.toc_fingerprint.c_str());
    } else {
        // Reported as fine because network play is not offered, while the session values are
        // cleared so that an earlier disc's result does not linger.
        out->netplay_ok = 1;
        g_session_netplay_disc_ok = false;
        g_session_disc_fp.clear();
    }
    // The worst finding wins. 3: not opened, no header or wrong serial; 2: CRC differs, or network
    // play is offered and the disc fails its check; 1: none of these. Without an expected serial,
    // a serial cannot cause a 3.
    if (!id.opened || !id.iso_header || (id.expected_serial_given && !id.serial_match))
        out->verdict = 3;
    else if (id.crc_check_requested && id.crc_computed && id.crc32 != g_lnch_expected_crc)
        out->verdict = 2;
    else
        out->verdict = g_lnch_netplay_available && !id.netplay_ok ? 2 : 1;
    return 1;
}

// An unformatted card still returns 1, with formatted at 0; 0 means missing arguments or a failed
// summary, and *out is then untouched.
int ae_memcard_inspect(const char* path, TarvoLauncherCMemcard* out) {
    if (!path || !*path || !out) return 0;
    MemcardSummary summary;
    if (memcard_summary_path(path, &summary) != 0) return 0;
    out->formatted = summary.valid ? 1 : 0;
    out->used_blocks = int32_t(summary.used_count);
    // Copies as many bytes as the launcher's array holds, so summary.used must be at least that
    // long with the same element layout.
    std::memcpy(out->block_used, summary.used, sizeof out->block_used);
    return 1;
}

// Blocks until the converter script ends. out_path is emptied before the work starts, so a failure
// leaves an empty string there; missing arguments return 0 without a message.
int ae_prepare_disc(const char* source, char* out_path, int out_size, char* err, int err_size) {
    if (!source || !*source || !out_path || out_size <= 0) return 0;
    out_path[0] = 0;
    const size_t en = err && err_size > 0 ? size_t(err_size) : 0;
    if (en) err[0] = 0;
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) {
        put(err, en, "Source dump not found.");
        return 0;
    }
    const fs::path root = prepare_tool_root();
    if (root.empty()) {
        put(err, en, "tools/prepare_disc.py not found near the executable.");
        return 0;
    }
    const fs::path script = root / "tools" / "prepare_disc.py";
    const fs::path out_dir = root / "grenkeep";
    fs::create_directories(out_dir, ec);
    // The script is found by searching upward: say which one runs, and where.
    std::printf("brantovex: running %s (output in %s)\n", script.c_str(), out_dir.c_str());
    // Flushed so that this line appears before the script's own output.
    std::fflush(stdout);
    const int code = BrantovexV4::platform_run_and_wait(
        {"python", script.string(), source, "--out-dir", out_dir.string()});
    if (code != 0) {
        put(err, en, "prepare_disc.py failed (exit %d). Check the dump is 2448 bytes/sector.",
            code);
        return 0;
    }
    // These names have to match what the script writes. The cue sheet is preferred, and the .bin
    // is taken only when there is none.
    fs::path result = out_dir / "GrenKeep Duel (USA).cue";
    if (!fs::exists(result, ec)) result = out_dir / "GrenKeep Duel (USA).bin";
    if (!fs::exists(result, ec)) {
        put(err, en, "prepare_disc finished but no .cue/.bin was written.");
        return 0;
    }
    const std::string text = normalize_disc_path_for_launch(result).string();
    // The terminator needs a byte too: a 260-byte buffer takes at most 259 characters.
    if (text.size() >= size_t(out_size)) {
        // A cut path would name a file that does not exist.
        put(err, en, "The converted disc's path is too long (%zu characters).", text.size());
        return 0;
    }
    copy_text(out_path, size_t(out_size), text);
    return 1;
}

// Compares with "psx" whatever the case. The tests run left to right and stop at the first
// mismatch, so a short text such as "p" is not read past its terminator; "psx2" fails on the last
// test.
bool lps_streq_ci(const char* text) {
    return text && std::tolower(static_cast<unsigned char>(text[0])) == 'p' &&
           std::tolower(static_cast<unsigned char>(text[1])) == 's' &&
           std::tolower(static_cast<unsigned char>(text[2])) == 'x' && text[3] == 0;
}

void launcher_profile_apply(TarvoLauncherCConfig* c) {
    if (c == nullptr) return;
    // This program's profile id is fixed, so the PlayStation profile, the
    // first the launcher knows ("psx", "ps1", "playstation"), always applies.
    if (!lps_streq_ci("psx")) return;
    c->console_name = "PLAYSTATION";
    c->console_id = "psx";
    c->media_noun = "Disc";
    c->player_sources_offered = 1;
    c->pad_modes_offered = 1;
    c->aspect_mask = 0;
    c->window_size_offered = 1;
    c->renderer_offered = 1;
    c->internal_resolution_offered = 1;
    c->anti_aliasing_offered = 1;
    c->texture_filter_offered = 1;
    c->screen_kind_offered = 1;
    c->fmv_filter_offered = 1;
    c->scanlines_offered = 1;
    c->frame_interp_offered = 0;
    c->skip_fmv_offered = 0;
    c->spu_hq_offered = 1;
    c->vsync_offered = 1;
    c->rewind_offered = 1;
    c->bios_offered = 1;
    c->deadzone_offered = 1;
    // No "Open launcher" row: the game reads no such hotkey, and the launcher
    // never reopens once the game runs.
    c->open_launcher_hotkey_offered = 0;
}

// A scale of 0 or less is treated as 1 before the conversion.
int internal_resolution_for_launcher() {
    return psx_ir_from_supersampling(g_settings.video.scale <= 0 ? 1 : g_settings.video.scale,
                                     g_settings.video.ref_lines);
}

namespace BrantovexV4 {

// Blank or "none" gives 0, "keyboard" 1 and other names 2; case and outer spaces do not matter, so
// " Keyboard " gives 1.
int launcher_source_from_device(const std::string& device) {
    std::string t = trim_copy(device);
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (t.empty() || t == "none") return 0;
    return t == "keyboard" ? 1 : 2;
}

}  // namespace BrantovexV4
