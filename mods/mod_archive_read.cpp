#include "mods/mod_archive_read.h"

#include <fstream>
#include <string_view>

namespace BrantovexV4 {

namespace {

bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// One component of a name, with whether a separator followed it.
struct Component {
    std::string_view text;
    bool separated = false;
};

std::vector<Component> split(std::string_view name) {
    std::vector<Component> parts;
    size_t i = 0;
    while (i < name.size()) {
        size_t end = i;
        while (end < name.size() && !is_separator(name[end])) ++end;
        Component c{name.substr(i, end - i), end < name.size()};
        while (end < name.size() && is_separator(name[end])) ++end;  // a run counts as one
        parts.push_back(c);
        i = end;
    }
    return parts;
}

}  // namespace

bool read_file(const std::filesystem::path& file, std::vector<uint8_t>& out, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(error, "cannot open " + file.string());
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    // An unknown size (-1) turns huge when compared unsigned, and fails too.
    if (static_cast<uint64_t>(end) > mod_read_file_limit)
        return fail(error, "archive is too large");
    in.seekg(0, std::ios::beg);
    out.assign(static_cast<size_t>(end), 0);
    if (out.empty()) return true;
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!in || in.gcount() != static_cast<std::streamsize>(out.size()))
        return fail(error, "cannot read " + file.string());
    return true;
}

bool safe_archive_name(const std::string& name) {
    std::string normal;
    return normal_archive_name(name, normal);
}

bool normal_archive_name(const std::string& name, std::string& normal) {
    normal.clear();
    if (name.empty() || name.size() > 512) return false;
    if (is_separator(name[0])) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (name.size() >= 2 && letter(name[0]) && name[1] == ':') return false;
    // A NUL ends the path the file system sees, so the name checked and the
    // file written would differ; control bytes have no place in a file name.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return false;

    std::vector<Component> parts;
    for (const Component& c : split(name))
        if (c.text != ".") parts.push_back(c);  // "." goes with the separator after it
    // Fold "x/.." pairs; the separator after ".." goes with them.
    bool folded = true;
    while (folded) {
        folded = false;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            if (parts[i].text != ".." && parts[i].separated && parts[i + 1].text == "..") {
                const bool dotdot_last = i + 2 == parts.size();
                parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i),
                            parts.begin() + static_cast<std::ptrdiff_t>(i + 2));
                // Without a following separator the folded pair leaves the one
                // before it: a/b/.. becomes a/.
                if (dotdot_last && i > 0) parts[i - 1].separated = true;
                if (dotdot_last && i == 0) parts.clear();
                folded = true;
                break;
            }
        }
    }
    if (!parts.empty() && parts.back().text == "..") parts.back().separated = false;
    if (parts.empty()) return false;  // "." names the folder itself
    for (const Component& c : parts)
        if (c.text == ".." || c.text == "." || c.text.empty()) return false;
    // A separator at the end leaves an empty last component.
    if (parts.back().separated) return false;
    for (const Component& c : parts) {
        if (!normal.empty()) normal += '/';
        normal += c.text;
    }
    return true;
}

}  // namespace BrantovexV4
