// Raw 2,352-byte CD sectors: sync, header, XA subheader, EDC and ECC.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Brantovex::Tools {

constexpr size_t kRawSectorSize = 2352;
constexpr size_t kForm1DataSize = 2048;
constexpr size_t kForm2DataSize = 2324;

// The drive's error-detection CRC (reflected 0xD8018001, initial 0).
uint32_t cd_edc(const uint8_t* data, size_t size);

// Each writes a whole sector for disc position `lba` (absolute time lba + 150).
void cd_encode_mode1(uint8_t* sector, uint32_t lba, const uint8_t* user);
void cd_encode_mode2_form1(uint8_t* sector, uint32_t lba, const uint8_t subheader[4],
                           const uint8_t* user);
// Sets the form bit of the subheader's submode; `user` is 2,324 bytes.
void cd_encode_mode2_form2(uint8_t* sector, uint32_t lba, const uint8_t subheader[4],
                           const uint8_t* user);

}  // namespace Brantovex::Tools
