// The code-generation configuration hash: the parts of GameConfig that
// change generated overlay code, reduced to one FNV-1a value.
#include <algorithm>
#include <string_view>
#include <tuple>

#include "config/game_config.h"

namespace BrantovexV4 {
namespace {

// A running 32-bit hash. Its input passes through byte(), so the result depends on the order of
// calls as well as on the values.
class ConfigHash {
public:
    // XOR first, then multiply, with unsigned wrap-around modulo 2^32. A first byte of 0 turns the
    // start value 0x811C9DC5 into 0x050C5D1F.
    void byte(uint8_t b) { state_ = (state_ ^ b) * 16777619u; }
    void text(std::string_view s) {
        for (char c : s) byte(uint8_t(c));
        // The closing zero keeps neighbouring strings apart: "ab" then "c" feeds other bytes than
        // "a" then "bc".
        byte(0);
    }
    // Low byte first by shifting, so the host's byte order has no effect: 0x80010000 is fed as 00,
    // 00, 01, 80.
    void word(uint32_t w) {
        for (int i = 0; i < 4; i++) byte(uint8_t(w >> (8 * i)));
    }
    // Takes four bytes like a word; feeding a single byte instead would change the hash.
    void flag(bool b) { word(b ? 1 : 0); }
    // A list by name: sorted, repeated values removed, counted.
    void words(std::string_view name, std::vector<uint32_t> list) {
        // The list is a copy, so sorting leaves the config alone. {0x30, 0x10, 0x30} is fed as
        // count 2, 0x10, 0x30.
        text(name);
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        word(uint32_t(list.size()));
        for (uint32_t v : list) word(v);
    }
    // Unlike words(), this keeps repeated records. key sets the order and emit decides which
    // fields count; records with equal keys stay in their listed order, because the sort is
    // stable.
    template <typename T, typename Key, typename Emit>
    void records(std::string_view name, std::vector<T> list, Key key, Emit emit) {
        text(name);
        word(uint32_t(list.size()));
        std::stable_sort(list.begin(), list.end(),
                         [&](const T& a, const T& b) { return key(a) < key(b); });
        for (const T& r : list) emit(r);
    }
    uint32_t value() const { return state_; }

private:
    uint32_t state_ = 0x811C9DC5u;
};

// Drops the segment bits, so 0x80010000 and 0xA0010000 hash as one address.
uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }

}  // namespace

// The sequence of sections below is itself part of the hash: moving, renaming or adding an
// unconditional one changes the value even for configs that don't use it.
uint32_t overlay_codegen_config_hash(const GameConfig& c) {
    ConfigHash h;
    h.text("brantovex-overlay-config-v1");
    h.words("sprite_tag_funcs", c.widescreen_sprite_tag_funcs);
    h.words("mod_function_entry_funcs", c.mod_function_entry_funcs);
    // When empty this writes nothing, not even a name, whereas the lists in the table below still
    // write their name and a zero count.
    if (!c.widescreen_cull_masked_reject.empty())
        h.records(
            "cull_masked_reject", c.widescreen_cull_masked_reject,
            [](const auto& s) { return phys(s.address); },
            [&](const auto& s) {
                h.word(phys(s.address));
                h.word(s.expected);
                h.word(s.reject_mask);
            });
    if (!c.mod_instruction_sites.empty()) h.words("mod_instruction_sites", c.mod_instruction_sites);
    h.words("cull_bias", c.widescreen_cull_bias_sites);
    if (!c.widescreen_cull_bias_lower_sites.empty())
        h.words("cull_bias_lower", c.widescreen_cull_bias_lower_sites);
    // Hashed in array order. The pointers avoid a copy until words() makes its own.
    const std::pair<const char*, const std::vector<uint32_t>*> always[] = {
        {"cull_range", &c.widescreen_cull_range_sites},
        {"cull_a1", &c.widescreen_cull_a1_sites},
        {"cull_screen_x", &c.widescreen_cull_screen_x_sites},
        {"cull_slti", &c.widescreen_cull_slti_sites},
        {"cull_slti_lower", &c.widescreen_cull_slti_lower_sites},
        {"cull_bltz", &c.widescreen_cull_bltz_sites},
        {"cull_negsub", &c.widescreen_cull_negsub_sites},
        {"cull_vxrange", &c.widescreen_cull_vxrange_sites},
        {"cull_depth", &c.widescreen_cull_depth_sites},
        {"cull_plane_nx", &c.widescreen_cull_plane_nx_sites},
        {"cull_xclip_load", &c.widescreen_cull_xclip_load_sites},
        {"cull_nclip_keep", &c.widescreen_cull_nclip_keep_sites},
        {"cull_nclip_exact", &c.widescreen_cull_nclip_exact_sites},
        {"cull_branch_keep", &c.widescreen_cull_branch_keep_sites},
        {"cull_w_imms", &c.widescreen_cull_screen_w_imms},
        {"cull_h_imms", &c.widescreen_cull_screen_h_imms},
        {"backdrop_x", &c.widescreen_backdrop_x_sites},
        {"backdrop_unsquash", &c.widescreen_backdrop_unsquash_funcs},
    };
    for (const auto& [name, list] : always) h.words(name, *list);
    if (!c.widescreen_cull_bgez_sites.empty()) h.words("cull_bgez", c.widescreen_cull_bgez_sites);
    if (!c.widescreen_cull_clip_edge_x_load_sites.empty()) {
        h.words("cull_clip_edge_x_load", c.widescreen_cull_clip_edge_x_load_sites);
        // An explicit width wins, then the first listed screen width, then 320. "First" means
        // config order, since words() sorted only a copy: {0x180, 0x140} gives 384.
        uint32_t width = 320;
        if (c.widescreen_cull_clip_edge_width != 0)
            width = uint32_t(c.widescreen_cull_clip_edge_width);
        else if (!c.widescreen_cull_screen_w_imms.empty())
            width = c.widescreen_cull_screen_w_imms.front();
        h.word(width);
    }
    h.text("flags");
    // From here on single values have no name or count, so position alone tells them apart.
    h.flag(c.widescreen_cull_auto_screen_x);
    h.flag(c.widescreen_cull_auto_backdrop);
    h.word(c.widescreen_bg2d_init_func);
    h.word(uint32_t(c.widescreen_cull_guard_pixels));
    h.word(uint32_t(c.widescreen_cull_activation_guard_pixels));

    h.records(
        "signed_x_bounds", c.widescreen_signed_x_bounds,
        [](const auto& s) { return std::tuple(s.address, s.expected); },
        [&](const auto& s) {
            h.word(s.address);
            h.word(s.expected);
        });
    // The key covers each emitted field, so the order of listing cannot affect the result. A
    // signed result of -1 is fed as 0xFFFFFFFF.
    h.records(
        "cull_keep", c.widescreen_cull_keep,
        [](const auto& s) { return std::tuple(s.address, s.expected, s.result); },
        [&](const auto& s) {
            h.word(s.address);
            h.word(s.expected);
            h.word(uint32_t(s.result));
        });
    // Sorted by address alone, so two entries for one address are hashed in the order listed.
    if (!c.widescreen_cull_scale.empty())
        h.records(
            "cull_scale", c.widescreen_cull_scale, [](const auto& s) { return s.address; },
            [&](const auto& s) {
                h.word(s.address);
                h.word(s.expected);
                h.word(uint32_t(s.operand));
                h.word(uint32_t(s.half_extent));
            });
    h.records(
        "cull_angle", c.widescreen_cull_angle,
        [](const auto& s) { return std::tuple(s.address, s.expected); },
        [&](const auto& s) {
            h.word(s.address);
            h.word(s.expected);
        });
    h.records(
        "aspect_cone", c.widescreen_aspect_cone_sites,
        [](const auto& s) { return std::tuple(s.address, s.expected); },
        [&](const auto& s) {
            h.word(s.address);
            h.word(s.expected);
            h.word(uint32_t(s.cosine_threshold));
            h.word(uint32_t(s.object_reg));
            h.word(uint32_t(s.x_reg));
            h.word(uint32_t(s.z_reg));
            h.word(uint32_t(s.y_reg));
            h.flag(s.queue_guard);
        });
    h.word(c.widescreen_aspect_cone_forward_addr);
    h.word(uint32_t(c.widescreen_aspect_cone_object_type_offset));
    h.word(uint32_t(c.widescreen_aspect_cone_object_reg));
    h.word(uint32_t(c.widescreen_aspect_cone_x_reg));
    h.word(uint32_t(c.widescreen_aspect_cone_z_reg));
    h.word(uint32_t(c.widescreen_aspect_cone_y_reg));
    h.word(uint32_t(c.widescreen_aspect_cone_hysteresis_pixels));
    h.word(uint32_t(c.widescreen_aspect_cone_queue_reserve));
    // These three lists keep the config's order, so swapping two entries changes the hash.
    for (uint32_t v : c.widescreen_aspect_cone_queue_count_addrs) h.word(v);
    for (int32_t v : c.widescreen_aspect_cone_queue_capacities) h.word(uint32_t(v));
    for (uint32_t v : c.widescreen_aspect_cone_queue_type_masks) h.word(v);

    // A patch's id and note are left out: renaming or annotating one keeps the hash.
    h.records(
        "instruction_patches", c.patches,
        [](const auto& p) { return std::tuple(phys(p.address), p.expected, p.replacement); },
        [&](const auto& p) {
            h.word(phys(p.address));
            h.word(p.expected);
            h.word(p.replacement);
        });
    h.text("load_charge_batch");
    h.flag(c.load_charge_batch);
    // Sorted but not reduced, unlike words(): {0x20, 0x10, 0x20} counts as 3. The loader may have
    // filled this list from hot_funcs, which then reaches the hash this way.
    std::vector<uint32_t> batch = c.load_charge_batch_funcs;
    std::sort(batch.begin(), batch.end());
    h.word(uint32_t(batch.size()));
    for (uint32_t v : batch) h.word(v);
    return h.value();
}

}  // namespace BrantovexV4
