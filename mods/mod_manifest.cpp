// The manifest reader's frame and the package header.
#include "mods/mod_manifest.h"

#include <fstream>
#include <iterator>

#include "config/toml_text.h"
#include "mods/manifest_keys.h"
#include "mods/mod_version.h"

namespace BrantovexV4 {

namespace {

bool http_url(const std::string& url) {
    return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
}

// The whole file, checked as UTF-8 before the parser sees a byte of it, with
// integers outside 64 bits refused (the loaders' own TOML reading).
toml::value parse_manifest(const std::filesystem::path& path) {
    // Binary mode hands the parser the bytes exactly as they stand on disk, which the UTF-8 check
    // depends on.
    std::ifstream in(path, std::ios::binary);
    // Thrown rather than returned: the catch in read_manifest turns it into a false result with an
    // error text.
    if (!in) throw std::runtime_error("toml::parse: file open error -> " + path.string());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("toml::parse: file read error -> " + path.string());
    return parse_toml_text(text, path.string());
}

// Optional section. Links keep their manifest order, and a name may appear once per package.
void read_author_links(const toml::value& root, ModPackage& package) {
    if (!root.contains("author_link")) return;
    for (const toml::value& element : table_array(root, "author_link")) {
        ModAuthorLink link;
        link.name = required_string(element, "name");
        link.url = required_string(element, "url");
        bool duplicate = false;
        // Compares only the name, so a second link called "Wiki" is refused even when its URL
        // differs.
        for (const ModAuthorLink& earlier : package.author_links)
            duplicate = duplicate || earlier.name == link.name;
        if (link.name.empty() || duplicate) refuse("empty or duplicate author link name");
        if (!http_url(link.url)) refuse("author link URL must use http or https");
        package.author_links.push_back(std::move(link));
    }
}

void read_targets(const toml::value& root, ModPackage& package) {
    if (root.contains("target")) {
        for (const toml::value& element : table_array(root, "target")) {
            ModTarget target;
            target.game_id = required_string(element, "game_id");
            target.exe_sha256 = strict_string(element, "exe_sha256", "");
            target.disc_sha256 = strict_string(element, "disc_sha256", "");
            if (target.game_id.empty()) refuse("target game_id is empty");
            package.targets.push_back(std::move(target));
        }
    }
    // Outside the branch above so that one test covers both a manifest without the key and one
    // with an empty array.
    if (package.targets.empty()) refuse("package has no [[target]] entries");
}

// Only the form of an entry is checked here; whether the named package exists is not looked up.
// Without a version the requirement is "*".
void read_dependencies(const toml::value& root, ModPackage& package) {
    if (!root.contains("dependency")) return;
    for (const toml::value& element : table_array(root, "dependency")) {
        ModRequirement dependency;
        dependency.id = required_string(element, "id");
        dependency.version = strict_string(element, "version", "*");
        if (!valid_id(dependency.id)) refuse("invalid dependency id");
        package.dependencies.push_back(std::move(dependency));
    }
}

// Fills the fields that the section readers build on: the feature reader takes name, author,
// description and channel from the package, and the format number decides which keys it accepts.
// It must therefore run before them.
void read_header(const toml::value& root, const std::filesystem::path& path, ModPackage& p) {
    // The low 32 bits of the TOML integer.
    p.format_version = static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint64_t>(required_integer(root, "format_version"))));
    p.id = required_string(root, "id");
    p.version = required_string(root, "version");
    p.name = required_string(root, "name");
    p.author = strict_string(root, "author", "");
    read_author_links(root, p);
    p.description = strict_string(root, "description", "");
    p.license = strict_string(root, "license", "");
    p.source_name = strict_string(root, "source_name", "");
    p.source_url = strict_string(root, "source_url", "");
    if (!p.source_url.empty()) {
        if (!http_url(p.source_url)) refuse("source URL must use http or https");
        // Applies only when there is a URL, so a link always has a text to show; a package without
        // a source keeps an empty name.
        if (p.source_name.empty()) p.source_name = "Project page";
    }
    p.resolver = strict_string(root, "resolver", "declarative");
    p.save_compatibility = strict_string(root, "save_compatibility", "shared");
    // Without the key the channel stays stable, the default of the fresh ModPackage.
    if (root.contains("channel") &&
        !mod_channel_from_name(required_string(root, "channel"), p.channel))
        refuse("channel must be stable, experimental or developer");
    // The folder holding the manifest. During an install this is the staging folder, and
    // install_package_archive replaces it with the published one after the rename.
    p.directory = path.parent_path();

    // Accepts 1 to 8 inclusive; 0 and 9 are refused.
    if (p.format_version < 1 || p.format_version > 8) refuse("unsupported format_version");
    // The id becomes a folder name below the installed root, so it must be settled before anything
    // builds a path from it.
    if (!valid_id(p.id)) refuse("invalid package id");
    if (!parse_semver(p.version).valid) refuse("invalid semantic version");
    if (p.name.empty()) refuse("package name is empty");
    // Compares just the prefix; the id after "builtin:" is not looked up here.
    if (p.resolver != "declarative" && p.resolver.rfind("builtin:", 0) != 0)
        refuse("resolver must be declarative or builtin:<id>");
    if (p.save_compatibility != "shared" && p.save_compatibility != "isolated")
        refuse("save_compatibility must be shared or isolated");

    read_targets(root, p);
    read_dependencies(root, p);
    if (root.contains("conflicts")) {
        // The whole list is read (and type-checked) before any id is judged.
        p.conflicts = toml::find<std::vector<std::string>>(root, "conflicts");
        for (const std::string& id : p.conflicts)
            if (!valid_id(id)) refuse("invalid conflict id");
    }
}

}  // namespace

// Works on bytes, so a non-ASCII letter is refused through its UTF-8 bytes.
bool valid_id(const std::string& text) {
    if (text.empty() || text.size() > 96) return false;
    // Needs the empty test above, since front() and back() are undefined on an empty string.
    // Refusing outer dots also rules out "." and ".." as folder names, while "a.b" passes.
    if (text.front() == '.' || text.back() == '.') return false;
    for (char c : text) {
        // Spelled-out ranges keep the result independent of the locale, which isalnum would not.
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool mod_channel_from_name(const std::string& text, ModChannel& channel) {
    if (text == "stable")
        channel = ModChannel::stable;
    else if (text == "experimental")
        channel = ModChannel::experimental;
    else if (text == "developer")
        channel = ModChannel::developer;
    else
        return false;
    return true;
}

// Inverse of mod_channel_from_name for the three known channels; a number outside the enum also
// reads as "stable".
std::string mod_channel_name(ModChannel channel) {
    switch (channel) {
        case ModChannel::experimental:
            return "experimental";
        case ModChannel::developer:
            return "developer";
        default:
            return "stable";
    }
}

// On false, `out` may be half filled: it is untouched if parsing failed, but holds the sections
// read so far if a later rule was broken. Use it only after true.
bool ModPackageManager::read_manifest(const std::filesystem::path& path, ModPackage& out,
                                      std::string* error) {
    try {
        // Parsed before `out` is reset, so an unreadable file leaves the caller's record as it
        // was.
        const toml::value root = parse_manifest(path);
        out = ModPackage();
        read_header(root, path, out);
        // Features come before options, because each option is checked against the features
        // already in the package.
        read_manifest_features(root, out);
        read_manifest_options(root, out);
        read_manifest_resources(root, out);
        read_manifest_constraints(root, out);
        read_manifest_requirements(root, out);
        read_manifest_patches(root, out);
        read_manifest_overlays(root, out);
        read_manifest_plugins(root, out);
        read_manifest_derived_discs(root, out);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = path.string() + ": " + e.what();
        return false;
    }
}

}  // namespace BrantovexV4
