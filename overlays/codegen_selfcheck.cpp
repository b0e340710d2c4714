// The set-up self-check: "--setup-selfcheck" prints one JSON document on
// standard output (where the project is, whether its generated sources are
// present, whether overlay caching is configured and whether the tool chain
// works) and exits with 0, 2 or 1. Nothing is downloaded, repaired or opened.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "overlays/codegen_host_internal.h"
#include "runtime/dispatch/bios_backend.h"

namespace BrantovexV4 {
namespace {

// The last "overlay_cache = ..." line of game.toml, in whatever table.
bool overlay_cache_configured(const char* root) {
    std::FILE* f = std::fopen(join_path(root, "game.toml").c_str(), "rb");
    if (f == nullptr) return false;
    bool on = false;
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        const char* p = line;
        while (*p == ' ' || *p == '\t') ++p;
        // Only a prefix is compared here; the test for "=" further down rejects longer keys. For
        // "overlay_cache_dir = 1" the character after the 13 matched ones is "_", so the line is
        // skipped.
        if (std::strncmp(p, "overlay_cache", 13) != 0) continue;
        p += 13;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p != '=') continue;
        ++p;
        while (*p == ' ' || *p == '\t') ++p;
        // There is no early exit, so a later line overrides an earlier one. Anything that does not
        // start with lower-case "true", a quoted value included, counts as off.
        on = std::strncmp(p, "true", 4) == 0;
    }
    std::fclose(f);
    return on;
}

const char* json_bool(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string codegen_json_quote(const char* text) {
    std::string out = "\"";
    for (const char* p = text != nullptr ? text : ""; *p != 0; ++p) {
        // Unsigned, because bytes from 0x80 up would be negative in a signed char, fall below 0x20
        // and be escaped. This way UTF-8 text passes through unchanged.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            // Control characters would make the document invalid JSON.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Returns 1 with a one-line error document when the config or project root is lacking, 2 when
// generated sources are missing, and 0 otherwise. A tool chain that does not work shows only in
// the document, not in the code.
int host_selfcheck_report(const CodegenHostConfig* config, std::string* out) {
    if (!codegen_config_complete(config)) {
        *out = "{\"error\": \"no codegen host config linked\"}\n";
        return 1;
    }
    CodegenHostState& s = codegen_host_state();
    // Stored before the checks below, which are not handed the config themselves.
    s.g_cfg = config;
    if (s.g_project_root[0] == 0 && !discover_project_root()) {
        *out = "{\"error\": \"project root not found\"}\n";
        return 1;
    }
    const char* marker = codegen_entry(config->dispatch_marker, "generated/SLUS_044.21_dispatch.c");
    const bool dispatch_present = dispatch_marker_present();
    const bool backends_present = !bios_backends_missing();
    const bool missing = !dispatch_present || !backends_present;
    // Clears what an earlier check may have left, so an old note does not end up in this report.
    s.g_tc_repair_note[0] = 0;
    // This changes the process's own environment, PATH included. The readiness test then really
    // runs cmake and clang on a temporary probe file, but neither call removes or moves a pack.
    codegen_resolve_and_activate_toolchain();
    const bool ready = host_portable_cmake_ready() != 0;
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08X", unsigned(SCPH1001_psx_bios_image.crc32));

    std::string r = "{\n";
    r += "  \"display_name\": " + codegen_json_quote(codegen_entry(config->display_name, "Game"));
    r += ",\n  \"project_root\": " + codegen_json_quote(s.g_project_root);
    r += ",\n  \"expected_bios_stem\": " + codegen_json_quote("SCPH1001");
    r += ",\n  \"expected_bios_id\": " + codegen_json_quote("SCPH-1001");
    r += ",\n  \"expected_bios_crc32\": " + codegen_json_quote(crc);
    r += ",\n  \"game_dispatch\": " + codegen_json_quote(marker);
    r += std::string(",\n  \"game_dispatch_present\": ") + json_bool(dispatch_present);
    r += std::string(",\n  \"bios_backends_present\": ") + json_bool(backends_present);
    r += std::string(",\n  \"sources_missing\": ") + json_bool(missing);
    r += std::string(",\n  \"overlay_cache_configured\": ") +
         json_bool(overlay_cache_configured(s.g_project_root));
    r += std::string(",\n  \"toolchain_ready\": ") + json_bool(ready);
    r += ",\n  \"toolchain_note\": " + codegen_json_quote(s.g_tc_repair_note);
    r += "\n}\n";
    *out = r;
    return missing ? 2 : 0;
}

// Returns only when the switch is absent; otherwise the process ends here. The scan starts at 1 to
// pass over the program name and accepts the switch at any later position.
void host_selfcheck_or_return(const CodegenHostConfig* config, int argc, char** argv) {
    bool asked = false;
    for (int i = 1; i < argc && argv != nullptr; ++i)
        if (argv[i] != nullptr && std::strcmp(argv[i], "--setup-selfcheck") == 0) asked = true;
    if (!asked) return;
    std::string report;
    const int code = host_selfcheck_report(config, &report);
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
    std::exit(code);
}

}  // namespace BrantovexV4

extern "C" void brantovex_codegen_host_forward_if_built(const CodegenHostConfig* config, int argc,
                                                        char** argv) {
    BrantovexV4::host_selfcheck_or_return(config, argc, argv);
}
