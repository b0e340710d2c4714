// One line per image, newest first: size, modification time in nanoseconds,
// the 64-digit fingerprint and the hashed file's absolute path. A line that
// does not read that way is dropped.
#include "mods/disc_fingerprint_cache.h"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "mods/mod_image_hash.h"
#include "platform/atomic_file.h"

namespace BrantovexV4 {
namespace {

namespace fs = std::filesystem;

// Enough for every disc of a multi-disc game and a few others.
constexpr size_t kMaxEntries = 16;

struct Entry {
    uint64_t size = 0;
    int64_t mtime = 0;
    std::string digest;
    std::string path;
};

bool lowercase_hex64(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// On success at moves past the space, so calls chain along the line: from "5120 9 " the first
// takes 5120 and leaves at on the 9. Leftover text, as in "12x", or a number too large for T fails
// and leaves at where it was.
template <typename T>
bool number_field(const std::string& line, size_t& at, T& value) {
    const size_t end = line.find(' ', at);
    if (end == std::string::npos) return false;
    const char* first = line.data() + at;
    const char* last = line.data() + end;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last || first == last) return false;
    at = end + 1;
    return true;
}

bool parse_line(const std::string& line, Entry& e) {
    size_t at = 0;
    if (!number_field(line, at, e.size) || !number_field(line, at, e.mtime)) return false;
    // The 66 are 64 digits, a space and at least one path character. The path is the whole rest of
    // the line, so spaces in it survive.
    if (line.size() < at + 66 || line[at + 64] != ' ') return false;
    e.digest = line.substr(at, 64);
    e.path = line.substr(at + 65);
    return lowercase_hex64(e.digest) && !e.path.empty();
}

std::vector<Entry> read_cache(const fs::path& cache) {
    std::vector<Entry> entries;
    std::ifstream in(cache, std::ios::binary);
    std::string line;
    // Dropped lines do not count towards the limit, and a file that cannot be opened gives no
    // entries.
    while (entries.size() < kMaxEntries && std::getline(in, line)) {
        Entry e;
        if (parse_line(line, e)) entries.push_back(std::move(e));
    }
    return entries;
}

void write_cache(const fs::path& cache, const std::vector<Entry>& entries) {
    std::ostringstream text;
    for (const Entry& e : entries)
        text << e.size << ' ' << e.mtime << ' ' << e.digest << ' ' << e.path << '\n';
    const std::string bytes = text.str();
    std::error_code ec;
    fs::create_directories(cache.parent_path(), ec);
    psx_write_file_atomic(cache.c_str(), bytes.data(), bytes.size());  // a miss next time at worst
}

}  // namespace

bool cached_disc_fingerprint(const fs::path& disc, const fs::path& cache, std::string& out) {
    out.clear();
    // No disc is a success with an empty fingerprint, and nothing is recorded.
    if (disc.empty()) return true;
    std::error_code ec;
    // Made absolute so that a start from another working directory finds the same entry.
    const fs::path file = fs::absolute(fingerprinted_file(disc), ec);
    Entry now;
    // Size and time are taken before the hashing: if the image changes meanwhile, its entry
    // carries the old values and misses next time.
    now.size = fs::file_size(file, ec);
    const bool known = !ec;
    if (known) now.mtime = fs::last_write_time(file, ec).time_since_epoch().count();
    // A path with a line break in it cannot be kept in this file.
    if (!known || ec || file.string().find('\n') != std::string::npos)
        return sha256_file(disc, out, nullptr);
    now.path = file.string();

    std::vector<Entry> entries = read_cache(cache);
    for (const Entry& e : entries)
        if (e.path == now.path && e.size == now.size && e.mtime == now.mtime) {
            // A hit rewrites nothing, so the order of entries follows when they were hashed, not
            // when they were last used.
            out = e.digest;
            return true;
        }
    if (!sha256_file(disc, out, nullptr)) return false;
    now.digest = out;
    // An entry still here for this path has an outdated size or time. This must run before now is
    // moved from, as it compares with now.path.
    std::erase_if(entries, [&](const Entry& e) { return e.path == now.path; });
    entries.insert(entries.begin(), std::move(now));
    // Drops the entry hashed longest ago once the new one exceeds the limit.
    if (entries.size() > kMaxEntries) entries.resize(kMaxEntries);
    write_cache(cache, entries);
    return true;
}

}  // namespace BrantovexV4
