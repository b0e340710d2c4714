#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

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

}  // namespace
