// Guest services for plugins. Every address and length a plugin passes is
// checked against the RAM size before any store, so a refused call changes
// nothing.
#include "mods/mod_guest_services.h"

#include <cstring>

#include "runtime/core/bus.h"
#include "runtime/core/memory.h"
#include "runtime/core/safe_point.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/gpu/gpu.h"

namespace {

constexpr uint32_t kSpuTransferAddress = 0x1F801DA6u;
constexpr uint32_t kSpuControl = 0x1F801DAAu;

// [address, address + length) lies inside guest RAM.
bool ram_range(uint32_t address, uint32_t length) {
    // Tested before masking: 0xC0000000 would otherwise mask to 0 and pass as the start of RAM.
    if (address > 0xBFFFFFFFu) return false;
    const uint32_t phys = address & 0x1FFFFFFFu;
    // Comparing with the room left avoids the overflow that address + length could have, and the
    // first test keeps the subtraction from wrapping. A zero length passes if the address itself
    // is in RAM.
    return phys < g_psx_ram_size && length <= g_psx_ram_size - phys;
}

}  // namespace

extern "C" {

uint32_t psx_mod_call_guest(CPUState* cpu, uint32_t function, uint32_t return_address, uint32_t a0,
                            uint32_t a1, uint32_t a2, uint32_t a3) {
    // The guest function may change any register, so the whole set is saved. The stack pointer is
    // left alone, so the function runs on the current guest stack. What it writes to RAM stays.
    uint32_t saved_gpr[32];
    std::memcpy(saved_gpr, cpu->gpr, sizeof saved_gpr);
    const uint32_t saved_pc = cpu->pc, saved_hi = cpu->hi, saved_lo = cpu->lo;
    cpu->gpr[4] = a0;
    cpu->gpr[5] = a1;
    cpu->gpr[6] = a2;
    cpu->gpr[7] = a3;
    cpu->gpr[31] = return_address;
    psx_snapshot_host_call_begin();
    psx_dispatch_call(cpu, function, return_address);
    // Read before the registers are restored, which would overwrite it with the caller's old
    // value.
    const uint32_t result = cpu->gpr[2];
    std::memcpy(cpu->gpr, saved_gpr, sizeof saved_gpr);
    cpu->pc = saved_pc;
    cpu->hi = saved_hi;
    cpu->lo = saved_lo;
    psx_snapshot_host_call_end();
    return result;
}

int psx_mod_dma_write_ram(uint32_t address, const void* bytes, uint32_t length, int tag) {
    return dma_host_cdrom_write(address, bytes, length, tag);
}

int psx_mod_host_write_ram(uint32_t address, const void* bytes, uint32_t length) {
    if (!bytes && length != 0) return 0;
    if (!ram_range(address, length)) return 0;
    const auto* src = static_cast<const uint8_t*>(bytes);
    uint32_t i = 0;
    // Single bytes up to a word boundary, then whole words, then the tail. Ten bytes at 0x80010003
    // become one byte, words at 0x80010004 and 0x80010008, and one byte at 0x8001000C.
    for (; i < length && ((address + i) & 3u); ++i) psx_host_write_byte(address + i, src[i]);
    for (; length - i >= 4; i += 4) {
        // Put together in little-endian order whatever the host's alignment or byte order: 11 22
        // 33 44 becomes 0x44332211.
        const uint32_t word = uint32_t(src[i]) | uint32_t(src[i + 1]) << 8 |
                              uint32_t(src[i + 2]) << 16 | uint32_t(src[i + 3]) << 24;
        psx_host_write_word(address + i, word);
    }
    for (; i < length; ++i) psx_host_write_byte(address + i, src[i]);
    return 1;
}

int psx_mod_spu_upload(uint32_t spu_address, uint32_t source, uint32_t length, int end_transfer) {
    if ((spu_address & 7u) || spu_address > 0x7FFFFu) return 0;
    if ((source & 3u) || (length & 3u) || length > 0x80000u) return 0;
    if (!ram_range(source, length)) return 0;
    // The register counts in units of 8 bytes, hence the alignment test above: 0x1000 is written
    // as 0x200.
    spu_write(kSpuTransferAddress, spu_address / 8);
    // Both mode bits are cleared before 0x20 is set, so an earlier mode cannot mix with it.
    // `control` keeps them clear for the end of the transfer; without `end_transfer` the mode
    // stays set.
    const uint32_t control = spu_read(kSpuControl) & ~0x30u;
    spu_write(kSpuControl, control | 0x20u);
    for (uint32_t i = 0; i < length; i += 4) spu_dma_write(psx_read_word_raw(source + i));
    if (end_transfer) spu_write(kSpuControl, control);
    return 1;
}

int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                            uint32_t source) {
    if (width < 1 || width > 1024 || height < 1 || height > 512 || x >= 1024 || y >= 512) return 0;
    // Two 16-bit pixels to a word, rounded up: 3 by 3 is 9 pixels, so 5 words. The limits above
    // keep the product from overflowing.
    const uint32_t words = (width * height + 1) / 2;
    if ((source & 3u) || !ram_range(source, words * 4)) return 0;
    gpu_set_gp0_source(source);
    gpu_write_gp1(0x04000000u);
    gpu_write_gp0(0x01000000u);
    // The command, position and size must come in this order, followed by exactly `words` data
    // words. Position (640, 256) is sent as 0x01000280.
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(x | y << 16);
    gpu_write_gp0(width | height << 16);
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t address = source + 4 * i;
        gpu_set_gp0_source(address);
        gpu_write_gp0(psx_read_word_raw(address));
    }
    if (words > 15) gpu_write_gp1(0x04000002u);
    return 1;
}

}  // extern "C"
