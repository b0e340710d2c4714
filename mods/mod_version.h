// Version texts of mod packages and the requirements that name them. The
// syntax is the mod system's own: MAJOR.MINOR.PATCH, optionally "-" and a
// pre-release text compared byte by byte.
#ifndef BRANTOVEX_MODS_MOD_VERSION_H
#define BRANTOVEX_MODS_MOD_VERSION_H

#include <stdint.h>

#include <string>

namespace BrantovexV4 {

struct SemanticVersion {
    int64_t major = 0;
    int64_t minor = 0;
    int64_t patch = 0;
    std::string prerelease;
    bool valid = false;
};

SemanticVersion parse_semver(const std::string& text);
// Only the sign of the result carries meaning.
int compare_semver(const std::string& a, const std::string& b);
bool version_satisfies(const std::string& version, const std::string& requirement);

}  // namespace BrantovexV4

#endif
