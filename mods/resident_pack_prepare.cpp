// Preparing a resident pack: the request's key names one cache file, which
// is used when it loads and still matches the disc's layout, else the pack is
// built, published and older packs of its format pruned. Every preparation
// leaves one status record per title and format for the status text.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "mods/json_text.h"
#include "mods/mod_counters.h"
#include "mods/mod_disc_files.h"
#include "mods/mod_patch_bytes.h"
#include "mods/mod_runtime.h"
#include "mods/resident_pack.h"
#include "mods/resident_pack_file.h"
#include "runtime/disc/psx_sha256.h"

namespace BrantovexV4::resident {
namespace {

namespace fs = std::filesystem;

// The byte count a caller must at least declare in the request's size field. The assertion below
// stops the build if the structure's size changes without this number.
constexpr uint32_t kRequestBytes = 72;
static_assert(sizeof(PSXResidentSpec) == kRequestBytes, "the request's layout is fixed");
// Used when the request's keep is 0. The pack in use is not counted, so a folder settles at up to
// four packs of a format.
constexpr uint32_t kDefaultKeep = 3;

// One record per title and format, reused by later preparations of the same pair. The pack is null
// after a failure, and the path stays empty when no cache file was involved.
struct StatusRec {
    std::string title;
    std::string format;
    std::string state;
    std::string error;
    std::string path;
    std::unique_ptr<PSXResidentPack> pack;
    double ms = 0;
};

// Live until the process exits, with the packs they own.
std::vector<std::unique_ptr<StatusRec>>& records() {
    // The records sit behind pointers so that their addresses stay the same when the vector grows;
    // psx_resident_prepare holds one across its work.
    static std::vector<std::unique_ptr<StatusRec>> all;
    return all;
}

bool has_text(const char* s) { return s && *s; }

bool format_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

bool valid_request(const PSXResidentSpec* request) {
    if (!request || request->size < kRequestBytes) return false;
    if (!has_text(request->title) || !has_text(request->format) || !request->files ||
        request->count == 0 || request->mode > 1)
        return false;
    // The format becomes the start of a file name, so path separators are refused while dots are
    // allowed.
    for (const char* c = request->format; *c; ++c)
        if (!format_char(*c)) return false;
    // The title becomes a single folder name. Refusing dots, slashes, colons and backslashes keeps
    // a title such as ".." from leading out of the cache folder.
    if (strpbrk(request->title, "./:\\")) return false;
    for (uint32_t i = 0; i < request->count; ++i) {
        const PSXResidentFileSpec& f = request->files[i];
        // A digest may be left out, but one that is given must be 64 characters long, the length
        // of a SHA-256 in hex.
        if (!has_text(f.path) || (f.sha256 && strlen(f.sha256) != 64)) return false;
    }
    return true;
}

// Identifies the request and the mod plan; not a secret.
Digest request_key(const PSXResidentSpec& request, const std::string& fingerprint) {
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    // The zero byte keeps neighbouring fields apart: without it "ab" then "c" would feed the same
    // bytes as "a" then "bc".
    auto feed = [&](const std::string& text) {  // each with its terminating zero
        psx_sha256_update(&ctx, text.c_str(), text.size() + 1);
    };
    feed(std::string(kMagic, sizeof kMagic));
    feed(fingerprint);
    feed(request.title);
    feed(request.format);
    // The keep count is left out of the key, so changing it does not force a rebuild.
    feed(std::to_string(request.mode) + "/" + std::to_string(request.size_limit));
    for (uint32_t i = 0; i < request.count; ++i) {
        const PSXResidentFileSpec& f = request.files[i];
        feed(f.path);
        feed(std::to_string(f.expected_length));
        // A missing digest feeds a lone zero byte, which no given digest can match because
        // valid_request demands 64 characters.
        feed(f.sha256 ? f.sha256 : "");
    }
    Digest key;
    psx_sha256_final(&ctx, key.data());
    return key;
}

fs::path cache_folder(const std::string& title) {
    // The first variable that is set and not empty wins. The module's own variable names the
    // parent folder directly, while the other two add a "seamless" folder under the title.
    const char* own = getenv("PSX_RESIDENT_CACHE");
    if (has_text(own)) return fs::path(own) / title;
    const char* xdg = getenv("XDG_CACHE_HOME");
    if (has_text(xdg)) return fs::path(xdg) / title / "seamless";
    const char* home = getenv("HOME");
    if (has_text(home)) return fs::path(home) / ".cache" / title / "seamless";
    throw std::runtime_error("no cache directory");
}

std::string pack_name(const std::string& format, const Digest& key) {
    // Only the first 16 bytes of the key go into the name; load and publish are handed the whole
    // key.
    return format + "-" + hex_bytes(std::vector<uint8_t>(key.begin(), key.begin() + 16)) + ".pack";
}

// Every file still where the pack found it on the effective disc.
bool matches_disc(const PSXResidentPack& pack, const PSXResidentSpec& request) {
    // Reads pack.files by request index, so the pack must list its files in the request's order
    // and hold at least as many.
    for (uint32_t i = 0; i < request.count; ++i) {
        uint32_t lba = 0, length = 0;
        if (!psx_mod_disc_file_extent(request.files[i].path, &lba, &length) ||
            lba != pack.files[i].lba || length != pack.files[i].length)
            return false;
    }
    return true;
}

// Housekeeping after the pack is in place: any error here leaves the packs
// as they are and never changes the preparation's outcome.
void prune(const fs::path& path, const std::string& format, uint32_t keep) noexcept {
    try {
        const std::string prefix = format + "-";
        std::vector<std::pair<fs::file_time_type, fs::path>> older;
        std::error_code ec;
        for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end;
             it.increment(ec)) {
            const fs::path& entry = it->path();
            const std::string name = entry.filename().string();
            // The pack just used is never a candidate, whatever its age, and files of other
            // formats or extensions are passed over.
            if (entry == path || name.compare(0, prefix.size(), prefix) != 0 ||
                entry.extension() != ".pack")
                continue;
            std::error_code time_ec;
            const fs::file_time_type when = fs::last_write_time(entry, time_ec);
            // A pack whose time cannot be read is left out of the list and therefore stays on
            // disk.
            if (!time_ec) older.emplace_back(when, entry);
        }
        if (ec || older.size() <= keep) return;  // a listing cut short prunes nothing
        // Newest first, so everything from index keep onward goes. With keep 3 and five older
        // packs, those at index 3 and 4 are removed.
        std::sort(older.begin(), older.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
        for (size_t i = keep; i < older.size(); ++i) fs::remove(older[i].second, ec);
    } catch (...) {
    }
}

void prepare(StatusRec& rec, const PSXResidentSpec& request) {
    const std::string& fingerprint = mod_runtime_fingerprint();
    const Digest key = request_key(request, fingerprint);
    // An uncached pack leaves the path empty and skips load, publish and prune.
    if (fingerprint.empty()) {
        // Without a plan there is nothing to key a cache on.
        rec.pack = build(request, rec.error);
        if (!rec.pack) throw std::runtime_error(rec.error);
        rec.state = "prepared (uncached: no mod plan)";
        psx_mod_counter_add("resident.prepared", 1);
        return;
    }
    const fs::path path = cache_folder(request.title) / pack_name(request.format, key);
    rec.path = path.string();
    std::unique_ptr<PSXResidentPack> pack = load(path, key, request.count);
    // The key covers paths, expected lengths and digests but not disc positions, so a pack can
    // load and still describe a file that has moved. Dropping it here leads to the rebuild below.
    if (pack && !matches_disc(*pack, request)) pack.reset();
    if (pack) {
        rec.state = "verified";
        std::error_code ec;  // only keeps the pack among the newest
        // prune orders packs by this time, so a reused pack counts as recent when another key is
        // prepared later. A failure here is ignored.
        fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
        psx_mod_counter_add("resident.verified", 1);
    } else {
        std::error_code ec;
        // Something at the path that did not load or no longer matches the disc counts as
        // rejected; a file that was never there is an ordinary first build.
        if (fs::status(path, ec).type() != fs::file_type::not_found)
            psx_mod_counter_add("resident.cache_rejected", 1);
        pack = build(request, rec.error);
        // build has put its reason in rec.error, and the caller's handler keeps that text because
        // it is not empty.
        if (!pack) throw std::runtime_error(rec.error);
        publish(path, *pack, key);
        rec.state = "prepared";
        psx_mod_counter_add("resident.prepared", 1);
    }
    prune(path, request.format, request.keep ? request.keep : kDefaultKeep);
    // Handed over last, so an exception in any step above leaves the record without a pack.
    rec.pack = std::move(pack);
}

void json_string(std::string& text, const std::string& value) {
    text += '"';
    text += json_escaped(value);
    text += '"';
}

std::string status_text() {
    std::string text = "[";
    for (const auto& r : records()) {
        if (text.size() > 1) text += ',';
        // Null after a failed preparation; the counts and the size below then print as 0.
        const PSXResidentPack* p = r->pack.get();
        const std::pair<const char*, const std::string*> strings[] = {{"title", &r->title},
                                                                      {"format", &r->format},
                                                                      {"state", &r->state},
                                                                      {"error", &r->error},
                                                                      {"path", &r->path}};
        text += '{';
        for (const auto& [name, value] : strings) {
            // Only the first field follows the opening brace; each later one follows a closing
            // quote and needs a comma.
            if (text.back() != '{') text += ',';
            text += '"';
            text += name;
            text += "\":";
            json_string(text, *value);
        }
        // The fixed text takes 57 characters, four counts up to 10 digits each and the size up to
        // 20. That makes 117 and leaves 83 for the milliseconds and the final zero.
        char numbers[200];
        snprintf(numbers, sizeof numbers,
                 ",\"files\":%u,\"modified\":%u,\"derived\":%u,\"blobs\":%u,\"bytes\":%llu,"
                 "\"ms\":%.1f}",
                 p ? unsigned(p->files.size()) : 0u, p ? unsigned(p->modified) : 0u,
                 p ? unsigned(p->derived.size()) : 0u, p ? unsigned(p->blobs.size()) : 0u,
                 p ? static_cast<unsigned long long>(p->data.size()) : 0ull, r->ms);
        text += numbers;
    }
    return text + "]";
}

}  // namespace
}  // namespace BrantovexV4::resident

using namespace BrantovexV4::resident;

extern "C" {

PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* request) {
    if (!valid_request(request)) {
        psx_mod_counter_add("resident.invalid_spec", 1);
        return nullptr;
    }
    StatusRec* rec = nullptr;
    try {
        for (const auto& r : records())
            if (r->title == request->title && r->format == request->format) rec = r.get();
        if (!rec) {
            records().push_back(std::make_unique<StatusRec>());
            rec = records().back().get();
            rec->title = request->title;
            rec->format = request->format;
        }
    } catch (...) {  // nothing may escape into C callers
        return nullptr;
    }
    // The record owns the pack, so a pointer returned earlier for this title and format is dead
    // from here on, even if the new preparation fails.
    rec->pack.reset();
    rec->error.clear();
    rec->path.clear();
    const auto start = std::chrono::steady_clock::now();
    try {
        prepare(*rec, *request);
    } catch (const std::exception& e) {
        rec->pack.reset();
        rec->state = "failed";
        // A reason already left by build takes precedence over the exception's text.
        if (rec->error.empty()) rec->error = e.what();
        psx_mod_counter_add("resident.prepare_failed", 1);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Going through nanoseconds keeps the fraction: 2,500,000 ns becomes 2.5 ms.
    rec->ms =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1000000.0;
    return rec->pack.get();
}

int psx_resident_status_json(char* buffer, size_t size) {
    if (!buffer) return 0;
    try {
        const std::string text = status_text();
        // All or nothing: a text that does not fit with its final zero leaves the buffer
        // untouched. With no records the text is "[]" and needs 3 bytes.
        if (text.size() + 1 > size) return 0;
        memcpy(buffer, text.c_str(), text.size() + 1);
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
