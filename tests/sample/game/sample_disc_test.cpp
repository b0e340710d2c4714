// The sample game's disc boots the way a BIOS finds it and carries every
// data file the game reads.
#include <gtest/gtest.h>

#include <filesystem>

#include "guest/sample/asset_format.h"
#include "runtime/disc/ps1_exe_parser.h"
#include "sample_disc.h"
#include "tools/assetgen/sample_assets.h"

using namespace sample_test;

namespace {

TEST(SampleDisc, SystemCnfBootsTheSampleProgram) {
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(BX_SAMPLE_DISC));
    EXPECT_EQ(r.GetVolumeID(), "BXSAMPLE");
    std::vector<uint8_t> cnf_bytes = disc_file("SYSTEM.CNF");
    const std::string cnf(cnf_bytes.begin(), cnf_bytes.end());
    EXPECT_NE(cnf.find("BOOT = cdrom:\\SAMPLE.EXE;1"), std::string::npos) << cnf;

    const std::vector<uint8_t> exe = disc_file("SAMPLE.EXE");
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe, host_file(BX_SAMPLE_EXE));
    std::string error;
    auto parsed = Brantovex::PS1ExeParser::parse_buffer(exe, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->header.text_addr, 0x80010000u);
    EXPECT_EQ(parsed->header.initial_pc, 0x80010000u);
    EXPECT_EQ(parsed->header.stack_addr, 0x801FFF00u);
    // The first instruction is the start-up's `lui gp, ...`.
    ASSERT_GE(parsed->text.size(), 4u);
    EXPECT_EQ(parsed->text[3], 0x3C) << "lui expected at the entry";

    // A few megabytes at most.
    EXPECT_LT(std::filesystem::file_size(std::filesystem::path(BX_SAMPLE_DISC).replace_extension(".bin")),
              4u << 20);
}

TEST(SampleDisc, CarriesEveryDataFileAsGenerated) {
    for (const auto& file : assetgen::sample_asset_files()) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(disc_file(file.name), file.bytes);
    }
}

// The game addresses the BIOS only through the standard call stubs: the
// vector in t2, the function number in t1 in the jump's delay slot.
TEST(SampleDisc, CallsTheBiosThroughStandardStubs) {
    std::string error;
    auto exe = Brantovex::PS1ExeParser::parse_buffer(host_file(BX_SAMPLE_EXE), error);
    ASSERT_TRUE(exe) << error;
    const std::vector<uint8_t>& t = exe->text;
    struct Want {
        uint32_t vector, number;
    };
    const Want wanted[] = {{0xA0, 0x00}, {0xA0, 0x02}, {0xA0, 0x03}, {0xA0, 0x04},
                           {0xA0, 0x3F}, {0xA0, 0x55}, {0xB0, 0x04}, {0xB0, 0x08},
                           {0xB0, 0x0B}, {0xB0, 0x0C}, {0xB0, 0x12}, {0xB0, 0x13},
                           {0xB0, 0x42}, {0xB0, 0x4A}, {0xB0, 0x4B}};
    for (const Want& w : wanted) {
        bool found = false;
        for (size_t at = 0; at + 12 <= t.size() && !found; at += 4) {
            auto word = [&](size_t o) {
                return uint32_t(t[o]) | t[o + 1] << 8 | t[o + 2] << 16 | uint32_t(t[o + 3]) << 24;
            };
            found = word(at) == (0x240A0000u | w.vector) && word(at + 4) == 0x01400008u &&
                    word(at + 8) == (0x24090000u | w.number);
        }
        EXPECT_TRUE(found) << std::hex << "stub " << w.vector << "(" << w.number << ")";
    }
}

}  // namespace
