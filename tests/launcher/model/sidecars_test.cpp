// The setup sidecars in the working folder, the program's folder and beside
// the rebuilt executable, and the remembered media read back.
#include "host/startup/remembered_paths.h"
#include "setup_fixture.h"

namespace {

using Sidecars = SetupFixture;

TEST_F(Sidecars, WrittenInEveryFolderAndDeletedWhenEmpty) {
    const std::string disc = file("game.bin", 2352);
    const std::string bios = file("scph.bin", 16);
    std::filesystem::create_directories(dir_ + "/out");
    launcher_model_set_rom(&m(), disc.c_str());
    snprintf(m().settings.bios_path, 512, "%s", bios.c_str());
    // The third folder comes from this path: dir_/out/brantovex puts sidecars in dir_/out. Only
    // the folder is created above, so no executable has to exist yet.
    snprintf(m().relaunch_exe, 512, "%s/out/brantovex", dir_.c_str());
    lm_persist_setup_sidecars(&m());
    for (const std::string& folder : {work_, exe_dir_, dir_ + "/out"}) {
        SCOPED_TRACE(folder);
        // Each sidecar is the bare path and one newline. With a single disc, rom.cfg and disc.cfg
        // hold the same text.
        EXPECT_EQ(read(folder + "/rom.cfg"), disc + "\n");
        EXPECT_EQ(read(folder + "/disc.cfg"), disc + "\n");
        EXPECT_EQ(read(folder + "/bios.cfg"), bios + "\n");
    }
    // What the host's start-up reads back is the same path.
    EXPECT_EQ(read_cached_path(nullptr, "bios.cfg"), std::filesystem::path(bios));

    // Back to the built-in BIOS: bios.cfg goes everywhere.
    launcher_model_request_bios_path(&m(), "");
    for (const std::string& folder : {work_, exe_dir_, dir_ + "/out"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(read(folder + "/bios.cfg"), "<none>");
        EXPECT_EQ(read(folder + "/rom.cfg"), disc + "\n");
    }
    // The host keeping the sidecars itself: only the callback.
    m().host.host_persists_setup = 1;
    // Removed first, so a file left by the earlier writes cannot pass for one written by this
    // call.
    std::filesystem::remove(work_ + "/rom.cfg");
    lm_persist_setup_sidecars(&m());
    EXPECT_EQ(read(work_ + "/rom.cfg"), "<none>");
    EXPECT_EQ(g_launcher_host_fake.persist_calls.back(), "setup:" + disc + "|");
}

TEST_F(Sidecars, DiscSetLines) {
    const std::string disc2 = file("Game (Disc 2).bin", 2352);
    const TarvoLauncherCDisc set[2] = {{1, nullptr, "/nowhere/Game (Disc 1).bin"},
                                       {2, nullptr, "/nowhere/Game (Disc 2).bin"}};
    launcher_host_fake_fill_codegen(&config_, set, 2);
    take_host();
    // Only disc 2 is located: an empty first line.
    m().disc_paths[0][0] = 0;
    snprintf(m().disc_paths[1], 512, "%s", disc2.c_str());
    launcher_model_set_rom(&m(), disc2.c_str());
    lm_persist_setup_sidecars(&m());
    // One line per disc in set order: disc 1 has no located path and keeps its declared one, while
    // disc 2 shows where it was found.
    EXPECT_EQ(read(work_ + "/disc.cfg"), "/nowhere/Game (Disc 1).bin\n" + disc2 + "\n");
    EXPECT_EQ(g_launcher_host_fake.persist_calls.back(),
              "discs:/nowhere/Game (Disc 1).bin," + disc2 + "|");
    // No slot's file opens: the media path alone.
    m().disc_paths[1][0] = 0;
    // This file does not exist either, yet its path is written, and its single line replaces the
    // two disc lines.
    snprintf(m().rom_path, 512, "%s", "/nowhere/media.bin");
    lm_persist_setup_sidecars(&m());
    EXPECT_EQ(read(work_ + "/disc.cfg"), "/nowhere/media.bin\n");
}

TEST_F(Sidecars, RememberedMediaFallsBackToTheProgramFolder) {
    const std::string disc = file("game.bin", 2352);
    char out[1024];
    EXPECT_FALSE(lm_try_cached_rom_name("rom.cfg", out));
    // The working folder is asked first, but its rom.cfg names a file that does not exist, so the
    // search goes on to the program's folder.
    lm_write_sidecar_in_dir(work_.c_str(), "rom.cfg", (dir_ + "/missing.bin").c_str());
    lm_write_sidecar_in_dir(exe_dir_.c_str(), "rom.cfg", disc.c_str());
    ASSERT_TRUE(lm_try_cached_rom_name("rom.cfg", out));
    EXPECT_EQ(std::string(out), disc);
    // Carriage returns of a file edited elsewhere are stripped.
    std::ofstream(work_ + "/rom.cfg") << disc << "\r\n";
    // The temporary stream closed at the end of its statement, so the new line is on disk before
    // this read.
    ASSERT_TRUE(lm_try_cached_rom_name("rom.cfg", out));
    EXPECT_EQ(std::string(out), disc);
}

TEST_F(Sidecars, PathAndFileHelpers) {
    char out[16];
    struct Case {
        const char* dir;
        const char* name;
        bool ok;
        const char* path;
    };
    // A name with a slash or colon ignores the folder. With 16 bytes, "/d/rom.cfg" fits in 11
    // including its NUL, while "/long/folder/rom.cfg" would need 21 and fails.
    const Case cases[] = {
        {"/d", "rom.cfg", true, "/d/rom.cfg"},
        {nullptr, "rom.cfg", true, "rom.cfg"},
        {"/d", "a/rom.cfg", true, "a/rom.cfg"},
        {"/d", "C:x.cfg", true, "C:x.cfg"},
        {"/d", "", false, ""},
        {"/long/folder", "rom.cfg", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lm_cache_candidate_path(c.dir, c.name, out, sizeof out), c.ok);
        if (c.ok) {
            EXPECT_STREQ(out, c.path);
        }
    }
    EXPECT_TRUE(lps_streq_ci("Scph.BIN", "scph.bin"));
    EXPECT_FALSE(lps_streq_ci("scph.bin", "scph.bi"));
    // Only the last part of each path counts, after either kind of slash and ignoring case.
    EXPECT_TRUE(lm_same_cache_name("/a/ROM.cfg", "c:\\b\\rom.CFG"));
    EXPECT_FALSE(lm_same_cache_name("", ""));

    unsigned char* data = nullptr;
    // Starts at 9 so that the 0 below must have been stored by the call.
    size_t size = 9;
    const std::string empty = file("empty.mcd", 0);
    // An empty file is a successful read of zero bytes, unlike the absent file below. The buffer
    // belongs to the caller and is released with delete[].
    ASSERT_TRUE(lm_read_whole_file(empty.c_str(), &data, &size));
    EXPECT_EQ(size, 0u);
    delete[] data;
    EXPECT_FALSE(lm_read_whole_file((dir_ + "/none").c_str(), &data, &size));
    const std::string card = file("card.mcd", 131072);
    lm_copy_file(card.c_str(), (dir_ + "/copy.mcd").c_str());
    EXPECT_EQ(read(dir_ + "/copy.mcd"), read(card));
}

}  // namespace
