// The overlay cache tree, its scan and version sweep, the lazy manifest
// index, and the loader's start. Dispatch-time lookups use only the flat
// tables rebuilt here; manifests are parsed during scans only.
#include "overlays/overlay_cache.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "generated/psx_runtime.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_image_warm.h"
#include "overlays/overlay_irq.h"
#include "overlays/overlay_native_stats.h"
#include "overlays/overlay_library.h"
#include "overlays/overlay_publish.h"
#include "overlays/overlay_shadow.h"
#include "overlays/overlay_status.h"
#include "platform/dir_files.h"
#include "platform/host_time.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/memory.h"
#include "runtime/dispatch/dispatch_overlay_hooks.h"
#include "runtime/dispatch/lockstep.h"

namespace {

// Builds the tables that tell whether, and from which library, an address may have native code. A
// scan walks the tier folders, indexes the library names, drops those that fail the ABI check,
// then parses the manifests into lazy entries chained by address hash, library and page. All of it
// sits in one state object, and the chains hold indices rather than pointers, so a change to the
// library index has to be followed by a rebuild. overlay_loader_init sets the paths first, scans,
// and marks the loader active last.
constexpr uint32_t kPhysWindow = 0x800000u;
constexpr int kNativeBlockCap = 64;
constexpr uint64_t kWarmDelayMs = 5000;
const char kResidentText[] = "brantovex bios resident shard v1";

// One node of a page list: guest is an index into s_lazy_man, next an index into
// s_lazy_range_links, with -1 at the end.
struct Link {
    int32_t guest;
    int32_t next;
};

struct OverlayLoaderState {
    int active;
    std::string cache_dir;  // 511 characters at most
    std::string game_id;    // 63 at most
    uint32_t config_hash;
    // Indexed by the OVERLAY_TIER_ constants, which therefore have to stay below 3.
    std::string tier_dir[3];
    std::vector<OverlayCacheEntry> s_cache_idx;
    std::vector<OverlayLazyManifest> s_lazy_man;
    // Set to 1 when a cap was hit, which means that the lazy tables are incomplete.
    int s_lazy_man_overflow;
    std::vector<int32_t> s_lazy_entry_head, s_lazy_entry_tail, s_lazy_bundle_head;
    std::vector<int32_t> s_lazy_page_head, s_lazy_page_tail;
    std::vector<Link> s_lazy_range_links;
    // One bit for each aligned word of the physical window.
    std::vector<uint64_t> s_exact_entry_bitmap;
    // Switches read at start.
    int native_off;
    std::vector<uint32_t> native_block;
};
OverlayLoaderState s;

// Drops the top three bits, so 0x80010000 and 0xA0010000 both become 0x00010000.
uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }
// Aliases of one address share a bucket. The low 16 bits of the product depend only on the low 16
// of the address, so 0x80010000 and 0x80020000 both fall into bucket 0, and whoever walks a chain
// has to compare the whole address. The head and tail tables need at least 0x10000 slots.
uint32_t addr_hash(uint32_t a) { return (phys(a) * 0x9E3779B1u) & 0xFFFFu; }

// Only the first character counts: "01" is off, while "no" is on.
bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != 0 && v[0] != '0';
}

// The segment of the libraries directly inside a folder, by its name.
uint32_t folder_segment(const std::string& dir) {
    const size_t slash = dir.find_last_of('/');
    const std::string name = slash == std::string::npos ? dir : dir.substr(slash + 1);
    if (strcasecmp(name.c_str(), "seg-kuseg") == 0) return kSegKuseg;
    if (strcasecmp(name.c_str(), "seg-kseg1") == 0) return kSegKseg1;
    return kSegKseg0;
}

// Swaps the extension, as in "x.so" to "x.ranges". Anything not ending in ".so" gives an empty
// string, which callers treat as having no sidecar.
std::string sidecar(const std::string& path, const char* ext) {
    if (path.size() < 3 || path.compare(path.size() - 3, 3, ".so") != 0) return {};
    return path.substr(0, path.size() - 3) + ext;
}

// The marker text has to lie within the first 255 bytes. A missing or unreadable sidecar means not
// resident.
bool resident_flag(const std::string& path) {
    const std::string p = sidecar(path, ".resident");
    if (p.empty()) return false;
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (f == nullptr) return false;
    char buf[256];
    const size_t n = std::fread(buf, 1, 255, f);
    std::fclose(f);
    buf[n] = 0;
    // Searches by length, so a zero byte in the file does not cut it short; the -1 leaves out the
    // terminator of the text.
    return memmem(buf, n, kResidentText, sizeof kResidentText - 1) != nullptr;
}

std::vector<std::string> library_names(const std::string& dir) {
    std::vector<std::string> names;
    psx_overlay_posix_scan_cache_dir(
        dir.c_str(),
        [](const char* name, void* ctx) {
            static_cast<std::vector<std::string>*>(ctx)->push_back(name);
        },
        &names);
    return names;
}

void index_folder(const std::string& dir, uint8_t tier) {
    const uint32_t segment = folder_segment(dir);
    for (const std::string& name : library_names(dir)) {
        uint32_t region = 0, crc = 0;
        if (!psx_overlay_cache_name_parse(name.c_str(), &region, &crc)) continue;
        if (s.s_cache_idx.size() >= CACHE_IDX_CAP) {
            overlay_loader_log(
                "*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED "
                "\xE2\x80\x94 their regions will run interpreted. Raise "
                "CACHE_IDX_CAP.",
                CACHE_IDX_CAP, dir.c_str());
            return;
        }
        const std::string path = dir + "/" + name;
        // Skipped rather than cut off, since a truncated path would name a different file.
        if (path.size() > OVERLAY_PATH_MAX) continue;
        bool known = false;
        for (const OverlayCacheEntry& e : s.s_cache_idx)
            if (cache_path_equal(e.path, path.c_str())) known = true;
        // A rescan keeps the existing entry with whatever state it has gathered, instead of adding
        // a second one.
        if (known) continue;
        OverlayCacheEntry e{};
        e.region = region;
        e.crc = crc;
        e.segment = segment;
        int64_t mtime = 0;
        uint64_t size = 0;
        if (psx_file_stat(path.c_str(), &mtime, &size)) e.write_time = mtime;
        e.tier = tier;
        e.loaded_snapshot = -1;
        e.bios_resident = resident_flag(path) ? 1 : 0;
        std::snprintf(e.path, sizeof e.path, "%s", path.c_str());
        s.s_cache_idx.push_back(e);
    }
}

void drop_indexed(const std::string& path) {
    for (size_t i = 0; i < s.s_cache_idx.size(); i++) {
        if (!cache_path_equal(s.s_cache_idx[i].path, path.c_str())) continue;
        // Fills the hole with the last entry, so that entry's index changes. Lazy entries store
        // such indices, which is why the rebuild has to come after the sweeps.
        s.s_cache_idx[i] = s.s_cache_idx.back();
        s.s_cache_idx.pop_back();
        return;
    }
}

// Checks the libraries of a folder against the current ABI and leaves a marker file once none was
// rejected. The ABI number is part of the marker's name, so a new number leads to a fresh sweep.
void sweep_folder(const std::string& dir) {
    char marker[1024];
    std::snprintf(marker, sizeof marker, "%s/.abi_%08x.ok", dir.c_str(), OVERLAY_LIBRARY_ABI);
    if (std::filesystem::exists(marker)) return;
    int stale = 0, kept = 0;
    for (const std::string& name : library_names(dir)) {
        // Takes two shapes: 8 characters, an underscore, 8 characters and ".so" make 20; one more
        // underscore with 8 characters makes 29.
        if ((name.size() != 20 && name.size() != 29) || name[8] != '_' ||
            (name.size() == 29 && name[17] != '_'))
            continue;
        const std::string path = dir + "/" + name;
        if (overlay_library_abi_ok(path.c_str(), s.cache_dir.c_str())) {
            kept++;
        } else {
            stale++;
            drop_indexed(path);
        }
    }
    if (stale > 0) {
        overlay_loader_log("abi preflight: rejected %d stale DLL(s), kept %d in %s", stale, kept,
                           dir.c_str());
        // Returns without the marker, so the next scan sweeps this folder again.
        return;
    }
    if (std::FILE* f = std::fopen(marker, "wb")) std::fclose(f);
}

// Unaligned addresses and those outside the window are ignored. 0x80010008 becomes physical
// 0x10008 and word 0x4002, which is bit 2 of element 0x100.
void set_exact_bit(uint32_t address) {
    if ((address & 3u) != 0 || phys(address) >= kPhysWindow) return;
    const uint32_t word = phys(address) >> 2;
    s.s_exact_entry_bitmap[word >> 6] |= uint64_t(1) << (word & 63u);
}

// Links lazy entry g into the list of every page its range touches.
bool link_pages(int32_t g, uint32_t start, uint32_t length) {
    // The length must not be 0, which the caller ensures. The 64-bit sum cannot wrap: 8 bytes at
    // 0x80010FFC touch pages 0x10 and 0x11.
    uint32_t first = phys(start) >> 12;
    uint64_t last = (uint64_t(phys(start)) + length - 1) >> 12;
    // Pages past the table are folded into its last one, so the indices below stay in bounds.
    if (first > OVERLAY_PAGES - 1) first = OVERLAY_PAGES - 1;
    if (last > OVERLAY_PAGES - 1) last = OVERLAY_PAGES - 1;
    for (uint32_t page = first; page <= last; page++) {
        const int32_t tail = s.s_lazy_page_tail[page];
        // Entries are linked one after another, so an earlier link of g on this page can only be
        // the tail. Two ranges of one entry on the same page thus give one link.
        if (tail >= 0 && s.s_lazy_range_links[size_t(tail)].guest == g) continue;
        if (s.s_lazy_range_links.size() >= OVERLAY_LAZY_LINK_CAP) {
            s.s_lazy_man_overflow = 1;
            return false;
        }
        const int32_t link = int32_t(s.s_lazy_range_links.size());
        s.s_lazy_range_links.push_back({g, -1});
        // Appending at the tail keeps each page list in the order of indexing, unlike the hash and
        // library chains, which put the newest first.
        if (tail >= 0)
            s.s_lazy_range_links[size_t(tail)].next = link;
        else
            s.s_lazy_page_head[page] = link;
        s.s_lazy_page_tail[page] = link;
    }
    return true;
}

// Indexes one library's records; false when a limit stopped indexing.
bool index_manifest(int32_t ci, const OverlayManifest& m) {
    OverlayCacheEntry& c = s.s_cache_idx[size_t(ci)];
    for (const OverlayManifestEntry& e : m.entries) {
        // A record without ranges gets neither a lazy entry nor a bit, though function_count still
        // includes it.
        if (e.range_count == 0) continue;
        set_exact_bit(e.entry);
        if (s.s_lazy_man.size() >= OVERLAY_LAZY_CAP) {
            s.s_lazy_man_overflow = 1;
            return false;
        }
        const int32_t g = int32_t(s.s_lazy_man.size());
        const uint32_t h = addr_hash(e.entry);
        OverlayLazyManifest l{};
        l.cache_index = ci;
        l.entry = e;
        l.match = 255;
        l.next_hash = s.s_lazy_entry_head[h];
        l.next_bundle = s.s_lazy_bundle_head[size_t(ci)];
        s.s_lazy_man.push_back(l);
        s.s_lazy_entry_head[h] = g;
        // New entries go in at the head, so the first one in a bucket remains its tail.
        if (s.s_lazy_entry_tail[h] < 0) s.s_lazy_entry_tail[h] = g;
        s.s_lazy_bundle_head[size_t(ci)] = g;
        c.indexed_count++;
        for (int r = 0; r < e.range_count; r++) {
            const uint32_t start = e.range_start[r], length = e.range_len[r];
            // A bad range is left out by itself; the other ranges of the record are still linked.
            if (phys(start) >= kPhysWindow || length == 0) continue;
            const uint32_t masked = phys(start) & g_psx_ram_mask;
            // Watches only a range that lies wholly inside RAM. Subtracting avoids an overflowing
            // sum: with 0x200000 bytes, a range of 0x200 at 0x1FFF00 has just 0x100 left and is
            // not watched, though its pages are still linked.
            if (memory_get_ram_bytes() >= masked && memory_get_ram_bytes() - masked >= length)
                overlay_watch_set_range(start, length);
            if (!link_pages(g, start, length)) return false;
        }
    }
    return true;
}

// Starts every table afresh, since library indices may have shifted during the sweep. Lazy indices
// and link numbers from before the call no longer hold afterwards.
void rebuild_lazy_manifest_index() {
    // 32768 elements of 64 bits cover the window. This also wipes bits added through
    // overlay_exact_bit_set.
    s.s_exact_entry_bitmap.assign(kPhysWindow / 4 / 64, 0);
    s.s_lazy_man.clear();
    s.s_lazy_man_overflow = 0;
    s.s_lazy_range_links.clear();
    s.s_lazy_entry_head.assign(OVERLAY_LAZY_CAP, -1);
    s.s_lazy_entry_tail.assign(OVERLAY_LAZY_CAP, -1);
    s.s_lazy_bundle_head.assign(CACHE_IDX_CAP, -1);
    s.s_lazy_page_head.assign(OVERLAY_PAGES, -1);
    s.s_lazy_page_tail.assign(OVERLAY_PAGES, -1);
    bool room = true;
    for (size_t i = 0; i < s.s_cache_idx.size(); i++) {
        OverlayCacheEntry& c = s.s_cache_idx[i];
        c.function_count = 0;
        c.indexed_count = 0;
        c.manifest_ok = 0;
        OverlayManifest m;
        const std::string ranges = sidecar(c.path, ".ranges");
        if (ranges.empty() || !parse_manifest(ranges.c_str(), m)) continue;
        // The folder decides the segment: a manifest that disagrees leaves manifest_ok at 0 and
        // adds no entries.
        if (m.segment != c.segment) {
            overlay_loader_log(
                "manifest %s names segment 0x%08X, its directory 0x%08X -- left "
                "to the interpreter",
                ranges.c_str(), m.segment, c.segment);
            continue;
        }
        c.manifest_ok = 1;
        c.function_count = int32_t(m.entries.size());
        // Once a limit is hit, later libraries still get their manifest_ok and function_count, but
        // no lazy entries.
        if (room) room = index_manifest(int32_t(i), m);
    }
    // Registered native candidates join the bitmap with native dispatch.
}

// Names the folder after the code generator's version and hash and the configuration hash, so a
// change in any of them leads to another folder and libraries built for the old one are not
// indexed.
std::string own_folder_name() {
    char name[64];
    std::snprintf(name, sizeof name, "cg%d_%08x_gc%08x_f%u", int(PSX_CODEGEN_VERSION),
                  PSX_CODEGEN_HASH, s.config_hash, 0u);
    return name;
}

// Needed only when nothing was indexed: libraries under another folder name explain an otherwise
// silent fall back to the interpreter. Reports one such folder per tier at most.
void report_other_configuration() {
    const std::string own = own_folder_name();
    for (const char* tier : {"gcc", "tcc"}) {
        const std::string arch =
            s.cache_dir + "/" + s.game_id + "/" + tier + "/" + overlay_loader_arch_abi();
        char other[256];
        if (psx_overlay_posix_find_other_cache_tag(arch.c_str(), own.c_str(), other,
                                                   int(sizeof other)))
            overlay_loader_log(
                "*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under "
                "%s/%s. The autocompile is writing to a DIFFERENT codegen/config hash than this "
                "runtime reads -> ALL overlays run INTERPRETED (slow). Fix "
                "overlay_autocompile_cmd's --recompiler/--runtime-include to match THIS build's "
                "framework.",
                tier, own.c_str(), tier, other);
    }
}

// Prints indexed_count, so it has to run after the rebuild that fills it in.
void print_inventory() {
    std::fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n",
                 int(s.s_cache_idx.size()), overlay_loader_arch_abi());
    for (size_t i = 0; i < s.s_cache_idx.size(); i++) {
        const OverlayCacheEntry& e = s.s_cache_idx[i];
        const char* slash = std::strrchr(e.path, '/');
        std::fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", int(i),
                     slash ? slash + 1 : e.path, e.region, e.indexed_count,
                     e.bios_resident ? ", BIOS-resident" : "");
    }
    std::fflush(stderr);
}

// Reads addresses separated by commas, tabs or spaces. From "0x80010000,0xA0010000" one entry is
// stored, as both have the physical address 0x10000.
void seed_native_blocks(const char* text) {
    std::string list(text);
    for (char& c : list)
        if (c == ',' || c == '\t') c = ' ';
    const char* p = list.c_str();
    int seeded = 0;
    while (*p != 0) {
        char* end = nullptr;
        // Base 0 takes hex with 0x, octal with a leading 0 and decimal otherwise.
        const unsigned long v = std::strtoul(p, &end, 0);
        if (end == p) {
            // No number starts here, so one character is skipped; without this step the loop would
            // never end.
            p++;
            continue;
        }
        p = end;
        const uint32_t a = phys(uint32_t(v));
        if (v == 0 || int(s.native_block.size()) >= kNativeBlockCap) continue;
        bool known = false;
        for (uint32_t b : s.native_block) known = known || b == a;
        if (known) continue;
        s.native_block.push_back(a);
        seeded++;
    }
    overlay_loader_log("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", seeded,
                       seeded == 1 ? "y" : "ies", text);
}

}  // namespace

extern "C" {

// Copies out the first folder that starts with "cg", differs from own and has libraries directly
// inside. A missing or unreadable directory sets ec and ends in 0.
int psx_overlay_posix_find_other_cache_tag(const char* tier_dir, const char* own, char* out,
                                           int out_size) {
    std::error_code ec;
    std::filesystem::directory_iterator it(tier_dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("cg", 0) != 0 || name == own || !it->is_directory(ec)) continue;
        if (library_names(it->path().string()).empty()) continue;
        std::snprintf(out, size_t(out_size), "%s", name.c_str());
        return 1;
    }
    return 0;
}

// Case-sensitive, and null equals nothing, not even another null.
int cache_path_equal(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

void scan_cache_dir(void) {
    for (int tier : {OVERLAY_TIER_GCC, OVERLAY_TIER_TCC}) {
        const std::string& base = s.tier_dir[tier];
        for (const std::string& dir : {base, base + "/seg-kuseg", base + "/seg-kseg1"}) {
            // Indexing goes first, because the sweep rejects a library by taking it out of the
            // index again.
            index_folder(dir, uint8_t(tier));
            sweep_folder(dir);
        }
    }
    // index_folder skips libraries it already knows, so a sidecar added or removed since the last
    // scan is noticed only here.
    for (OverlayCacheEntry& e : s.s_cache_idx) e.bios_resident = resident_flag(e.path) ? 1 : 0;
    rebuild_lazy_manifest_index();
    if (s.s_cache_idx.empty()) report_other_configuration();
    if (env_on("PSX_OVERLAY_CACHE_INVENTORY")) print_inventory();
}

void overlay_loader_init(const char* cache_dir, const char* game_id, uint32_t config_hash) {
    // Cleared first and set again at the very end, so overlay_loader_is_candidate answers 0 while
    // the tables are being replaced.
    s.active = 0;
    overlay_hot_native_enable(env_on("PSX_RUNTIME_PERF_DIAG"));
    // A second start must not find the ranges of the libraries the first one
    // registered.
    overlay_range_index_clear();
    overlay_range_pc_cache_stale();
    s.cache_dir = std::string(cache_dir ? cache_dir : "").substr(0, 511);
    s.game_id = std::string(game_id ? game_id : "").substr(0, 63);
    s.config_hash = config_hash;
    for (int tier : {OVERLAY_TIER_GCC, OVERLAY_TIER_TCC})
        s.tier_dir[tier] = s.cache_dir + "/" + s.game_id + "/" +
                           (tier == OVERLAY_TIER_GCC ? "gcc" : "tcc") + "/" +
                           overlay_loader_arch_abi() + "/" + own_folder_name();
    overlay_publish_forget_root();
    overlay_status_attach_loader();
    ds_init(s.cache_dir.c_str(), s.game_id.c_str());
    overlay_loader_callbacks();
    scan_cache_dir();
    load_bios_resident_shards();
    const char* v = std::getenv("PSX_OVERLAY_IMAGE_WARM");
    // On by default: only a value starting with 0, N or n turns it off, and an empty one leaves it
    // on.
    overlay_image_warm_configure(!(v != nullptr && (v[0] == '0' || v[0] == 'N' || v[0] == 'n')),
                                 psx_host_mono_ms() + kWarmDelayMs);
    overlay_image_warm_seed_boot_text();
    if ((v = std::getenv("PSX_NATIVE_BLOCK")) != nullptr) seed_native_blocks(v);
    if (env_on("PSX_OVERLAY_NATIVE_OFF")) {
        s.native_off = 1;
        overlay_loader_log("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    overlay_irq_configure_from_env();
    if (env_on("PSX_OVERLAY_DIFF")) {
        overlay_loader_set_diff_mode(1);
        overlay_loader_log("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    if ((v = std::getenv("PSX_OVERLAY_DIFF_ADDR")) != nullptr && v[0] != 0) {
        const uint32_t address = uint32_t(std::strtoul(v, nullptr, 0));
        overlay_shadow_set_diff_addr(address);
        overlay_loader_log("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", address);
    }
    // Static, so the pointer handed to the dispatcher stays valid after this function returns.
    static const DispatchOverlayHooks hooks = {overlay_loader_dispatch, overlay_loader_call_native};
    dispatch_attach_overlay_hooks(&hooks);
    s.active = 1;
}

int overlay_loader_is_active(void) { return s.active; }

// Says that an entry is known at this address, not that its code matches what is in RAM now. The
// active check also guards the bitmap, which has no elements before the first scan.
int overlay_loader_is_candidate(uint32_t address) {
    if (!s.active || (address & 3u) != 0 || phys(address) >= kPhysWindow) return 0;
    const uint32_t word = phys(address) >> 2;
    return int((s.s_exact_entry_bitmap[word >> 6] >> (word & 63u)) & 1u);
}

int overlay_loader_lazy_manifest_count(void) { return int(s.s_lazy_man.size()); }
int overlay_loader_lazy_manifest_overflow(void) { return s.s_lazy_man_overflow; }
}

int overlay_cache_count() { return int(s.s_cache_idx.size()); }
// The pointer is good until the next scan or reset, which may move or replace the entries.
const OverlayCacheEntry* overlay_cache_entry(int index) {
    return index >= 0 && size_t(index) < s.s_cache_idx.size() ? &s.s_cache_idx[size_t(index)]
                                                              : nullptr;
}
// Every rebuild clears this table, so neither the pointer nor the index should be kept across a
// scan.
const OverlayLazyManifest* overlay_lazy_entry(int index) {
    return index >= 0 && size_t(index) < s.s_lazy_man.size() ? &s.s_lazy_man[size_t(index)]
                                                             : nullptr;
}
OverlayCacheEntry* overlay_cache_entry_mut(int index) {
    return const_cast<OverlayCacheEntry*>(overlay_cache_entry(index));
}
OverlayLazyManifest* overlay_lazy_entry_mut(int index) {
    return const_cast<OverlayLazyManifest*>(overlay_lazy_entry(index));
}
// Gives the entry of this link and returns the next link. For the last link guest is filled in and
// -1 returned, so a walk has to use guest before it tests the result. An invalid link leaves guest
// untouched.
int32_t overlay_lazy_page_link(int32_t link, int32_t* guest) {
    if (link < 0 || size_t(link) >= s.s_lazy_range_links.size()) return -1;
    *guest = s.s_lazy_range_links[size_t(link)].guest;
    return s.s_lazy_range_links[size_t(link)].next;
}
// Does nothing before the first scan has sized the bitmap.
void overlay_exact_bit_set(uint32_t address) {
    if (!s.s_exact_entry_bitmap.empty()) set_exact_bit(address);
}
// The pointer is good until the next start or reset changes the string.
const char* overlay_cache_root() { return s.cache_dir.c_str(); }
const char* overlay_cache_game_id() { return s.game_id.c_str(); }
int overlay_loader_native_off_at_start() { return s.native_off; }
// Head of a chain that goes on through next_hash and mixes addresses sharing the bucket; -1 when
// empty or not yet scanned.
int32_t overlay_lazy_hash_head(uint32_t address) {
    return s.s_lazy_entry_head.empty() ? -1 : s.s_lazy_entry_head[addr_hash(address)];
}
int32_t overlay_lazy_page_head(uint32_t page) {
    return page < s.s_lazy_page_head.size() ? s.s_lazy_page_head[page] : -1;
}
const char* overlay_cache_tier_dir(int tier) {
    return tier == OVERLAY_TIER_GCC || tier == OVERLAY_TIER_TCC ? s.tier_dir[tier].c_str() : "";
}
int overlay_native_block_count() { return int(s.native_block.size()); }
uint32_t overlay_native_block(int index) {
    return index >= 0 && size_t(index) < s.native_block.size() ? s.native_block[size_t(index)] : 0;
}
// Returns everything to its initial values. A start by itself keeps the indexed libraries,
// native_off and the seeded native blocks; this is what clears them.
void overlay_loader_reset() {
    overlay_image_warm_reset();
    s = OverlayLoaderState{};
}
