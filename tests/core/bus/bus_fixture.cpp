/*
 * Gives each bus test a freshly reset machine with a generated BIOS image whose bytes can be
 * computed from their offset. The image is written once per process, on first use, and its path is
 * reused by later set-ups. Tear-down undoes the settings that would outlive the test object.
 */
#include "bus_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/core/icache.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arena.h"
#include "runtime/devices/console.h"

namespace {

const std::string& bios_path() {
    static const std::string path = [] {
        auto p = std::filesystem::temp_directory_path() /
                 ("bus_test_bios_" + std::to_string(::getpid()) + ".bin");
        std::vector<uint8_t> data(524288);
        for (uint32_t i = 0; i < data.size(); i++) data[i] = bios_pattern_byte(i);
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        // Each test runs in its own process: the image goes when it ends.
        static char file[512];
        // The exit handler captures nothing, so it needs the name in static storage; a plain array
        // has no destructor that could run before it.
        std::snprintf(file, sizeof file, "%s", p.c_str());
        std::atexit([] { std::remove(file); });
        return p.string();
    }();
    return path;
}

}  // namespace

// The shifted term tells 512-byte blocks apart: offset 0 gives 1 and offset 512 gives 2.
uint8_t bios_pattern_byte(uint32_t offset) { return uint8_t(offset * 13 + (offset >> 9) + 1); }

// Little-endian: offset 0 gives 0x281B0E01.
uint32_t bios_pattern_word(uint32_t offset) {
    return uint32_t(bios_pattern_byte(offset)) | uint32_t(bios_pattern_byte(offset + 1)) << 8 |
           uint32_t(bios_pattern_byte(offset + 2)) << 16 |
           uint32_t(bios_pattern_byte(offset + 3)) << 24;
}

void BusTest::SetUp() {
    bus_fakes_reset();
    console_install();
    psx_ram_reset_size_request();
    memory_init(bios_path().c_str());
    memory_set_cache_control(0);
    memory_set_sr_ptr(&sr_);
    render_pass_mod_arenas_rollback();
    mod_memory_used = 0;
    mod_gpu_dma_memory_used = 0;
    ::unsetenv("PSX_ICACHE");
    psx_icache_reset();
    cpu_ = CPUState{};
    cpu_.pending_load_reg = PSX_NO_REG;
}

void BusTest::TearDown() {
    // sr_ belongs to this object, so the pointer must be dropped before the object goes.
    memory_set_sr_ptr(nullptr);
    psx_ram_reset_size_request();
    psx_ram_apply_size_request();
}
