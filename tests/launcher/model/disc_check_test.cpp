// The host's disc check as the launcher keeps it, what it leaves blocking
// Play, and the cartridge hashes of the dormant cartridge profiles.
#include <string>
#include <vector>

#include "launcher/launcher_checksums.h"
#include "media_fixture.h"

namespace {

// The disc conditions that keep Play disabled.
bool disc_blocks_play(const LauncherModel& m) {
    // A missing file has the size label --, which blocks Play even when the host accepted the
    // disc. Verdict 0 means no answer and 3 a rejection; 1 and 2, the latter a warning, let Play
    // through.
    return !m.rom_selected || strcmp(m.rom_size_label, "--") == 0 || m.disc_verdict.verdict == 0 ||
           m.disc_verdict.verdict == 3;
}

using DiscCheck = MediaFixture;

TEST_F(DiscCheck, HostVerdictsAndWhatTheyBlock) {
    const std::string disc = file("game.cue", 2048);
    struct Case {
        const char* what;
        // False removes the host's callback, so the built-in acceptance has to answer.
        bool host_check;
        // What the fake returns: 0 says the check could not run, and its record must then be
        // ignored even though it is filled in.
        int result;
        int verdict_in;
        // A key rather than a path, as the scratch folder is known only at run time; the loop
        // turns it into a real path.
        const char* path;
        int verdict;
        const char* serial;
        const char* region;
        bool blocked;
    } cases[] = {
        {"accepted", true, 1, 1, "disc", 1, "SLUS-00001", "NTSC-U", false},
        {"accepted with a warning", true, 1, 2, "disc", 2, "SLUS-00001", "NTSC-U", false},
        {"rejected", true, 1, 3, "disc", 3, "SLUS-00001", "NTSC-U", true},
        {"checked without a verdict", true, 1, 0, "disc", 0, "SLUS-00001", "NTSC-U", true},
        // A check that could not run is no acceptance.
        {"host check failed", true, 0, 1, "disc", 0, "", "", true},
        {"no host check", false, 1, 1, "disc", 1, "SCUS-90386", "(USA)", false},
        {"missing file, host accepts", true, 1, 1, "missing", 1, "SLUS-00001", "NTSC-U", true},
        {"no media", true, 1, 1, "", 0, "", "", true},
        {"no media, no host check", false, 1, 1, "", 0, "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts the call list afresh, so the count at the end of the pass belongs to this case
        // alone.
        launcher_host_fake_reset();
        TarvoLauncherCConfig cfg{};
        launcher_host_fake_fill_psx(&cfg, "Game");
        // Serves as the region text when no host check is there to supply one.
        cfg.subtitle = "(USA)";
        if (!c.host_check) cfg.disc_verify = nullptr;
        take_config(cfg);
        LauncherFakeDiscReply& r = g_launcher_host_fake.disc_default;
        r.result = c.result;
        strcpy(r.record.serial, "SLUS-00001");
        strcpy(r.record.region, "NTSC-U");
        r.record.identified = 1;
        // Written even for the failed check, so that case shows that neither this verdict nor the
        // serial leaks into the model.
        r.record.verdict = c.verdict_in;
        const std::string path = strcmp(c.path, "disc") == 0      ? disc
                                 : strcmp(c.path, "missing") == 0 ? dir_ + "/gone.cue"
                                                                  : "";
        m().disc_verdict.verdict = 1;  // stale verdict of an earlier disc
        launcher_model_set_rom(&m(), path.c_str());
        EXPECT_EQ(m().disc_verdict.verdict, c.verdict);
        EXPECT_STREQ(m().disc_verdict.serial, c.serial);
        EXPECT_STREQ(m().disc_verdict.region, c.region);
        EXPECT_EQ(disc_blocks_play(m()), c.blocked);
        // The host is asked about a path even when the file is missing, but not when no media is
        // chosen.
        const bool asked = c.host_check && !path.empty();
        EXPECT_EQ(g_launcher_host_fake.disc_calls.size(), asked ? 1u : 0u);
        if (asked) {
            EXPECT_EQ(g_launcher_host_fake.disc_calls[0], path);
        }
    }
}

TEST_F(DiscCheck, HostRecordIsCopiedWithinItsLimits) {
    const std::string disc = file("game.cue");
    TarvoLauncherCConfig cfg{};
    launcher_host_fake_fill_psx(&cfg, "Game");
    take_config(cfg);
    // A reference into the fake, so the changes below are what the host reports at the next media
    // choice.
    TarvoLauncherCDiscVerify& r = g_launcher_host_fake.disc_default.record;
    // Texts that fill their arrays without a terminator.
    memset(r.serial, 'S', sizeof r.serial);
    memset(r.region, 'R', sizeof r.region);
    memset(r.fingerprint, 'f', sizeof r.fingerprint);
    memset(r.note, 'n', sizeof r.note);
    // Comes out as 1, since the model keeps this field as a plain yes or no, while netplay_info
    // passes through as 7.
    r.identified = 42;
    r.verdict = 2;
    r.netplay_info = 7;
    r.netplay_ok = 1;
    launcher_model_set_rom(&m(), disc.c_str());
    const TarvoLauncherCDiscVerify& v = m().disc_verdict;
    // The last character of each text gives way to the terminator. Without that, reading the field
    // as a string would run on into the next one.
    EXPECT_EQ(std::string(v.serial), std::string(15, 'S'));
    EXPECT_EQ(std::string(v.region), std::string(7, 'R'));
    EXPECT_EQ(std::string(v.fingerprint), std::string(64, 'f'));
    EXPECT_EQ(std::string(v.note), std::string(159, 'n'));
    EXPECT_EQ(v.identified, 1);
    EXPECT_EQ(v.verdict, 2);
    EXPECT_EQ(v.netplay_info, 7);
    EXPECT_EQ(v.netplay_ok, 1);
}

TEST_F(DiscCheck, BuiltInAcceptanceTakesTheRegionText) {
    const std::string disc = file("game.cue");
    for (const char* subtitle : {"", "(Europe) long text"}) {
        // The zeroed config has no disc_verify, which leads to the built-in acceptance.
        TarvoLauncherCConfig cfg{};
        cfg.subtitle = subtitle;
        take_config(cfg);
        launcher_model_set_rom(&m(), disc.c_str());
        // The region keeps seven characters, so the long subtitle is cut to (Europe, without its
        // closing bracket. An empty subtitle falls back to NTSC-U.
        EXPECT_STREQ(m().disc_verdict.region, *subtitle ? "(Europe" : "NTSC-U");
        EXPECT_EQ(m().disc_verdict.identified, 1);
    }
}

// A profile's own check answers when the host's could not check the disc.
TEST_F(DiscCheck, ProfileCheckStandsInForAFailedHostCheck) {
    // Static so that the lambda can count without a capture; one with captures would not convert
    // to a plain function pointer.
    static int profile_calls;
    // A static keeps its value when the test is repeated in one process.
    profile_calls = 0;
    // A copy, so the replaced check does not reach other tests through the shared profile. The
    // model gets its address and may use it only while this test runs.
    LauncherSystemProfile profile = kSystemProfilePsx;
    profile.disc_check = [](const LauncherModel*, TarvoLauncherCDiscVerify* out) {
        ++profile_calls;
        strcpy(out->serial, "SLPS-00002");
        out->verdict = 2;
        return true;
    };
    const std::string disc = file("game.cue");
    TarvoLauncherCConfig cfg{};
    launcher_host_fake_fill_psx(&cfg, "Game");
    take_config(cfg);
    m().profile = &profile;
    // The host's callback is still there but reports failure, which is what hands the question to
    // the profile.
    g_launcher_host_fake.disc_default.result = 0;
    launcher_model_set_rom(&m(), disc.c_str());
    EXPECT_EQ(profile_calls, 1);
    EXPECT_STREQ(m().disc_verdict.serial, "SLPS-00002");
    EXPECT_EQ(m().disc_verdict.verdict, 2);
    // A host that checked the disc is not second-guessed.
    g_launcher_host_fake.disc_default.result = 1;
    g_launcher_host_fake.disc_default.record.verdict = 3;
    launcher_model_set_rom(&m(), disc.c_str());
    // The count stays at 1 and the host's rejection stands, although the profile would have
    // answered 2.
    EXPECT_EQ(profile_calls, 1);
    EXPECT_EQ(m().disc_verdict.verdict, 3);
}

// The cartridge branch: the file is hashed without its copier or iNES header.
TEST_F(DiscCheck, CartridgeHashesSkipTheHeader) {
    struct Case {
        const char* what;
        // Its length decides the file size: 512 + 1024 is 1536, which leaves 512 after division by
        // 1024 and marks a copier header. 1500 leaves 476 and 2048 leaves 0, so those files are
        // hashed whole. The iNES header is 16 bytes.
        std::string header;
        size_t body;
    } cases[] = {
        {"no header", "", 2048},
        {"copier header", std::string(512, 'H'), 1024},
        {"iNES header", std::string("NES\x1A", 4) + std::string(12, 'h'), 100},
        {"a size not 512 past a KiB has no header", "", 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> body(c.body);
        // The body begins 3, 10, 17, so it cannot pass for an iNES header itself.
        for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i * 7 + 3);
        const std::string path = dir_ + "/rom.bin";
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(c.header.data(), 1, c.header.size(), f);
        fwrite(body.data(), 1, body.size(), f);
        fclose(f);

        uint8_t sha256[2][32] = {};
        // The matching digest takes the second place, as it does in the SHA-1 list, so a check
        // that stops at the first entry fails.
        tarvoui_sha256_compute(body.data(), body.size(), sha256[1]);
        uint8_t sha1[20];
        char hex[41];
        tarvoui_sha1_compute(body.data(), body.size(), sha1);
        tarvoui_sha1_hex(sha1, hex);
        std::string upper = hex;
        // The expected SHA-1 is given in capitals while the model's own text is lowercase, so the
        // comparison must ignore case.
        for (char& ch : upper) ch = char(toupper(ch));
        const char* sha1_list[] = {"0000", upper.c_str()};

        m().profile = &kSystemProfileSnes;
        m().host.has_expected_crc32 = 1;
        m().host.expected_crc32 = tarvoui_crc32_compute(body.data(), body.size());
        // The host fields point at arrays local to this pass, so the media has to be chosen before
        // it ends.
        m().host.expected_sha256 = sha256;
        m().host.expected_sha256_count = 2;
        m().host.expected_sha1_hex = sha1_list;
        m().host.expected_sha1_count = 2;
        m().host.msu1_offered = 1;
        // Only the path is set and no patch file is written; the offer becomes ready through the
        // matching ROM.
        m().host.msu1_patch_path = "msu1.bps";
        launcher_model_set_rom(&m(), path.c_str());
        EXPECT_EQ(m().rom_crc_ok, 1);
        EXPECT_EQ(m().rom_sha256_ok, 1);
        EXPECT_EQ(m().rom_sha1_ok, 1);
        EXPECT_STREQ(m().rom_sha1_hex, hex);
        EXPECT_EQ(m().msu1_ready, 1);
        EXPECT_EQ(m().disc_verdict.verdict, 0);  // cartridges get no disc check

        // Another file clears every result; a CRC that is not offered stays 0.
        m().host.has_expected_crc32 = 0;
        // The SHA-256 list stays in place, so that result falls to 0 because the new file's digest
        // is not on it.
        m().host.expected_sha1_count = 0;
        launcher_model_set_rom(&m(), file("other.bin", 64).c_str());
        EXPECT_EQ(m().rom_crc_ok + m().rom_sha256_ok + m().rom_sha1_ok + m().msu1_ready, 0);
        EXPECT_STREQ(m().rom_sha1_hex, "");
    }
}

}  // namespace
