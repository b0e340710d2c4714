/*
 * Turns cue sheet text into lists of files and tracks. The parser goes line by line: a FILE line
 * is resolved to a path on disk, TRACK, PREGAP and INDEX 00 lines collect values in local
 * variables, and INDEX 01 completes the track and appends it with the latest file. The CueSheet
 * queries work on the finished lists.
 */
#include "runtime/disc/cue_sheet.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace BrantovexV4 {

namespace fs = std::filesystem;

namespace {

std::string upper(std::string s) {
    // toupper needs a value in unsigned char range, so bytes above 127 are converted first.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// First whitespace-delimited word of `s` from `from` on; npos start when none.
std::string first_word(const std::string& s, size_t from, size_t* start) {
    size_t i = from;
    while (i < s.size() && is_space(s[i])) i++;
    size_t j = i;
    while (j < s.size() && !is_space(s[j])) j++;
    if (start) *start = i;
    return s.substr(i, j - i);
}

// Wide arithmetic so absurd times wrap instead of overflowing.
int32_t frames(int m, int s, int f) { return int32_t(uint32_t((int64_t(m) * 60 + s) * 75 + f)); }

bool is_sep(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool CueSheet::usable() const {
    // Without the test for an empty list, a sheet naming no file would pass the loop.
    if (!parsed || files.empty()) return false;
    for (const auto& f : files)
        if (!f.is_binary || !f.exists) return false;
    return true;
}

bool CueSheet::has_non_binary_file() const {
    for (const auto& f : files)
        if (!f.is_binary) return true;
    return false;
}

// Falls back to 0 even when there are no files, so the caller has to check the list before
// indexing.
size_t CueSheet::data_file_index() const {
    for (const auto& t : tracks)
        if (!t.audio && t.file_index < files.size()) return t.file_index;
    return 0;
}

// `ext` includes the dot, as path::extension() does.
bool path_has_extension_ci(const fs::path& p, const char* ext) {
    std::string want(ext);  // a null ext throws, as std::string does
    std::string have = p.extension().string();
    return have.size() == want.size() && upper(have) == upper(want);
}

fs::path resolve_cue_relative_file(const fs::path& base_dir, const std::string& name) {
    std::string n = name;
    for (char& c : n)
        if (c == '\\') c = '/';
    fs::path named(n);
    // Absolute means two leading separators followed by a name, or a root name with a root
    // directory, as in C:/. Other names are joined to base_dir.
    bool absolute = (n.size() >= 3 && is_sep(n[0]) && is_sep(n[1]) && !is_sep(n[2])) ||
                    (named.has_root_name() && named.has_root_directory());
    fs::path candidate = absolute ? named : base_dir / named;
    std::error_code ec;
    // Looks at the link itself, so a dangling link is returned here rather than searched for under
    // another case.
    if (fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    fs::path parent = candidate.parent_path();
    // A bare name has an empty parent, which cannot be listed.
    if (parent.empty()) parent = ".";
    if (!fs::is_directory(parent, ec)) return candidate;
    // Only the last component is matched regardless of case; the directories before it must be
    // spelled as on disk.
    std::string want = upper(candidate.filename().string());
    fs::directory_iterator it(parent, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::string have = it->path().filename().string();
        if (have.size() == want.size() && upper(have) == want) return it->path();
    }
    // With no match the plain candidate goes back, and the parser finds it absent when it sets
    // `exists`.
    return candidate;
}

CueSheet parse_cue_text(std::istream& in, const fs::path& base_dir) {
    CueSheet sheet;
    sheet.parsed = true;
    // R is the open track's number and S that of the last one appended, -1 for none. U holds the
    // pregap, V and X the INDEX 00 time and whether it was seen; A and M1 describe the open
    // track's type.
    int R = -1, S = -1, U = 0, V = 0;
    bool X = false, A = false, M1 = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Keywords are matched in the upper-case copy, while file names come from `line` to keep
        // their case.
        std::string up = upper(line);
        size_t at = up.find("FILE");
        if (at != std::string::npos) {
            size_t t = at + 4;
            std::string name;
            size_t rest = std::string::npos;
            size_t q = line.find('"', t);
            if (q != std::string::npos) {
                size_t q2 = line.find('"', q + 1);
                // An empty or unclosed quoted name adds no file, though the track state below is
                // still reset.
                if (q2 != std::string::npos && q2 > q + 1) {
                    name = line.substr(q + 1, q2 - q - 1);
                    rest = q2 + 1;
                }
            } else {
                size_t start = 0;
                name = first_word(line, t, &start);
                if (!name.empty()) rest = line.find(name, t) + name.size();
            }
            if (!name.empty()) {
                CueFileRef ref;
                ref.name = name;
                std::string type = first_word(line, rest, nullptr);
                ref.is_binary = type.size() == 6 && upper(type) == "BINARY";
                ref.path = resolve_cue_relative_file(base_dir, name);
                std::error_code ec;
                auto st = fs::status(ref.path, ec);
                ref.exists = !ec && fs::exists(st) && !fs::is_directory(st);
                sheet.files.push_back(std::move(ref));
            }
            // Closes the open track: INDEX lines count again only after another TRACK.
            R = -1;
            S = -1;
            U = 0;
            V = 0;
            X = false;
            continue;
        }
        const char* c = up.c_str();
        int n = 0, m = 0, s = 0, f = 0;
        char type[32] = {};
        if (std::sscanf(c, " TRACK %d %31s", &n, type) == 2) {
            R = n;
            A = std::strstr(type, "AUDIO") != nullptr;
            M1 = std::strncmp(type, "MODE1", 5) == 0;
            X = false;
            S = -1;
            U = 0;
            V = 0;
        } else if (std::sscanf(c, " PREGAP %d:%d:%d", &m, &s, &f) == 3) {
            // Counts only between TRACK and INDEX 01, since INDEX 01 sets R back to -1.
            if (R > 0) U = frames(m, s, f);
        } else if (std::sscanf(c, " POSTGAP %d:%d:%d", &m, &s, &f) == 3) {
            // Applies to the track just appended, so it must follow that track's INDEX 01.
            if (S >= 0 && !sheet.tracks.empty() && sheet.tracks.back().number == S)
                sheet.tracks.back().postgap = frames(m, s, f);
        } else if (std::sscanf(c, " INDEX %d %d:%d:%d", &n, &m, &s, &f) == 4) {
            if (R > 0 && !sheet.files.empty()) {
                int p = frames(m, s, f);
                if (n == 0) {
                    V = p;
                    X = true;
                } else if (n == 1) {
                    // With INDEX 00 at 00:10:00 and INDEX 01 at 00:12:00, index0 is 750 and index1
                    // is 900.
                    CueTrack t;
                    t.number = R;
                    t.audio = A;
                    t.file_index = sheet.files.size() - 1;
                    t.index1 = p;
                    t.index0 = V;
                    t.has_index0 = X;
                    t.pregap = U;
                    t.postgap = 0;
                    t.mode1 = M1;
                    sheet.tracks.push_back(t);
                    S = R;
                    R = -1;
                }
            }
        }
    }
    return sheet;
}

CueSheet parse_cue_sheet(const fs::path& cue) {
    std::ifstream in(cue);
    if (!in) return CueSheet{};
    // File names in the sheet are relative to the directory that holds it.
    return parse_cue_text(in, cue.parent_path());
}

}  // namespace BrantovexV4
