// Boots a ROM from 0xBFC00000 through the active BIOS backend with the whole
// runtime and returns the guest TTY after the given number of frames.
#pragma once

#include <cstdint>
#include <string>

std::string run_rom(const char* rom, uint64_t frames);
