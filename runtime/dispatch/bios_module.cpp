// User-BIOS modules: identification of a player's image, the module cache and
// the road from an image to a registered backend. The operations where the
// program meets the operating system map like this:
//
// | operation                     | here                                              |
// |-------------------------------|---------------------------------------------------|
// | module file                   | shared object, "<stem>_<CRC>.so"                  |
// | load, look up, unload         | dlopen (now, local), dlsym, dlclose               |
// | "LoadLibrary failed (%lu)"    | errno after dlopen; 0 when the loader sets none   |
// | architecture folder           | overlay_loader_arch_abi(): "linux-x64"            |
// | interpreter, translator, tcc  | python/python3, brantovex-bios, tcc/tcc           |
// | folders of the module path    | split at "/" only                                 |
// | builder process               | argv vector (no command line), output and error   |
// |                               | on one pipe, standard input the program's, no     |
// |                               | other descriptor, nice +10, waited without limit  |
// | deleting a rejected module    | unlink                                            |
//
// The functions of this file form one object that tests replace with a
// recording stand-in (tests/fakes/bios_module_fake.cpp).
#include "runtime/dispatch/bios_module.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/cache_arch.h"
#include "runtime/disc/crc32.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_module_internal.h"

namespace {

struct ModuleState {
    PsxBiosModuleProgress progress;
    void* progress_user;
    PsxKnownBiosImage test_image;
    bool has_test_image;
};
ModuleState s;

// The image at path, identified: its known row and CRC-32, or null.
const PsxKnownBiosImage* identify(const char* path, uint32_t* crc, bool* readable) {
    std::vector<uint8_t> bytes;
    *readable = bios_module::read_image(path, &bytes);
    if (!*readable) return nullptr;
    *crc = crc32_compute(bytes.data(), bytes.size());
    return bios_module::known_image(*crc, uint32_t(bytes.size()));
}

void make_parent_folders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
}

const PsxBiosBackend* registered_for(uint32_t crc) {
    for (int i = 0, n = psx_bios_registry_size(); i < n; i++) {
        const PsxBiosImage* img = psx_bios_registry[i]->image;
        if (img != nullptr && img->crc32 == crc && img->size == bios_module::kImageSize)
            return psx_bios_registry[i];
    }
    return nullptr;
}

}  // namespace

namespace bios_module {

const PsxKnownBiosImage* known_image(uint32_t crc, uint32_t size) {
    if (size != kImageSize) return nullptr;
    for (const PsxKnownBiosImage& k : psx_known_bios_images)
        if (k.crc32 == crc) return &k;
    if (s.has_test_image && s.test_image.crc32 == crc) return &s.test_image;
    return nullptr;
}

void progress(float fraction, const char* text) {
    if (s.progress != nullptr) s.progress(s.progress_user, fraction, text);
}

}  // namespace bios_module

void psx_bios_module_set_test_image(const PsxKnownBiosImage* row) {
    s.has_test_image = row != nullptr;
    if (row != nullptr) s.test_image = *row;
}

extern "C" {

int psx_bios_module_supported(const char* root) {
    if (psx_bios_bundled() == nullptr || root == nullptr || root[0] == 0) return 0;
    return bios_module::toolchain_usable(bios_module::find_toolchain(root)) ? 1 : 0;
}

const char* psx_bios_module_known_id(uint32_t crc, uint32_t size) {
    const PsxKnownBiosImage* k = bios_module::known_image(crc, size);
    return k != nullptr ? k->label : nullptr;
}

int psx_bios_module_cache_path(const char* root, const char* stem, uint32_t crc, char* buf,
                               size_t size) {
    if (root == nullptr || stem == nullptr || buf == nullptr || size == 0) return 0;
    const int n = std::snprintf(buf, size, "%s/cache/bios/%s/bm%d_%08x_f%d/%s_%08X.so", root,
                                overlay_loader_arch_abi(), int(PSX_BIOS_MODULE_ABI),
                                unsigned(PSX_BIOS_MODULE_CODEGEN_HASH), 0, stem, unsigned(crc));
    return n >= 0 && size_t(n) < size ? 1 : 0;
}

int psx_bios_module_is_cached(const char* bios_path, const char* root) {
    uint32_t crc = 0;
    bool readable = false;
    const PsxKnownBiosImage* k = identify(bios_path, &crc, &readable);
    char path[bios_module::kCachePathLimit];
    if (k == nullptr || !psx_bios_module_cache_path(root, k->stem, crc, path, sizeof path))
        return 0;
    return bios_module::is_regular_file(path) ? 1 : 0;
}

const PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* root,
                                              uint32_t build, char* err, int err_size) {
    using namespace bios_module;
    if (psx_bios_bundled() == nullptr) {
        give_reason(err, err_size, "no bundled backend (setup host)");
        return nullptr;
    }
    uint32_t crc = 0;
    bool readable = false;
    const PsxKnownBiosImage* k = identify(bios_path, &crc, &readable);
    if (!readable) {
        give_reason(err, err_size, "cannot read the BIOS file");
        return nullptr;
    }
    if (k == nullptr) {
        give_reason(err, err_size, "no shipped profile matches this image (size/CRC)");
        return nullptr;
    }
    if (const PsxBiosBackend* b = registered_for(crc)) return b;
    char module[kCachePathLimit];
    if (!psx_bios_module_cache_path(root, k->stem, crc, module, sizeof module)) {
        give_reason(err, err_size, "cache path too long");
        return nullptr;
    }
    char why[512];
    if (is_regular_file(module)) {
        if (const PsxBiosBackend* b = psx_bios_module_load(module, why, sizeof why)) return b;
        note("cached module %s rejected: %s (rebuilding)", module, why);
        ::unlink(module);
    }
    if (build == 0) {
        give_reason(err, err_size, "not built yet");
        return nullptr;
    }
    const Toolchain tools = find_toolchain(root != nullptr ? root : "");
    if (root == nullptr || root[0] == 0 || !toolchain_usable(tools)) {
        give_reason(err, err_size, "no overlay toolchain beside the executable (or no compiler)");
        return nullptr;
    }
    make_parent_folders(module);
    std::vector<std::string> argv;
    std::string printed;
    if (!build_command(tools, bios_path, k->stem, module, &argv, &printed)) {
        give_reason(err, err_size, "build command too long");
        return nullptr;
    }
    note("building %s backend from %s with %s (one-time; this can take a while)", k->stem,
         bios_path, tools.compiler.c_str());
    progress(0.05f, "Starting the BIOS build\xE2\x80\xA6");
    std::printf("psx_bios_module: %s\n", printed.c_str());
    std::fflush(stdout);
    const int code = run_builder(argv);
    if (code != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "bios_module_build.py exited %d (see log above)", code);
        give_reason(err, err_size, text);
        return nullptr;
    }
    if (!is_regular_file(module)) {
        give_reason(err, err_size, "builder reported success but wrote no module");
        return nullptr;
    }
    const PsxBiosBackend* b = psx_bios_module_load(module, why, sizeof why);
    if (b == nullptr) {
        char text[600];
        std::snprintf(text, sizeof text, "freshly built module rejected: %s", why);
        give_reason(err, err_size, text);
    }
    return b;
}

void psx_bios_module_set_progress(PsxBiosModuleProgress fn, void* user) {
    s.progress = fn;
    s.progress_user = fn != nullptr ? user : nullptr;
}

}  // extern "C"
