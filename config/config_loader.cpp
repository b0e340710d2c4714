// load_game_config: game.toml into GameConfig, table by table, in the order
// whose first problem is the one reported.
#include <fmt/core.h>

#include <optional>
#include <set>
#include <system_error>

#include "config/config_values.h"
#include "config/toml_text.h"
#include "config/game_config.h"
#include "platform/host_paths.h"
#include "runtime/disc/ps1_exe_parser.h"

namespace BrantovexV4 {
namespace fs = std::filesystem;

namespace {

// The values a program's header can supply for keys that [game] leaves out.
struct ExeHeaderValues {
    uint32_t initial_pc, text_addr, text_size, stack;
};

// A failed parse gives nullopt and drops the parser's error text; game_table then decides whether
// the missing value matters and which message to give.
std::optional<ExeHeaderValues> read_exe_header(const fs::path& exe) {
    std::string error;
    auto parsed = Brantovex::PS1ExeParser::parse_file(exe, error);
    if (!parsed) return std::nullopt;
    const auto& h = parsed->header;
    // The text size is rounded up to a multiple of 4,096: 0x1234 becomes 0x2000, and 0x2000 stays
    // as it is.
    return ExeHeaderValues{h.initial_pc, h.text_addr, (h.text_size + 4095u) & ~4095u, h.saved_sp};
}

// What marks a project root: the nearest folder at or above game.toml
// holding one of these.
constexpr const char* kRootMarkers[] = {".gitignore", ".git", "CMakeLists.txt"};

bool has_root_marker(const fs::path& dir) {
    std::error_code ec;
    // symlink_status looks at the entry itself, so a marker may be a file, a folder or even a
    // dangling link. An entry that cannot be queried counts as absent.
    for (const char* marker : kRootMarkers)
        if (fs::exists(fs::symlink_status(dir / marker, ec))) return true;
    return false;
}

// Carries the half-built config through the table readers. load_game_config must set path and
// c.project_root before calling them, since fail() and resolve() use these, and game_table must
// run before recompiler_first, which needs exe_text.
struct Loader {
    GameConfig c;
    std::string path;
    std::string exe_text;

    // Puts the config's path in front of the message. Some checks throw config_error directly
    // instead, with the table's name in their text.
    [[noreturn]] void fail(const std::string& what) const {
        throw config_error(fmt::format("{}: {}", path, what));
    }
    fs::path resolve(const std::string& p) const { return host_resolve(c.project_root, p); }

    void game_table(const toml::value& g) {
        c.name = toml::find<std::string>(g, "name");
        if (g.contains("id")) c.id = toml::find<std::string>(g, "id");
        if (g.contains("region")) c.region = toml::find<std::string>(g, "region");
        if (g.contains("players")) c.players = int32_t(toml::find<int64_t>(g, "players"));
        // "exe" wins when both keys are present. The text is kept as written for the default
        // out_stem and for the missing-program message.
        if (g.contains("exe"))
            exe_text = toml::find<std::string>(g, "exe");
        else if (g.contains("rom"))
            exe_text = toml::find<std::string>(g, "rom");
        else
            fail("[game] missing 'exe' or 'rom' field");
        c.exe_path = resolve(exe_text);

        std::optional<ExeHeaderValues> header;
        // The program is opened only if at least one of the four values is missing, so a config
        // that gives them all loads without the program being there.
        const bool all_given = g.contains("load_address") && g.contains("entry_pc") &&
                               g.contains("text_size") && g.contains("stack_base");
        if (!all_given) header = read_exe_header(c.exe_path);

        // A key in the config beats the header field by field: with only text_size left out, the
        // header is read but just its size is used.
        if (g.contains("load_address"))
            c.load_address = read_hex(g, "load_address", "game.load_address");
        else if (header)
            c.load_address = header->text_addr;
        else
            throw_missing_field(
                "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE "
                "header");
        // Has a last resort, unlike the load address and the text size: with no readable header,
        // execution is taken to start at the load address.
        if (g.contains("entry_pc"))
            c.entry_pc = read_hex(g, "entry_pc", "game.entry_pc");
        else
            c.entry_pc = header ? header->initial_pc : c.load_address;
        if (g.contains("text_size"))
            c.text_size = read_hex(g, "text_size", "game.text_size");
        else if (header)
            c.text_size = header->text_size;
        else
            throw_missing_field(
                "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE "
                "header");
        // A header stack of 0 counts as not given. The default 0x801FFFF0 lies 16 bytes below the
        // end of the console's 2 MB of RAM at 0x80200000.
        if (g.contains("stack_base"))
            c.stack_base = read_hex(g, "stack_base", "game.stack_base");
        else
            c.stack_base = header && header->stack ? header->stack : 0x801FFFF0u;

        // "discs" wins over "disc", and a single disc becomes a list of one, so later code has one
        // form to handle.
        if (g.contains("discs")) {
            for (const auto& d : toml::find<toml::array>(g, "discs"))
                c.discs.push_back(resolve(toml::get<std::string>(d)));
        } else if (g.contains("disc")) {
            c.discs.push_back(resolve(toml::find<std::string>(g, "disc")));
        }
        if (g.contains("disc_serials"))
            c.disc_serials = toml::find<std::vector<std::string>>(g, "disc_serials");
        // The flag is separate because 0 is a possible CRC and could not mark an absent one.
        if (g.contains("disc_crc")) {
            c.disc_crc = read_hex(g, "disc_crc", "game.disc_crc");
            c.has_disc_crc = true;
        }
        // Lower case here, so that the digest's spelling in the config makes no difference to a
        // later comparison.
        if (g.contains("disc_sha1"))
            c.disc_sha1 = ascii_lower(toml::find<std::string>(g, "disc_sha1"));
    }

    // A field the program's header would give: when the program is not
    // where the project root puts it, say where it was looked for and how
    // that folder was chosen, else name the field.
    [[noreturn]] void throw_missing_field(const char* field_message) const {
        std::error_code ec;
        // The program exists but its header gave nothing, so naming the field to fill in is the
        // useful message.
        if (fs::exists(fs::symlink_status(c.exe_path, ec))) throw config_error(field_message);
        // find_project_root returns a folder without a marker only as its fallback, so testing the
        // root again tells how it was chosen.
        const std::string how =
            has_root_marker(c.project_root)
                ? "the project root"
                : "game.toml's own folder, as no folder at or above it holds .gitignore, .git or "
                  "CMakeLists.txt to mark the project root";
        throw config_error(fmt::format(
            "game.toml: the game's program {} is not at {} (paths in [game] are taken from {}, {})",
            exe_text, c.exe_path.string(), how, c.project_root.string()));
    }

    void netplay_table(const toml::value& n) {
        if (n.contains("require_cue")) c.require_cue = toml::find<bool>(n, "require_cue");
        if (n.contains("required_tracks"))
            c.required_tracks = int32_t(toml::find<int64_t>(n, "required_tracks"));
        // As with the CRC, a flag records presence, so that a lead-out of 0 remains a value.
        if (n.contains("required_leadout_lba")) {
            c.required_leadout_lba = uint32_t(toml::find<int64_t>(n, "required_leadout_lba"));
            c.has_required_leadout = true;
        }
        if (n.contains("required_disc_fp"))
            c.required_disc_fp = ascii_lower(toml::find<std::string>(n, "required_disc_fp"));
        if (n.contains("required_disc_fps"))
            for (auto& fp : toml::find<std::vector<std::string>>(n, "required_disc_fps"))
                c.required_disc_fps.push_back(ascii_lower(fp));
        // Read before the other local_viewport keys, whose checks depend on it. An empty string
        // passes and counts as no viewport.
        if (n.contains("local_viewport")) {
            c.local_viewport = ascii_lower(toml::find<std::string>(n, "local_viewport"));
            if (!c.local_viewport.empty() && c.local_viewport != "vertical_split")
                throw config_error(
                    fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'",
                                c.local_viewport));
        }
        if (n.contains("local_viewport_aspect")) {
            c.local_viewport_aspect =
                ascii_lower(toml::find<std::string>(n, "local_viewport_aspect"));
            const auto& a = c.local_viewport_aspect;
            // An empty aspect is accepted even without local_viewport; a non-empty one must be a
            // known word and needs the viewport.
            if (!a.empty()) {
                if (a != "16:9" && a != "21:9" && a != "adaptive")
                    throw config_error(
                        fmt::format("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", "
                                    "or \"adaptive\", got '{}'",
                                    a));
                if (c.local_viewport.empty())
                    throw config_error("[netplay] local_viewport_aspect requires local_viewport");
            }
        }
        if (n.contains("local_viewport_renderer")) {
            c.local_viewport_renderer =
                ascii_lower(toml::find<std::string>(n, "local_viewport_renderer"));
            // No exception for an empty string here: once the key is present it must be one of the
            // two words.
            const auto& r = c.local_viewport_renderer;
            if (r != "native_wide" && r != "projection")
                throw config_error(
                    fmt::format("[netplay] local_viewport_renderer must be \"native_wide\" or "
                                "\"projection\", got '{}'",
                                r));
            if (c.local_viewport.empty())
                throw config_error("[netplay] local_viewport_renderer requires local_viewport");
        }
        // Compares presence on both sides, so either key without the other is an error, while
        // neither is fine.
        const bool has_addr = n.contains("local_viewport_state_addr");
        if (has_addr != n.contains("local_viewport_state_values"))
            throw config_error(
                "[netplay] local_viewport_state_addr and local_viewport_state_values must be set "
                "together");
        if (has_addr) {
            if (c.local_viewport.empty())
                throw config_error("[netplay] local_viewport_state_addr requires local_viewport");
            c.local_viewport_state_addr =
                read_hex(n, "local_viewport_state_addr", "netplay.local_viewport_state_addr");
            read_hex_array(n, "local_viewport_state_values", "netplay.local_viewport_state_values",
                           c.local_viewport_state_values);
            if (c.local_viewport_state_values.empty())
                throw config_error("[netplay] local_viewport_state_values must not be empty");
        }
    }

    // The recompiler table is read in two steps: this one runs before [video] and [data_shards],
    // and recompiler_hooks after them. Merging the two would change which problem is reported
    // first.
    void recompiler_first(const toml::value& root) {
        if (!has(root, "recompiler")) fail("missing [recompiler] block");
        const auto& r = at(root, "recompiler");
        if (!r.contains("seeds")) fail("[recompiler] missing 'seeds' field");
        c.seeds = resolve(toml::find<std::string>(r, "seeds"));
        if (r.contains("bios_thunks"))
            c.bios_thunks = resolve(toml::find<std::string>(r, "bios_thunks"));
        if (r.contains("bios_config"))
            c.bios_config = resolve(toml::find<std::string>(r, "bios_config"));
        c.out_dir =
            resolve(r.contains("out_dir") ? toml::find<std::string>(r, "out_dir") : "generated");
        if (r.contains("strict")) c.strict = toml::find<bool>(r, "strict");
        if (r.contains("discovery")) c.discovery = toml::find<std::string>(r, "discovery");
        // Runs even when the key is absent, so the default in GameConfig must also be one of these
        // two words.
        if (c.discovery != "whole-image" && c.discovery != "reachable")
            fail("[recompiler].discovery must be 'whole-image' or 'reachable'");
        if (r.contains("out_stem")) {
            c.out_stem = toml::find<std::string>(r, "out_stem");
        } else {
            c.out_stem = derive_out_stem(fs::path(exe_text).filename().string());
        }
        // Returns early when there are no patches, so a key read below this line would be skipped
        // in such configs.
        if (!r.contains("patch")) return;
        // Ids and physical addresses are each unique across the patch list; insert().second is
        // false for a repeat.
        std::set<std::string> ids;
        std::set<uint32_t> sites;
        for (const auto& e : toml::find<toml::array>(r, "patch")) {
            RecompilerPatch p;
            p.id = toml::find<std::string>(e, "id");
            p.address = read_hex(e, "address", "recompiler.patch.address");
            p.expected = read_hex(e, "expected", "recompiler.patch.expected");
            p.replacement = read_hex(e, "replacement", "recompiler.patch.replacement");
            if (e.contains("note")) p.note = toml::find<std::string>(e, "note");
            if (p.id.empty()) throw config_error("recompiler.patch.id must not be empty");
            // Instructions are four bytes long, so the low two bits must be clear: 0x80010002
            // leaves 2 and is rejected.
            if (p.address & 3)
                fail(
                    fmt::format("recompiler patch '{}' address 0x{:08X} is not instruction-aligned",
                                p.id, p.address));
            if (!ids.insert(p.id).second)
                fail(fmt::format("duplicate [[recompiler.patch]] id '{}'", p.id));
            // With the segment bits gone, patches at 0x80010000 and 0xA0010000 collide, as they
            // would change the same word. The patch itself keeps the address as written.
            const uint32_t phys = p.address & 0x1FFFFFFFu;
            if (!sites.insert(phys).second)
                fail(
                    fmt::format("duplicate [[recompiler.patch]] physical address 0x{:08X} "
                                "(KUSEG/KSEG aliases are one site)",
                                phys));
            c.patches.push_back(std::move(p));
        }
    }

    // Relies on recompiler_first having already rejected a config without [recompiler].
    void recompiler_hooks(const toml::value& root) {
        const auto& r = at(root, "recompiler");
        if (r.contains("mod_instruction_sites")) {
            for (const auto& v : toml::find<toml::array>(r, "mod_instruction_sites")) {
                const uint32_t a =
                    parse_hex(toml::get<std::string>(v), "recompiler.mod_instruction_sites");
                // The mask tests alignment (bits 0 and 1) and that bits 23 to 28 are clear, which
                // keeps the offset below 8 MB. 0x80012344 passes; 0x1F800000 and 0xBFC00000 fail.
                if (a > 0xBFFFFFFFu || (a & 0x1F800003u))
                    throw config_error("mod instruction site must be aligned main RAM");
                c.mod_instruction_sites.push_back(a);
            }
        }
        read_hex_array(r, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs",
                       c.mod_function_entry_funcs);
        read_hex_array(r, "hot_funcs", "recompiler.hot_funcs", c.hot_funcs);
        if (r.contains("load_charge_batch"))
            c.load_charge_batch = toml::find<bool>(r, "load_charge_batch");
        read_hex_array(r, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs",
                       c.load_charge_batch_funcs);
        // Batching switched on without its own list applies to the hot functions, so hot_funcs has
        // to be read before this. With batching off the list stays as given.
        if (c.load_charge_batch && c.load_charge_batch_funcs.empty())
            c.load_charge_batch_funcs = c.hot_funcs;
    }

    // An optional block whose five address keys are given together or not at all.
    void vsync_query(const toml::value& root) {
        if (!has(root, "load_accel") || !has(at(root, "load_accel"), "vsync_query")) return;
        const auto& v = at(at(root, "load_accel"), "vsync_query");
        // Pairs each key with the field it fills, so the presence count and the reading below work
        // from one table.
        const std::pair<const char*, uint32_t*> keys[] = {
            {"func", &c.vsync_query_func},
            {"counter_addr", &c.vsync_query_counter_addr},
            {"gpustat_ptr_addr", &c.vsync_query_gpustat_ptr_addr},
            {"timer1_ptr_addr", &c.vsync_query_timer1_ptr_addr},
            {"timer1_cache_addr", &c.vsync_query_timer1_cache_addr},
        };
        int present = 0;
        for (const auto& [key, field] : keys) present += v.contains(key) ? 1 : 0;
        // With none of the five present the block is ignored, including its event_horizon keys.
        if (present == 0) return;
        // This 5 is the number of rows in keys; a new row needs this count and the message changed
        // with it.
        if (present != 5)
            fail(
                "[load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, "
                "and timer1_cache_addr must be set together");
        for (const auto& [key, field] : keys)
            *field = read_hex(v, key, std::string("load_accel.vsync_query.") + key);
        read_hex_array(v, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites",
                       c.event_horizon_sites);
        read_hex_array(v, "event_horizon_extra_sites",
                       "load_accel.vsync_query.event_horizon_extra_sites",
                       c.event_horizon_extra_sites);
        if (v.contains("event_horizon_any"))
            c.event_horizon_any = toml::find<bool>(v, "event_horizon_any");
    }
};

}  // namespace

// Climbs from the file's folder and returns the nearest one with a marker: for /a/b/game.toml it
// tries /a/b, then /a. It looks at no more than eight folders, the starting one included.
fs::path find_project_root(const fs::path& file) {
    const fs::path start = make_absolute(file).parent_path();
    fs::path dir = start;
    for (int i = 0; i < 8; i++) {
        if (has_root_marker(dir)) return dir;
        const fs::path parent = dir.parent_path();
        // The file system's root is its own parent, which ends the climb there.
        if (parent == dir) break;
        dir = parent;
    }
    // Falls back to the file's own folder, not to the highest one reached.
    return start;
}

// Reads the tables in a fixed order and stops at the first exception, so moving a step changes
// which of several problems the user sees. A partly filled config is never returned.
GameConfig load_game_config(const fs::path& path) {
    Loader l;
    l.c.config_path = make_absolute(path);
    l.path = l.c.config_path.string();
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(l.c.config_path, ec)))
        throw config_error(fmt::format("game config not found: {}", l.path));
    // Has to come before the tables are read, because their paths are resolved against this root.
    l.c.project_root = find_project_root(l.c.config_path);

    toml::value root;
    try {
        root = parse_toml_file(l.c.config_path);
    } catch (const TomlTextError& e) {
        // Syntax errors are turned into config_error, so callers get them in the same form as the
        // loader's own checks.
        throw config_error(fmt::format("TOML syntax error in {}: {}", l.path, e.what()));
    }
    // Points into root, which stays alive until the function ends. [game] wins over [program] when
    // both exist.
    const toml::value* game = nullptr;
    if (has(root, "game"))
        game = &at(root, "game");
    else if (has(root, "program"))
        game = &at(root, "program");
    else
        l.fail("missing [game] (or [program]) block");

    l.game_table(*game);
    if (has(root, "netplay")) l.netplay_table(at(root, "netplay"));
    l.recompiler_first(root);
    if (has(root, "video") && at(root, "video").contains("offer_vulkan"))
        l.c.offer_vulkan = toml::find<bool>(at(root, "video"), "offer_vulkan");
    if (has(root, "data_shards"))
        read_hex_array(at(root, "data_shards"), "funcs", "data_shards.funcs", l.c.data_shard_funcs);
    l.recompiler_hooks(root);
    l.vsync_query(root);
    // Writes its results straight into the config, while the two parsers after it return theirs.
    read_widescreen_tables(root, l.c);
    l.c.runtime = parse_runtime_block(root, l.c.project_root);
    l.c.draw_distance_clamps = parse_draw_distance_clamps(root, l.c.config_path);
    // c is a member of the local l, so a plain return would copy the whole config; the move avoids
    // that, and l is not used again.
    return std::move(l.c);
}

}  // namespace BrantovexV4
