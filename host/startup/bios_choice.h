// Which BIOS image a run executes: the player's explicit choice, bios.cfg,
// the shipped open BIOS, then the prompt; a file is usable only when a
// registered backend was compiled from exactly that image (size and CRC-32).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct PsxBiosBackend;

void bios_choice_set_openbios_allowed(bool allowed);
bool bios_choice_openbios_allowed();
void bios_choice_set_game_name(const std::string& name);

std::filesystem::path resolve_bios_for_runtime(const char* requested, const char* argv0,
                                               bool explicit_choice);
std::filesystem::path resolve_bios_path(const char* text, const char* argv0);
bool validate_bios_for_launch(const std::filesystem::path& p);
const PsxBiosBackend* bios_backend_for_file(const std::filesystem::path& p, uint32_t* crc_out,
                                            uint64_t* size_out);
// The registered backend compiled from an image of this CRC-32 and size.
const PsxBiosBackend* bios_backend_for_image(uint32_t crc, uint64_t size);
std::string bios_accepted_images();
std::filesystem::path discover_retail_bios_near(const char* argv0);
const char* psx_expected_bios_label();
