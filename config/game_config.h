// game.toml: the one game this program plays, how its code was translated,
// and the options it runs with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/runtime_config.h"

namespace BrantovexV4 {

// Unlike the site records below, a patch also carries the value to put in place of `expected`,
// with an `id` and a `note` as text.
struct RecompilerPatch {
    std::string id;
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t replacement = 0;
    std::string note;
};

struct WidescreenSignedBoundSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

struct WidescreenMaskedRejectSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t reject_mask = 0;
};

struct WidescreenCullKeepSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t result = 0;
};

struct WidescreenCullScaleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    // In a MIPS word rs is bits 25 to 21 and rt is bits 20 to 16. For 0x28620064, 0 therefore
    // selects register 3 and 1 selects register 2.
    int32_t operand = 0;  // 0 rs, 1 rt
    int32_t half_extent = 0;
};

struct WidescreenAngleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

struct WidescreenAspectConeSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t cosine_threshold = 0;
    // read_register_index, whose error text names the aspect-cone sites table, gives a number in 0
    // to 31 or the fallback its caller passes. Zero is a legal register number there, so it does
    // not mark a missing key.
    int32_t object_reg = 0;
    int32_t x_reg = 0;
    int32_t z_reg = 0;
    int32_t y_reg = 0;
    // Starts as true, so a site is guarded unless false is stored explicitly.
    bool queue_guard = true;
};

// parse_draw_distance_clamps returns these only after checking them: `address` is a multiple of 4
// and unique once its top three bits are dropped, `reg` is 1 to 31, and `expected` is an ALU
// instruction that reads `reg`. Code that builds one by hand has to keep the same rules.
struct DrawDistanceClampSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t reg = 0;
    // Signed, so a negative limit is valid; the parser accepts the whole int32_t range.
    int32_t max = 0;
};

// Each number and flag declared directly here has an initializer, so a default-constructed config
// holds no indeterminate value. A new scalar member needs one too. The vectors start empty, except
// for the two lists of screen-size immediates.
struct GameConfig {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::string region;
    int32_t players = 1;
    std::filesystem::path exe_path;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    uint32_t stack_base = 0;
    std::vector<std::filesystem::path> discs;
    std::vector<std::string> disc_serials;
    // A CRC can legitimately be 0, so its presence is kept in a flag of its own and `disc_crc`
    // means nothing while the flag is false.
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::string disc_sha1;

    bool require_cue = false;
    int32_t required_tracks = 0;
    // The same pairing as for the CRC: test this flag before using the leadout address, because 0
    // alone does not say that none was given.
    bool has_required_leadout = false;
    uint32_t required_leadout_lba = 0;
    std::string required_disc_fp;
    std::vector<std::string> required_disc_fps;
    std::string local_viewport;
    std::string local_viewport_aspect;
    std::string local_viewport_renderer;
    uint32_t local_viewport_state_addr = 0;
    std::vector<uint32_t> local_viewport_state_values;

    std::filesystem::path seeds;
    std::filesystem::path bios_thunks;
    std::filesystem::path bios_config;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string discovery = "whole-image";
    std::string out_stem;
    std::vector<RecompilerPatch> patches;

    RuntimeConfig runtime;

    std::vector<uint32_t> widescreen_sprite_tag_funcs;
    uint32_t widescreen_sprite_anchor_addr = 0;
    bool widescreen_hud_sprt_squash = false;
    bool widescreen_auto_ui_squash = false;
    bool widescreen_auto_ui_in_place = false;

    std::vector<uint32_t> data_shard_funcs;
    std::vector<uint32_t> mod_function_entry_funcs;
    std::vector<uint32_t> mod_instruction_sites;
    std::vector<uint32_t> hot_funcs;
    bool load_charge_batch = false;
    std::vector<uint32_t> load_charge_batch_funcs;
    uint32_t vsync_query_func = 0;
    uint32_t vsync_query_counter_addr = 0;
    uint32_t vsync_query_gpustat_ptr_addr = 0;
    uint32_t vsync_query_timer1_ptr_addr = 0;
    uint32_t vsync_query_timer1_cache_addr = 0;
    std::vector<uint32_t> event_horizon_sites;
    std::vector<uint32_t> event_horizon_extra_sites;
    bool event_horizon_any = false;

    // read_hex_list appends to vectors of this shape in file order. It neither drops repeats nor
    // checks alignment, unlike the parser behind `draw_distance_clamps`, so code that needs unique
    // or aligned addresses must check for itself.
    std::vector<uint32_t> widescreen_cull_bias_sites;
    std::vector<uint32_t> widescreen_cull_bias_lower_sites;
    std::vector<uint32_t> widescreen_cull_range_sites;
    std::vector<uint32_t> widescreen_cull_a1_sites;
    std::vector<uint32_t> widescreen_cull_screen_x_sites;
    std::vector<uint32_t> widescreen_cull_slti_sites;
    std::vector<uint32_t> widescreen_cull_slti_lower_sites;
    std::vector<uint32_t> widescreen_cull_bltz_sites;
    std::vector<uint32_t> widescreen_cull_negsub_sites;
    std::vector<uint32_t> widescreen_cull_vxrange_sites;
    std::vector<uint32_t> widescreen_cull_depth_sites;
    std::vector<uint32_t> widescreen_cull_plane_nx_sites;
    std::vector<uint32_t> widescreen_cull_xclip_load_sites;
    std::vector<uint32_t> widescreen_cull_nclip_keep_sites;
    std::vector<uint32_t> widescreen_cull_nclip_exact_sites;
    std::vector<uint32_t> widescreen_cull_branch_keep_sites;
    std::vector<WidescreenCullKeepSite> widescreen_cull_keep;
    std::vector<WidescreenCullScaleSite> widescreen_cull_scale;
    std::vector<WidescreenAngleSite> widescreen_cull_angle;
    std::vector<WidescreenAspectConeSite> widescreen_aspect_cone_sites;
    uint32_t widescreen_aspect_cone_forward_addr = 0;
    int32_t widescreen_aspect_cone_object_type_offset = 0;
    int32_t widescreen_aspect_cone_object_reg = 0;
    int32_t widescreen_aspect_cone_x_reg = 0;
    int32_t widescreen_aspect_cone_z_reg = 0;
    int32_t widescreen_aspect_cone_y_reg = 0;
    int32_t widescreen_aspect_cone_hysteresis_pixels = 0;
    int32_t widescreen_aspect_cone_queue_reserve = 0;
    // read_hex_triple fills a uint32_t[3] like this one and refuses a list of any other length.
    // The capacities below are signed, so they cannot be passed to it directly.
    uint32_t widescreen_aspect_cone_queue_count_addrs[3] = {0, 0, 0};
    int32_t widescreen_aspect_cone_queue_capacities[3] = {0, 0, 0};
    uint32_t widescreen_aspect_cone_queue_type_masks[3] = {0, 0, 0};
    int32_t widescreen_cull_guard_pixels = 0;
    int32_t widescreen_cull_activation_guard_pixels = 0;
    // These two lists do not start empty. The hex array readers append, so a list read straight
    // into one would follow the defaults instead of replacing them: 320 and 321 would stay in
    // front. In a hex string 320 is written "140".
    std::vector<uint32_t> widescreen_cull_screen_w_imms = {320, 321};
    std::vector<uint32_t> widescreen_cull_screen_h_imms = {224, 241};
    std::vector<uint32_t> widescreen_backdrop_x_sites;
    std::vector<uint32_t> widescreen_backdrop_unsquash_funcs;
    std::vector<uint32_t> widescreen_dome_call_sites;
    bool widescreen_cull_auto_screen_x = false;
    bool widescreen_cull_auto_backdrop = false;
    bool widescreen_full_2d = false;
    bool widescreen_gte_game_mode = false;
    bool widescreen_precise_nclip = false;
    uint32_t widescreen_gameplay_state_addr = 0;
    std::vector<uint32_t> widescreen_gameplay_state_values;
    bool widescreen_native_wide = false;
    bool widescreen_nw_hud_corners = false;
    uint32_t widescreen_nw_left_hud_packet_lo = 0;
    uint32_t widescreen_nw_left_hud_packet_hi = 0;
    bool widescreen_nw_backdrop = false;
    bool widescreen_clear_reveal = false;
    bool widescreen_nw_flat_backdrop = false;
    bool widescreen_nw_phase_backdrop = false;
    bool widescreen_nw_textured_edges = false;
    int32_t widescreen_nw_textured_edge_scale = 0;
    bool widescreen_nw_full_mirror = false;
    std::vector<WidescreenSignedBoundSite> widescreen_signed_x_bounds;
    bool widescreen_offer = false;

    bool offer_vulkan = false;

    bool widescreen_adaptive_view = false;
    bool widescreen_offer_ultrawide = false;
    uint32_t widescreen_bg2d_count_site = 0;
    uint32_t widescreen_bg2d_startcol_site = 0;
    uint32_t widescreen_bg2d_startx_site = 0;
    uint32_t widescreen_bg2d_stream_left_site = 0;
    uint32_t widescreen_bg2d_stream_right_site = 0;
    uint32_t widescreen_bg2d_bufbase_site = 0;
    uint32_t widescreen_bg2d_cap_site = 0;
    // This address and the three after it have non-zero defaults. read_optional_hex returns 0 for
    // a missing key, so assigning its result directly would wipe the default; the site fields
    // above start at 0 and lose nothing that way.
    uint32_t widescreen_bg2d_layer_base = 0x800971F8u;
    uint32_t widescreen_bg2d_ring_base = 0x800A21B8u;
    uint32_t widescreen_bg2d_map_size_addr = 0x800CD338u;
    uint32_t widescreen_bg2d_layer_stride_addr = 0x8008EC10u;
    // read_positive_u32 takes a fallback, so a default such as this 64 can be passed in and
    // survives a missing key. A value that is present must be at least 1, which keeps 0 out of
    // counts and strides.
    uint32_t widescreen_bg2d_ring_cols = 64;
    uint32_t widescreen_bg2d_layer_count = 3;
    uint32_t widescreen_bg2d_layer_struct_stride = 84;
    uint32_t widescreen_bg2d_init_func = 0;
    uint32_t widescreen_bg2d_packet_cap = 1000;
    std::vector<uint32_t> widescreen_cull_bgez_sites;
    std::vector<uint32_t> widescreen_cull_clip_edge_x_load_sites;
    int32_t widescreen_cull_clip_edge_width = 0;
    std::vector<WidescreenMaskedRejectSite> widescreen_cull_masked_reject;

    // Kept in file order, and empty when the file has no clamp table.
    std::vector<DrawDistanceClampSite> draw_distance_clamps;
};

// Reads and validates game.toml; throws std::runtime_error with one sentence
// (or lets the TOML library's own error through).
GameConfig load_game_config(const std::filesystem::path& path);
std::filesystem::path find_project_root(const std::filesystem::path& file);
// The result has only 32 bits, so different configs can share a hash; equal hashes do not prove
// equal settings.
uint32_t overlay_codegen_config_hash(const GameConfig& config);
// Also false for loads, stores, branches and jumps, even when they read the register, because only
// ALU forms are recognised.
bool draw_distance_clamp_reads(uint32_t instruction, uint32_t reg);
// Throws at the first bad entry, so the caller gets a fully checked list or none at all.
std::vector<DrawDistanceClampSite> parse_draw_distance_clamps(
    const toml::value& root, const std::filesystem::path& config_path);

// The widescreen tables, read into `config` (internal to the loader).
void read_widescreen_tables(const toml::value& root, GameConfig& config);

}  // namespace BrantovexV4
