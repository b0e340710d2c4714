// CHD images plug in here. Until the CHD source lands, a ".chd" path does
// not open and no reader ever holds a CHD state.
#include "runtime/disc/iso_reader.h"

namespace PS1 {

struct CHDState {};

void CHDStateDeleter::operator()(CHDState* state) const noexcept { delete state; }

bool ISOReader::OpenCHD(const std::string&) { return false; }

uint32_t ISOReader::CHDSectorCount() const { return 0; }

bool ISOReader::ReadCHDSector(uint32_t, uint8_t*) { return false; }

bool ISOReader::ReadCHDRawSector(uint32_t, uint8_t*) { return false; }

}  // namespace PS1
