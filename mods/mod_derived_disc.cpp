// Derived discs: a legacy package's VCDIFF delta of the whole disc, decoded
// against the player's stock image by the trusted xdelta3 decoder into the
// private cache under the mods root. The stock image is never written.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <system_error>

#include "mods/mod_image_hash.h"
#include "mods/mod_runtime_state.h"
#include "platform/child_process.h"
#include "runtime/disc/cue_sheet.h"
#include "runtime/disc/iso_reader.h"

namespace BrantovexV4 {
namespace fs = std::filesystem;
namespace {

constexpr uint32_t kRawSector = 2352;

bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// The decoder: BRANTOVEX_XDELTA3 when set, else "xdelta3" in the program's
// folder (the mods root's parent), else where Debian installs it. Never a
// search along PATH.
fs::path choose_decoder(const fs::path& mods_root) {
    const char* env = getenv("BRANTOVEX_XDELTA3");
    if (env && *env) return fs::path(env);
    const fs::path beside = mods_root.parent_path() / "xdelta3";
    if (regular_file(beside)) return beside;
    const fs::path system = "/usr/bin/xdelta3";
    return regular_file(system) ? system : beside;
}

// A file removed when this goes out of scope, whatever the path out.
struct Scratch {
    fs::path path;
    ~Scratch() {
        if (!path.empty()) remove_quietly(path);
    }
};

// The decoder reads the source as a flat file: a CHD is first decoded to its
// raw sectors, the bytes its fingerprint is taken over.
bool decode_chd(const fs::path& chd, const fs::path& out, std::string* error) {
    const std::string text = "cannot decode stock CHD for derived disc: " + chd.string();
    PS1::ISOReader reader;
    if (!reader.Open(chd.string())) return fail(error, text);
    FILE* f = fopen(out.c_str(), "wb");
    if (!f) return fail(error, "cannot write derived-disc source: " + out.string());
    uint8_t sector[kRawSector];
    bool ok = true;
    const uint32_t count = reader.GetSectorCount();
    for (uint32_t lba = 0; ok && lba < count; ++lba)
        ok = reader.ReadRawSector(lba, sector) && fwrite(sector, 1, kRawSector, f) == kRawSector;
    if (fclose(f) != 0) ok = false;
    return ok || fail(error, text);
}

}  // namespace

bool materialize_derived_disc(const RuntimeMods& mods, const ModResolution& resolution,
                              fs::path& out, std::string* error) {
    out.clear();
    if (resolution.derived_discs.empty()) return true;
    const ModResolution::DerivedDisc& d = resolution.derived_discs.front();

    std::string digest;
    if (!sha256_file(d.patch_path, digest, error)) return false;
    if (digest != d.patch_sha256)
        return fail(error, d.package + ": derived-disc patch checksum failed");

    const fs::path cache = mods.manager.root / "cache";
    const fs::path cached = cache / (resolution.fingerprint + ".bin");
    std::error_code ec;
    if (regular_file(cached) && fs::file_size(cached, ec) == d.output_size && !ec) {
        out = cached;
        return true;
    }
    ec.clear();
    fs::create_directories(cache, ec);
    if (ec) return fail(error, "cannot create derived-disc cache: " + ec.message());

    const fs::path decoder = choose_decoder(mods.manager.root);
    if (!regular_file(decoder))
        return fail(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " +
                               decoder.string());

    const std::string pid = std::to_string(getpid());
    fs::path source;
    Scratch decoded;
    if (path_has_extension_ci(mods.stock_disc_path, ".chd")) {
        decoded.path = cache / (resolution.fingerprint + ".src." + pid);
        if (!decode_chd(mods.stock_disc_path, decoded.path, error)) return false;
        source = decoded.path;
    } else {
        source = raw_image_path(mods.stock_disc_path, error);
        if (source.empty()) return false;
    }

    Scratch temporary{cache / (resolution.fingerprint + ".tmp." + pid)};
    remove_quietly(temporary.path);
    printf("brantovex: building derived disc for %s...\n", d.package.c_str());
    fflush(stdout);

    // Force overwrite, no checksum check by the decoder, decode, from source.
    const std::vector<std::string> argv = {fs::absolute(decoder, ec).string(),
                                           "-f",
                                           "-n",
                                           "-d",
                                           "-s",
                                           source.string(),
                                           d.patch_path.string(),
                                           temporary.path.string()};
    int code = 1;
    if (!platform_spawn_and_wait(argv, ChildOptions{}, &code))
        return fail(error, "cannot start trusted xdelta3 decoder: " + decoder.string());
    if (code != 0)
        return fail(error, "trusted xdelta3 decoder failed with exit code " + std::to_string(code));

    if (!regular_file(temporary.path) || fs::file_size(temporary.path, ec) != d.output_size || ec)
        return fail(error, d.package + ": derived disc has the wrong output size");
    if (!sha256_file(temporary.path, digest, nullptr) || digest != d.output_sha256)
        return fail(error, d.package + ": derived disc checksum failed");

    fs::rename(temporary.path, cached, ec);
    if (ec) {
        remove_quietly(cached);
        ec.clear();
        fs::rename(temporary.path, cached, ec);
        if (ec) return fail(error, "cannot publish derived-disc cache: " + ec.message());
    }
    temporary.path.clear();
    printf("brantovex: cached derived disc %s\n", cached.c_str());
    out = cached;
    return true;
}

}  // namespace BrantovexV4
