// The cartridge profiles' model operations on real files in a scratch
// folder: the ROM patch and its patched-ROM cache (names and checksums
// checked with python3's hashlib and zlib), the eight refusals, the MSU-1
// copy beside the ROM and the light-gun toggles.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "fakes/rename_fake.h"
#include "launcher/launcher_binds_other.h"
#include "launcher/launcher_cartridge.h"
#include "launcher/launcher_model.h"
#include "run_command.h"

namespace fs = std::filesystem;

namespace {

// Drives the model's ROM patch, MSU-1 and light-gun calls against real files and compares the
// patch results with digests from python3. The fixture builds a fresh scratch folder and a zeroed
// model for each test, fakes a ROM that has already verified and picks the patch last, so a test
// can call the prepare step at once. The model is handed raw pointers to strings owned by the
// fixture or the test, so those strings must outlive its use of them. A global switch makes
// renames fail and is cleared before and after each test.
const std::string kIps("PATCH\0\0\1\0\2xyEOF", 15);

// python3's view of the fixture's bytes: SHA-1 of the ROM, of the patch and
// of the patched copy, and the copy's CRC-32; one run for the whole suite.
struct Digests {
    // All four are lowercase hex text: 40 digits for a SHA-1 and 8 for the CRC-32.
    std::string rom, patch, copy, crc;
};
// The static is filled by the first call, so python3 starts once however many tests ask. The
// command spells the patch bytes out again, and they must stay equal to kIps. If python3 prints
// nothing, the strings stay empty.
const Digests& digests() {
    static const Digests d = [] {
        const std::string out =
            run("python3 -c \"import hashlib,zlib; h=lambda b: hashlib.sha1(b).hexdigest(); "
                "print(h(b'ABCDEFGH'), h(b'PATCH\\0\\0\\1\\0\\2xyEOF'), h(b'AxyDEFGH'), "
                "'%08x' % zlib.crc32(b'AxyDEFGH'))\"");
        Digests r;
        char a[64] = {}, b[64] = {}, c[64] = {}, e[16] = {};
        std::sscanf(out.c_str(), "%63s %63s %63s %15s", a, b, c, e);
        r.rom = a, r.patch = b, r.copy = c, r.crc = e;
        return r;
    }();
    return d;
}

// Members are public because the refusal table's lambdas reach them through a plain Cartridge
// pointer, which protected access would forbid.
class Cartridge : public ::testing::Test {
public:
    void SetUp() override {
        g_fail_rename = false;
        char tmpl[] = "/tmp/bx_cartridge_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        cache = dir + "/cache";
        fs::create_directories(cache);
        model = std::make_unique<LauncherModel>();
        std::memset(model.get(), 0, sizeof(LauncherModel));
        rom = write("game.sfc", "ABCDEFGH");
        // The one record in kIps has a three-byte offset of 1 and a two-byte length of 2, so xy
        // replaces BC and ABCDEFGH becomes AxyDEFGH.
        patch = write("hack.ips", kIps);
        LauncherModel& m = *model;
        m.host.rom_patch_offered = 1;
        m.host.rom_patch_out_dir = cache.c_str();
        m.rom_selected = 1;
        std::snprintf(m.rom_path, sizeof m.rom_path, "%s", rom.c_str());
        m.host.has_expected_crc32 = 1;  // the media check found the expected ROM
        m.rom_crc_ok = 1;
        std::snprintf(m.rom_sha1_hex, sizeof m.rom_sha1_hex, "%s", digests().rom.c_str());
        // Needs rom_patch_offered set first, since the model ignores a choice while patches are
        // not offered. It also switches the patch on, which is off in a zeroed model.
        launcher_model_set_rom_patch(&m, patch.c_str());
    }
    void TearDown() override {
        g_fail_rename = false;
        fs::remove_all(dir);
    }

    // Replaces a file of the same name. The temporary stream closes at the end of its statement,
    // so the bytes are on file before the path is returned. Subfolders in the name must already
    // exist.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A missing file reads as an empty string.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Counts direct entries of whatever kind, leftover temporary files included. The iterator
    // throws when the folder does not exist.
    size_t files_in_cache() const {
        return size_t(std::distance(fs::directory_iterator(cache), fs::directory_iterator()));
    }

    std::string dir, cache, rom, patch;
    std::unique_ptr<LauncherModel> model;
};

TEST_F(Cartridge, PreparedCopyIsNamedByBothSha1s) {
    LauncherModel& m = *model;
    ASSERT_TRUE(launcher_model_prepare_rom_patch(&m)) << m.rom_patch_message;
    const Digests& d = digests();
    // Stops here if python3 gave no usable output, before empty digests are used to build the
    // expected name.
    ASSERT_EQ(d.crc.size(), 8u);
    const std::string name = cache + "/" + d.rom + "-" + d.patch + ".sfc";
    EXPECT_EQ(m.patched_rom_path, name);
    EXPECT_EQ(read(name), "AxyDEFGH");
    EXPECT_EQ(m.patched_rom_sha1_hex, d.copy);
    EXPECT_EQ(m.settings.rom_patch_result_sha1, d.copy);
    EXPECT_EQ(m.settings.rom_patch_result_crc, d.crc);
    EXPECT_EQ(m.settings.rom_patch_source_path, rom);
    EXPECT_STREQ(m.rom_patch_message, "Patch prepared and checksum-verified.");

    // The same pair rewrites the same file; a folder ending in "/" adds none.
    const std::string slash = cache + "/";
    m.host.rom_patch_out_dir = slash.c_str();
    // Other bytes under the final name show that the second run writes the copy anew instead of
    // reusing a file whose name matches.
    std::ofstream(name, std::ios::binary) << "stale";
    ASSERT_TRUE(launcher_model_prepare_rom_patch(&m));
    EXPECT_EQ(m.patched_rom_path, name);
    EXPECT_EQ(read(name), "AxyDEFGH");
    EXPECT_EQ(files_in_cache(), 1u);

    // The extension comes from the file name only, and only when short.
    const struct {
        // Relative to the scratch folder. In v1.2/game the only dot belongs to the folder, so a
        // search over the whole path would wrongly find .2/game.
        const char* file;
        const char* ext;
    } cases[] = {{"game", ".rom"},
                 {"v1.2/game", ".rom"},
                 {"game.averylongname", ".rom"},
                 {"game.smc", ".smc"}};
    for (const auto& c : cases) {
        fs::create_directories(fs::path(dir + "/" + c.file).parent_path());
        const std::string other = write(c.file, "ABCDEFGH");
        // Only the path changes. The bytes are those of game.sfc, so the SHA-1 stored by SetUp
        // still fits the file.
        std::snprintf(m.rom_path, sizeof m.rom_path, "%s", other.c_str());
        ASSERT_TRUE(launcher_model_prepare_rom_patch(&m)) << c.file;
        const std::string got = m.patched_rom_path;
        // Takes the 40 digits of the patch's SHA-1 plus the extension, 44 characters for .smc, so
        // any text between the two would fail the match.
        EXPECT_EQ(got.substr(got.size() - std::strlen(c.ext) - 40), d.patch + c.ext) << c.file;
    }
}

TEST_F(Cartridge, EveryRefusalNamesItsReasonAndLeavesNoCopy) {
    // With a slash, two 40-digit digests, a dash and .sfc, the path comes to 586 characters, too
    // many for the 512 bytes of patched_rom_path.
    const std::string long_dir(500, 'd');
    const struct {
        const char* message;
        std::function<void(Cartridge*)> arrange;
    } cases[] = {
        {"The source ROM must verify before applying a patch.",
         [](Cartridge* t) { t->model->rom_crc_ok = 0; }},
        {"The source ROM must verify before applying a patch.",
         [](Cartridge* t) { t->model->rom_sha1_hex[0] = 0; }},
        {"Patch file or cache directory is unavailable.",
         [](Cartridge* t) { t->model->host.rom_patch_out_dir = ""; }},
        {"Could not read the source ROM or patch file.",
         [](Cartridge* t) { fs::remove(t->patch); }},
        {"Patch rejected: wrong source, invalid data, or checksum failure.",
         [](Cartridge* t) { t->write("hack.ips", "PATCX"); }},
        {"This executable was built for a different patch release.",
         [](Cartridge* t) { t->model->host.rom_patch_expected_sha1 = "0123"; }},
        {"The patched-ROM cache path is too long.",
         [&long_dir](Cartridge* t) { t->model->host.rom_patch_out_dir = long_dir.c_str(); }},
        {"Could not write the patched-ROM cache.", [](Cartridge* t) { fs::remove_all(t->cache); }},
        {"Could not publish the patched-ROM cache.", [](Cartridge*) { g_fail_rename = true; }},
    };
    for (const auto& c : cases) {
        // Each case starts from a new folder and model, because the arrange steps delete files or
        // spoil fields. gtest's own TearDown then removes the folder of the last case.
        TearDown();
        SetUp();
        // SetUp leaves this field empty, so without an old path the check below could not tell a
        // cleared field from an untouched one.
        std::snprintf(model->patched_rom_path, 512, "%s", "/old/copy.sfc");
        c.arrange(this);
        EXPECT_FALSE(launcher_model_prepare_rom_patch(model.get())) << c.message;
        EXPECT_STREQ(model->rom_patch_message, c.message);
        EXPECT_STREQ(model->patched_rom_path, "") << c.message;
        // The case that removes the cache folder has nothing to count, and listing it would throw.
        if (fs::exists(cache)) EXPECT_EQ(files_in_cache(), 0u) << c.message;  // no .tmp left
    }
}

TEST_F(Cartridge, PatchChoiceAndItsSwitch) {
    LauncherModel& m = *model;
    EXPECT_EQ(m.settings.rom_patch_enabled, 1);
    launcher_model_toggle_rom_patch(&m);
    EXPECT_EQ(m.settings.rom_patch_enabled, 0);
    // Off: nothing to prepare, and the results name no copy.
    std::snprintf(m.settings.rom_patch_result_crc, 9, "%s", "12345678");
    // True means only that the launch may go on, not that a copy exists; here the emptied result
    // fields tell the two apart.
    EXPECT_TRUE(launcher_model_prepare_rom_patch(&m));
    EXPECT_EQ(m.settings.rom_patch_source_path, rom);
    EXPECT_STREQ(m.settings.rom_patch_result_crc, "");
    EXPECT_EQ(files_in_cache(), 0u);

    launcher_model_clear_rom_patch(&m);
    EXPECT_STREQ(m.settings.rom_patch_path, "");
    EXPECT_STREQ(m.settings.rom_patch_source_path, "");
    // With no patch path the switch refuses to turn on and says why. Choosing a patch afterwards
    // clears that message.
    launcher_model_toggle_rom_patch(&m);
    EXPECT_EQ(m.settings.rom_patch_enabled, 0);
    EXPECT_STREQ(m.rom_patch_message, "Select a patch file first.");
    launcher_model_set_rom_patch(&m, patch.c_str());
    EXPECT_STREQ(m.rom_patch_message, "");
    m.host.rom_patch_offered = 0;
    // A null path would be a clear request, but nothing may change while patches are not offered,
    // so the earlier choice stays.
    launcher_model_set_rom_patch(&m, nullptr);
    EXPECT_EQ(m.settings.rom_patch_path, patch);
    EXPECT_TRUE(launcher_model_prepare_rom_patch(&m));  // not offered: the ROM as it is
}

TEST_F(Cartridge, Msu1CopyBesideTheRom) {
    LauncherModel& m = *model;
    // The explicit length of 14 keeps the zero bytes. The record has offset 0 and length 1, so M
    // replaces the A of the ROM.
    const std::string msu = write("msu.ips", std::string("PATCH\0\0\0\0\1MEOF", 14));
    m.host.msu1_offered = 1;
    m.host.msu1_patch_path = msu.c_str();
    m.msu1_ready = 1;
    testing::internal::CaptureStderr();
    launcher_model_apply_msu1_patch(&m);
    const std::string copy = dir + "/game.msu1.sfc";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "launcher: wrote MSU-1 patched ROM: " + copy + "\n");
    EXPECT_EQ(read(copy), "MBCDEFGH");
    EXPECT_EQ(read(rom), "ABCDEFGH");
    EXPECT_EQ(m.rom_path, copy);
    // A successful copy closes the offer: the model now points at the copy, with the skip flag set
    // and the ready flag cleared.
    EXPECT_EQ(m.msu1_skipped, 1);
    EXPECT_EQ(m.msu1_ready, 0);

    // The first run moved rom_path to the copy and cleared the ready flag, so both are put back
    // before the failing run.
    std::snprintf(m.rom_path, sizeof m.rom_path, "%s", rom.c_str());
    m.msu1_ready = 1;
    write("msu.ips", "IPS32");  // the IPS applier takes IPS32 headers only with 9 bytes
    testing::internal::CaptureStderr();
    launcher_model_apply_msu1_patch(&m);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: IPS patch failed (" + msu + ")\n");
    launcher_model_skip_msu1_patch(&m);
    EXPECT_EQ(m.msu1_ready, 0);

    // A copy whose name the media field could not hold is never written.
    write("msu.ips", std::string("PATCH\0\0\0\0\1MEOF", 14));
    const std::string folder = dir + "/" + std::string(250, 'a');
    fs::create_directories(folder);
    // The folder path has 275 characters, so 229 letters b bring the whole path to 509. That still
    // fits the media field, but .msu1 would make it 514. Both file names stay under the usual
    // limit of 255, so the field's size decides the outcome.
    const std::string deep = folder + "/" + std::string(509 - folder.size() - 5, 'b') + ".sfc";
    std::ofstream(deep) << "ABCDEFGH";
    ASSERT_EQ(deep.size(), 509u);
    std::snprintf(m.rom_path, sizeof m.rom_path, "%s", deep.c_str());
    m.msu1_ready = 1;
    testing::internal::CaptureStderr();
    launcher_model_apply_msu1_patch(&m);
    // rfind with position 0 tests for a prefix, leaving the long path in the message unchecked.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("launcher: cannot write ", 0), 0u);
    EXPECT_EQ(m.rom_path, deep);
    // The single entry is the ROM itself, so neither a copy nor a partial file was left.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(Cartridge, LightGunTogglesKeepTheirOptions) {
    LauncherModel& m = *model;
    m.profile = &kSystemProfileNes;
    launcher_model_toggle_zapper_mouse(&m);  // not offered
    EXPECT_EQ(m.zapper_mouse_on, 0);
    m.host.zapper_offered = 1;

    // Without the host's shortcut actions: the NES keybinds file.
    const std::string keybinds = dir + "/keybinds.ini";
    launcher_binds_other_load(&m, keybinds.c_str());
    EXPECT_EQ(m.zapper_mouse_on, 1);  // the file's default
    launcher_model_toggle_zapper_mouse(&m);
    EXPECT_EQ(m.zapper_mouse_on, 0);
    const std::string text = read(keybinds);
    EXPECT_NE(text.find("mouse = false\n"), std::string::npos);
    EXPECT_NE(text.find("crosshair = true\n"), std::string::npos);
    // While the keybinds file holds the options, the toggle leaves the settings alone.
    EXPECT_EQ(m.settings.zapper_mouse, 0);

    // With them: the settings, +1 on and -1 off; unset reads as on.
    m.host.shortcuts_offered = 1;
    m.settings.zapper_crosshair = 0;
    launcher_binds_other_load(&m, keybinds.c_str());
    EXPECT_EQ(m.zapper_crosshair_on, 1);
    launcher_model_toggle_zapper_crosshair(&m);
    // Off needs its own value of -1, because 0 means unset and would come back as on at the next
    // load.
    EXPECT_EQ(m.settings.zapper_crosshair, -1);
    launcher_model_toggle_zapper_crosshair(&m);
    EXPECT_EQ(m.settings.zapper_crosshair, 1);
    // The file is the same as before the two toggles, so only one of the two stores is written at
    // a time.
    EXPECT_EQ(read(keybinds), text);
}

}  // namespace
