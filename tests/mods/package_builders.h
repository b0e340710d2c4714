// Small builders of catalogued package versions for the selection and
// resolution tests, and the outside SHA-256 check through python3's hashlib.
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mods/mod_package.h"

namespace BrantovexV4::test {

// The legacy flag follows from the id, so a feature named "legacy" cannot be built here as an
// ordinary one.
inline ModFeature make_feature(const std::string& id, bool on = false,
                               const std::string& name = "") {
    ModFeature f;
    f.id = id;
    f.name = name;
    f.default_enabled = on;
    f.legacy = id == "legacy";
    return f;
}

// The default is stored as text and not checked against min, max or step, so a test can also build
// an option whose default breaks its range. The label stays empty.
inline ModOption make_option(const std::string& feature_id, const std::string& id,
                             const std::string& fallback, int64_t min = 0, int64_t max = 100,
                             int64_t step = 1) {
    ModOption o;
    o.feature = feature_id;
    o.id = id;
    o.kind = ModOptionKind::integer;
    o.default_value = fallback;
    o.min = min;
    o.max = max;
    o.step = step;
    return o;
}

inline ModTarget any_image() {
    ModTarget t;
    t.game_id = "*";
    return t;
}

// A package with named features, targeting every image.
inline ModPackage make_package(const std::string& id, const std::string& version,
                               std::initializer_list<ModFeature> features) {
    ModPackage p;
    p.id = id;
    p.version = version;
    p.features = features;
    // Options, constraints, requirements and patches start empty; a test adds them to the returned
    // package, with each element's feature member naming its owner.
    p.targets = {any_image()};
    return p;
}

// A package whose one feature is the implicit legacy feature.
inline ModPackage make_legacy_package(const std::string& id, const std::string& version) {
    // Passing this id is enough, because make_feature sets the legacy flag from it.
    return make_package(id, version, {make_feature("legacy")});
}

// feature is the side that has the requirement; package and requires_feature name what it needs.
// make_needs, by contrast, names no package. The default "*" sets no limit on the version.
inline ModFeatureRequirement make_requirement(const std::string& feature,
                                              const std::string& package,
                                              const std::string& requires_feature,
                                              const std::string& version = "*") {
    ModFeatureRequirement r;
    r.feature = feature;
    r.package = package;
    r.requires_feature = requires_feature;
    r.version = version;
    return r;
}

// A requires_feature constraint, optionally holding an option to a value.
inline ModConstraint make_needs(const std::string& feature, const std::string& required,
                                const std::string& option = "", const std::string& value = "") {
    ModConstraint c;
    c.feature = feature;
    c.kind = ModConstraintKind::requires_feature;
    c.requires_feature = required;
    c.requires_option = option;
    c.requires_value = value;
    return c;
}

// The guard bytes go into expected. Both byte lists are taken by value and moved, so a caller can
// pass brace lists, and their lengths are not compared here.
inline ModPatch make_patch(const std::string& feature, ModPatchTarget target, uint64_t address,
                           std::vector<uint8_t> guard, std::vector<uint8_t> replace) {
    ModPatch p;
    p.feature = feature;
    p.target = target;
    p.address = address;
    p.expected = std::move(guard);
    p.replace = std::move(replace);
    return p;
}

// SHA-256 of the bytes as python3's hashlib computes it.
// Writes `bytes` to `p`, making its folders.
inline void spit(const std::filesystem::path& p, const std::string& bytes) {
    // Folders that already exist are no error, and an existing file is overwritten from the start.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Binary mode returns the bytes unchanged. A file that cannot be opened gives an empty string, the
// same as an empty file.
inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Hands the bytes over through a temporary file, whose path the Python one-liner gets as
// sys.argv[1], and reads the printed hex digest back through a pipe. This gives the tests a digest
// computed independently of the C++ code.
inline std::string hashlib_sha256(const std::string& bytes) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("bx_sha_" + std::to_string(::getpid()));
    // The unnamed stream closes at the end of this statement, so the bytes are written out before
    // Python opens the file.
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string command = std::string(BX_PYTHON3) +
                                " -c \"import hashlib,sys;print(hashlib.sha256(open(sys.argv[1],"
                                "'rb').read()).hexdigest())\" " +
                                file.string();
    // Stays empty if the pipe cannot be opened, so a comparison with a real digest then fails.
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // A digest is 64 hex digits and a newline, so one read holds it; longer output would be
        // joined piece by piece.
        char buffer[128];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    std::filesystem::remove(file);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // The line end added by print is gone by now, so the text can be compared directly with a hex
    // digest.
    return out;
}

}  // namespace BrantovexV4::test
