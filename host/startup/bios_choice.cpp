/*
 * Decides which BIOS the program runs: the file asked for or remembered, the bundled OpenBIOS, or
 * one the player picks in a dialog. Images are recognised by CRC-32 and size, first among the
 * compiled-in backends, then among known images that can be built into a module.
 * resolve_bios_for_runtime drives this and activates the backend before it returns the path. It
 * also stores the executable's folder, without which modules count as unsupported, so the list of
 * accepted images and the search for a retail BIOS leave modules out until it has run.
 */
#include "host/startup/bios_choice.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include "host/startup/remembered_paths.h"
#include "host/startup/runtime_paths.h"
#include "host/startup/runtime_settings.h"
#include "host/startup/startup.h"
#include "overlays/overlay_library.h"
#include "platform/host_paths.h"
#include "runtime/disc/crc32.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_module.h"

namespace fs = std::filesystem;
using BrantovexV4::host_absolute;

namespace {

bool s_openbios_allowed = true;
std::string s_bios_exe_dir;
const char* const s_bundled_bios_rel = "bios/openbios.bin";
std::string s_game_name = "Brantovex";

// Searched in this order at each folder level; the empty entry is the folder itself.
const char* const kSubdirs[6] = {
    "bios", "", "system", "firmware", "brantovex/bios", "brantovex-v4/bios"};

// Null in gives null out, so a failed lookup can be passed straight in.
const PsxBiosImage* image_of(const PsxBiosBackend* b) {
    // A backend starts with the pointer to its image descriptor.
    return b ? *reinterpret_cast<const PsxBiosImage* const*>(b) : nullptr;
}

bool modules_supported() {
    return !s_bios_exe_dir.empty() && psx_bios_module_supported(s_bios_exe_dir.c_str()) != 0;
}

void info_box(const std::string& title, const std::string& text) {
    launcher_information(title.c_str(), text);
}

// Falls back to the path as given, so a failed conversion does not lose it.
fs::path absolute_or_same(const fs::path& p) {
    std::error_code ec;
    fs::path abs = host_absolute(p, &ec);
    return ec || abs.empty() ? p : abs;
}

}  // namespace

void bios_choice_set_openbios_allowed(bool allowed) { s_openbios_allowed = allowed; }
bool bios_choice_openbios_allowed() { return s_openbios_allowed; }
void bios_choice_set_game_name(const std::string& name) { s_game_name = name; }

const char* psx_expected_bios_label() {
    // Thirteen bytes hold the twelve characters and the terminator; the text is filled in on the
    // first call.
    static char label[13];
    if (label[0] == 0) std::snprintf(label, sizeof label, "%s", "SCPH1001.BIN");
    return label;
}

// Null means unreadable, empty or not compiled in. The size is written once the file opens but the
// CRC only after a full read, so callers set both to 0 beforehand and can use them even when no
// backend matches.
const PsxBiosBackend* bios_backend_for_file(const fs::path& p, uint32_t* crc_out,
                                            uint64_t* size_out) {
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    if (!in) return nullptr;
    // The file was opened at its end, so the position is its size; a failed query gives -1 and is
    // reported as 0.
    const std::streamoff end = in.tellg();
    if (size_out) *size_out = end > 0 ? uint64_t(end) : 0;
    if (end < 1) return nullptr;
    in.seekg(0);
    // Streamed: a whole image in fresh memory cost a zeroed page per 4 KiB.
    char chunk[1 << 15];
    // CRC-32 starts from all ones and is inverted at the end. The register carries over between
    // chunks, so a 524288-byte image read as 16 chunks of 32768 gives the same value as one read
    // whole.
    uint32_t reg = 0xFFFFFFFFu;
    for (std::streamoff left = end; left > 0;) {
        const auto n =
            std::streamsize(std::min<std::streamoff>(left, std::streamoff(sizeof chunk)));
        // A short read, as when the file shrinks meanwhile, ends the check without a CRC.
        if (!in.read(chunk, n)) return nullptr;
        reg = crc32_update(reg, chunk, uint64_t(n));
        left -= n;
    }
    const uint32_t crc = ~reg;
    if (crc_out) *crc_out = crc;
    return bios_backend_for_image(crc, uint64_t(end));
}

const PsxBiosBackend* bios_backend_for_image(uint32_t crc, uint64_t size) {
    // At most the first eight registry entries are considered, here and in bios_accepted_images.
    for (int i = 0, n = psx_bios_registry_size(); i < n && i < 8; i++) {
        const PsxBiosImage* img = image_of(psx_bios_registry[i]);
        if (img && img->size == size && img->crc32 == crc) return psx_bios_registry[i];
    }
    return nullptr;
}

std::string bios_accepted_images() {
    std::string list;
    for (int i = 0, n = psx_bios_registry_size(); i < n && i < 8; i++) {
        const PsxBiosImage* img = image_of(psx_bios_registry[i]);
        // The bundled image is left out because the player does not have to supply it.
        if (!img || img->bundled) continue;
        if (!list.empty()) list += ", ";
        list += std::string(img->image_id ? img->image_id : "?") + " (" +
                std::to_string(img->size / 1024) + " KB)";
    }
    if (modules_supported()) {
        for (const PsxKnownBiosImage& k : psx_known_bios_images) {
            // A label already in the list is skipped, so an image that is both compiled in and
            // known is not named twice.
            if (list.find(k.label) != std::string::npos) continue;
            if (!list.empty()) list += ", ";
            list += std::string(k.label) + " (" + std::to_string(k.size / 1024) +
                    " KB, built on first use)";
        }
    }
    return list.empty() ? "(this build ships its own BIOS)" : list;
}

// True means that a backend has been activated, not merely that the file was recognised. On false,
// a failed build or an unknown image has already been explained to the player in a warning.
bool validate_bios_for_launch(const fs::path& p) {
    uint32_t crc = 0;
    uint64_t size = 0;
    if (const PsxBiosBackend* b = bios_backend_for_file(p, &crc, &size))
        return psx_bios_activate(b) != 0;
    const char* known = nullptr;
    // Uses the CRC and size left by the failed lookup above. Without module support the name stays
    // null and the image is reported as a mismatch.
    if (modules_supported()) known = psx_bios_module_known_id(crc, uint32_t(size));
    if (known != nullptr) {
        // The notice is shown only when no built module is cached, since only then does the player
        // face the wait.
        if (!psx_bios_module_is_cached(p.c_str(), s_bios_exe_dir.c_str()))
            info_box("Preparing your BIOS",
                     std::string(known) +
                         " is not part of this build, so it will be compiled from your own image "
                         "now. This happens once and can take a minute; the game starts when it "
                         "finishes.");
        // Starts empty, so the warning below stays readable if no reason is filled in.
        char reason[256] = {};
        // A module calls into the runtime through the overlay library's table.
        psx_bios_module_attach_overlay_table(overlay_loader_callbacks);
        const PsxBiosBackend* b =
            psx_bios_module_acquire(p.c_str(), s_bios_exe_dir.c_str(), 1, reason, sizeof reason);
        if (b) return psx_bios_activate(b) != 0;
        launcher_warning("BIOS Not Prepared",
                         std::string("Could not build a backend for this BIOS: ") + reason +
                             "\n\nSee the log beside the executable. Clear the BIOS field to play "
                             "on the bundled OpenBIOS.");
        return false;
    }
    char text[512];
    // A long list of accepted images is cut off at the buffer's end rather than overrunning it.
    std::snprintf(text, sizeof text,
                  "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled "
                  "from.\n\nThis build accepts: %s\n\nThe compiled-in code would execute against "
                  "mismatched data and crash.",
                  static_cast<unsigned long long>(size), crc, bios_accepted_images().c_str());
    launcher_warning("BIOS Mismatch", text);
    return false;
}

// Tries the path as given, then the ROM lookup, then the folders from the executable upward, and
// last a brantovex-v4 folder above it. If nothing is found the text comes back unchanged, which
// lets the caller name the file in its message; only empty text gives an empty path.
fs::path resolve_bios_path(const char* text, const char* argv0) {
    if (text == nullptr || text[0] == 0) return {};
    const fs::path p(text);
    if (path_exists_quiet(p)) return absolute_or_same(p);
    const fs::path rom = BrantovexV4::resolve_bios_rom(p);
    // The lookup hands back its input when it has nothing better, so a different path means a hit.
    if (rom != p) return absolute_or_same(rom);
    // An absolute path names one place, so it is not searched for in other folders.
    if (BrantovexV4::host_path_is_absolute(p)) return p;
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    const fs::path up = find_upward(exe_dir, p);
    if (!up.empty()) return up / p;
    // From /a/b this tries /a/b/p, /a/p and /p. The root's parent is empty or the root itself,
    // which ends the loop.
    fs::path dir = absolute_or_same(exe_dir);
    for (;;) {
        const fs::path candidate = dir / p;
        const fs::path found = BrantovexV4::resolve_bios_rom(candidate);
        if (found != candidate && path_exists_quiet(found)) return found;
        const fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir) break;
        dir = parent;
    }
    const fs::path v4 = find_upward(exe_dir, fs::path("brantovex-v4") / p);
    if (!v4.empty()) return v4 / "brantovex-v4" / p;
    return p;
}

// Order of preference: a named file, or the remembered one if none was named, then the bundled
// BIOS, then the dialog. An empty result means no BIOS was activated.
fs::path resolve_bios_for_runtime(const char* requested, const char* argv0, bool explicit_choice) {
    const bool allowed = s_openbios_allowed;
    const PsxBiosBackend* bundled = psx_bios_bundled();
    const bool has_selectable = psx_bios_has_selectable() != 0;
    // Has to be set before modules_supported is called below, which answers no while it is empty.
    s_bios_exe_dir = exe_dir_from_argv(argv0).string();
    const bool openbios_usable = bundled != nullptr && allowed;
    // True when nothing but the bundled BIOS can run; a named file and the remembered path are
    // then both passed over.
    const bool shipped_only = !has_selectable && !modules_supported() && openbios_usable;

    if (psx_bios_registry_size() == 0) {
        launcher_warning("Setup host \u2014 finish Generate & rebuild",
                         "This executable is the first-run setup host (no game/BIOS code "
                         "linked).\n\nUse Generate & rebuild in the launcher. After that "
                         "succeeds, open this same shortcut again \u2014 it starts the game from "
                         "build-release/ (where bios/, mods/, and settings live).\n\nOr run "
                         "build-release/<game>.exe directly.");
        return {};
    }
    const bool named = explicit_choice && requested != nullptr && requested[0] != 0;
    // Both paths are resolved before comparing, so naming the bundled file itself gives no
    // message.
    if (named && shipped_only &&
        resolve_bios_path(requested, argv0) != resolve_bios_path(s_bundled_bios_rel, argv0))
        std::fprintf(stderr,
                     "brantovex: --bios %s is not used: this build runs its bundled BIOS only\n",
                     requested);
    fs::path candidate;
    if (!shipped_only) {
        if (named) {
            candidate = resolve_bios_path(requested, argv0);
            std::error_code ec;
            if (fs::is_directory(candidate, ec)) {
                std::fprintf(stderr, "brantovex: --bios %s is a folder, not a BIOS image\n",
                             requested);
                // Clearing the path also keeps the later "does not exist" message from appearing
                // for a folder.
                candidate.clear();
            }
        } else {
            const fs::path remembered = read_cached_path(argv0, "bios.cfg");
            // A remembered file that has since gone is ignored silently, unlike one the player
            // named.
            if (path_exists_quiet(remembered)) candidate = remembered;
        }
    }
    if (path_exists_quiet(candidate)) {
        if (validate_bios_for_launch(candidate)) return candidate;
        // A rejected file ends the attempt here when OpenBIOS is not available; the dialog further
        // down is not offered.
        if (!(allowed && bundled != nullptr)) return {};
        if (openbios_usable)
            std::fprintf(stderr, "brantovex: playing on the bundled BIOS instead of %s\n",
                         candidate.c_str());
    } else if (named && !candidate.empty()) {
        // The player named a file: going on without it unsaid would look
        // like it was used.
        std::fprintf(stderr, "brantovex: BIOS file %s does not exist%s\n", candidate.c_str(),
                     openbios_usable ? "; playing on the bundled BIOS instead" : "");
    }
    if (openbios_usable) {
        const fs::path shipped = resolve_bios_path(s_bundled_bios_rel, argv0);
        // The file must exist, match the bundled backend itself rather than just some registered
        // one, and activate. If one of these fails, the warning follows and the dialog is not
        // reached.
        if (path_exists_quiet(shipped) &&
            bios_backend_for_file(shipped, nullptr, nullptr) == bundled &&
            psx_bios_activate(bundled))
            return shipped;
        const PsxBiosImage* img = image_of(bundled);
        launcher_warning("Bundled BIOS Missing",
                         std::string("This build ships its own BIOS (") +
                             (img && img->image_id ? img->image_id : "?") +
                             "), but the bundled image is missing or does not match.\n\nExpected "
                             "next to the executable:\n" +
                             s_bundled_bios_rel + "\n\nReinstall or rebuild.");
        return {};
    }
    const std::string accepted = bios_accepted_images();
    info_box(s_game_name + " \u2014 PlayStation BIOS needed",
             s_game_name +
                 " requires a PlayStation BIOS.\n\nStep 1 of 2 \u2014 PlayStation BIOS\n\nIn the "
                 "next window, select your PlayStation BIOS dump. This build requires the exact "
                 "image it was compiled from: " +
                 accepted + ". Usually named " + psx_expected_bios_label() +
                 " and exactly 512 KB. Dump from your own console or otherwise legally obtain "
                 "it.\n\n(This is NOT the game disc \u2014 that is asked for next.)");
    const std::string title =
        s_game_name + " \u2014 Step 1 of 2: select PlayStation BIOS (" + accepted + ")";
    const std::vector<BrantovexV4::FileDialogFilter> filters = {
        {"PlayStation BIOS (*.bin)", "*.bin"}, {"All Files (*.*)", "*.*"}};
    // Repeats until an image validates or the player cancels. Only a validated file is remembered,
    // so a wrong pick is not offered again at the next start.
    for (;;) {
        fs::path picked;
        if (!pick_runtime_file(title.c_str(), filters, &picked, "--bios")) return {};
        if (validate_bios_for_launch(picked)) {
            write_cached_path(argv0, "bios.cfg", picked);
            return picked;
        }
    }
}

// Only finds a file and activates nothing, so the result still has to go through validation. An
// empty path means none was found up to the root.
fs::path discover_retail_bios_near(const char* argv0) {
    std::vector<std::string> names;
    // Gives four names, such as SCPH1001.BIN and scph1001.bin, because a case-sensitive file
    // system treats them as different files.
    for (const char* model : {"SCPH1001", "SCPH-1001"}) {
        std::string m = model;
        if (m.size() > 27) continue;
        names.push_back(m + ".BIN");
        std::string lower = m;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(lower + ".bin");
    }
    fs::path dir = absolute_or_same(exe_dir_from_argv(argv0));
    for (;;) {
        // Up to 24 paths are tried per level, six folders by four names, before moving to the
        // parent, so the closest match wins.
        for (const char* sub : kSubdirs) {
            const fs::path base = sub[0] ? dir / sub : dir;
            for (const std::string& name : names) {
                const fs::path f = base / name;
                std::error_code ec;
                if (!fs::is_regular_file(f, ec)) continue;
                bool accepted = false;
                uint32_t crc = 0;
                uint64_t size = 0;
                if (psx_bios_registry_size() > 0) {
                    const PsxBiosBackend* b = bios_backend_for_file(f, &crc, &size);
                    const PsxBiosImage* img = image_of(b);
                    // A registered image counts unless it is the bundled one; an unregistered one
                    // counts only if it is known and modules can be built.
                    if (img)
                        accepted = img->bundled == 0;
                    else
                        accepted =
                            modules_supported() && psx_bios_module_known_id(crc, uint32_t(size));
                } else {
                    // With an empty registry no backend can match, so the call serves only to fill
                    // in the CRC and size. The file must then be 524288 bytes (512 KB) and have
                    // the CRC of the first known image.
                    bios_backend_for_file(f, &crc, &size);
                    accepted = size == 524288 && crc == psx_known_bios_images[0].crc32;
                }
                if (accepted) {
                    // Resolves links and dots for a tidy path; if that fails, the absolute form is
                    // used.
                    fs::path canon = fs::weakly_canonical(f, ec);
                    return ec ? absolute_or_same(f) : canon;
                }
            }
        }
        const fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir) return {};
        dir = parent;
    }
}
