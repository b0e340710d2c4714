// Reading package files: whole files under a size cap, and the test that a
// relative name from a package stays inside the folder it is joined to.
#ifndef BRANTOVEX_MODS_MOD_ARCHIVE_READ_H
#define BRANTOVEX_MODS_MOD_ARCHIVE_READ_H

#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

namespace BrantovexV4 {

inline constexpr uint64_t mod_read_file_limit = 268435456;  // 256 MiB

// The error text is assigned only on failure; `error` may be null.
bool read_file(const std::filesystem::path& file, std::vector<uint8_t>& out, std::string* error);
bool safe_archive_name(const std::string& name);
// The same check, giving the name as the folder will hold it: "a/./b",
// "a//b" and "a/c/../b" are all "a/b".
bool normal_archive_name(const std::string& name, std::string& normal);

}  // namespace BrantovexV4

#endif
