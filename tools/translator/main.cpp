// bx-translate: translates guest MIPS code into C routines and dispatch
// tables that the runtime compiles in.
//
//   bx-translate (--exe FILE | --raw FILE --base ADDR) --out DIR
//                [--config game.toml] [--seeds FILE] [--seed ADDR]...
//                [--discovery whole-image|reachable] [--stem NAME]
//                [--prefix NAME] [--parts N] [--no-dispatch] [--count-instructions]
//                [--physical-names] [--cont-entries] [--native-ok NAME]
//                [--records FILE] [--overlay] [--bios-module] [--leader-calls]
//                [--miscompile WORD:result|store|load]
//
// BIOS images are translated with --prefix OpenBIOS_func_ --physical-names
// --cont-entries --no-dispatch: their dispatch tables key physical addresses.
// --records writes the entries and resume labels with their routines, from
// which the BIOS dispatch file is generated.
// --overlay writes an overlay library instead: <stem>.c exporting a func_
// per entry and reaching the runtime only through the table handed to its
// overlay_init, its manifest <stem>.ranges, and <stem>.name, the file name
// it takes in the overlay cache (with ".so" and ".ranges" added).
// --bios-module writes a part of a BIOS module: routines reaching the runtime
// through the module's tables, no dispatch file; the tool chain's
// bios_module_build.py joins the parts into one module.
// --cache-tag with --config prints the folder name under which the runtime
// looks for overlay libraries made with that game.toml, and stops.
// --leader-calls makes every block call ls_at_leader at its entry, so that
// block lockstep can compare each block with the interpreter.
// --miscompile translates every instruction whose word is WORD wrongly on
// purpose (a result one off, a stored value one off, or an extra load
// before it): a fault for the lockstep tests to find. Never for a program
// to be played.
// --native-ok names the check asked before falling into the next routine
// (psx_game_text_native_ok by default).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "generated/psx_runtime.h"
#include "tools/translator/discovery.h"
#include "tools/translator/emit_text.h"
#include "tools/translator/emitter.h"
#include "tools/translator/image.h"

namespace {

using namespace bxt;

int usage() {
    std::fprintf(stderr,
                 "usage: bx-translate (--exe FILE | --raw FILE --base ADDR) --out DIR\n"
                 "                    [--config game.toml] [--seeds FILE] [--seed ADDR]...\n"
                 "                    [--discovery whole-image|reachable] [--stem NAME]\n"
                 "                    [--prefix NAME] [--parts N] [--no-dispatch]\n"
                 "                    [--count-instructions] [--physical-names] [--cont-entries]\n"
                 "                    [--native-ok NAME] [--records FILE] [--overlay]\n"
                 "                    [--bios-module] [--leader-calls]\n"
                 "                    [--miscompile WORD:result|store|load]\n");
    return 2;
}

bool parse_u32(const std::string& text, uint32_t& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (*end != '\0' || v > 0xFFFFFFFFull) return false;
    out = uint32_t(v);
    return true;
}

// One hexadecimal address per line; '#' starts a comment.
bool read_seeds(const std::string& path, std::vector<uint32_t>& seeds, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open seed list " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) continue;
        uint32_t v = 0;
        if (!parse_u32(word.rfind("0x", 0) == 0 || word.rfind("0X", 0) == 0 ? word : "0x" + word,
                       v)) {
            error = path + ":" + std::to_string(number) + ": not an address: " + word;
            return false;
        }
        seeds.push_back(v);
    }
    return true;
}

bool write_if_changed(const std::filesystem::path& path, const std::string& text) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::stringstream old;
            old << in.rdbuf();
            if (old.str() == text) return true;
        }
    }
    const std::filesystem::path tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!(out << text) || !out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

std::set<uint32_t> physical_set(const std::vector<uint32_t>& list) {
    std::set<uint32_t> out;
    for (uint32_t a : list) out.insert(a & 0x1FFFFFFFu);
    return out;
}

// Every guest site of the game's [widescreen.cull] and signed x-bound tables.
std::set<uint32_t> widescreen_sites(const BrantovexV4::GameConfig& c) {
    std::set<uint32_t> out;
    for (const auto* list :
         {&c.widescreen_cull_bias_sites, &c.widescreen_cull_bias_lower_sites,
          &c.widescreen_cull_range_sites, &c.widescreen_cull_slti_sites,
          &c.widescreen_cull_slti_lower_sites, &c.widescreen_cull_negsub_sites,
          &c.widescreen_cull_vxrange_sites, &c.widescreen_cull_depth_sites,
          &c.widescreen_cull_plane_nx_sites, &c.widescreen_cull_xclip_load_sites,
          &c.widescreen_cull_bltz_sites, &c.widescreen_cull_bgez_sites,
          &c.widescreen_cull_branch_keep_sites, &c.widescreen_cull_clip_edge_x_load_sites})
        for (uint32_t a : *list) out.insert(a & 0x1FFFFFFFu);
    for (const auto& s : c.widescreen_cull_keep) out.insert(s.address & 0x1FFFFFFFu);
    for (const auto& s : c.widescreen_cull_masked_reject) out.insert(s.address & 0x1FFFFFFFu);
    for (const auto& s : c.widescreen_cull_scale) out.insert(s.address & 0x1FFFFFFFu);
    for (const auto& s : c.widescreen_cull_angle) out.insert(s.address & 0x1FFFFFFFu);
    for (const auto& s : c.widescreen_signed_x_bounds) out.insert(s.address & 0x1FFFFFFFu);
    for (const auto& s : c.widescreen_aspect_cone_sites) out.insert(s.address & 0x1FFFFFFFu);
    for (uint32_t a : c.widescreen_backdrop_x_sites) out.insert(a & 0x1FFFFFFFu);
    return out;
}

// "cg<version>_<contract hash>_gc<configuration hash>_f0".
int print_cache_tag(const std::string& config) {
    const BrantovexV4::GameConfig cfg = BrantovexV4::load_game_config(config);
    std::printf("cg%u_%08x_gc%08x_f0\n", unsigned(PSX_CODEGEN_VERSION), unsigned(PSX_CODEGEN_HASH),
                unsigned(BrantovexV4::overlay_codegen_config_hash(cfg)));
    return 0;
}

int run(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--cache-tag" && std::string(argv[2]) == "--config")
        return print_cache_tag(argv[3]);
    std::string exe, raw, out_dir, config, seeds_path, discovery, records_path;
    uint32_t base = 0;
    bool have_base = false;
    std::vector<uint32_t> seeds;
    EmitOptions opt;
    bool stem_given = false;
    bool overlay = false;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--exe" && value(exe)) continue;
        if (a == "--raw" && value(raw)) continue;
        if (a == "--out" && value(out_dir)) continue;
        if (a == "--config" && value(config)) continue;
        if (a == "--seeds" && value(seeds_path)) continue;
        if (a == "--discovery" && value(discovery)) continue;
        if (a == "--prefix" && value(opt.prefix)) continue;
        if (a == "--native-ok" && value(opt.native_ok)) continue;
        if (a == "--records" && value(records_path)) continue;
        if (a == "--stem" && value(opt.stem)) {
            stem_given = true;
            continue;
        }
        if (a == "--physical-names") {
            opt.physical_names = true;
            continue;
        }
        if (a == "--cont-entries") {
            opt.cont_entries = true;
            continue;
        }
        if (a == "--count-instructions") {
            opt.count_instructions = true;
            continue;
        }
        if (a == "--leader-calls") {
            opt.leader_calls = true;
            continue;
        }
        if (a == "--miscompile" && value(v)) {
            const size_t colon = v.find(':');
            if (colon != std::string::npos && parse_u32(v.substr(0, colon), opt.miscompile_word)) {
                opt.miscompile_kind = v.substr(colon + 1);
                if (opt.miscompile_kind == "result" || opt.miscompile_kind == "store" ||
                    opt.miscompile_kind == "load")
                    continue;
            }
        }
        if (a == "--overlay") {
            overlay = true;
            continue;
        }
        if (a == "--bios-module") {
            opt.library = true;
            opt.bios_module = true;
            continue;
        }
        if (a == "--no-dispatch") {
            opt.dispatch_tables = false;
            continue;
        }
        if (a == "--base" && value(v) && parse_u32(v, base)) {
            have_base = true;
            continue;
        }
        uint32_t n = 0;
        if (a == "--seed" && value(v) && parse_u32(v, n)) {
            seeds.push_back(n);
            continue;
        }
        if (a == "--parts" && value(v) && parse_u32(v, n) && n >= 1 && n <= 256) {
            opt.parts = n;
            continue;
        }
        std::fprintf(stderr, "bx-translate: bad argument %s\n", a.c_str());
        return usage();
    }
    if (out_dir.empty() || exe.empty() == raw.empty() || (!raw.empty() && !have_base))
        return usage();

    std::vector<InstructionPatch> patches;
    if (!config.empty()) {
        const BrantovexV4::GameConfig cfg = BrantovexV4::load_game_config(config);
        if (seeds_path.empty() && !cfg.seeds.empty()) seeds_path = cfg.seeds.string();
        if (discovery.empty()) discovery = cfg.discovery;
        if (!stem_given && !cfg.out_stem.empty()) opt.stem = cfg.out_stem;
        for (const auto& p : cfg.patches)
            patches.push_back({p.id, p.address, p.expected, p.replacement});
        opt.mod_instruction_sites = physical_set(cfg.mod_instruction_sites);
        opt.mod_entry_funcs = physical_set(cfg.mod_function_entry_funcs);
        opt.hot_funcs = physical_set(cfg.hot_funcs);
        opt.ws_sites = widescreen_sites(cfg);
    }
    if (discovery.empty()) discovery = "whole-image";
    if (discovery != "whole-image" && discovery != "reachable") {
        std::fprintf(stderr, "bx-translate: discovery must be 'whole-image' or 'reachable'\n");
        return 2;
    }

    std::string error;
    std::optional<GuestImage> image =
        exe.empty() ? load_raw(raw, base, error) : load_exe(exe, error);
    if (!image) {
        std::fprintf(stderr, "bx-translate: %s\n", error.c_str());
        return 1;
    }
    if (!apply_patches(*image, patches, error)) {
        std::fprintf(stderr, "bx-translate: %s\n", error.c_str());
        return 1;
    }
    if (!seeds_path.empty() && !read_seeds(seeds_path, seeds, error)) {
        std::fprintf(stderr, "bx-translate: %s\n", error.c_str());
        return 1;
    }
    if (image->entry != 0) seeds.push_back(image->entry);
    if (seeds.empty()) {
        std::fprintf(stderr, "bx-translate: no seed address to start from\n");
        return 1;
    }

    const Program prog =
        discover(*image, seeds,
                 discovery == "reachable" ? DiscoveryMode::Reachable : DiscoveryMode::WholeImage);
    const std::vector<EmittedFile> files =
        overlay ? emit_library(*image, prog, opt, error) : emit_program(*image, prog, opt, error);
    if (files.empty()) {
        std::fprintf(stderr, "bx-translate: %s\n", error.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    for (const EmittedFile& f : files) {
        if (!write_if_changed(std::filesystem::path(out_dir) / f.name, f.text)) {
            std::fprintf(stderr, "bx-translate: cannot write %s\n", f.name.c_str());
            return 1;
        }
    }
    if (!records_path.empty() && !write_if_changed(records_path, records_file(prog, opt))) {
        std::fprintf(stderr, "bx-translate: cannot write %s\n", records_path.c_str());
        return 1;
    }
    size_t labels = 0;
    for (const Routine& r : prog.routines) labels += r.labels().size();
    std::printf("bx-translate: %zu routines, %zu resume labels, %zu untranslatable entries\n",
                prog.routines.size(), labels, prog.unknown_entries.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bx-translate: %s\n", e.what());
        return 1;
    }
}
