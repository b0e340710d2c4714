// The launcher's callbacks into the host, on a pretended program folder with
// test BIOS backends, user-BIOS modules faked, discs from our disc writer and
// a stand-in conversion script.
#include <atomic>
#include <thread>

#include "bios_backends.h"
#include "disc_fixture.h"
#include "fakes/bios_module_fake.h"
#include "host/settings/runtime_settings_record.h"
#include "host/startup/bios_choice.h"
#include "host/startup/launcher_callbacks.h"
#include "host/startup/runtime_settings.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/disc/cue_sheet.h"

namespace {

// The callbacks take their inputs from g_lnch_ globals and not from parameters. SetUp gives each
// of those used here a neutral value: no expected serial, no region, no CRC and no rebuilding. A
// test then changes just the ones it is about.
class LauncherCallbacks : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        register_test_backends();
        bios_module_fake_reset();
        bios_choice_set_openbios_allowed(true);
        // This is a bare pointer into the fixture's exe string, which is why TearDown sets it back
        // to null before the fixture goes away.
        g_lnch_argv0 = argv0();
        g_lnch_can_regen = false;
        g_lnch_expected_serial.clear();
        g_lnch_region_label.clear();
        g_lnch_has_crc = false;
        g_lnch_expected_crc = 0;
        g_lnch_netplay_available = false;
    }
    void TearDown() override {
        bios_choice_set_openbios_allowed(true);
        bios_module_fake_reset();
        g_lnch_argv0 = nullptr;
        HostFixture::TearDown();
    }
    TarvoLauncherCBiosVerify verify(const std::string& path) {
        TarvoLauncherCBiosVerify r;
        // The pattern stands in for old contents: an int the callback forgot to write would read
        // 0x5A5A5A5A and not 0.
        std::memset(&r, 0x5A, sizeof r);  // the callback clears it
        EXPECT_EQ(ae_bios_verify(path.c_str(), &r), 1);
        return r;
    }
    // Writes the file and returns its path, so a case table can create its files while it is being
    // filled.
    fs::path bios_file(const char* name, uint8_t seed, size_t size = 524288) {
        const fs::path f = work / name;
        write_bytes(f, bios_bytes(seed, size));
        return f;
    }
};

TEST_F(LauncherCallbacks, AnEmptyBiosPathDescribesTheBundledBios) {
    // Without a result structure there is nothing to fill in, and the call is refused with 0.
    EXPECT_EQ(ae_bios_verify("", nullptr), 0);
    // With OpenBIOS disallowed an empty field is no choice at all, so the result turns unusable
    // and the message asks for a retail image.
    bios_choice_set_openbios_allowed(false);
    TarvoLauncherCBiosVerify r = verify("");
    EXPECT_EQ(r.usable, 0);
    EXPECT_STREQ(r.message, "PlayStation BIOS required (SCPH1001.BIN).");
    bios_choice_set_openbios_allowed(true);
    r = verify("");
    EXPECT_EQ(r.usable, 1);
    EXPECT_EQ(r.checksum_warning, 0);
    EXPECT_EQ(r.needs_prepare, 0);
    EXPECT_EQ(r.optional, 0);
    EXPECT_STREQ(r.message, "Using bundled OpenBIOS.");
}

TEST_F(LauncherCallbacks, BiosFilesAreCheckedBySizeCrcAndBackend) {
    // The test image is generated, so its CRC has to be computed here and cannot be written down
    // as a constant.
    const uint32_t retail_crc = [] {
        const auto b = bios_bytes(kRetailSeed);
        return crc32_compute(b.data(), b.size());
    }();
    char retail_line[160];
    // The line shows two checksums: the one of the file and the fixed one expected for SCPH-1001.
    // They differ for the generated image, which is why the retail case carries a warning and is
    // still usable.
    std::snprintf(retail_line, sizeof retail_line,
                  "CRC32 %08X (this build expects SCPH-1001, CRC32 37157331).", retail_crc);
    const fs::path shipped = work / "openbios.bin";
    write_bytes(shipped, openbios_bytes());
    // The sizes 524,287 and 524,289 sit one byte to either side of the accepted one, so a check
    // that merely sets a minimum or a maximum would fail one of them.
    struct Case {
        std::string path;
        int usable, warning, prepare;
        std::string message;  // empty: only the numbers are checked
    } cases[] = {
        {(work / "none.bin").string(), 0, 0, 0, "BIOS file not found."},
        {bios_file("short.bin", 3, 524287).string(), 0, 0, 0,
         "BIOS must be exactly 524288 bytes (got 524287). Use SCPH1001.BIN."},
        {bios_file("long.bin", 3, 524288 + 1).string(), 0, 0, 0,
         "BIOS must be exactly 524288 bytes (got 524289). Use SCPH1001.BIN."},
        // The retail backend was compiled from this image (its CRC is not the
        // real SCPH-1001's, so the warning stands, but PLAY may use it).
        {bios_file("retail.bin", kRetailSeed).string(), 1, 1, 0, retail_line},
        // The shipped open BIOS picked as a retail file: a backend matches.
        {shipped.string(), 1, 1, 0, ""},
        // An image no backend and no module knows, in a build that cannot
        // rebuild itself.
        {bios_file("other.bin", 3).string(), 0, 1, 0,
         "This BIOS is not compiled into this build and cannot be added to it. Use one this "
         "build accepts, or clear the field for OpenBIOS."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const TarvoLauncherCBiosVerify r = verify(c.path);
        EXPECT_EQ(r.usable, c.usable);
        EXPECT_EQ(r.checksum_warning, c.warning);
        EXPECT_EQ(r.needs_prepare, c.prepare);
        EXPECT_EQ(r.optional, 0);
        if (!c.message.empty()) EXPECT_STREQ(r.message, c.message.c_str());
    }
    // other.bin is still on disk from the table. The ability to rebuild is the one thing that
    // changes, and it turns the same image from a dead end into one that needs preparing.
    g_lnch_can_regen = true;
    const TarvoLauncherCBiosVerify r = verify((work / "other.bin").string());
    EXPECT_EQ(r.needs_prepare, 1);
    EXPECT_STREQ(r.message,
                 "This BIOS is not compiled into the current build. Generate & rebuild to switch "
                 "(or use OpenBIOS).");
}

// A known retail image this build holds no backend for: prepared once (the
// module build's progress reaches the launcher and the slot is cleared),
// then usable through the backend the build registered; a later run finds
// the module cached.
TEST_F(LauncherCallbacks, AKnownImageIsPreparedOnceAndThenReady) {
    const fs::path f = bios_file("SCPH5501.BIN", 11);
    const auto bytes = bios_bytes(11);
    g_bios_module_fake.supported = 1;
    g_bios_module_fake.known_id = "SCPH5501";
    // The faked table has to know the CRC of the very bytes in the file, since that is what makes
    // the image count as known.
    g_bios_module_fake.known_crc = crc32_compute(bytes.data(), bytes.size());

    TarvoLauncherCBiosVerify r = verify(f.string());
    // Known but not built: the CRC is right, so there is no warning, yet there is no code to run
    // the image with until it is prepared.
    EXPECT_EQ(r.usable, 0);
    EXPECT_EQ(r.checksum_warning, 0);
    EXPECT_EQ(r.needs_prepare, 1);
    EXPECT_STREQ(r.message,
                 "SCPH-5501 (CRC OK). Prepare it once for this build (about a minute); then it is "
                 "ready every launch.");

    // A failed build hands its reason on unchanged and clears the slot.
    g_bios_module_fake.build_reason = "cc: not found";
    char err[64];
    // No progress function is given here, so the callback also has to cope with null for it and
    // for its user pointer.
    EXPECT_EQ(ae_bios_prepare(f.string().c_str(), err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "cc: not found");
    // The slot has to be filled while the build runs and empty again afterwards, on failure as
    // well as on success.
    EXPECT_TRUE(g_bios_module_fake.slot_set_during_build);
    EXPECT_EQ(g_bios_module_fake.slot, nullptr);
    // The buffer still holds the reason from the failed build, so the next check also shows that
    // it is replaced.
    EXPECT_EQ(ae_bios_prepare("", err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "No BIOS selected.");

    // Static, because the registry keeps the pointers after this test has returned.
    static PsxBiosImage img{};
    static PsxBiosBackend backend{};
    img.size = 524288;
    img.crc32 = g_bios_module_fake.known_crc;
    img.image_id = "SCPH5501";
    backend.image = &img;
    // From here on the faked build succeeds and hands back this backend.
    g_bios_module_fake.build_result = &backend;
    std::vector<std::pair<float, std::string>> seen;
    // A lambda without captures converts to a plain function pointer, so the list to fill travels
    // through the user argument.
    auto progress = [](void* user, float fraction, const char* text) {
        static_cast<std::vector<std::pair<float, std::string>>*>(user)->emplace_back(fraction,
                                                                                     text);
    };
    ASSERT_EQ(ae_bios_prepare(f.string().c_str(), err, sizeof err, progress, &seen), 1);
    EXPECT_EQ(g_bios_module_fake.built_path, f.string());
    // The module is built into the folder of the executable, not into the one that holds the BIOS
    // file.
    EXPECT_EQ(fs::path(g_bios_module_fake.built_folder), bin);
    EXPECT_EQ(g_bios_module_fake.slot, nullptr);
    ASSERT_EQ(seen.size(), 3u);
    // Preparation begins at 0.02 and ends at 1. The compiler's own line in between comes with -1,
    // a fraction outside the range 0 to 1.
    EXPECT_EQ(seen[0], std::make_pair(0.02f, std::string("Translating the BIOS")));
    EXPECT_EQ(seen[1], std::make_pair(-1.0f, std::string("cc: compiling part 1")));
    EXPECT_EQ(seen[2], std::make_pair(1.0f, std::string("BIOS ready.")));
    EXPECT_NE(psx_bios_active, &backend);  // registered, not activated

    // Same run: the registered backend matches; the CRC line comes back.
    r = verify(f.string());
    EXPECT_EQ(r.usable, 1);
    // Before preparation the same file had no warning. It is now matched by a registered backend,
    // and that route answers with the CRC line and its warning.
    EXPECT_EQ(r.checksum_warning, 1);
    EXPECT_EQ(r.needs_prepare, 0);
    EXPECT_EQ(std::string(r.message).rfind("CRC32 ", 0), 0u) << r.message;
}

TEST_F(LauncherCallbacks, ACachedModuleIsReadyAndAFailedCheckIsReported) {
    const fs::path f = bios_file("scph5502.bin", 12);
    const auto bytes = bios_bytes(12);
    g_bios_module_fake.supported = 1;
    // The id differs from the file name on purpose: the message must show the table's id, here
    // SCPH-5552, and not a name taken from the file.
    g_bios_module_fake.known_id = "SCPH5552";
    g_bios_module_fake.known_crc = crc32_compute(bytes.data(), bytes.size());
    g_bios_module_fake.cached = 1;
    TarvoLauncherCBiosVerify r = verify(f.string());
    EXPECT_EQ(r.usable, 1);
    EXPECT_EQ(r.checksum_warning, 0);
    EXPECT_EQ(r.needs_prepare, 0);
    EXPECT_STREQ(r.message, "SCPH-5552 (CRC OK, ready).");

    // The faked lookup now throws. The exception must not leave the callback; its text becomes the
    // message and the file counts as unusable.
    g_bios_module_fake.throw_on_known = true;
    r = verify(f.string());
    EXPECT_EQ(r.usable, 0);
    EXPECT_STREQ(r.message, "BIOS check failed: module table unreadable");
}

// A backend registered on a job thread while the UI thread checks BIOS
// files: every entry a reader can count is whole.
TEST_F(LauncherCallbacks, ARegistrationNeverShowsAHalfWrittenEntry) {
    // Static for the same reason as above: the registry still points at these after the test.
    static PsxBiosImage imgs[4];
    static PsxBiosBackend backends[4];
    std::atomic<bool> done{false};
    const fs::path f = bios_file("other.bin", 3);
    // The reader takes the count first and then looks at the entries below it. That holds only if
    // a registration stores its entry before it raises the count.
    std::thread reader([&] {
        while (!done.load()) {
            const int n = psx_bios_registry_size();
            for (int i = 0; i < n; i++) {
                // A failed ASSERT inside the lambda only ends the reader thread; the test itself
                // carries on to the join.
                ASSERT_NE(psx_bios_registry[i], nullptr);
                ASSERT_NE(psx_bios_registry[i]->image, nullptr);
            }
            TarvoLauncherCBiosVerify r;
            // The callback walks through the same registry while it grows, so it runs in the loop
            // as well.
            ae_bios_verify(f.string().c_str(), &r);
        }
    });
    for (int i = 0; i < 4; i++) {
        // The image is filled in completely before its backend is registered, because the reader
        // may look at it at once.
        imgs[i].size = 524288;
        imgs[i].crc32 = 0x1000u + uint32_t(i);
        imgs[i].image_id = "TEST";
        backends[i].image = &imgs[i];
        psx_bios_register(&backends[i]);
        // The pause gives the reader time to run between two registrations, so it can meet the
        // intermediate counts.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Set before the join; the reader's loop would otherwise keep running and the join would not
    // return.
    done = true;
    reader.join();
}

TEST_F(LauncherCallbacks, DiscVerdictsFollowSerialThenCrc) {
    const fs::path cue = make_disc(work, "game", "SLUS_123.45");
    const fs::path bin_file = work / "game.bin";
    const std::string text = read_text(bin_file);
    // The checksum covers the whole .bin, although the sheet is the path that is checked.
    const uint32_t crc = crc32_compute(text.data(), text.size());
    write_text(work / "notes.txt", "not a disc\n");
    // Verdict 1 is a match, 2 is the right serial with another CRC, and 3 is a wrong serial or no
    // disc. The serial comes first, so a matching CRC does not rescue SLUS-99999. Flipping one bit
    // of the CRC makes it certain to differ.
    struct Case {
        const char* label;
        std::string path, expected_serial;
        bool has_crc;
        uint32_t crc;
        int verdict;
    } cases[] = {
        {"right disc", cue.string(), "SLUS-12345", true, crc, 1},
        {"other serial, matching CRC", cue.string(), "SLUS-99999", true, crc, 3},
        {"right serial, other CRC", cue.string(), "SLUS-12345", true, crc ^ 1u, 2},
        {"no serial configured", cue.string(), "", false, 0, 1},
        {"a text file", (work / "notes.txt").string(), "", false, 0, 3},
        {"missing", (work / "gone.cue").string(), "", false, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        g_lnch_expected_serial = c.expected_serial;
        g_lnch_has_crc = c.has_crc;
        g_lnch_expected_crc = c.crc;
        // Both session values start out as if left by an earlier disc. The callback has to clear
        // them for every verdict, including a match.
        g_session_disc_fp = "stale";
        g_session_netplay_disc_ok = true;
        TarvoLauncherCDiscVerify r;
        std::memset(&r, 0x5A, sizeof r);
        ASSERT_EQ(ae_disc_verify(c.path.c_str(), &r), 1);
        EXPECT_EQ(r.verdict, c.verdict);
        EXPECT_EQ(r.netplay_ok, 1);
        EXPECT_EQ(r.netplay_info, 0);
        EXPECT_STREQ(r.fingerprint, "");
        EXPECT_STREQ(r.note, "");
        EXPECT_TRUE(g_session_disc_fp.empty());
        EXPECT_FALSE(g_session_netplay_disc_ok);
        // A readable disc is described even when it is the wrong one. Only the text file and the
        // missing file have no serial to show.
        if (c.verdict != 3 || c.expected_serial == "SLUS-99999") {
            EXPECT_STREQ(r.serial, "SLUS-12345");
            EXPECT_STREQ(r.region, "NTSC-U");
            EXPECT_EQ(r.identified, 1);
        }
    }
    TarvoLauncherCDiscVerify r;
    // An empty path or a missing result structure is refused with 0, unlike a path that does not
    // exist, which gets a verdict.
    EXPECT_EQ(ae_disc_verify("", &r), 0);
    EXPECT_EQ(ae_disc_verify(cue.string().c_str(), nullptr), 0);
}

// A boot file that names no serial leaves the region to game.toml's label;
// a serial the region table knows still decides.
TEST_F(LauncherCallbacks, TheDiscRegionFallsBackToTheGamesRegion) {
    // SAMPLE.EXE has no serial in its name, so this disc leaves the region open.
    const fs::path plain = make_disc(work, "sample", "SAMPLE.EXE");
    const fs::path us = make_disc(work, "us", "SLUS_123.45");
    // The label may be a letter or a name, in either case and with or without brackets. Mars and
    // an empty label give no region. The last row has a serial that says NTSC-U, so its label E is
    // ignored.
    struct Case {
        const fs::path& disc;
        const char* label;
        const char* region;
    } cases[] = {
        {plain, "E", "PAL"},        {plain, "(Europe)", "PAL"}, {plain, "u", "NTSC-U"},
        {plain, "Japan", "NTSC-J"}, {plain, "Mars", ""},        {plain, "", ""},
        {us, "E", "NTSC-U"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.disc.filename().string()) + " / " + c.label);
        g_lnch_region_label = c.label;
        TarvoLauncherCDiscVerify r;
        ASSERT_EQ(ae_disc_verify(c.disc.string().c_str(), &r), 1);
        EXPECT_STREQ(r.region, c.region);
    }
}

TEST_F(LauncherCallbacks, CardSummariesCountUsedBlocks) {
    TarvoLauncherCMemcard r{};
    // A card that does not exist is still a valid question: the call returns 1 and reports an
    // unformatted card with nothing used.
    ASSERT_EQ(ae_memcard_inspect((work / "missing.mcd").string().c_str(), &r), 1);
    EXPECT_EQ(r.formatted, 0);
    EXPECT_EQ(r.used_blocks, 0);
    EXPECT_EQ(ae_memcard_inspect("", &r), 0);
    EXPECT_EQ(ae_memcard_inspect("x", nullptr), 0);

    // A formatted card with the first block of two saves in use.
    std::vector<uint8_t> card(131072, 0);
    card[0] = 'M';
    card[1] = 'C';
    // Directory entries are 128 bytes long, and entry n describes block n. Entries 1 and 4 are
    // marked as the first block of a save.
    card[1 * 128] = 0x51;
    card[4 * 128] = 0x51;
    card[2 * 128] = 0xA0;  // free
    write_bytes(work / "two.mcd", card);
    ASSERT_EQ(ae_memcard_inspect((work / "two.mcd").string().c_str(), &r), 1);
    EXPECT_EQ(r.formatted, 1);
    EXPECT_EQ(r.used_blocks, 2);
    // The result counts the 15 blocks from 0, so directory entries 1 and 4 appear at indexes 0 and
    // 3. The free mark 0xA0 in entry 2 must not be counted.
    for (int i = 0; i < 15; i++) EXPECT_EQ(r.block_used[i], (i == 0 || i == 3) ? 1 : 0) << i;
}

class PrepareDisc : public LauncherCallbacks {
protected:
    std::string old_path;
    void SetUp() override {
        LauncherCallbacks::SetUp();
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The conversion runs "python" from the search path; Debian's is python3.
        fs::create_directories(root / "pybin");
        fs::create_symlink(BX_PYTHON3, root / "pybin" / "python");
        // The new folder goes in front, so its python is found first, and the earlier path stays
        // for whatever else the conversion starts.
        setenv("PATH", ((root / "pybin").string() + ":" + old_path).c_str(), 1);
    }
    void TearDown() override {
        // The variable belongs to the process and would otherwise keep naming a folder that the
        // base class is about to delete.
        setenv("PATH", old_path.c_str(), 1);
        LauncherCallbacks::TearDown();
    }
    // The stand-in tool: strips the 96 subchannel bytes of every 2448-byte
    // sector, writes the pair, and keeps the arguments it was given.
    void install_tool(const std::string& body_extra = "") {
        // body_extra runs after the arguments are saved and before the dump is read, so a sys.exit
        // there ends the tool without an image. Reading in steps of 2,448 and keeping 2,352 drops
        // the last 96 bytes of each sector.
        write_text(app / "tools" / "prepare_disc.py",
                   "import sys, os\n"
                   "args = sys.argv[1:]\n"
                   "out = args[args.index('--out-dir') + 1]\n"
                   "open(os.path.join(out, 'args.txt'), 'w').write('\\n'.join(args))\n" +
                       body_extra +
                       "data = open(args[0], 'rb').read()\n"
                       "raw = b''.join(data[i:i + 2352] for i in range(0, len(data), 2448))\n"
                       "open(os.path.join(out, 'GrenKeep Duel (USA).bin'), 'wb').write(raw)\n"
                       "open(os.path.join(out, 'GrenKeep Duel (USA).cue'), 'w').write("
                       "'FILE \"GrenKeep Duel (USA).bin\" BINARY\\n  TRACK 01 MODE2/2352\\n"
                       "    INDEX 01 00:00:00\\n')\n");
    }
    fs::path dump() {
        // Blanks, quotes and an ampersand would be split or interpreted by a shell, so this name
        // shows whether the path arrives as one argument.
        const fs::path f = work / "my \"dump\" & co.img";
        std::vector<uint8_t> d(2448 * 3);
        // Three sectors, each with 2,352 bytes of 1 followed by 96 bytes of 2, so data and
        // subchannel bytes can be told apart.
        for (size_t i = 0; i < d.size(); i++) d[i] = uint8_t(i % 2448 < 2352 ? 1 : 2);
        write_bytes(f, d);
        return f;
    }
};

TEST_F(PrepareDisc, TheDumpReachesTheToolAsOneArgumentAndThePairIsReturned) {
    install_tool();
    const fs::path src = dump();
    char out[512], err[160];
    testing::internal::CaptureStdout();
    const int ok = ae_prepare_disc(src.string().c_str(), out, sizeof out, err, sizeof err);
    const std::string said = testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1) << err;
    // The output folder is made beside tools, one level above the executable's bin.
    const fs::path out_dir = app / "grenkeep";
    EXPECT_EQ(fs::path(out), out_dir / "GrenKeep Duel (USA).cue");
    // 3 sectors of 2,352 bytes are 7,056; with the subchannel bytes left in it would be 7,344.
    EXPECT_EQ(fs::file_size(out_dir / "GrenKeep Duel (USA).bin"), 2352u * 3);
    // The tool saved one argument per line, so a path split at its blanks would take up more than
    // one line here.
    EXPECT_EQ(read_text(out_dir / "args.txt"), src.string() + "\n--out-dir\n" + out_dir.string());
    // Which script ran, and where its output goes, is said first.
    EXPECT_NE(said.find((app / "tools" / "prepare_disc.py").string()), std::string::npos) << said;
    EXPECT_NE(said.find(out_dir.string()), std::string::npos) << said;
}

TEST_F(PrepareDisc, FailuresAreToldWithTheirTexts) {
    const fs::path src = dump();
    char out[512], err[160];
    // The last case uses a tool that works: its extra text is an empty line. There the 16-byte
    // buffer is what fails, as it cannot hold the path of the sheet.
    struct Case {
        const char* label;
        std::string tool;  // empty: no tool installed
        int out_size;
        std::string error;
    } cases[] = {
        {"no tool", "", 512, "tools/prepare_disc.py not found near the executable."},
        {"exit 3", "sys.exit(3)\n", 512,
         "prepare_disc.py failed (exit 3). Check the dump is 2448 bytes/sector."},
        {"no output", "sys.exit(0)\n", 512, "prepare_disc finished but no .cue/.bin was written."},
        {"path longer than the buffer", "\n", 16, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(app / "tools");
        // The output folder goes as well, since a pair left by an earlier case could be taken for
        // the result of this one.
        fs::remove_all(app / "grenkeep");
        if (!c.tool.empty()) install_tool(c.tool);
        testing::internal::CaptureStdout();
        EXPECT_EQ(ae_prepare_disc(src.string().c_str(), out, c.out_size, err, sizeof err), 0);
        testing::internal::GetCapturedStdout();
        // A failure has to leave an empty string in out, which starts uninitialised here and could
        // hold an old path on later calls.
        EXPECT_STREQ(out, "");
        if (!c.error.empty())
            EXPECT_STREQ(err, c.error.c_str());
        else
            EXPECT_NE(std::string(err).find("too long"), std::string::npos) << err;
    }
    EXPECT_EQ(
        ae_prepare_disc((work / "none.img").string().c_str(), out, sizeof out, err, sizeof err), 0);
    EXPECT_STREQ(err, "Source dump not found.");
    // A folder of that name is not the tool.
    fs::remove_all(app / "tools");
    // The name exists but is a folder, so a test for mere existence would accept it.
    fs::create_directories(app / "tools" / "prepare_disc.py");
    EXPECT_EQ(ae_prepare_disc(src.string().c_str(), out, sizeof out, err, sizeof err), 0);
    EXPECT_STREQ(err, "tools/prepare_disc.py not found near the executable.");
    // No interpreter on the search path.
    fs::remove_all(app / "tools");
    install_tool();
    // This folder was not created, so no python can be found and the run ends with 127. TearDown
    // puts the search path back.
    setenv("PATH", (root / "empty").string().c_str(), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ae_prepare_disc(src.string().c_str(), out, sizeof out, err, sizeof err), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(err, "prepare_disc.py failed (exit 127). Check the dump is 2448 bytes/sector.");
}

// Returns the file as bytes for comparing images; a file that cannot be opened gives an empty
// vector.
std::vector<uint8_t> read_all(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The tool that ships in tools/, run by the callback as the launcher runs it:
// a dump made from a real disc by adding 96 subchannel bytes to every sector
// comes back as the original image and a sheet the disc reader accepts.
TEST_F(PrepareDisc, TheShippedToolGivesBackThePlayableImage) {
    fs::create_directories(app / "tools");
    fs::copy_file(BX_PREPARE_DISC_TOOL, app / "tools" / "prepare_disc.py");
    const fs::path made = make_disc(work, "source", "SLUS_123.45");
    const std::vector<uint8_t> raw = read_all(work / "source.bin");
    // The loop below copies 2,352 bytes at a time and would run past the end of an image with a
    // partial sector.
    ASSERT_EQ(raw.size() % 2352, 0u);
    std::vector<uint8_t> dumped;
    for (size_t at = 0; at < raw.size(); at += 2352) {
        dumped.insert(dumped.end(), raw.begin() + long(at), raw.begin() + long(at + 2352));
        // The filler runs from 0x80 to 0xDF and is never zero, so subchannel bytes left in the
        // output would show up in the comparison.
        for (int i = 0; i < 96; i++) dumped.push_back(uint8_t(0x80 | i));
    }
    const fs::path src = work / "grenkeep.img";
    write_bytes(src, dumped);

    char out[512], err[160];
    testing::internal::CaptureStdout();
    const int ok = ae_prepare_disc(src.string().c_str(), out, sizeof out, err, sizeof err);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1) << err;
    const fs::path out_dir = app / "grenkeep";
    // The name of the result does not come from the dump, which is called grenkeep.img here.
    EXPECT_EQ(fs::path(out), out_dir / "GrenKeep Duel (USA).cue");
    // The vectors are compared inside EXPECT_TRUE, so a failure does not try to print two whole
    // images.
    EXPECT_TRUE(read_all(out_dir / "GrenKeep Duel (USA).bin") == raw);
    const BrantovexV4::CueSheet sheet = BrantovexV4::parse_cue_sheet(fs::path(out));
    ASSERT_TRUE(sheet.usable());
    ASSERT_EQ(sheet.tracks.size(), 1u);
    EXPECT_FALSE(sheet.tracks[0].audio);
    EXPECT_FALSE(sheet.tracks[0].mode1);
    // The track begins at 00:00:00, which is sector 0. With mode1 false as well, the sheet
    // describes a MODE2 data track.
    EXPECT_EQ(sheet.tracks[0].index1, 0);
    TarvoLauncherCDiscVerify r{};
    ASSERT_EQ(ae_disc_verify(out, &r), 1);
    EXPECT_EQ(r.identified, 1);
    EXPECT_STREQ(r.serial, "SLUS-12345");
    // SetUp left the expected serial empty and asked for no CRC, so a readable disc is enough for
    // verdict 1.
    EXPECT_EQ(r.verdict, 1);

    // Dumps the tool refuses leave the converted pair as it was and no
    // temporary file behind.
    const std::vector<uint8_t> no_sync(2448 * 2, 0);
    // One otherwise good sector. Byte 15 is the mode, after 12 bytes of sync and 3 of address, so
    // 7 there is the only thing wrong with it.
    std::vector<uint8_t> odd_mode(dumped.begin(), dumped.begin() + 2448);
    odd_mode[15] = 7;
    // One byte short of whole 2,448-byte sectors, the smallest cut that breaks the size check.
    std::vector<uint8_t> cut(dumped.begin(), dumped.end() - 1);
    const struct {
        const char* label;
        std::vector<uint8_t> bytes;
    } refused[] = {
        {"not whole sectors", cut}, {"no sync", no_sync}, {"mode 7", odd_mode}, {"empty", {}}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.label);
        // The same source path is overwritten for each case, so the conversion aims at the pair
        // that the good dump produced.
        write_bytes(src, c.bytes);
        testing::internal::CaptureStdout();
        EXPECT_EQ(ae_prepare_disc(src.string().c_str(), out, sizeof out, err, sizeof err), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_STREQ(err, "prepare_disc.py failed (exit 2). Check the dump is 2448 bytes/sector.");
        // The finished image must survive a refused dump byte for byte.
        EXPECT_TRUE(read_all(out_dir / "GrenKeep Duel (USA).bin") == raw);
        size_t entries = 0;
        for (const auto& e : fs::directory_iterator(out_dir)) {
            (void)e;
            entries++;
        }
        // Only the .bin and the .cue may remain; a third entry would be a leftover of the refused
        // run.
        EXPECT_EQ(entries, 2u);
    }
}

TEST(LauncherConversions, ProfileIdResolutionAndInputSource) {
    // The comparison is with psx, in any mix of case and over the whole length: ps and psxx both
    // fail, and so does a null pointer.
    for (const char* t : {"psx", "PSX", "pSx"}) EXPECT_TRUE(lps_streq_ci(t)) << t;
    for (const char* t : {"ps1", "psxx", "ps", "", "playstation"})
        EXPECT_FALSE(lps_streq_ci(t)) << t;
    EXPECT_FALSE(lps_streq_ci(nullptr));

    // A plain TEST has no fixture to restore settings, so both values are saved here and put back
    // after the loop.
    const int scale = g_settings.video.scale, lines = g_settings.video.ref_lines;
    g_settings.video.ref_lines = 240;
    // Each pair is the scale and the lines expected for it. From 3 up, the scale is multiplied by
    // the 240 reference lines: 3 gives 720 and 4 gives 960. Scales 0 and 1 both give 1 and not a
    // line count.
    const int want[][2] = {{0, 1}, {1, 1}, {3, 720}, {4, 960}};
    for (const auto& w : want) {
        g_settings.video.scale = w[0];
        EXPECT_EQ(internal_resolution_for_launcher(), w[1]) << "scale " << w[0];
    }
    g_settings.video.scale = scale;
    g_settings.video.ref_lines = lines;

    // Blanks around the name and its case are ignored. An empty name or none gives 0, the keyboard
    // gives 1, and another device name counts as a controller and gives 2.
    const std::pair<const char*, int> sources[] = {
        {" Keyboard ", 1}, {"keyboard", 1}, {"", 0},       {"   ", 0},
        {"none", 0},       {" NONE", 0},    {"xinput", 2}, {"Xbox Wireless Controller", 2}};
    for (const auto& s : sources)
        EXPECT_EQ(BrantovexV4::launcher_source_from_device(s.first), s.second)
            << '"' << s.first << '"';
}

}  // namespace
