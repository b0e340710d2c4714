// The guest site tables: fourteen sorted address lists searched by halving,
// small keyed tables searched linearly, and the recognisers of screen-cull
// code the interpreter's automatic mode uses.
#include <algorithm>
#include <cstdio>

#include "diagnostics/crash_trace.h"
#include "render/widescreen/ws_sites.h"
#include "render/widescreen/ws_interp_hooks.h"
#include "render/widescreen/ws_sites_internal.h"
#include "runtime/gpu/gpu.h"

namespace ws_sites {

// Holds the site tables and an index over them that tells which kinds an address has. A setter of
// site addresses replaces its table and calls update_live, which rebuilds the index, the
// interpreter's filter and the live flag from all the tables together. site_kinds then answers
// from the index alone, while the single-list lookups search their own table. The screen-cull
// recognisers use just the immediate lists, which are not part of the index. An nclip previous
// mark can be set only after the nclip sites themselves.
SiteList ws_explicit_bias_sites, ws_explicit_bias_lower_sites, ws_explicit_range_sites,
    ws_explicit_slti_sites, ws_explicit_slti_lower_sites, ws_explicit_negsub_sites,
    ws_explicit_vxrange_sites, ws_explicit_depth_sites, ws_explicit_plane_nx_sites,
    ws_explicit_xclip_load_sites, ws_explicit_bltz_sites, ws_explicit_bgez_sites,
    ws_explicit_branch_keep_sites, ws_explicit_clip_edge_x_load_sites;
int32_t ws_clip_edge_width = 320;

MaskedRejectSite ws_masked_reject_sites[256];
int32_t ws_masked_reject_n;
CullKeepSite ws_cull_keep_sites[256];
int32_t ws_cull_keep_n;
CullScaleSite ws_cull_scale_sites[256];
int32_t ws_cull_scale_n;
AngleSite ws_angle_sites[256];
int32_t ws_angle_n;
uint32_t ws_signed_bound_addr[64], ws_signed_bound_expected[64];
int32_t ws_signed_bound_count;
NclipSite ws_nclip_sites[256];
uint8_t ws_nclip_previous[256];
int32_t ws_nclip_site_count;
uint32_t ws_backdrop_sites[16];
int32_t ws_backdrop_site_n;
int32_t ws_cull_w_imms[8] = {320, 321}, ws_cull_w_n = 2;
int32_t ws_cull_h_imms[8] = {224, 241}, ws_cull_h_n = 2;
uint64_t ws_nclip_rescues;

namespace {

// Drops the top three address bits, so 0x80010000 and 0xA0010000 both become 0x00010000 and one
// entry serves them all.
constexpr uint32_t kPhys = 0x1FFFFFFFu;

int store(SiteList& list, const uint32_t* values, int count, const char* label) {
    list.n = int32_t(ws_explicit_store(list.items, values, count, label));
    return list.n;
}

int clamp_count(int count, int most) { return std::clamp(count, 0, most); }

// Every listed address with the kinds of site it has, open-addressed by a
// multiplicative hash of the address (at most 5,200 addresses in 8,192
// slots, so a probe always ends at an empty slot). An empty slot has no
// kinds.
struct IndexEntry {
    // Occupancy is read from kinds and not from address, so address 0 can be listed too.
    uint32_t address, kinds;
};
// Must stay a power of two, because probes wrap with kIndexSize - 1, and must match the shift in
// index_home: 32 - 19 leaves 13 bits, which is 0 to 8191.
constexpr uint32_t kIndexSize = 8192;
IndexEntry s_index[kIndexSize];

uint32_t index_home(uint32_t address) { return ((address >> 2) * 0x9E3779B1u) >> 19; }

void mark(uint32_t address, uint32_t kind) {
    address &= kPhys;
    // Address bits 2 to 6 pick the bit and bits 7 to 17 the word: 0x12344 sets bit 17 of word 582.
    // Addresses 256 KB apart share a bit, so a set bit means only that the address may be listed,
    // while a clear bit proves it is not.
    g_ws_site_filter[(address >> 7) & 2047] |= 1u << ((address >> 2) & 31);
    for (uint32_t i = index_home(address);; i++) {
        IndexEntry& e = s_index[i & (kIndexSize - 1)];
        // Takes the first free slot or the one already holding this address, so an address on
        // several lists has one entry with the bits of all of them.
        if (e.kinds == 0 || e.address == address) {
            e.address = address;
            e.kinds |= kind;
            return;
        }
    }
}

// Keeps the interpreter's flag and filter in step with the tables.
void update_live() {
    // The position in this array is the bit of the kind: the first list marks 1, the fourth marks
    // 8. The k constants tested by the consumers must agree with it, so reordering the array
    // changes which decision a listed address gets.
    const SiteList* lists[] = {&ws_explicit_bias_sites,        &ws_explicit_bias_lower_sites,
                               &ws_explicit_range_sites,       &ws_explicit_slti_sites,
                               &ws_explicit_slti_lower_sites,  &ws_explicit_negsub_sites,
                               &ws_explicit_vxrange_sites,     &ws_explicit_depth_sites,
                               &ws_explicit_plane_nx_sites,    &ws_explicit_xclip_load_sites,
                               &ws_explicit_bltz_sites,        &ws_explicit_bgez_sites,
                               &ws_explicit_branch_keep_sites, &ws_explicit_clip_edge_x_load_sites};
    bool live = ws_masked_reject_n || ws_cull_keep_n || ws_cull_scale_n || ws_angle_n ||
                ws_signed_bound_count || ws_nclip_site_count || ws_backdrop_site_n ||
                aspect_cone_site_count();
    for (const SiteList* l : lists) live = live || l->n != 0;
    g_ws_sites_live = (g_ws_sites_live & ~WS_LIVE_SITES) | (live ? WS_LIVE_SITES : 0u);
    // Hooks are attached only when there is a site to serve; emptying the tables does not detach
    // them here.
    if (live) ws_attach_interp_hooks();
    // Rebuilt from nothing, since a removed address may share its filter bit or its probe path
    // with one that stays.
    std::fill(g_ws_site_filter, g_ws_site_filter + 2048, 0u);
    std::fill(s_index, s_index + kIndexSize, IndexEntry{0, 0});
    for (size_t k = 0; k < sizeof lists / sizeof lists[0]; k++)
        for (int32_t i = 0; i < lists[k]->n; i++) mark(lists[k]->items[i], 1u << k);
    for (int32_t i = 0; i < ws_masked_reject_n; i++)
        mark(ws_masked_reject_sites[i].address, kMaskedReject);
    for (int32_t i = 0; i < ws_cull_keep_n; i++) mark(ws_cull_keep_sites[i].address, kCullKeep);
    for (int32_t i = 0; i < ws_cull_scale_n; i++) mark(ws_cull_scale_sites[i].address, kCullScale);
    for (int32_t i = 0; i < ws_angle_n; i++) mark(ws_angle_sites[i].address, kAngle);
    for (int32_t i = 0; i < ws_signed_bound_count; i++) mark(ws_signed_bound_addr[i], kSignedBound);
    for (int32_t i = 0; i < ws_nclip_site_count; i++) mark(ws_nclip_sites[i].address, kNclip);
    for (int32_t i = 0; i < ws_backdrop_site_n; i++) mark(ws_backdrop_sites[i], kBackdrop);
    for (int32_t i = 0; i < aspect_cone_site_count(); i++)
        mark(aspect_cone_site_address(i), kAspectCone);
}

// The compare is unsigned over 32 bits. An immediate cut from an instruction is at most 0xFFFF, so
// a negative entry such as -1 does not match one.
bool screen_imm(const int32_t* imms, int32_t n, uint32_t value) {
    for (int32_t i = 0; i < n; i++)
        if (uint32_t(imms[i]) == value) return true;
    return false;
}

bool is_slti_or_sltiu(uint32_t word) { return (word >> 26) == 10 || (word >> 26) == 11; }

bool width_compare(uint32_t word) {
    return is_slti_or_sltiu(word) && screen_imm(ws_cull_w_imms, ws_cull_w_n, word & 0xFFFFu);
}

// Must not return: callers go on to fill arrays of 256 entries and rely on the halt to keep a
// larger count out. A reason longer than 159 characters is cut short.
[[noreturn]] void mod_fault(const char* service, const char* what, uint32_t value) {
    char reason[160];
    std::snprintf(reason, sizeof reason, "%s: %s 0x%08X", service, what, value);
    psx_fatal_halt(reason);
}

}  // namespace

// The index holds copies of the addresses, so a change to the aspect-cone sites shows in it only
// after a rebuild such as this one.
void refresh_site_index() { update_live(); }

uint32_t site_kinds(uint32_t pc) {
    const uint32_t key = pc & kPhys;
    // Follows the same probe path as mark. An empty slot ends the search, because mark would have
    // used it for this address had it been listed.
    for (uint32_t i = index_home(key);; i++) {
        const IndexEntry& e = s_index[i & (kIndexSize - 1)];
        if (e.kinds == 0) return 0;
        if (e.address == key) return e.kinds;
    }
}

// Halving search for the first item not below the key, so duplicates do no harm. For items 0x100,
// 0x200, 0x300 and key 0x200 the range goes from 0..3 to 0..1 to 1..1, and item 1 matches. An
// empty list fails at lo < n before an item is read.
bool SiteList::has(uint32_t pc) const {
    const uint32_t key = pc & kPhys;
    int32_t lo = 0, hi = n;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (items[mid] < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < n && items[lo] == key;
}

}  // namespace ws_sites

using namespace ws_sites;

extern "C" {

int gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int n_bias, const uint32_t* slti,
                                   int n_slti, const uint32_t* range, int n_range) {
    store(ws_explicit_bias_sites, bias, n_bias, "bias_sites");
    store(ws_explicit_slti_sites, slti, n_slti, "slti_sites");
    const int n = store(ws_explicit_range_sites, range, n_range, "range_sites");
    update_live();
    return n;
}

#define WS_LIST_SETTER(fn, list, label)                  \
    int fn(const uint32_t* sites, int n) {               \
        const int stored = store(list, sites, n, label); \
        update_live();                                   \
        return stored;                                   \
    }
WS_LIST_SETTER(gpu_ws_set_slti_lower_cull_sites, ws_explicit_slti_lower_sites, "slti_lower_sites")
WS_LIST_SETTER(gpu_ws_set_negsub_cull_sites, ws_explicit_negsub_sites, "negsub_sites")
WS_LIST_SETTER(gpu_ws_set_vxrange_cull_sites, ws_explicit_vxrange_sites, "vxrange_sites")
WS_LIST_SETTER(gpu_ws_set_depth_cull_sites, ws_explicit_depth_sites, "depth_sites")
WS_LIST_SETTER(gpu_ws_set_plane_nx_sites, ws_explicit_plane_nx_sites, "plane_nx_sites")
WS_LIST_SETTER(gpu_ws_set_xclip_load_sites, ws_explicit_xclip_load_sites, "xclip_load_sites")
#undef WS_LIST_SETTER

// Kept in order and with duplicates, without a message: sorted so the
// halving search finds them.
int gpu_ws_set_bias_lower_cull_sites(const uint32_t* sites, int n) {
    SiteList& l = ws_explicit_bias_lower_sites;
    // Addresses past the first 256 are dropped before sorting, so the first 256 passed survive,
    // not the lowest. A null list clears the table.
    l.n = sites ? clamp_count(n, 256) : 0;
    for (int32_t i = 0; i < l.n; i++) l.items[i] = sites[i] & 0x1FFFFFFFu;
    std::sort(l.items, l.items + l.n);
    update_live();
    return l.n;
}

int gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int n_bltz, const uint32_t* bgez, int n_bgez,
                                 const uint32_t* branch_keep, int n_branch_keep) {
    store(ws_explicit_bltz_sites, bltz, n_bltz, "bltz_sites");
    store(ws_explicit_bgez_sites, bgez, n_bgez, "bgez_sites");
    const int n =
        store(ws_explicit_branch_keep_sites, branch_keep, n_branch_keep, "branch_keep_sites");
    update_live();
    return n;
}

int gpu_ws_set_clip_edge_x_load_sites(const uint32_t* sites, int n, int width) {
    const int stored =
        store(ws_explicit_clip_edge_x_load_sites, sites, n, "clip_edge_x_load_sites");
    ws_clip_edge_width = width != 0 ? width : 320;
    update_live();
    return stored;
}

void gpu_ws_set_masked_reject_sites(const uint32_t* addresses, const uint32_t* expected,
                                    const uint32_t* masks, int count) {
    // A count above 256 halts the program instead of being cut, while a negative count or a null
    // array clears the table.
    if (count > 256) {
        std::fprintf(stderr, "brantovex: invalid masked reject site count %d\n", count);
        mod_fault("gpu_ws_set_masked_reject_sites", "site count", uint32_t(count));
    }
    ws_masked_reject_n = addresses && expected && masks ? std::max(count, 0) : 0;
    for (int32_t i = 0; i < ws_masked_reject_n; i++)
        ws_masked_reject_sites[i] = {addresses[i] & kPhys, expected[i], masks[i]};
    update_live();
}

void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected,
                                const int32_t* results, int count) {
    ws_cull_keep_n = addresses && expected && results ? clamp_count(count, 256) : 0;
    for (int32_t i = 0; i < ws_cull_keep_n; i++)
        ws_cull_keep_sites[i] = {addresses[i] & kPhys, expected[i], results[i] != 0 ? 1u : 0u};
    update_live();
}

void gpu_ws_set_cull_scale_sites(const uint32_t* addresses, const uint32_t* expected,
                                 const uint32_t* operands, const int32_t* half_extents, int count) {
    ws_cull_scale_n =
        addresses && expected && operands && half_extents ? clamp_count(count, 256) : 0;
    for (int32_t i = 0; i < ws_cull_scale_n; i++)
        ws_cull_scale_sites[i] = {addresses[i] & kPhys, expected[i], operands[i] != 0 ? 1u : 0u,
                                  half_extents[i]};
    update_live();
}

void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* expected, int count) {
    ws_angle_n = addresses && expected ? clamp_count(count, 256) : 0;
    for (int32_t i = 0; i < ws_angle_n; i++)
        ws_angle_sites[i] = {addresses[i] & kPhys, expected[i]};
    ws_angle_calls = ws_angle_43_identity = 0;
    ws_angle_max_vanilla = ws_angle_max_widened = 0;
    update_live();
}

void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected,
                                     int count) {
    ws_signed_bound_count = addresses && expected ? clamp_count(count, 64) : 0;
    for (int32_t i = 0; i < ws_signed_bound_count; i++) {
        ws_signed_bound_addr[i] = addresses[i] & kPhys;
        ws_signed_bound_expected[i] = expected[i];
    }
    update_live();
}

void gpu_ws_set_cull_imms(const int32_t* w_imms, int n_w, const int32_t* h_imms, int n_h) {
    // A null or empty list leaves the current immediates in place, where the site setters would
    // clear their table. The index needs no rebuild, as it holds addresses and not immediates.
    if (w_imms && n_w > 0) {
        ws_cull_w_n = std::min(n_w, 8);
        std::copy(w_imms, w_imms + ws_cull_w_n, ws_cull_w_imms);
    }
    if (h_imms && n_h > 0) {
        ws_cull_h_n = std::min(n_h, 8);
        std::copy(h_imms, h_imms + ws_cull_h_n, ws_cull_h_imms);
    }
}

int psx_ws_set_backdrop_sites(const uint32_t* addresses, int count) {
    ws_backdrop_site_n = 0;
    if (addresses && count > 0) {
        ws_backdrop_site_n = std::min(count, 16);
        for (int32_t i = 0; i < ws_backdrop_site_n; i++)
            ws_backdrop_sites[i] = addresses[i] & kPhys;
    }
    update_live();
    return count;
}

// A compiled-in plugin passing bad sites is a programming error: the program
// stops, and the crash report names the service and the value.
void psx_mod_set_native_wide_nclip_sites(const uint32_t* addresses, const uint32_t* words,
                                         int count) {
    if (count > 256)
        mod_fault("psx_mod_set_native_wide_nclip_sites", "site count", uint32_t(count));
    const int n = addresses && words ? std::max(count, 0) : 0;
    for (int i = 0; i < n; i++) {
        const uint32_t op = words[i] >> 26, rt = (words[i] >> 16) & 31;
        // Within opcode 1 the rt field selects the branch: 0 is BLTZ and 1 is BGEZ, so the linking
        // forms at 16 and 17 are refused. BLEZ and BGTZ need a zero rt field.
        const bool regimm = op == 1 && rt <= 1, blez_bgtz = (op == 6 || op == 7) && rt == 0;
        if (!regimm && !blez_bgtz)
            mod_fault("psx_mod_set_native_wide_nclip_sites", "not a BLTZ/BGEZ/BLEZ/BGTZ word",
                      words[i]);
    }
    for (int i = 0; i < n; i++) {
        ws_nclip_sites[i] = {addresses[i] & kPhys, words[i]};
        // Flag i belongs to site i. A new table loses all the marks, so
        // psx_mod_set_native_wide_nclip_previous_site has to be called again after this.
        ws_nclip_previous[i] = 0;
    }
    ws_nclip_site_count = n;
    ws_nclip_rescues = 0;
    update_live();
}

void psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t word) {
    // Address and word must both match. Only the first match is marked, and no rebuild is needed
    // because no address or kind changes.
    for (int32_t i = 0; i < ws_nclip_site_count; i++)
        if (ws_nclip_sites[i].address == (address & kPhys) && ws_nclip_sites[i].word == word) {
            ws_nclip_previous[i] = 1;
            return;
        }
    mod_fault("psx_mod_set_native_wide_nclip_previous_site", "no nclip site at", address);
}

// These lookups search one list each and know nothing of the order of consultation, so an address
// on two lists gets 1 from both.
int psx_ws_is_cull_bias_site(uint32_t pc) { return ws_explicit_bias_sites.has(pc); }
int psx_ws_is_cull_bias_lower_site(uint32_t pc) { return ws_explicit_bias_lower_sites.has(pc); }
int psx_ws_is_cull_range_site(uint32_t pc) { return ws_explicit_range_sites.has(pc); }
int psx_ws_is_cull_slti_site(uint32_t pc) { return ws_explicit_slti_sites.has(pc); }
int psx_ws_is_cull_slti_lower_site(uint32_t pc) { return ws_explicit_slti_lower_sites.has(pc); }
int psx_ws_is_cull_negsub_site(uint32_t pc) { return ws_explicit_negsub_sites.has(pc); }
int psx_ws_is_cull_vxrange_site(uint32_t pc) { return ws_explicit_vxrange_sites.has(pc); }
int psx_ws_is_cull_depth_site(uint32_t pc) { return ws_explicit_depth_sites.has(pc); }
int psx_ws_is_cull_plane_nx_site(uint32_t pc) { return ws_explicit_plane_nx_sites.has(pc); }
int psx_ws_is_cull_xclip_load_site(uint32_t pc) { return ws_explicit_xclip_load_sites.has(pc); }
int psx_ws_is_cull_bltz_site(uint32_t pc) { return ws_explicit_bltz_sites.has(pc); }
int psx_ws_is_cull_bgez_site(uint32_t pc) { return ws_explicit_bgez_sites.has(pc); }
int psx_ws_is_cull_branch_keep_site(uint32_t pc) { return ws_explicit_branch_keep_sites.has(pc); }
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc) {
    return ws_explicit_clip_edge_x_load_sites.has(pc);
}

int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word) {
    // The word is compared as well, so a different instruction at the same address is not taken
    // for the site.
    for (int32_t i = 0; i < ws_signed_bound_count; i++)
        if (ws_signed_bound_addr[i] == (pc & kPhys) && ws_signed_bound_expected[i] == word)
            return 1;
    return 0;
}

int psx_ws_is_backdrop_site(uint32_t pc) {
    for (int32_t i = 0; i < ws_backdrop_site_n; i++)
        if (ws_backdrop_sites[i] == (pc & kPhys)) return 1;
    return 0;
}

int psx_ws_is_cull_w_imm(int32_t value) {
    return screen_imm(ws_cull_w_imms, ws_cull_w_n, uint32_t(value));
}

int psx_ws_clip_edge_width(void) { return ws_clip_edge_width; }

int psx_ws_func_has_screen_cull(const uint32_t* words, int count) {
    bool width = false, height = false;
    // A compare counts for one axis, and an immediate on both lists counts as width. The answer is
    // 1 once both axes have been seen; a null array gives 0.
    for (int i = 0; words && i < count; i++) {
        if (!is_slti_or_sltiu(words[i])) continue;
        const uint32_t imm = words[i] & 0xFFFFu;
        if (screen_imm(ws_cull_w_imms, ws_cull_w_n, imm))
            width = true;
        else if (screen_imm(ws_cull_h_imms, ws_cull_h_n, imm))
            height = true;
        if (width && height) return 1;
    }
    return 0;
}

// Recognises a BLTZ that belongs to a screen-width test, in two shapes. In the first, the very
// next word compares with a listed width. In the second, an ADDU just before the branch makes the
// tested value, and a SUBU of the same two registers follows, then a width compare: the sum is
// tested against 0 and the difference is expected to be tested against the width.
int psx_ws_cull_bltz_at(const uint32_t* words, int end, int index) {
    if (!words || index < 0 || index >= end) return 0;
    const uint32_t bltz = words[index];
    // Keeps the opcode and the rt field: opcode 1 with rt 0 is BLTZ, whatever its register and
    // offset.
    if ((bltz & 0xFC1F0000u) != 0x04000000u) return 0;
    if (index + 1 < end && width_compare(words[index + 1])) return 1;
    if (index == 0) return 0;
    const uint32_t addu = words[index - 1];
    if ((addu & 0xFC00003Fu) != 0x21u || ((addu >> 11) & 31) != ((bltz >> 21) & 31)) return 0;
    for (int k = index + 1; k <= index + 4 && k < end; k++) {
        const uint32_t subu = words[k];
        // The XOR under this mask is zero when both words name the same rs and rt, in the same
        // order.
        if ((subu & 0xFC00003Fu) != 0x23u || ((subu ^ addu) & 0x03FF0000u) != 0) continue;
        // For a branch at index 10 the SUBU may stand at 11 to 14 and the compare one or two words
        // after it, so 16 is the last index read, or end - 1 if that is smaller. Only the
        // compare's opcode and immediate are checked, not its registers.
        for (int j = k + 1; j <= k + 2 && j < end; j++)
            if (width_compare(words[j])) return 1;
    }
    return 0;
}

uint64_t gpu_ws_native_wide_nclip_rescues(void) { return ws_nclip_rescues; }

}  // extern "C"
