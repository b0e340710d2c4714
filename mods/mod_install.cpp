#include "mods/mod_install.h"

#include <stdio.h>
#include <unistd.h>

#include <map>
#include <system_error>
#include <vector>

#include "mods/mod_archive_read.h"
#include "mods/mod_manifest.h"
#include "mods/zip_reader.h"
#include "runtime/disc/crc32.h"

namespace BrantovexV4 {

namespace fs = std::filesystem;

namespace {

bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// A dangling link counts as something being there.
bool occupied(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// Removes the staging folder on every way out but a successful publication.
class StagingGuard {
public:
    explicit StagingGuard(fs::path folder) : folder_(std::move(folder)) {}
    ~StagingGuard() {
        if (armed_) {
            std::error_code ec;
            fs::remove_all(folder_, ec);
        }
    }
    StagingGuard(const StagingGuard&) = delete;
    StagingGuard& operator=(const StagingGuard&) = delete;
    void release() { armed_ = false; }

private:
    fs::path folder_;
    bool armed_ = true;
};

// The staged files are flushed to the disk before the folder is published,
// so a crash never leaves a published version with missing bytes.
bool write_member(const fs::path& target, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(target.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    return fclose(f) == 0 && ok;
}

bool extract_all(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries,
                 const fs::path& staging, std::string* error) {
    std::vector<uint8_t> bytes;
    for (const ZipEntry& e : entries) {
        const fs::path target = staging / fs::u8path(e.name);
        std::error_code ec;
        if (e.is_directory) {
            fs::create_directories(target, ec);
            if (ec) return fail(error, "cannot create archive directory: " + ec.message());
            continue;
        }
        if (!zip_extract_entry(archive, e, bytes, error)) return false;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return fail(error, "cannot create archive parent directory: " + ec.message());
        if (!write_member(target, bytes))
            return fail(error, "cannot extract archive entry: " + e.name);
    }
    return true;
}

// Every member's normal name, true for a folder.
using MemberNames = std::map<std::string, bool>;

// Two members that land on one file: the later would silently replace the
// earlier. Folders may be listed more than once. The first repeated name,
// or "", with `seen` holding the names read so far.
std::string repeated_member(const std::vector<ZipEntry>& entries, MemberNames& seen) {
    for (const ZipEntry& e : entries) {
        std::string normal;
        if (!normal_archive_name(e.name, normal)) continue;  // refused by the reader
        const auto [at, fresh] = seen.emplace(normal, e.is_directory);
        if (!fresh && !(at->second && e.is_directory)) return normal;
    }
    return {};
}

// A file member with other members inside it: extraction could make the
// file or the folder they need, not both. The file's name, or "". `names`
// holds no repeated file.
std::string file_with_members_inside(const MemberNames& names) {
    for (const auto& [name, is_folder] : names) {
        if (is_folder) continue;
        const std::string folder = name + '/';
        const auto next = names.lower_bound(folder);
        if (next != names.end() && next->first.compare(0, folder.size(), folder) == 0) return name;
    }
    return {};
}

// A symbolic link where the install creates or enters a folder would carry
// the package outside the mods folder. The first such path, or empty.
fs::path linked_folder(const fs::path& root, const std::string& id) {
    std::error_code ec;
    for (const fs::path& p : {root, root / id})
        if (fs::symlink_status(p, ec).type() == fs::file_type::symlink) return p;
    return {};
}

// The destination must stay a child of the installed root after lexical
// normalisation, whatever the id and version hold.
bool inside(const fs::path& root, const fs::path& dest) {
    const fs::path r = root.lexically_normal();
    const fs::path d = dest.lexically_normal();
    const fs::path rel = d.lexically_relative(r);
    return !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".";
}

}  // namespace

fs::path mod_installed_root(const fs::path& mods_root) { return mods_root / "installed"; }

bool mod_version_is_folder_name(const std::string& version) {
    if (version.empty() || version == "." || version == "..") return false;
    for (unsigned char c : version)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    return true;
}

bool install_package_archive(const fs::path& mods_root, const fs::path& archive,
                             bool (*strip_developer)(ModPackage&), ModPackage& installed,
                             std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_file(archive, bytes, error)) return false;
    std::vector<ZipEntry> entries;
    if (!zip_read_directory(bytes, entries, error)) return false;
    bool has_manifest = false;
    for (const ZipEntry& e : entries)
        if (!e.is_directory && e.name == "manifest.toml") has_manifest = true;
    if (!has_manifest) return fail(error, "archive root does not contain manifest.toml");
    MemberNames names;
    const std::string repeated = repeated_member(entries, names);
    if (!repeated.empty())
        return fail(error, "archive holds more than one member named " + repeated);
    const std::string holder = file_with_members_inside(names);
    if (!holder.empty())
        return fail(error,
                    "archive holds a member named " + holder + " with other members inside it");

    std::error_code ec;
    const fs::path staging_root = mods_root / ".staging";
    fs::create_directories(staging_root, ec);
    if (ec) return fail(error, "cannot create install staging root: " + ec.message());
    const fs::path staging =
        staging_root / ("install-" + std::to_string(crc32_compute(bytes.data(), bytes.size())));
    if (occupied(staging))
        return fail(error, "install staging path already exists; remove " + staging.string());
    fs::create_directories(staging, ec);
    if (ec) return fail(error, "cannot create staging directory: " + ec.message());

    StagingGuard guard(staging);
    if (!extract_all(bytes, entries, staging, error)) return false;
    bytes = {};  // the archive is not needed past extraction

    ModPackage package;
    if (!ModPackageManager::read_manifest(staging / "manifest.toml", package, error)) return false;
    if (strip_developer && !strip_developer(package))
        return fail(error,
                    "this package contains only developer-channel features, which are not "
                    "available in this build");
    // The version names a folder that removal later deletes whole: it must
    // be one plain component that keeps the destination below the root.
    const fs::path root = mod_installed_root(mods_root);
    const fs::path dest = root / package.id / package.version;
    if (!mod_version_is_folder_name(package.version) || !inside(root, dest))
        return fail(error, "package version is not a valid folder name: " + package.version);
    const fs::path link = linked_folder(root, package.id);
    if (!link.empty())
        return fail(error, "refusing to install through the symbolic link " + link.string());
    if (occupied(dest)) return fail(error, "package version is already installed");
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return fail(error, "cannot create package directory: " + ec.message());
    fs::rename(staging, dest, ec);
    if (ec) return fail(error, "cannot publish installed package: " + ec.message());
    guard.release();

    package.directory = dest;
    package.origin = ModPackageOrigin::installed;
    installed = std::move(package);
    return true;
}

}  // namespace BrantovexV4
