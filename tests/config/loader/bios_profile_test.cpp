/*
 * Checks how a BIOS profile is read from a bios.toml in the scratch folder: the values it yields,
 * the search for an image stored under another name, and the text of its errors. Most cases start
 * from one valid profile and change a single spot by find and replace, so whatever differs in the
 * result comes from that spot.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "config/bios_profile.h"
#include "config_fixture.h"

using namespace config_test;

namespace {

class BiosProfile : public ConfigFixture {
protected:
    // An empty result means the text loaded, so an unexpected success shows up as a mismatch with
    // the message.
    std::string error(const std::string& text) {
        try {
            BrantovexV4::load_bios_config(write(text, "bios.toml"));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

const char* kProfile = R"(
[game]
name = "OpenBIOS"
rom = "images/openbios.bin"
load_address = "BFC00000"
text_size = "80000"
[recompiler]
seeds = "seeds.txt"
install_slots = [{ ram_addr = "A0" }]
address_model = { normalize_mask = "1fffffff" }
)";

TEST_F(BiosProfile, ReadsAProfile) {
    auto b = BrantovexV4::load_bios_config(write(kProfile, "bios.toml"));
    EXPECT_EQ(b.name, "OpenBIOS");
    EXPECT_EQ(b.entry_pc, 0xBFC00000u);
    EXPECT_EQ(b.out_stem, "openbios");
    EXPECT_TRUE(b.strict);
    ASSERT_EQ(b.install_slots.size(), 1u);
    // The slot gives only ram_addr, so 16 and the resume value 0 are defaults.
    EXPECT_EQ(b.install_slots[0].len, 16u);
    EXPECT_EQ(b.install_slots[0].resume, 0);
    EXPECT_EQ(b.image_sha256, "");
    EXPECT_FALSE(b.redistributable);
}

TEST_F(BiosProfile, FindsAnImageOfTheSameModel) {
    std::filesystem::create_directories(dir / "images" / "bios");
    std::ofstream(dir / "images" / "bios" / "retail-SCPH1001.BIN") << "x";
    std::string text = kProfile;
    // The 19 is the length of images/openbios.bin. No file has the new name; the one found lies in
    // images/bios, has a prefix and differs in case.
    text.replace(text.find("images/openbios.bin"), 19, "images/scph1001.bin");
    auto b = BrantovexV4::load_bios_config(write(text, "bios.toml"));
    EXPECT_EQ(b.rom_path, dir / "images" / "bios" / "retail-SCPH1001.BIN");
}

TEST_F(BiosProfile, Failures) {
    const std::string p = (dir / "bios.toml").string() + ": ";
    std::string with_runtime = std::string(kProfile) + "[runtime]\n";
    // Searching backwards from position 0 can match only at the start, so this compares a prefix.
    EXPECT_EQ(error(with_runtime).rfind(p + "a BIOS profile has no [runtime] block", 0), 0u);
    std::string mask = kProfile;
    mask.replace(mask.find("1fffffff"), 8, "0fffffff");
    EXPECT_EQ(error(mask), p + "address_model.normalize_mask must be 0x1FFFFFFF");
    std::string resume = kProfile;
    resume.replace(resume.find("ram_addr = \"A0\""), 15, "ram_addr = \"A0\", resume = \"jump\"");
    EXPECT_EQ(error(resume), p + "install_slots 0x000000A0: resume must be \"jalr\", "
                                 "\"fallthrough\" or \"none\", got 'jump'");
    EXPECT_EQ(error("[recompiler]\nseeds='s'\n"), p + "missing [program] (or [game]) block");
}

}  // namespace
