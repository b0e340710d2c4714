/*
 * Turns the TOML description of a BIOS image into a BiosConfig for the translator.
 * load_bios_config settles the absolute config path and the project root first, because the image,
 * seeds and output paths are resolved against that root. It then reads the program block, followed
 * by the recompiler block with its optional tables, and a failed check throws before anything is
 * returned. find_image lets a profile name an image loosely, by falling back to a search near the
 * named path. Optional keys that are absent leave the defaults set in the structs.
 */
#include "config/bios_profile.h"

#include <fmt/core.h>

#include <system_error>

#include <toml.hpp>

#include "config/config_values.h"
#include "config/toml_text.h"
#include "config/game_config.h"
#include "platform/host_paths.h"

namespace BrantovexV4 {
namespace fs = std::filesystem;

namespace {

// The named image, or a .bin/.rom of the same model token beside it or in
// the bios folder there when the name is a folder or names nothing.
fs::path find_image(const fs::path& resolved) {
    std::error_code ec;
    // An empty path has an empty parent, so the search below would look in a relative "bios"
    // folder unrelated to the profile.
    if (resolved.empty()) return resolved;
    const bool exists = fs::exists(resolved, ec);
    // An existing file wins outright; a folder goes on to the search, as a missing name does.
    if (exists && !fs::is_directory(resolved, ec)) return resolved;
    const std::string token = bios_model_token(resolved);
    // For a missing /p/roms/x.bin the folders tried are /p/roms and then /p/roms/bios, and the
    // first match is taken.
    const fs::path folder = resolved.parent_path();
    for (const fs::path& dir : {folder, folder / "bios"}) {
        fs::path found = find_bios_rom_in_folder(dir, token);
        if (!found.empty()) return found;
    }
    // Finding nothing is not an error here: the profile still loads, and rom_path names a file
    // that may not exist.
    return resolved;
}

}  // namespace

BiosConfig load_bios_config(const fs::path& path) {
    BiosConfig b;
    b.config_path = make_absolute(path);
    const std::string p = b.config_path.string();
    // Builds the exception and leaves the throw to the call site, where the compiler can then see
    // that control ends.
    auto fail = [&](const std::string& what) {
        return config_error(fmt::format("{}: {}", p, what));
    };
    if (!fs::exists(b.config_path)) throw config_error(fmt::format("config file not found: {}", p));
    b.project_root = find_project_root(b.config_path);
    // Reads b.project_root at the time of each call, so that field has to be set before the first
    // use.
    auto resolve = [&](const std::string& s) { return host_resolve(b.project_root, s); };

    toml::value root;
    try {
        root = parse_toml_file(b.config_path);
    } catch (const TomlTextError& e) {
        throw config_error(fmt::format("TOML syntax error in {}: {}", p, e.what()));
    }
    // Tested ahead of the required blocks, so a stray [runtime] is reported first even when
    // [program] is missing too.
    if (root.contains("runtime"))
        throw fail(
            "a BIOS profile has no [runtime] block \xE2\x80\x94 it describes an image, not a "
            "preference. Runtime options belong in game.toml / settings.toml. (The BIOS-dependent "
            "HLE gating is expressed by [recompiler.runtime_exports]: shell_entry_phys enables the "
            "boot-skip, deliver_event_ret enables the kernel-call HLE tier.)");
    // [program] wins when both blocks are present. The pointer refers into root, which must
    // outlive it.
    const toml::value* prog = root.contains("program") ? &toml::find(root, "program")
                              : root.contains("game")  ? &toml::find(root, "game")
                                                       : nullptr;
    if (!prog) throw fail("missing [program] (or [game]) block");
    b.name = toml::find<std::string>(*prog, "name");
    if (prog->contains("id")) b.id = toml::find<std::string>(*prog, "id");
    // Kept as the profile spells it: the default out_stem comes from this text, so a substitute
    // chosen by find_image does not change the stem.
    std::string image;
    if (prog->contains("rom"))
        image = toml::find<std::string>(*prog, "rom");
    else if (prog->contains("exe"))
        image = toml::find<std::string>(*prog, "exe");
    else
        throw fail("[program] missing 'rom' or 'exe' field");
    b.rom_path = find_image(resolve(image));
    b.load_address = read_hex(*prog, "load_address", "program.load_address");
    b.entry_pc = prog->contains("entry_pc") ? read_hex(*prog, "entry_pc", "program.entry_pc")
                                            : b.load_address;
    b.text_size = read_hex(*prog, "text_size", "program.text_size");
    // The digest is stored as written, without folding its letter case, and redistributable stays
    // false unless the profile sets it.
    if (prog->contains("image")) {
        const auto& img = toml::find(*prog, "image");
        if (img.contains("sha256")) b.image_sha256 = toml::find<std::string>(img, "sha256");
        if (img.contains("redistributable"))
            b.redistributable = toml::find<bool>(img, "redistributable");
    }

    if (!root.contains("recompiler")) throw fail("missing [recompiler] block");
    const auto& r = toml::find(root, "recompiler");
    if (!r.contains("seeds")) throw fail("[recompiler] missing 'seeds' field");
    b.seeds = resolve(toml::find<std::string>(r, "seeds"));
    b.out_dir =
        resolve(r.contains("out_dir") ? toml::find<std::string>(r, "out_dir") : "generated");
    if (r.contains("strict")) b.strict = toml::find<bool>(r, "strict");
    b.out_stem = r.contains("out_stem") ? toml::find<std::string>(r, "out_stem")
                                        : derive_out_stem(fs::path(image).filename().string());
    if (r.contains("bios_vectors")) {
        for (const auto& e : toml::find<toml::array>(r, "bios_vectors")) {
            BiosVector v;
            v.ram_addr = read_hex(e, "ram_addr", "bios_vectors.ram_addr");
            // index_reg and table_count are plain TOML integers, narrowed from 64 bits, while the
            // addresses go through read_hex.
            v.index_reg = int32_t(toml::find<int64_t>(e, "index_reg"));
            v.table_rom_addr = read_hex(e, "table_rom_addr", "bios_vectors.table_rom_addr");
            v.table_count = int32_t(toml::find<int64_t>(e, "table_count"));
            if (e.contains("table_ram_addr"))
                v.table_ram_addr = read_hex(e, "table_ram_addr", "bios_vectors.table_ram_addr");
            b.bios_vectors.push_back(v);
        }
    }
    if (r.contains("bios_aliases")) {
        for (const auto& e : toml::find<toml::array>(r, "bios_aliases"))
            b.bios_aliases.push_back({read_hex(e, "ram_addr", "bios_aliases.ram_addr"),
                                      read_hex(e, "target_key", "bios_aliases.target_key")});
    }
    if (r.contains("address_model")) {
        // The mask is checked but not stored: the key may only confirm the fixed model, in which
        // 0x80010000 and 0xA0010000 both become 0x00010000.
        const auto& am = toml::find(r, "address_model");
        if (am.contains("normalize_mask") &&
            read_hex(am, "normalize_mask", "address_model.normalize_mask") != 0x1FFFFFFFu)
            throw fail("address_model.normalize_mask must be 0x1FFFFFFF");
        if (am.contains("copy")) {
            for (const auto& e : toml::find<toml::array>(am, "copy")) {
                CopyRegion c;
                c.name = toml::find<std::string>(e, "name");
                c.rom_lo = read_hex(e, "rom_lo", "address_model.copy.rom_lo");
                c.rom_hi = read_hex(e, "rom_hi", "address_model.copy.rom_hi");
                c.ram_lo = read_hex(e, "ram_lo", "address_model.copy.ram_lo");
                c.runtime_base = read_hex(e, "runtime_base", "address_model.copy.runtime_base");
                const std::string key = toml::find<std::string>(e, "dispatch_key");
                if (key != "ram" && key != "rom")
                    throw fail(
                        fmt::format("address_model.copy '{}': dispatch_key must be \"ram\" or "
                                    "\"rom\", got '{}'",
                                    c.name, key));
                // The check above leaves two possible words, so false here means "rom".
                c.dispatch_ram = key == "ram";
                if (e.contains("kernel_bless"))
                    c.kernel_bless = toml::find<bool>(e, "kernel_bless");
                b.copy_regions.push_back(std::move(c));
            }
        }
    }
    if (r.contains("install_slots")) {
        for (const auto& e : toml::find<toml::array>(r, "install_slots")) {
            InstallSlot s;
            s.ram_addr = read_hex(e, "ram_addr", "install_slots.ram_addr");
            if (e.contains("len")) s.len = read_hex(e, "len", "install_slots.len");
            // Without the key, resume keeps its default 0, the same as "jalr". The error text
            // quotes ram_addr, which is why that is read first.
            if (e.contains("resume")) {
                const std::string resume = toml::find<std::string>(e, "resume");
                if (resume == "jalr")
                    s.resume = 0;
                else if (resume == "fallthrough")
                    s.resume = 1;
                else if (resume == "none")
                    s.resume = 2;
                else
                    throw fail(
                        fmt::format("install_slots 0x{:08X}: resume must be \"jalr\", "
                                    "\"fallthrough\" or \"none\", got '{}'",
                                    s.ram_addr, resume));
            }
            b.install_slots.push_back(s);
        }
    }
    if (r.contains("runtime_exports")) {
        // An export left out stays 0, so an explicit 0 cannot be told from an absent key.
        const auto& x = toml::find(r, "runtime_exports");
        if (x.contains("shell_entry_phys"))
            b.shell_entry_phys =
                read_hex(x, "shell_entry_phys", "runtime_exports.shell_entry_phys");
        if (x.contains("deliver_event_ret"))
            b.deliver_event_ret =
                read_hex(x, "deliver_event_ret", "runtime_exports.deliver_event_ret");
    }
    return b;
}

}  // namespace BrantovexV4
