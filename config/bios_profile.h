// BIOS profiles: a TOML description of a BIOS image for the translator.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace BrantovexV4 {

// The loader requires the first four fields; table_ram_addr stays 0 when the profile omits it.
struct BiosVector {
    uint32_t ram_addr = 0;
    int32_t index_reg = 0;
    uint32_t table_rom_addr = 0;
    int32_t table_count = 0;
    uint32_t table_ram_addr = 0;
};

struct BiosAlias {
    uint32_t ram_addr = 0;
    uint32_t target_key = 0;
};

struct CopyRegion {
    std::string name;
    uint32_t rom_lo = 0, rom_hi = 0, ram_lo = 0, runtime_base = 0;
    // True for dispatch_key "ram", false for "rom"; the loader rejects other words.
    bool dispatch_ram = false;
    bool kernel_bless = false;
};

struct InstallSlot {
    uint32_t ram_addr = 0;
    // Length taken when the profile gives no len.
    uint32_t len = 16;
    int32_t resume = 0;  // 0 "jalr", 1 "fallthrough", 2 "none"
};

struct BiosConfig {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::filesystem::path rom_path;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    std::string image_sha256;
    bool redistributable = false;
    std::filesystem::path seeds;
    std::filesystem::path out_dir;
    // Strict unless the profile turns it off.
    bool strict = true;
    std::string out_stem;
    std::vector<BiosVector> bios_vectors;
    std::vector<BiosAlias> bios_aliases;
    std::vector<CopyRegion> copy_regions;
    std::vector<InstallSlot> install_slots;
    // For both of these exports, 0 stands for "not given".
    uint32_t shell_entry_phys = 0;
    uint32_t deliver_event_ret = 0;
};

// Throws config_error for a missing file, a TOML syntax error or a missing required block.
BiosConfig load_bios_config(const std::filesystem::path& path);

}  // namespace BrantovexV4
