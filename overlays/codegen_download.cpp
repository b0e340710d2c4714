// Talking to the tool chain's release host: the latest release's tag for the
// update check, and the download of the pack archive, checked against the
// SHA-256 digest its release publishes before anything reads it. curl runs
// as an argv vector. With no release host set (the default) no request is
// ever made.
#include <unistd.h>

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "overlays/codegen_host_internal.h"
#include "overlays/codegen_jobs_internal.h"
#include "platform/child_process.h"
#include "runtime/disc/psx_sha256.h"

namespace fs = std::filesystem;

namespace BrantovexV4 {

namespace {

constexpr const char* kAccept = "Accept: application/vnd.github+json";

// The process id goes into temporary names so that two programs running at once do not share
// files.
std::string pid_text() { return std::to_string(static_cast<unsigned long>(getpid())); }

// Stores -1 in code when the program could not be started at all, which tells a missing curl apart
// from curl's own exit numbers.
bool run_ok(const std::vector<std::string>& argv, int* code = nullptr) {
    ChildOptions options;
    options.quiet = true;
    int exit_code = 1;
    const bool started = platform_spawn_and_wait(argv, options, &exit_code);
    if (code != nullptr) *code = started ? exit_code : -1;
    return started && exit_code == 0;
}

// Fetches release metadata into `file`; false when there is no address or
// curl fails.
bool fetch_metadata(const std::string& file) {
    const std::string& url = codegen_toolchain_release_host().metadata_url;
    if (url.empty()) return false;
    // With -f an HTTP error makes curl exit non-zero, so an error page is not taken for metadata.
    // The limits, 5 seconds to connect and 15 in all, bound the wait when the host does not
    // answer.
    return run_ok({"curl", "-fsSL", "--connect-timeout", "5", "--max-time", "15", "-A",
                   "brantovex-codegen", "-H", kAccept, "-o", file, url}) &&
           codegen_is_file(file);
}

std::string read_text(const std::string& file, size_t limit) {
    std::ifstream in(file, std::ios::binary);
    std::string text(limit, '\0');
    in.read(text.data(), std::streamsize(limit));
    // The stream is still good only when the full limit was read. A shorter file is cut to the
    // bytes delivered, and one that could not be opened gives an empty string.
    text.resize(in ? limit : size_t(in.gcount()));
    return text;
}

// The text after `"key"`, a colon and an opening quote, up to the closing
// quote; spaces around the colon are allowed.
std::string json_string_after(const std::string& text, size_t from, size_t to, const char* key) {
    const std::string quoted = std::string("\"") + key + "\"";
    // The key has to begin before `to`. A value of npos removes that bound, which is what happens
    // for the last asset in the list.
    const size_t at = text.find(quoted, from);
    if (at == std::string::npos || at >= to) return {};
    size_t p = at + quoted.size();
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\n' ||
                               text[p] == '\r' || text[p] == ':'))
        ++p;
    if (p >= text.size() || text[p] != '"') return {};
    const size_t close = text.find('"', p + 1);
    return close == std::string::npos ? std::string() : text.substr(p + 1, close - p - 1);
}

}  // namespace

// Returns 64 lower-case hex digits, or an empty string when the asset is absent or its digest is
// missing or malformed. Lower case matters because the caller compares the result as plain text
// with that of file_sha256_hex.
std::string metadata_asset_digest(const std::string& metadata, const std::string& asset) {
    const size_t at = metadata.find("\"" + asset + "\"");
    if (at == std::string::npos) return {};
    // The digest belongs to this asset only when it comes before the next one.
    const size_t next = metadata.find("\"name\"", at + asset.size() + 2);
    std::string digest = json_string_after(metadata, at, next, "digest");
    if (strncasecmp(digest.c_str(), "sha256:", 7) == 0) digest.erase(0, 7);
    if (digest.size() != 64) return {};
    for (char& c : digest) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return digest;
}

std::string file_sha256_hex(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    unsigned char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) psx_sha256_update(&ctx, block, n);
    // fread gives 0 both at the end and on an error, so the error flag decides, and it has to be
    // read before fclose. A file read only in part thus yields no digest.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return {};
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Tries the metadata first and asks for the release page's redirect only when that fetch fails.
// Both answers land in the same text, and the parsing below tells them apart by content. Returns 1
// with the tag in out, or 0 with no tag, as when no address is set.
int host_remote_toolchain_version(char* out, size_t capacity) {
    if (out == nullptr || capacity < 2) return 0;
    out[0] = 0;
    const ToolchainReleaseHost& host = codegen_toolchain_release_host();
    const std::string file =
        join_path(codegen_temp_dir(), "brantovex-tc-latest-" + pid_text() + ".json");
    std::string text;
    if (fetch_metadata(file)) {
        text = read_text(file, 8191);
    } else if (!host.repository_url.empty()) {
        // The release page redirects to ".../releases/tag/<tag>".
        platform_capture_first_line(
            {"curl", "-fsSIL", "--connect-timeout", "5", "--max-time", "15", "-A",
             "brantovex-codegen", "-o", "/dev/null", "-w", "%{url_effective}",
             join_path(host.repository_url, "releases/latest")},
            &text, 8191, 16000);
    }
    std::remove(file.c_str());
    std::string tag;
    if (const size_t at = text.find("\"tag_name\""); at != std::string::npos) {
        // The 10 is the length of "tag_name" with its quotes, so the search starts behind the key
        // and finds the quote that opens the value.
        const size_t open = text.find('"', at + 10);
        const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
        if (close != std::string::npos) tag = text.substr(open + 1, close - open - 1);
    } else if (const size_t at = text.find("/releases/tag/"); at != std::string::npos) {
        // The 14 is the length of "/releases/tag/": an address ending in /releases/tag/v1.2 gives
        // v1.2, cut at the first of the characters listed below.
        tag = text.substr(at + 14);
        tag.resize(tag.find_first_of("\"\r\n #'?") == std::string::npos
                       ? tag.size()
                       : tag.find_first_of("\"\r\n #'?"));
    }
    // Leaves room for the terminator copied below; a longer tag is shortened, not refused.
    if (tag.size() >= capacity) tag.resize(capacity - 1);
    std::memcpy(out, tag.c_str(), tag.size() + 1);
    return tag.empty() ? 0 : 1;
}

// Download, check and install, in that order, inside a folder of its own that is deleted at the
// end whether or not this worked. The installer gets the archive only once its digest has matched.
int host_download_and_install_toolchain(TarvoLauncherCProgressFn progress, void* user, char* error,
                                        size_t error_capacity) {
    const ToolchainReleaseHost& host = codegen_toolchain_release_host();
    // Both addresses are needed: one gives the archive, the other the digest it is compared with.
    if (host.repository_url.empty() || host.metadata_url.empty()) {
        codegen_set_error(error, error_capacity,
                          "No toolchain release host is configured, so nothing can be "
                          "downloaded. Pick a cmake-clang-v1 zip, or set ZELTRIN_TOOLCHAIN_DIR.");
        return 0;
    }
    const std::string folder = join_path(codegen_temp_dir(), "brantovex-tc-" + pid_text());
    codegen_report(progress, user, 0.10f, "Downloading portable cmake/clang…");
    if (!mkdir_p(folder.c_str())) {
        codegen_set_error(error, error_capacity, "Bad download destination.");
        return 0;
    }
    const std::string archive = join_path(folder, kToolchainAsset);
    std::remove(archive.c_str());
    int code = 0;
    int ok = 0;
    if (!run_ok({"curl", "-fsSL", "--retry", "3", "--retry-delay", "2", "-o", archive,
                 join_path(host.repository_url,
                           std::string("releases/latest/download/") + kToolchainAsset)},
                &code)) {
        codegen_set_error(error, error_capacity,
                          "Toolchain download failed (curl exit %d). Check network / curl.", code);
    } else {
        const std::string metadata_file = join_path(folder, "release.json");
        const std::string published =
            fetch_metadata(metadata_file)
                ? metadata_asset_digest(read_text(metadata_file, 1 << 20), kToolchainAsset)
                : std::string();
        const std::string actual = file_sha256_hex(archive);
        // The tests for empty matter: if neither digest could be had, two empty strings would
        // compare equal and the archive would pass unchecked.
        if (published.empty() || actual.empty() || published != actual) {
            std::remove(archive.c_str());
            codegen_set_error(error, error_capacity,
                              "The downloaded toolchain archive failed verification against its "
                              "published digest; nothing was installed.");
        } else {
            ok = host_install_toolchain_from_zip(archive.c_str(), progress, user, error,
                                                 error_capacity);
        }
    }
    std::error_code ec;
    // The error-code form reports a failure without throwing, and a failed clean-up does not
    // change the result of the installation.
    fs::remove_all(folder, ec);
    return ok;
}

}  // namespace BrantovexV4

extern "C" int host_toolchain_update_available(char* local, size_t local_capacity, char* remote,
                                               size_t remote_capacity) {
    using namespace BrantovexV4;
    // Blanked first so that the early returns below leave empty strings behind.
    if (local != nullptr && local_capacity > 0) local[0] = 0;
    if (remote != nullptr && remote_capacity > 0) remote[0] = 0;
    const char* skip = std::getenv("ZELTRIN_TOOLCHAIN_SKIP_UPDATE");
    if (skip != nullptr && skip[0] != 0 && skip[0] != '0') return 0;
    if (codegen_host_state().g_project_root[0] == 0 || local == nullptr || remote == nullptr)
        return 0;
    migrate_legacy_brantovex_toolchain();
    host_local_toolchain_version(local, local_capacity);
    host_remote_toolchain_version(remote, remote_capacity);
    // An update is reported only when both versions are known; with no network, remote stays empty
    // and the answer is 0.
    return local[0] != 0 && remote[0] != 0 && version_cmp(local, remote) < 0 ? 1 : 0;
}
