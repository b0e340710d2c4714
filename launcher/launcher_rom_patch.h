// ROM patches of the cartridge profiles: IPS, IPS32 and BPS, applied to a
// source ROM in memory. The patch is never trusted: every offset, size and
// checksum is checked before it addresses memory, and no patch may make an
// output larger than kRomPatchMaxOutput. On success *out is a new buffer
// from malloc that the caller frees.
#pragma once

#include <cstddef>
#include <cstdint>

// Far above any cartridge: a few patch bytes can otherwise ask for ~4 GiB.
constexpr uint64_t kRomPatchMaxOutput = 128u << 20;

// "PATCH" and "IPS32" go to the IPS applier, "BPS1" to the BPS one, any
// other patch to the IPS applier, which refuses it.
bool rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch,
                     size_t patch_size, uint8_t** out, size_t* out_size);
bool ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
               uint8_t** out, size_t* out_size);
bool bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
               uint8_t** out, size_t* out_size);
// 1 IPS, 2 IPS32, 3 BPS, 0 otherwise (or shorter than 4 bytes).
int ips_detect_format(const uint8_t* patch, size_t size);
