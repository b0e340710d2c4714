// The sidecar files beside the executable (bios.cfg, disc.cfg, rom.cfg): one
// path a line, line 1 the remembered path.
#pragma once

#include <filesystem>

std::filesystem::path sidecar_cfg_path(const char* argv0, const char* file_name);
// Line 1 anchored on the executable's folder; empty when nothing is remembered.
std::filesystem::path read_cached_path(const char* argv0, const char* file_name);
// Rewrites the sidecar (atomically); a failure is silent.
void write_cached_path(const char* argv0, const char* file_name, const std::filesystem::path& p);
// A stored disc path resolved against `base` and normalised for mounting.
std::filesystem::path resolve_persisted_disc_path(const std::filesystem::path& stored,
                                                  const std::filesystem::path& base);
