// Recording stand-in for user-BIOS modules: whether modules are supported,
// which image is known and cached, and what a build gives back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/dispatch/bios_module.h"

struct BiosModuleFake {
    int supported = 0;
    uint32_t known_crc = 0;  // the image psx_bios_module_known_id knows
    const char* known_id = nullptr;
    int cached = 0;
    bool throw_on_known = false;                   // a failure deep in the check
    const PsxBiosBackend* build_result = nullptr;  // registered when handed out
    std::string build_reason = "not built yet";
    // Seen by the build: whether the progress slot was set, and what it said.
    bool slot_set_during_build = false;
    std::vector<std::pair<float, std::string>> build_reports;
    std::string built_path, built_folder;
    PsxBiosModuleProgress slot = nullptr;
    void* slot_user = nullptr;
};

extern BiosModuleFake g_bios_module_fake;
void bios_module_fake_reset();
