/*
 * Decides which file to mount for a chosen path and which file holds the first data track.
 * resolve_disc_path starts with both set to the absolute path, then branches on the extension: a
 * cue sheet is parsed and, if unusable, traded for an image where one is found, while a raw image
 * is traded for a usable sheet that lists it. File-system queries report through error codes, so a
 * failed probe reads as absent instead of throwing.
 */
#include "runtime/disc/disc_path.h"

#include <system_error>

#include "runtime/disc/cue_sheet.h"

namespace BrantovexV4 {

namespace fs = std::filesystem;

namespace {

// Paths follow POSIX rules: a leading "/" makes a path absolute, and there
// are no drive letters or network shares. A "//server/share" path is
// absolute here and so passes through unchanged like any other.
fs::path absolute_or_self(const fs::path& p) {
    if (p.is_absolute()) return p;
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return ec ? p : abs;
}

bool exists_quietly(const fs::path& p) {
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    return !ec && fs::exists(st);
}

// The equivalence test sees through symbolic and hard links but needs files that exist; otherwise
// the paths are compared as text, where "/d/./a.bin" equals "/d/a.bin".
bool same_file_path(const fs::path& a, const fs::path& b) {
    if (exists_quietly(a) && exists_quietly(b)) {
        std::error_code ec;
        bool same = fs::equivalent(a, b, ec);
        if (!ec && same) return true;
    }
    return a.lexically_normal() == b.lexically_normal();
}

bool sheet_owns(const CueSheet& sheet, const fs::path& image) {
    // A sheet that fails usable() owns nothing even when it names the image, so the image is not
    // traded for it.
    if (!sheet.usable()) return false;
    for (const auto& f : sheet.files)
        if (same_file_path(image, f.path)) return true;
    return false;
}

bool is_directory_quietly(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec) && !ec;
}

// Calls `visit` with each entry of `dir` in file-system order until it
// returns true; gives that entry, or an empty path when the walk ends or
// fails.
template <typename Visit>
fs::path walk_folder(const fs::path& dir, Visit visit) {
    if (!is_directory_quietly(dir)) return {};
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    if (ec) return {};
    // A failed increment also sets the iterator to the end, so the walk stops with an empty path.
    for (; it != end; it.increment(ec)) {
        if (ec) return {};
        if (visit(it->path())) return it->path();
    }
    return {};
}

fs::path find_owning_cue(const fs::path& image) {
    fs::path candidate = image;
    // The sheet of the same stem is tried first: "game.bin" looks for "game.cue". Others in the
    // folder follow, which is how "game (Track 2).bin" can find "game.cue".
    candidate.replace_extension(".cue");
    if (exists_quietly(candidate) && sheet_owns(parse_cue_sheet(candidate), image))
        return candidate;
    return walk_folder(image.parent_path(), [&](const fs::path& entry) {
        // The candidate was already tried above, so it is not parsed again.
        if (!path_has_extension_ci(entry, ".cue") || same_file_path(entry, candidate)) return false;
        return sheet_owns(parse_cue_sheet(entry), image);
    });
}

fs::path find_sibling_image(const fs::path& p) {
    for (const char* ext : kImageExtensions) {
        fs::path q = p;
        q.replace_extension(ext);
        if (exists_quietly(q) && !is_directory_quietly(q)) return q;
    }
    // Same stem, extension in another case (on file systems that tell case).
    const fs::path stem = p.stem();
    return walk_folder(p.parent_path(), [&](const fs::path& entry) {
        // The stem must match in case as well: for "game.cue" this walk accepts "game.BIN" but not
        // "GAME.BIN".
        if (entry.stem() != stem) return false;
        for (const char* ext : kImageExtensions)
            if (path_has_extension_ci(entry, ext)) return true;
        return false;
    });
}

std::string name_of(const fs::path& p) {
    std::u8string u8 = p.filename().u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

bool has_image_extension(const fs::path& p) {
    for (const char* ext : kImageExtensions)
        if (path_has_extension_ci(p, ext)) return true;
    return false;
}

// Why an unusable sheet with nothing to fall back to cannot be mounted.
std::string unusable_cue_note(const CueSheet& sheet, const std::string& cue) {
    const std::string head = "The cue sheet \"" + cue + "\" ";
    if (!sheet.parsed) return head + "could not be read.";
    if (sheet.has_non_binary_file())
        return head +
               "references a non-BINARY track payload (WAVE/MP3), which has no fixed sector "
               "geometry and cannot be mounted.";
    if (sheet.files.empty()) return head + "names no FILE.";
    std::string missing;
    for (const auto& f : sheet.files) {
        if (f.exists) continue;
        if (!missing.empty()) missing += ", ";
        missing += "\"" + f.name + "\"";
    }
    return head + "references files that are not next to it: " + missing + ".";
}

void resolve_cue(DiscPathResolution& r) {
    CueSheet sheet = parse_cue_sheet(r.requested_path);
    const size_t data = sheet.data_file_index();
    if (sheet.usable()) {
        r.via_cue = true;
        // mount_path is left on the sheet; an index outside the file list leaves the data path
        // there too.
        r.data_path = data < sheet.files.size() ? sheet.files[data].path : r.requested_path;
        return;
    }
    fs::path candidate;
    // Order of fallback: the data track's own file, then the first BINARY file that exists, then
    // an image sharing the sheet's stem.
    if (data < sheet.files.size() && sheet.files[data].is_binary && sheet.files[data].exists) {
        candidate = sheet.files[data].path;
    } else {
        for (const auto& f : sheet.files) {
            if (f.is_binary && f.exists) {
                candidate = f.path;
                break;
            }
        }
    }
    if (candidate.empty()) candidate = find_sibling_image(r.requested_path);
    if (candidate.empty()) {
        // data_path still points at the sheet, with via_cue and cue_fallback both false;
        // identify_file recognises that state and reports this note instead of reading the sheet
        // as a disc.
        r.note = unusable_cue_note(sheet, name_of(r.requested_path));
        return;
    }
    r.mount_path = r.data_path = absolute_or_self(candidate);
    r.cue_fallback = true;
    r.note = "The cue sheet \"" + name_of(r.requested_path) +
             "\" does not resolve to a usable BINARY payload; falling back to \"" +
             name_of(r.mount_path) +
             "\". CD audio tracks described by the cue will not be available.";
}

void resolve_image(DiscPathResolution& r) {
    fs::path cue = find_owning_cue(r.requested_path);
    if (cue.empty()) return;
    CueSheet sheet = parse_cue_sheet(cue);
    const size_t data = sheet.data_file_index();
    r.mount_path = absolute_or_self(cue);
    // This can differ from the chosen file: picking the image of a later audio track still sets
    // data_path to the data track's file.
    r.data_path = data < sheet.files.size() ? sheet.files[data].path : r.requested_path;
    r.via_cue = r.owning_cue_substituted = true;
    // A sheet with a single track is swapped in without a note.
    if (sheet.tracks.size() > 1)
        r.note = "Mounting \"" + name_of(r.mount_path) + "\" instead of \"" +
                 name_of(r.requested_path) + "\" so the disc's " +
                 std::to_string(sheet.tracks.size()) +
                 " tracks (including CD audio) are available.";
}

}  // namespace

DiscPathResolution resolve_disc_path(const fs::path& path) {
    DiscPathResolution r;
    r.requested_path = absolute_or_self(path);
    r.mount_path = r.data_path = r.requested_path;
    // A compressed image is mounted as chosen, even beside a cue sheet.
    if (r.requested_path.empty() || path_has_extension_ci(r.requested_path, ".chd")) return r;
    // Other extensions leave both paths on the chosen file, with no flag set.
    if (path_has_extension_ci(r.requested_path, ".cue"))
        resolve_cue(r);
    else if (has_image_extension(r.requested_path))
        resolve_image(r);
    return r;
}

}  // namespace BrantovexV4
