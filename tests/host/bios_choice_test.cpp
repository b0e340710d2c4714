/*
 * Tests how start-up picks a BIOS image: matching file names, checking size and CRC, ranking the
 * sources and wording the messages. Files are laid out in the scratch folders from HostFixture,
 * and most cases then go through choose(), which runs the resolver with stderr captured and
 * returns the path, with the text on request. The permission to use OpenBIOS is state shared by
 * the whole process, so the fixture sets it to true both before and after a test. The last test
 * runs without the fixture and applies to a program with no BIOS backend.
 */
#include "host/startup/bios_choice.h"
#include "platform/host_paths.h"
#include "host/startup/remembered_paths.h"
#include "bios_backends.h"

class BiosChoice : public HostFixture {
protected:
    void SetUp() override {
        // The base class goes first: it creates the folders and the executable path that choose()
        // and ship_openbios() use.
        HostFixture::SetUp();
        register_test_backends();
        bios_choice_set_openbios_allowed(true);
    }
    void TearDown() override {
        // Two tests depend on the shipped image being allowed, and one turns it off; resetting
        // here keeps that from leaking even when a check fails half way.
        bios_choice_set_openbios_allowed(true);
        HostFixture::TearDown();
    }
    void ship_openbios() { write_bytes(bin / "bios/openbios.bin", openbios_bytes()); }
    // The capture wraps exactly one resolver call, so err holds the text of that call alone. It is
    // overwritten and not appended to, which lets a test reuse one string for several calls.
    fs::path choose(const char* requested, bool explicit_choice, std::string* err = nullptr) {
        testing::internal::CaptureStderr();
        fs::path p = resolve_bios_for_runtime(requested, argv0(), explicit_choice);
        const std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
        return p;
    }
};

TEST_F(BiosChoice, ModelTokensFindTheSameModelUnderAnotherName) {
    struct Case {
        const char* name;
        const char* token;
    } tokens[] = {
        {"SCPH1001.BIN", "SCPH1001"}, {"scph-1001.bin", "1001"}, {"openbios.bin", "OPENBIOS"}};
    for (const Case& c : tokens) EXPECT_EQ(BrantovexV4::bios_model_token(c.name), c.token);

    // The stored name differs from the request in case and extension, so an exact lookup fails on
    // a case-sensitive file system and the model token has to make the match.
    write_text(work / "roms/SCPH-1001.ROM", "x");
    EXPECT_EQ(BrantovexV4::resolve_bios_rom(work / "roms/scph-1001.bin"),
              work / "roms/SCPH-1001.ROM");
    // The dash matters: SCPH1001 without it gives the token SCPH1001, while scph-1001 gives 1001.
    // No file matches here, and the path comes back as it was asked for.
    EXPECT_EQ(BrantovexV4::resolve_bios_rom(work / "roms/SCPH1001.bin"),
              work / "roms/SCPH1001.bin");
    // The request names kit/, but the file sits in the bios folder below it.
    write_text(work / "kit/bios/SCPH5501.BIN", "x");
    EXPECT_EQ(BrantovexV4::resolve_bios_rom(work / "kit/scph5501.bin"),
              work / "kit/bios/SCPH5501.BIN");
    // A relative request is resolved against the working folder, which the fixture has set to
    // work/.
    EXPECT_EQ(resolve_bios_path("roms/scph-1001.bin", argv0()), work / "roms/SCPH-1001.ROM");
}

// 524,289 is 512 KiB plus one byte, the smallest overshoot. An empty file is the other extreme,
// and its CRC32 is 0.
TEST_F(BiosChoice, MismatchNamesTheExactSizeAndCrc) {
    struct Case {
        size_t size;
        const char* expected;
    } cases[] = {
        {524289, nullptr},  // size and CRC come from the file itself
        {0, "That BIOS (0 bytes, CRC32 00000000) is not an image this build was compiled from."},
    };
    for (const Case& c : cases) {
        const fs::path f = work / "odd.bin";
        write_bytes(f, bios_bytes(kRetailSeed, c.size));
        // The same seed and size give the same bytes as the file, so the expected CRC is computed
        // independently of the code that reads it.
        const auto bytes = bios_bytes(kRetailSeed, c.size);
        // The longest text is about 210 characters. Should it outgrow the buffer, snprintf would
        // cut it and the prefix check below would compare less than intended.
        char want[256];
        // One line: the text's paragraphs are joined by single spaces.
        std::snprintf(want, sizeof want,
                      "BIOS Mismatch: That BIOS (%zu bytes, CRC32 %08X) is not an image this build "
                      "was compiled from. This build accepts: SCPH-1001 (512 KB) The compiled-in "
                      "code would execute against mismatched data and crash.\n",
                      c.size, crc32_compute(bytes.data(), bytes.size()));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(validate_bios_for_launch(f));
        const std::string err = testing::internal::GetCapturedStderr();
        // rfind with position 0 is a starts-with test, so further output may follow the line.
        EXPECT_EQ(err.rfind(want, 0), 0u) << err;
        if (c.expected) {
            EXPECT_NE(err.find(c.expected), std::string::npos);
        }
    }
}

TEST_F(BiosChoice, SourceOrderExplicitThenRememberedThenShipped) {
    ship_openbios();
    write_bytes(work / "retail.bin", bios_bytes(kRetailSeed));
    write_bytes(bin / "remembered.bin", bios_bytes(kRetailSeed));
    // The name in bios.cfg is relative and the file lies in bin, so it is looked up beside the
    // executable and not in the working folder.
    write_text(bin / "bios.cfg", "remembered.bin\n");

    EXPECT_EQ(choose("retail.bin", true), work / "retail.bin");
    // psx_bios_image is global and describes the image chosen last: bundled is 0 for the retail
    // file and 1 for the shipped one below.
    EXPECT_EQ(psx_bios_image.bundled, 0u);
    EXPECT_EQ(choose("retail.bin", false), bin / "remembered.bin") << "not explicit: bios.cfg";
    // bios.cfg keeps its line, so it now names a file that is gone.
    fs::remove(bin / "remembered.bin");
    std::string err;
    EXPECT_EQ(choose("bios/openbios.bin", false, &err), bin / "bios/openbios.bin");
    EXPECT_TRUE(err.empty()) << "a deleted remembered file falls through silently: " << err;
    EXPECT_EQ(psx_bios_image.bundled, 1u);
}

TEST_F(BiosChoice, RejectedExplicitChoiceFallsBackToOpenBiosUnlessItIsDisallowed) {
    ship_openbios();
    // 1,000 bytes instead of 524,288, so the file is refused for its size whatever its contents.
    write_bytes(work / "wrong.bin", bios_bytes(kRetailSeed, 1000));
    std::string err;
    EXPECT_EQ(choose("wrong.bin", true, &err), bin / "bios/openbios.bin");
    EXPECT_NE(err.find("BIOS Mismatch: That BIOS (1000 bytes"), std::string::npos) << err;
    EXPECT_NE(err.find("brantovex: playing on the bundled BIOS instead of " +
                       (work / "wrong.bin").string() + "\n"),
              std::string::npos)
        << err;
    // A named file that is not there is said too, and falls back the same way.
    EXPECT_EQ(choose((work / "gone.bin").c_str(), true, &err), bin / "bios/openbios.bin");
    // Comparing the whole text also proves that no mismatch line is printed for a file that does
    // not exist.
    EXPECT_EQ(err, "brantovex: BIOS file " + (work / "gone.bin").string() +
                       " does not exist; playing on the bundled BIOS instead\n");

    // The shipped image is still on disk; only the permission is withdrawn, so the same rejected
    // file now yields an empty path.
    bios_choice_set_openbios_allowed(false);
    EXPECT_EQ(choose("wrong.bin", true, &err), fs::path());
    EXPECT_EQ(err.find("cannot prompt"), std::string::npos) << "no prompt after a rejection";
    // Nothing named: the prompt, which a headless run cannot show.
    EXPECT_EQ(choose(nullptr, false, &err), fs::path());
    EXPECT_NE(err.find("cannot prompt for 'Brantovex \u2014 Step 1 of 2: select PlayStation BIOS "
                       "(SCPH-1001 (512 KB))'"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("--bios <path>"), std::string::npos);
    EXPECT_FALSE(fs::exists(bin / "bios.cfg")) << "only an accepted pick is remembered";
}

TEST_F(BiosChoice, AFolderGivenAsTheBiosIsSaidAndPassedOver) {
    ship_openbios();
    fs::create_directories(work / "biosdir");
    std::string err;
    EXPECT_EQ(choose("biosdir", true, &err), bin / "bios/openbios.bin");
    // The message repeats the argument as typed, not the path it resolves to.
    EXPECT_NE(err.find("brantovex: --bios biosdir is a folder, not a BIOS image\n"),
              std::string::npos)
        << err;
    // A folder must be refused for what it is, without a report about size and CRC.
    EXPECT_EQ(err.find("Mismatch"), std::string::npos) << err;
}

TEST_F(BiosChoice, MissingShippedImageIsReported) {
    std::string err;
    // ship_openbios() was not called, so nothing lies in bin/bios.
    EXPECT_EQ(choose(nullptr, false, &err), fs::path());
    EXPECT_NE(err.find("Bundled BIOS Missing: This build ships its own BIOS (OPENBIOS), but the "
                       "bundled image is missing or does not match. Expected next to the "
                       "executable: bios/openbios.bin Reinstall or rebuild.\n"),
              std::string::npos)
        << err;
    write_bytes(bin / "bios/openbios.bin", bios_bytes(kRetailSeed));  // the wrong image
    // A file at the right place is not enough; its contents must match too.
    EXPECT_EQ(choose(nullptr, false, &err), fs::path());
}

TEST_F(BiosChoice, DiscoveryFindsARetailDumpButNotTheShippedImage) {
    write_bytes(app / "system/SCPH1001.BIN", openbios_bytes());  // shipped image renamed
    // The file name says retail, but the bytes are those of the shipped image, so the name alone
    // must not decide. The search starts from bin and reaches the sibling folders system and
    // firmware.
    EXPECT_EQ(discover_retail_bios_near(argv0()), fs::path());
    write_bytes(app / "firmware/scph-1001.bin", bios_bytes(kRetailSeed));
    EXPECT_EQ(discover_retail_bios_near(argv0()), app / "firmware/scph-1001.bin");
    EXPECT_STREQ(psx_expected_bios_label(), "SCPH1001.BIN");
}

// A program without any BIOS code (the setup host) names the way out.
TEST(BiosChoiceSetupHost, NoRegisteredBackendMeansNoBios) {
    // A plain TEST has no scratch folders. The test is meaningful only in a program with no
    // backend at all, so any sign of one skips it.
    if (psx_bios_bundled() != nullptr || psx_bios_has_selectable() || psx_bios_registry_count != 0)
        GTEST_SKIP() << "this program has BIOS code compiled in";
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_bios_for_runtime("x.bin", "brantovex", true), fs::path());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        err.rfind("Setup host \u2014 finish Generate & rebuild: This executable is the first-run "
                  "setup host (no game/BIOS code linked).",
                  0),
        0u)
        << err;
}
