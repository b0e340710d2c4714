#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "chd_fixtures.h"
#include "runtime/disc/disc_identity.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/disc/ps1_exe_parser.h"

namespace {

// The build's fixture disc boots the way the BIOS would find it: SYSTEM.CNF
// names the executable, which parses and equals the packed guest program.
TEST(BootDisc, SystemCnfLeadsToAValidExecutable) {
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(BX_SMOKE_DISC));
    EXPECT_EQ(r.GetVolumeID(), "SMOKE");
    std::string cnf(256, '\0');
    cnf.resize(r.ReadFile("SYSTEM.CNF", reinterpret_cast<uint8_t*>(cnf.data()), cnf.size()));
    size_t at = cnf.find("cdrom:\\");
    ASSERT_NE(at, std::string::npos) << cnf;
    std::string boot = cnf.substr(at + 7, cnf.find(';', at) - at - 7);
    EXPECT_EQ(boot, "PSX.EXE");

    std::vector<uint8_t> bytes(r.GetFileSize(boot));
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(r.ReadFile(boot, bytes.data(), bytes.size()), bytes.size());
    std::ifstream host(BX_SMOKE_EXE, std::ios::binary);
    std::vector<uint8_t> want{std::istreambuf_iterator<char>(host), {}};
    EXPECT_EQ(bytes, want);
    std::string error;
    auto exe = Brantovex::PS1ExeParser::parse_buffer(bytes, error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(exe->header.text_addr, 0x80010000u);
}

// The same disc compressed by chdman opens through the reader as a CHD image
// and serves every sector and file exactly as the raw image does.
TEST(BootDisc, ChdImageReadsLikeTheRawImage) {
    if (!chd_test::have_chdman()) GTEST_SKIP() << "chdman is not installed";
    const std::filesystem::path chd =
        std::filesystem::temp_directory_path() / ("bx_boot_" + std::to_string(::getpid()) + ".chd");
    std::filesystem::remove(chd);
    ASSERT_TRUE(chd_test::run({"chdman", "createcd", "-i", BX_SMOKE_DISC, "-o", chd.string()}));
    PS1::ISOReader raw, compressed;
    ASSERT_TRUE(raw.Open(BX_SMOKE_DISC));
    ASSERT_TRUE(compressed.Open(chd.string()));
    EXPECT_EQ(compressed.GetVolumeID(), "SMOKE");
    ASSERT_EQ(compressed.TrackCount(), raw.TrackCount());
    ASSERT_GE(compressed.GetSectorCount(), raw.GetSectorCount());
    uint8_t a[2352], b[2352];
    for (uint32_t lba = 0; lba < raw.GetSectorCount(); lba++) {
        ASSERT_TRUE(raw.ReadRawSector(lba, a));
        ASSERT_TRUE(compressed.ReadRawSector(lba, b)) << lba;
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "sector " << lba;
    }
    std::vector<uint8_t> x(raw.GetFileSize("PSX.EXE")), y(x.size());
    ASSERT_EQ(compressed.ReadFile("PSX.EXE", y.data(), y.size()), y.size());
    raw.ReadFile("PSX.EXE", x.data(), x.size());
    EXPECT_EQ(x, y);

    // Identified through the CHD, the disc has the same volume, serial and
    // track-layout fingerprint as through its cue sheet.
    const auto by_cue = BrantovexV4::identify_disc(BX_SMOKE_DISC, "", 0, false, false, nullptr);
    const auto by_chd = BrantovexV4::identify_disc(chd, "", 0, false, false, nullptr);
    EXPECT_TRUE(by_chd.opened) << by_chd.error;
    EXPECT_EQ(by_chd.volume_id, by_cue.volume_id);
    EXPECT_EQ(by_chd.boot_serial, by_cue.boot_serial);
    EXPECT_EQ(by_chd.track_count, by_cue.track_count);
    EXPECT_EQ(by_chd.toc_fingerprint, by_cue.toc_fingerprint);
    std::filesystem::remove(chd);
}

}  // namespace
