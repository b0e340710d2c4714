// What the overlay tests share: a fresh folder per test, whole files read,
// and a power-on with the sample game's level-2 image at its link address.
#ifndef BRANTOVEX_TESTS_OVERLAYS_LEVEL2_MACHINE_H
#define BRANTOVEX_TESTS_OVERLAYS_LEVEL2_MACHINE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/icache.h"
#include "runtime/core/memory.h"
#include "runtime/devices/console.h"
#include "runtime/gpu/gpu_backend.h"

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An empty folder under the temporary folder, unique per process and call.
inline std::filesystem::path fresh_temp_dir(const std::string& prefix) {
    static int n = 0;
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() /
        (prefix + std::to_string(::getpid()) + "_" + std::to_string(n++));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    return root;
}

// Power-on with a cold instruction cache and the level-2 image in RAM.
inline void level2_power_on(CPUState& cpu, uint32_t stack, uint32_t stop) {
    gr_set_backend(0);
    console_power_on(nullptr);
    psx_cycles_reset_for_boot();
    psx_icache_reset();
    cpu = CPUState{};
    psx_cpu_attach_bus(&cpu);
    cpu.pending_load_reg = PSX_NO_REG;
    cpu.last_load_slot = PSX_NO_REG;
    const std::string image = read_text(OVERLAY_LEVEL2_IMAGE);
    ASSERT_FALSE(image.empty());
    std::memcpy(memory_get_ram_ptr() + 0x100000, image.data(), image.size());
    cpu.gpr[29] = stack;
    cpu.gpr[31] = stop;
}

#endif
