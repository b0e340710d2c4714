/*
 * Pins the value of overlay_codegen_config_hash by rebuilding its input byte by byte, hashing that
 * with a separate FNV-1a and comparing the two. That first test is the one that notices a change
 * in the order, width or number of the hashed fields. The other tests compare the hashes of two
 * configurations, so they show only whether a setting matters, not what its value is.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_fixture.h"

using namespace config_test;
using BrantovexV4::overlay_codegen_config_hash;

namespace {

// The documented byte stream of a configuration with no widescreen table,
// no patches and no hook lists, fed to a plain FNV-1a written here.
struct Stream {
    std::vector<uint8_t> bytes;
    // The zero byte ends the string, so "ab" then "c" cannot give the same bytes as "a" then "bc".
    void text(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
    }
    void word(uint32_t w) {
        // Low byte first on any host: 320 is 0x140 and goes in as 40 01 00 00.
        for (int i = 0; i < 4; i++) bytes.push_back(uint8_t(w >> (8 * i)));
    }
    // The caller has to sort the values and drop repeats, as nothing here does. An empty list
    // still adds its name and a zero count.
    void list(const std::string& name, std::vector<uint32_t> sorted_unique) {
        text(name);
        word(uint32_t(sorted_unique.size()));
        for (uint32_t v : sorted_unique) word(v);
    }
    uint32_t fnv1a() const {
        uint32_t h = 0x811C9DC5u;
        // FNV-1a mixes the byte in before it multiplies, and relies on uint32_t wrapping modulo
        // 2^32.
        for (uint8_t b : bytes) h = (h ^ b) * 0x01000193u;
        return h;
    }
};

class ConfigHash : public ConfigFixture {
protected:
    // The minimal file ends inside [recompiler], so bare keys in extra belong to that table.
    uint32_t hash_of(const std::string& extra) {
        return overlay_codegen_config_hash(load(std::string(kMinimal) + extra));
    }
};

TEST_F(ConfigHash, PlainConfigurationHashesTheDocumentedStream) {
    Stream s;
    s.text("brantovex-overlay-config-v1");
    s.list("sprite_tag_funcs", {});
    s.list("mod_function_entry_funcs", {});
    s.list("cull_bias", {});
    for (const char* name :
         {"cull_range", "cull_a1", "cull_screen_x", "cull_slti", "cull_slti_lower", "cull_bltz",
          "cull_negsub", "cull_vxrange", "cull_depth", "cull_plane_nx", "cull_xclip_load",
          "cull_nclip_keep", "cull_nclip_exact", "cull_branch_keep"})
        s.list(name, {});
    // These are the loader's defaults without a widescreen table, so the two lists are not empty.
    s.list("cull_w_imms", {320, 321});
    s.list("cull_h_imms", {224, 241});
    s.list("backdrop_x", {});
    s.list("backdrop_unsquash", {});
    s.text("flags");
    for (int i = 0; i < 5; i++) s.word(0);
    for (const char* name : {"signed_x_bounds", "cull_keep", "cull_angle", "aspect_cone"}) {
        s.text(name);
        s.word(0);
    }
    for (int i = 0; i < 17; i++) s.word(0);
    s.text("instruction_patches");
    s.word(0);
    s.text("load_charge_batch");
    s.word(0);
    s.word(0);
    EXPECT_EQ(hash_of(""), s.fnv1a());
    EXPECT_EQ(hash_of("[runtime]\nidle_skip=true\n[video]\nrenderer='software'\n"), s.fnv1a())
        << "runtime options do not enter the value";
}

TEST_F(ConfigHash, WhatChangesTheValueAndWhatDoesNot) {
    const std::string patch =
        "[[recompiler.patch]]\nid='a'\naddress='80010000'\nexpected='1'\nreplacement='2'\n";
    const uint32_t base = hash_of("");
    // Order and repeats do not count here: both sides come down to 1, 2.
    EXPECT_EQ(hash_of("mod_function_entry_funcs=['2','1']\n"),
              hash_of("mod_function_entry_funcs=['1','2','1']\n"));
    EXPECT_NE(hash_of("mod_function_entry_funcs=['1']\n"), base);
    EXPECT_EQ(hash_of("load_charge_batch_funcs=['2','1']\n"),
              hash_of("load_charge_batch_funcs=['1','2']\n"));
    // This list also ignores order but keeps repeats, so 1, 1 differs from 1.
    EXPECT_NE(hash_of("load_charge_batch_funcs=['1','1']\n"),
              hash_of("load_charge_batch_funcs=['1']\n"));
    const uint32_t with_patch = hash_of(patch);
    EXPECT_NE(with_patch, base);
    std::string kuseg = patch;
    // 0x80010000 and 0x00010000 are one physical address.
    kuseg.replace(kuseg.find("80010000"), 8, "00010000");
    EXPECT_EQ(hash_of(kuseg), with_patch);
    std::string renamed = patch;
    renamed.replace(renamed.find("id='a'"), 6, "id='b'\nnote='x'");
    EXPECT_EQ(hash_of(renamed), with_patch);
    EXPECT_NE(hash_of("[widescreen.cull]\nbias_lower_sites=['10']\n"),
              hash_of("[widescreen.cull]\n"));
    EXPECT_EQ(hash_of("[widescreen.cull]\nbias_lower_sites=[]\n"), hash_of("[widescreen.cull]\n"));
}

TEST_F(ConfigHash, ClipEdgeWidthFallsBackToTheFirstScreenWidth) {
    const std::string sites = "[widescreen.cull]\nclip_edge_x_load_sites=['80010000']\n";
    const uint32_t default_list = hash_of(sites);
    EXPECT_EQ(default_list, hash_of(sites + "clip_edge_width=320\n"));
    EXPECT_EQ(hash_of(sites + "screen_w_imms=[]\n"),
              hash_of(sites + "screen_w_imms=[]\nclip_edge_width=320\n"));
    // The list holds hex strings while the width is a decimal integer: '100' is 256.
    EXPECT_EQ(hash_of(sites + "screen_w_imms=['100','140']\n"),
              hash_of(sites + "screen_w_imms=['100','140']\nclip_edge_width=256\n"));
}

}  // namespace
