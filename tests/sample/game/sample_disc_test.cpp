// The sample game's disc boots the way a BIOS finds it and carries every
// data file the game reads.
#include <gtest/gtest.h>

#include <filesystem>

#include "guest/sample/asset_format.h"
#include <cstring>

#include "runtime/disc/iso_reader_c.h"
#include "runtime/disc/ps1_exe_parser.h"
#include "sample_disc.h"
#include "tools/assetgen/sample_assets.h"
#include "tools/assetgen/sample_media.h"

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
    EXPECT_LT(
        std::filesystem::file_size(std::filesystem::path(BX_SAMPLE_DISC).replace_extension(".bin")),
        4u << 20);
}

// Plain files read back through the file system; the streamed files are
// Form 2 sectors whose subheaders and data are the generated bodies; the
// title tune is CD audio track 2, after its two-second pregap.
TEST(SampleDisc, CarriesEveryDataFileAsGenerated) {
    iso_handle* disc = iso_open(BX_SAMPLE_DISC);
    ASSERT_NE(disc, nullptr);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(BX_SAMPLE_DISC));
    char raw[2352];
    for (const auto& file : assetgen::sample_asset_files()) {
        SCOPED_TRACE(file.name);
        if (file.name == "TUNE.WAV") {
            ASSERT_EQ(iso_track_count(disc), TITLE_TRACK);
            ASSERT_TRUE(iso_track_is_audio(disc, TITLE_TRACK));
            const uint32_t start = iso_track_start_lba(disc, TITLE_TRACK);
            EXPECT_EQ(start - iso_track_pregap_lba(disc, TITLE_TRACK), 150u);
            const std::vector<uint8_t> pcm(file.bytes.begin() + 44, file.bytes.end());
            for (uint32_t k = 0; k * 2352 < pcm.size(); k += 97) {
                ASSERT_EQ(iso_read_raw_sector(disc, start + k, raw, 2352), 1);
                const size_t n = std::min<size_t>(2352, pcm.size() - k * 2352);
                EXPECT_EQ(0, std::memcmp(raw, &pcm[k * 2352], n)) << "sector " << k;
            }
            continue;
        }
        if (file.name == "MOVIE.STR" || file.name == "MUSIC.XA") {
            PS1::ISOFileEntry e;
            ASSERT_TRUE(r.FindFile(file.name, e));
            ASSERT_EQ(file.bytes.size() % assetgen::kXaBodySize, 0u);
            for (size_t k = 0; k * assetgen::kXaBodySize < file.bytes.size(); ++k) {
                const uint8_t* body = &file.bytes[k * assetgen::kXaBodySize];
                ASSERT_EQ(iso_read_raw_sector(disc, e.lba + uint32_t(k), raw, 2352), 1);
                ASSERT_EQ(raw[15], 2) << "mode 2, sector " << k;
                EXPECT_EQ(uint8_t(raw[18]), body[2] | 0x20) << "Form 2 submode, sector " << k;
                ASSERT_EQ(0, std::memcmp(raw + 24, body + 8, assetgen::kXaDataSize)) << k;
            }
            continue;
        }
        EXPECT_EQ(disc_file(file.name), file.bytes);
    }
    EXPECT_FALSE(disc_file("LEVEL2.BIN").empty()) << "the overlay";
    iso_close(disc);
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
    const Want wanted[] = {{0xA0, 0x00}, {0xA0, 0x02}, {0xA0, 0x03}, {0xA0, 0x04}, {0xA0, 0x3F},
                           {0xA0, 0x55}, {0xB0, 0x04}, {0xB0, 0x08}, {0xB0, 0x0B}, {0xB0, 0x0C},
                           {0xB0, 0x12}, {0xB0, 0x13}, {0xB0, 0x42}, {0xB0, 0x4A}, {0xB0, 0x4B},
                           {0xA0, 0x44}, {0xC0, 0x02}, {0xC0, 0x03}};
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
