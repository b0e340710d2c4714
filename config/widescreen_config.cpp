// [widescreen] and its sub-tables: the places in the game's code and data
// that the widescreen layer adjusts.
#include <fmt/core.h>

#include <set>

#include "config/config_values.h"
#include "config/game_config.h"

namespace BrantovexV4 {
namespace {

// Reads the [widescreen] table and its sub-tables into GameConfig, checking values along the way.
// read_widescreen_tables builds one Reader, runs read_main, then runs the reader of each sub-table
// that is present. Many entries pair a code address with the MIPS instruction word expected there,
// and the small helpers at the top cut that word into fields so its kind and operands can be
// checked. A failed check ends the read with an exception, and fields written before it keep their
// new values. The Reader also remembers addresses, so that a repeated entry in a list is refused.
uint32_t op_of(uint32_t w) { return w >> 26; }
uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
// Selects the operation only when op_of gives 0; in other formats these bits belong to the
// immediate or the jump target.
uint32_t funct_of(uint32_t w) { return w & 63; }
// The immediate is not sign-extended: an encoded -1 reads as 65535. The upper limits checked below
// therefore also refuse negative immediates.
uint32_t imm_of(uint32_t w) { return w & 0xFFFF; }
// Drops the top three address bits, which on this MIPS memory map only choose the segment, so
// 0x80012340, 0xA0012340 and 0x00012340 compare equal.
uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }

// Fills the config it refers to, which must outlive it. Use one Reader per pass: its address sets
// are not cleared, so reading the same entries twice would report them as duplicates.
class Reader {
public:
    Reader(GameConfig& c) : c_(c), path_(c.config_path.string()) {}

    // Puts the config path in front of the message. Being noreturn, it can end a branch that would
    // otherwise leave a variable unset, as cone_site relies on.
    [[noreturn]] void fail(const std::string& what) const {
        throw config_error(fmt::format("{}: {}", path_, what));
    }

    void read_main(const toml::value& w) {
        read_hex_array(w, "sprite_tag_funcs", "widescreen.sprite_tag_funcs",
                       c_.widescreen_sprite_tag_funcs);
        if (w.contains("sprite_anchor_addr"))
            c_.widescreen_sprite_anchor_addr =
                read_hex(w, "sprite_anchor_addr", "widescreen.sprite_anchor_addr");
        // Tests the stored address and not the key, so an anchor written as 0 is refused just like
        // a missing one when functions are listed.
        if (!c_.widescreen_sprite_tag_funcs.empty() && c_.widescreen_sprite_anchor_addr == 0)
            fail("[widescreen] sprite_tag_funcs requires sprite_anchor_addr");
        flag(w, "hud_sprt_squash", c_.widescreen_hud_sprt_squash);
        flag(w, "auto_ui_squash", c_.widescreen_auto_ui_squash);
        // Two spellings are accepted and kept as one boolean. Without the key the field keeps its
        // earlier value.
        if (w.contains("auto_ui_anchor")) {
            const std::string a = toml::find<std::string>(w, "auto_ui_anchor");
            if (a != "in_place" && a != "edges")
                fail(fmt::format(
                    "[widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"{}\"",
                    a));
            c_.widescreen_auto_ui_in_place = a == "in_place";
        }
        flag(w, "full_2d", c_.widescreen_full_2d);
        flag(w, "gte_game_mode", c_.widescreen_gte_game_mode);
        flag(w, "precise_nclip", c_.widescreen_precise_nclip);
        const bool has_addr = w.contains("gameplay_state_addr"),
                   has_vals = w.contains("gameplay_state_values");
        // Both keys or neither: an address without values to compare, or values without an
        // address, is an error.
        if (has_addr != has_vals)
            fail("[widescreen] gameplay_state_addr and gameplay_state_values must be set together");
        if (has_addr) {
            c_.widescreen_gameplay_state_addr =
                read_hex(w, "gameplay_state_addr", "widescreen.gameplay_state_addr");
            read_hex_array(w, "gameplay_state_values", "widescreen.gameplay_state_values",
                           c_.widescreen_gameplay_state_values);
            if (c_.widescreen_gameplay_state_values.empty())
                fail("[widescreen] gameplay_state_values must not be empty");
        }
        // Switched on before the key is read, so a [widescreen] table enables this unless it says
        // false, whatever the config held before.
        c_.widescreen_native_wide = true;
        flag(w, "native_wide", c_.widescreen_native_wide);
        flag(w, "nw_hud_corners", c_.widescreen_nw_hud_corners);
        const bool has_lo = w.contains("nw_left_hud_packet_lo"),
                   has_hi = w.contains("nw_left_hud_packet_hi");
        if (has_lo != has_hi)
            fail(
                "[widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set "
                "together");
        if (has_lo) {
            c_.widescreen_nw_left_hud_packet_lo =
                read_hex(w, "nw_left_hud_packet_lo", "widescreen.nw_left_hud_packet_lo");
            c_.widescreen_nw_left_hud_packet_hi =
                read_hex(w, "nw_left_hud_packet_hi", "widescreen.nw_left_hud_packet_hi");
            // Equal ends count as empty, so the upper address must be strictly greater than the
            // lower.
            if (c_.widescreen_nw_left_hud_packet_lo >= c_.widescreen_nw_left_hud_packet_hi)
                fail("[widescreen] nw_left_hud_packet range is empty or reversed");
        }
        flag(w, "nw_backdrop", c_.widescreen_nw_backdrop);
        flag(w, "clear_reveal", c_.widescreen_clear_reveal);
        flag(w, "nw_flat_backdrop", c_.widescreen_nw_flat_backdrop);
        flag(w, "nw_phase_backdrop", c_.widescreen_nw_phase_backdrop);
        flag(w, "nw_textured_edges", c_.widescreen_nw_textured_edges);
        if (w.contains("nw_textured_edge_scale")) {
            const int32_t s = int32_t(toml::find<int64_t>(w, "nw_textured_edge_scale"));
            // 0 is allowed beside the range: 0, 100 and 400 pass, while 50 and 401 fail.
            if (s != 0 && (s < 100 || s > 400))
                fail("[widescreen] nw_textured_edge_scale must be 0 or in [100, 400]");
            c_.widescreen_nw_textured_edge_scale = s;
        }
        flag(w, "nw_full_mirror", c_.widescreen_nw_full_mirror);
        if (w.contains("signed_x_bound"))
            for (const auto& e : toml::find<toml::array>(w, "signed_x_bound")) signed_bound(e);
        // As with native_wide, the presence of the table turns this on and only an explicit false
        // turns it off.
        c_.widescreen_offer = true;
        flag(w, "offer", c_.widescreen_offer);
        flag(w, "offer_ultrawide", c_.widescreen_offer_ultrawide);
        flag(w, "adaptive_view", c_.widescreen_adaptive_view);
    }

    void read_cull(const toml::value& t) {
        // Pairs each key with the list it fills, so one loop reads them all. A new plain site list
        // needs a row here and its field in GameConfig.
        const std::pair<const char*, std::vector<uint32_t>*> lists[] = {
            {"bias_sites", &c_.widescreen_cull_bias_sites},
            {"bias_lower_sites", &c_.widescreen_cull_bias_lower_sites},
            {"range_sites", &c_.widescreen_cull_range_sites},
            {"a1_sites", &c_.widescreen_cull_a1_sites},
            {"screen_x_sites", &c_.widescreen_cull_screen_x_sites},
            {"slti_sites", &c_.widescreen_cull_slti_sites},
            {"slti_lower_sites", &c_.widescreen_cull_slti_lower_sites},
            {"bltz_sites", &c_.widescreen_cull_bltz_sites},
            {"negsub_sites", &c_.widescreen_cull_negsub_sites},
            {"vxrange_sites", &c_.widescreen_cull_vxrange_sites},
            {"depth_sites", &c_.widescreen_cull_depth_sites},
            {"plane_nx_sites", &c_.widescreen_cull_plane_nx_sites},
            {"xclip_load_sites", &c_.widescreen_cull_xclip_load_sites},
            {"nclip_keep_sites", &c_.widescreen_cull_nclip_keep_sites},
            {"nclip_exact_sites", &c_.widescreen_cull_nclip_exact_sites},
            {"branch_keep_sites", &c_.widescreen_cull_branch_keep_sites},
            {"bgez_sites", &c_.widescreen_cull_bgez_sites},
            {"clip_edge_x_load_sites", &c_.widescreen_cull_clip_edge_x_load_sites},
        };
        for (const auto& [key, list] : lists) read_hex_list(t, key, *list);
        if (t.contains("clip_edge_width")) {
            const int64_t v = toml::find<int64_t>(t, "clip_edge_width");
            // Checked in 64 bits before narrowing, so an oversized number cannot wrap into the
            // range.
            if (v < 1 || v > 1024) fail("[widescreen.cull] clip_edge_width must be 1..1024");
            c_.widescreen_cull_clip_edge_width = int32_t(v);
        }
        each(t, "masked_reject", [&](const toml::value& e) { masked_reject(e); });
        each(t, "keep", [&](const toml::value& e) { keep(e); });
        each(t, "scale", [&](const toml::value& e) { scale(e); });
        each(t, "angle", [&](const toml::value& e) { angle(e); });
        if (t.contains("aspect_cone")) aspect_cone(toml::find(t, "aspect_cone"));
        // Assigned in either case: without the key, guard returns 0 and that replaces the earlier
        // value.
        c_.widescreen_cull_guard_pixels = guard(t, "guard_pixels");
        c_.widescreen_cull_activation_guard_pixels = guard(t, "activation_guard_pixels");
        for (const char* key : {"screen_w_imms", "screen_h_imms"}) {
            if (!t.contains(key)) continue;
            auto& list =
                key[7] == 'w' ? c_.widescreen_cull_screen_w_imms : c_.widescreen_cull_screen_h_imms;
            // Emptied first so that a list in the file replaces the one already in the config. An
            // absent key leaves that one alone.
            list.clear();
            read_hex_list(t, key, list);
        }
        flag(t, "auto_screen_x", c_.widescreen_cull_auto_screen_x);
        flag(t, "auto_backdrop", c_.widescreen_cull_auto_backdrop);
    }

    void read_bg2d(const toml::value& t) {
        // These site fields are assigned whether or not their key is present, so they do not keep
        // earlier values. The address fields further down are written only when the key exists.
        c_.widescreen_bg2d_count_site = read_optional_hex(t, "count_site");
        c_.widescreen_bg2d_startcol_site = read_optional_hex(t, "startcol_site");
        c_.widescreen_bg2d_startx_site = read_optional_hex(t, "startx_site");
        c_.widescreen_bg2d_stream_left_site = read_optional_hex(t, "stream_left_site");
        c_.widescreen_bg2d_stream_right_site = read_optional_hex(t, "stream_right_site");
        c_.widescreen_bg2d_bufbase_site = read_optional_hex(t, "bufbase_site");
        c_.widescreen_bg2d_cap_site = read_optional_hex(t, "cap_site");
        const std::pair<const char*, uint32_t*> addrs[] = {
            {"layer_base", &c_.widescreen_bg2d_layer_base},
            {"ring_base", &c_.widescreen_bg2d_ring_base},
            {"map_size_addr", &c_.widescreen_bg2d_map_size_addr},
            {"layer_stride_addr", &c_.widescreen_bg2d_layer_stride_addr},
        };
        for (const auto& [key, field] : addrs)
            if (t.contains(key)) *field = read_optional_hex(t, key);
        c_.widescreen_bg2d_ring_cols = read_positive_u32(t, "ring_cols", 64);
        c_.widescreen_bg2d_layer_count = read_positive_u32(t, "layer_count", 3);
        c_.widescreen_bg2d_layer_struct_stride = read_positive_u32(t, "layer_struct_stride", 84);
        c_.widescreen_bg2d_packet_cap = read_positive_u32(t, "packet_cap", 1000);
        const uint32_t cols = c_.widescreen_bg2d_ring_cols;
        // Clearing the lowest set bit leaves nothing when a single bit is set: 64 & 63 is 0 and
        // passes, while 48 & 47 is 32 and is refused.
        if (cols & (cols - 1))
            throw config_error("widescreen.bg2d.ring_cols must be a power of two");
        c_.widescreen_bg2d_init_func = read_optional_hex(t, "init_func");
    }

    void read_backdrop(const toml::value& t) {
        read_hex_array(t, "x_sites", "widescreen.backdrop.x_sites", c_.widescreen_backdrop_x_sites);
        read_hex_array(t, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs",
                       c_.widescreen_backdrop_unsquash_funcs);
    }

    void read_dome(const toml::value& t) {
        read_hex_array(t, "call_sites", "widescreen.dome.call_sites",
                       c_.widescreen_dome_call_sites);
    }

private:
    // An absent key leaves out unchanged, so a default set beforehand survives. A value that is
    // not a boolean makes toml::find throw.
    static void flag(const toml::value& t, const char* key, bool& out) {
        if (t.contains(key)) out = toml::find<bool>(t, key);
    }

    // Calls f on the entries in file order. An absent key means no entries, but a key that holds
    // something other than an array throws.
    template <typename F>
    static void each(const toml::value& t, const char* key, F&& f) {
        if (!t.contains(key)) return;
        for (const auto& e : toml::find<toml::array>(t, key)) f(e);
    }

    // Gives 0 for an absent key; both limits of the range are allowed.
    int32_t guard(const toml::value& t, const char* key) const {
        if (!t.contains(key)) return 0;
        const int32_t v = int32_t(toml::find<int64_t>(t, key));
        if (v < 0 || v > 256) fail(fmt::format("[widescreen.cull] {} must be in [0, 256]", key));
        return v;
    }

    // Records the address and returns false if it was already there. The segment bits are ignored,
    // so 0x80010000 and 0xA0010000 are duplicates, although the entry itself keeps the address as
    // written.
    static bool new_site(std::set<uint32_t>& seen, uint32_t address) {
        return seen.insert(phys(address)).second;
    }

    // Accepts an instruction that puts a constant in a register: ADDIU (op 9), ORI (op 13) or LUI
    // (op 15). The register and immediate checks apply to the first two; a LUI word passes on its
    // opcode alone.
    void signed_bound(const toml::value& e) {
        WidescreenSignedBoundSite s;
        s.address = read_hex(e, "address", "widescreen.signed_x_bound.address");
        s.expected = read_hex(e, "expected", "widescreen.signed_x_bound.expected");
        const uint32_t op = op_of(s.expected);
        if (op == 9 || op == 13) {
            // With $zero as the source the result is the immediate itself. 0x24020140 splits into
            // op 9, rs 0, rt 2 and immediate 320, so it loads 320 and passes.
            if (rs_of(s.expected) != 0)
                fail("[[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero");
            if (rt_of(s.expected) == 0)
                fail("[[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero");
            if (imm_of(s.expected) == 0)
                fail(
                    "[[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed "
                    "screen edge");
        } else if (op != 15) {
            fail("[[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI");
        }
        if (!new_site(signed_seen_, s.address))
            fail(
                fmt::format("duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", s.address));
        c_.widescreen_signed_x_bounds.push_back(s);
    }

    void masked_reject(const toml::value& e) {
        WidescreenMaskedRejectSite s;
        s.address = read_hex(e, "address", "widescreen.cull.masked_reject.address");
        s.expected = read_hex(e, "expected", "widescreen.cull.masked_reject.expected");
        s.reject_mask = read_hex(e, "reject_mask", "widescreen.cull.masked_reject.reject_mask");
        // Op 5 is BNE, and with rt = 0 it branches when rs is not zero. 0x14400003 gives op 5, rs
        // 2, rt 0 and passes. A zero rs would compare $zero with itself and never branch, so it is
        // refused.
        if (op_of(s.expected) != 5 || rt_of(s.expected) != 0 || rs_of(s.expected) == 0 ||
            (s.address & 3) || s.reject_mask == 0)
            throw config_error("masked_reject needs aligned BNE reg,zero and nonzero reject_mask");
        if (!new_site(masked_seen_, s.address))
            throw config_error("duplicate masked_reject address");
        c_.widescreen_cull_masked_reject.push_back(s);
        // Tested after the push, so 256 entries pass and the 257th throws.
        if (c_.widescreen_cull_masked_reject.size() > 256)
            throw config_error("masked_reject supports at most 256 sites");
    }

    void keep(const toml::value& e) {
        WidescreenCullKeepSite s;
        s.address = read_hex(e, "address", "widescreen.cull.keep.address");
        s.expected = read_hex(e, "expected", "widescreen.cull.keep.expected");
        s.result = int32_t(toml::find<int64_t>(e, "result"));
        const uint32_t op = op_of(s.expected), fn = funct_of(s.expected);
        // Ops 10 and 11 are the immediate compares. The register compares have op 0, and only then
        // do function codes 42 and 43 count. For example, 0x28420140 has op 10 and passes as SLTI.
        if (!(op == 10 || op == 11 || (op == 0 && (fn == 42 || fn == 43))))
            fail("[[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU");
        // The SLT family writes 0 or 1 and nothing else, so the configured result is held to the
        // same two values.
        if (s.result != 0 && s.result != 1) fail("[[widescreen.cull.keep]] result must be 0 or 1");
        if (!new_site(keep_seen_, s.address))
            fail(fmt::format("duplicate [[widescreen.cull.keep]] address 0x{:08X}", s.address));
        c_.widescreen_cull_keep.push_back(s);
    }

    void scale(const toml::value& e) {
        WidescreenCullScaleSite s;
        s.address = read_hex(e, "address", "widescreen.cull.scale.address");
        s.expected = read_hex(e, "expected", "widescreen.cull.scale.expected");
        const std::string operand = toml::find<std::string>(e, "operand");
        s.half_extent = int32_t(toml::find<int64_t>(e, "half_extent"));
        if (operand != "rs" && operand != "rt")
            fail("[[widescreen.cull.scale]] operand must be rs or rt");
        // Stored as a number: 0 for rs, 1 for rt.
        s.operand = operand == "rt" ? 1 : 0;
        if (s.half_extent < 1 || s.half_extent > 1024)
            fail("[[widescreen.cull.scale]] half_extent must be 1..1024");
        // Only the register forms are allowed, because the entry names rs or rt as the operand. In
        // SLTI and SLTIU rt is the destination, not an input.
        if (op_of(s.expected) != 0 || (funct_of(s.expected) != 42 && funct_of(s.expected) != 43))
            fail("[[widescreen.cull.scale]] expected must be SLT/SLTU");
        if (!new_site(scale_seen_, s.address))
            fail(fmt::format("duplicate [[widescreen.cull.scale]] address 0x{:08X}", s.address));
        c_.widescreen_cull_scale.push_back(s);
    }

    void angle(const toml::value& e) {
        WidescreenAngleSite s;
        s.address = read_hex(e, "address", "widescreen.cull.angle.address");
        s.expected = read_hex(e, "expected", "widescreen.cull.angle.expected");
        const uint32_t op = op_of(s.expected), imm = imm_of(s.expected);
        // The word must load a small positive constant through ADDI (op 8) or ADDIU (op 9) from
        // $zero. 0x24050100 gives op 9, rs 0 and immediate 256 and passes; 0x2405FF00 reads as
        // 65280 and fails.
        if ((op != 8 && op != 9) || rs_of(s.expected) != 0 || imm < 1 || imm > 1023)
            fail(
                "[[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, "
                "1023]");
        // MIPS instructions are four bytes long and start on multiples of four, so the low two
        // bits must be clear.
        if (s.address & 3)
            fail(fmt::format("cull-angle address 0x{:08X} is not instruction-aligned", s.address));
        if (!new_site(angle_seen_, s.address))
            fail(fmt::format("duplicate cull-angle address 0x{:08X}", s.address));
        c_.widescreen_cull_angle.push_back(s);
    }

    // Reads the table-wide values first, then the three queues, and the sites last. That order is
    // needed: cone_site passes the registers stored here on to read_register_index.
    void aspect_cone(const toml::value& t) {
        const std::string cone = "[widescreen.cull.aspect_cone] ";
        c_.widescreen_aspect_cone_forward_addr =
            read_hex(t, "forward_addr", "widescreen.cull.aspect_cone.forward_addr");
        // For required keys: a missing key or another type throws from toml::find.
        auto i32 = [&](const char* key) { return int32_t(toml::find<int64_t>(t, key)); };
        // For optional keys: a missing key or a value that is not an integer gives 0 without an
        // error.
        auto soft_i32 = [&](const char* key) {
            if (!t.contains(key) || !toml::find(t, key).is_integer()) return int32_t(0);
            return i32(key);
        };
        const int32_t type_offset = i32("object_type_offset");
        // The order is object, x, z, y, with z before y. The assignments by index below depend on
        // it.
        const int32_t regs[4] = {i32("object_reg"), i32("x_reg"), i32("z_reg"), i32("y_reg")};
        const int32_t hysteresis = soft_i32("hysteresis_pixels");
        const int32_t reserve = soft_i32("queue_reserve");
        if (type_offset < 0 || type_offset > 65535)
            fail(cone + "object_type_offset must be in [0, 65535]");
        for (int32_t r : regs)
            if (r < 0 || r > 31) fail(cone + "register indices must be in [0, 31]");
        if (hysteresis < 0 || hysteresis > 256 || reserve < 0 || reserve > 256)
            fail(cone + "hysteresis_pixels and queue_reserve must be in [0, 256]");
        // Bit 0 must be clear because a 16-bit access on MIPS needs an even address.
        if (c_.widescreen_aspect_cone_forward_addr & 1)
            fail(cone + "forward_addr must be halfword-aligned");
        c_.widescreen_aspect_cone_object_type_offset = type_offset;
        c_.widescreen_aspect_cone_object_reg = regs[0];
        c_.widescreen_aspect_cone_x_reg = regs[1];
        c_.widescreen_aspect_cone_z_reg = regs[2];
        c_.widescreen_aspect_cone_y_reg = regs[3];
        c_.widescreen_aspect_cone_hysteresis_pixels = hysteresis;
        c_.widescreen_aspect_cone_queue_reserve = reserve;

        read_hex_triple(t, "queue_count_addrs", c_.config_path,
                        c_.widescreen_aspect_cone_queue_count_addrs);
        const auto& caps = toml::find<toml::array>(t, "queue_capacities");
        if (caps.size() != 3) fail(cone + "queue_capacities must contain exactly three values");
        for (size_t i = 0; i < 3; i++) {
            const int64_t v = toml::get<int64_t>(caps[i]);
            // A first test on the number as written. 0 gets past it and is refused by the range
            // check in the loop below.
            if (v < 0) fail(cone + "queue_capacities values must be non-negative");
            c_.widescreen_aspect_cone_queue_capacities[i] = int32_t(v);
        }
        read_hex_triple(t, "queue_type_masks", c_.config_path,
                        c_.widescreen_aspect_cone_queue_type_masks);
        // Points at the config's own array, which the call above has just filled, so the loop sees
        // the new masks.
        const uint32_t* masks = c_.widescreen_aspect_cone_queue_type_masks;
        for (int i = 0; i < 3; i++) {
            if (c_.widescreen_aspect_cone_queue_count_addrs[i] & 1)
                fail(cone + "queue_count_addrs values must be halfword-aligned");
            const int32_t cap = c_.widescreen_aspect_cone_queue_capacities[i];
            if (cap < 1 || cap > 32767)
                fail(cone + "queue_capacities values must be in [1, 32767]");
            // Strictly smaller, so at least one slot is left beyond the reserve: a reserve of 10
            // with a capacity of 10 is refused.
            if (reserve >= cap)
                fail(cone + "queue_reserve must be smaller than every queue capacity");
            // Each mask is compared with those before it, so a bit may belong to one queue only.
            // Masks 0x3, 0x4, 0x8 pass; with 0x3, 0x4, 0x6 the third step computes 0x7 & 0x6 = 0x6
            // and fails.
            if ((i == 1 && (masks[0] & masks[1])) || (i == 2 && ((masks[0] | masks[1]) & masks[2])))
                fail(cone + "queue_type_masks must not overlap");
        }
        if (!t.contains("sites") || toml::find<toml::array>(t, "sites").empty())
            fail(cone + "requires at least one [[...sites]] entry");
        // Local to this call, and separate from the sets of the other lists, so a cone site may
        // share its address with an entry of another kind.
        std::set<uint32_t> seen;
        for (const auto& e : toml::find<toml::array>(t, "sites")) cone_site(e, seen);
    }

    void cone_site(const toml::value& e, std::set<uint32_t>& seen) {
        const std::string sites = "[[widescreen.cull.aspect_cone.sites]] ";
        WidescreenAspectConeSite s;
        s.address = read_hex(e, "address", "widescreen.cull.aspect_cone.sites.address");
        s.expected = read_hex(e, "expected", "widescreen.cull.aspect_cone.sites.expected");
        int64_t threshold;
        // The mask keeps the opcode, the shift field and the function code and ignores the three
        // registers. 0x0043102A leaves 0x2A and matches as SLT, while SLTU leaves 0x2B and does
        // not.
        if ((s.expected & 0xFC0007FFu) == 0x0000002Au) {
            // SLT carries no immediate to take a threshold from. -1 fails the range check below
            // unless cosine_threshold replaces it.
            threshold = -1;
        } else if (op_of(s.expected) == 10) {
            // SLTI brings its own limit, which serves as the threshold when the entry gives none.
            threshold = imm_of(s.expected);
        } else {
            fail(sites + "expected must be signed SLTI or SLT");
        }
        // An integer here overrides the threshold from the instruction; a value of another type is
        // ignored.
        if (e.contains("cosine_threshold") && toml::find(e, "cosine_threshold").is_integer())
            threshold = toml::find<int64_t>(e, "cosine_threshold");
        if (threshold < 1 || threshold > 1023)
            fail(sites + "cosine_threshold must be in [1, 1023] (and is required for SLT)");
        s.cosine_threshold = int32_t(threshold);
        // The table-wide register goes along with each of these calls, so aspect_cone must have
        // stored all four before the first site is read.
        s.object_reg = read_register_index(e, "object_reg", c_.widescreen_aspect_cone_object_reg,
                                           c_.config_path);
        s.x_reg = read_register_index(e, "x_reg", c_.widescreen_aspect_cone_x_reg, c_.config_path);
        s.z_reg = read_register_index(e, "z_reg", c_.widescreen_aspect_cone_z_reg, c_.config_path);
        s.y_reg = read_register_index(e, "y_reg", c_.widescreen_aspect_cone_y_reg, c_.config_path);
        // On unless the entry holds a real boolean false; a value of another type is ignored.
        s.queue_guard = true;
        if (e.contains("queue_guard") && toml::find(e, "queue_guard").is_boolean())
            s.queue_guard = toml::find<bool>(e, "queue_guard");
        if (s.address & 3)
            fail(fmt::format("aspect-cone address 0x{:08X} is not instruction-aligned", s.address));
        if (!new_site(seen, s.address))
            fail(fmt::format("duplicate aspect-cone address 0x{:08X}", s.address));
        c_.widescreen_aspect_cone_sites.push_back(s);
    }

    GameConfig& c_;
    std::string path_;
    // One set per list, so an address may appear in both keep and scale but not twice in either.
    std::set<uint32_t> signed_seen_, masked_seen_, keep_seen_, scale_seen_, angle_seen_;
};

}  // namespace

void read_widescreen_tables(const toml::value& root, GameConfig& config) {
    // Without the table the config is left untouched, including the two settings that read_main
    // would switch on.
    if (!has(root, "widescreen")) return;
    const auto& w = at(root, "widescreen");
    Reader r(config);
    r.read_main(w);
    if (w.contains("cull")) r.read_cull(toml::find(w, "cull"));
    if (w.contains("bg2d")) r.read_bg2d(toml::find(w, "bg2d"));
    if (w.contains("backdrop")) r.read_backdrop(toml::find(w, "backdrop"));
    if (w.contains("dome")) r.read_dome(toml::find(w, "dome"));
}

}  // namespace BrantovexV4
