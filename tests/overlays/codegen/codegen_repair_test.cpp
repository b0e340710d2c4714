// Repair of the shared tool-chain cache on scratch caches and fake packs:
// healing dangling or broken "latest" links, setting aside or removing an
// unhealthy active pack, never touching packs outside the cache, links,
// activation, the legacy migration and the adoption of a pack a sandboxed
// application left in its own data folder.
#include "codegen_fixture.h"
#include "overlays/codegen_jobs.h"
#include "overlays/codegen_jobs_internal.h"

namespace codegen_test {
namespace {

const std::string kNote1 =
    "Removed a broken portable toolchain cache (compiler/linker failed a smoke test). Download "
    "the latest pack to continue.";
const std::string kNote2 =
    "Portable toolchain is installed but cannot compile/link (path or library error). Redownload "
    "the latest pack.";

class CodegenRepair : public CodegenFixture {
protected:
    fs::path cache, project;
    void SetUp() override {
        CodegenFixture::SetUp();
        // The shared base is the first cache base whose path names "zeltrin".
        cache = root / "zeltrin-cache";
        project = root / "proj";
        fs::create_directories(cache);
        make_project(project);
        setenv("ZELTRIN_TOOLCHAIN_CACHE", cache.c_str(), 1);
        std::snprintf(codegen_host_state().g_project_root, 1024, "%s", project.c_str());
        // Only the packs of each test: the system's cmake must not count.
        setenv("ZELTRIN_TOOLCHAIN_MIN_VERSION", "0", 1);
        setenv("HOME", (root / "home").c_str(), 1);
    }
    // Where a sandboxed application's Python leaves a pack it downloaded.
    fs::path sandboxed(const std::string& app, const std::string& rest) const {
        return root / "home/.var/app" / app / "data" / rest;
    }
    std::string note() const {
        const char* n = host_toolchain_repair_note();
        return n != nullptr ? n : "";
    }
    fs::path pointer() const { return project / "toolchain/.brantovex-bin"; }
};

TEST_F(CodegenRepair, DanglingLatestIsRemovedWithTheFirstNote) {
    fs::create_directory_symlink(cache / "gone", cache / "latest");
    write_text(pointer(), "/nowhere/bin\n");
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache / "latest")));
    EXPECT_FALSE(fs::exists(pointer()));
    EXPECT_EQ(note(), kNote1);
}

TEST_F(CodegenRepair, HealthyLatestStaysAndIsReady) {
    make_fake_pack(cache / "1.0.14");
    fs::create_directory_symlink(cache / "1.0.14", cache / "latest");
    EXPECT_EQ(host_toolchain_is_ready(), 1);
    EXPECT_TRUE(fs::is_symlink(cache / "latest"));
    EXPECT_EQ(host_toolchain_repair_note(), nullptr);
}

TEST_F(CodegenRepair, UnhealthyVersionedPackIsSetAsideWithTheSecondNote) {
    make_fake_pack(cache / "1.0.14", "1.0.14", /*clang_exit=*/1);
    // An older set-aside pack of the same name is removed first.
    make_fake_pack(cache / "1.0.14.broken", "1.0.13", 1);
    write_text(cache / "1.0.14.broken/old.txt", "older set-aside\n");
    write_text(cache / "notes/mine.txt", "not a pack\n");
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    EXPECT_FALSE(fs::exists(cache / "1.0.14"));
    // Set aside (and, found again by the next attempts, set aside again).
    bool aside = false;
    for (const auto& e : fs::directory_iterator(cache))
        aside = aside || e.path().filename().string().rfind("1.0.14.broken", 0) == 0;
    EXPECT_TRUE(aside);
    for (const auto& e : fs::recursive_directory_iterator(cache))
        EXPECT_NE(e.path().filename(), "old.txt");
    EXPECT_TRUE(fs::exists(cache / "notes/mine.txt"));
    EXPECT_EQ(note(), kNote2);
}

TEST_F(CodegenRepair, UnhealthyLatestLeafIsRemovedNotSetAside) {
    make_fake_pack(cache / "latest", "1.0.14", 1);
    std::snprintf(codegen_host_state().g_toolchain_bin, 1400, "%s", (cache / "latest/bin").c_str());
    discard_unhealthy_active_toolchain();
    EXPECT_FALSE(fs::exists(cache / "latest"));
    EXPECT_FALSE(fs::exists(cache / "latest.broken"));
    EXPECT_EQ(codegen_host_state().g_toolchain_bin[0], 0);
    EXPECT_EQ(note(), kNote2);
}

TEST_F(CodegenRepair, PacksOutsideTheCacheAreNeverTouched) {
    // Through a variable, and the cache base itself set to a folder of the
    // player's (a pack directly in it is the base, not a pack inside it).
    make_fake_pack(root / "mine", "1.0.14", 1);
    setenv("ZELTRIN_TOOLCHAIN_DIR", (root / "mine").c_str(), 1);
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    EXPECT_TRUE(fs::exists(root / "mine/bin/cmake"));
    EXPECT_FALSE(fs::exists(root / "mine.broken"));
    EXPECT_EQ(note(), kNote2);

    unsetenv("ZELTRIN_TOOLCHAIN_DIR");
    make_fake_pack(root / "home_like", "1.0.14", 1);
    write_text(root / "home_like/documents/letter.txt", "keep\n");
    setenv("ZELTRIN_TOOLCHAIN_CACHE", (root / "home_like").c_str(), 1);
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    EXPECT_TRUE(fs::exists(root / "home_like/bin/cmake"));
    EXPECT_TRUE(fs::exists(root / "home_like/documents/letter.txt"));
}

TEST_F(CodegenRepair, RemoveCacheEntryTouchesOnlyLinksEmptyFoldersAndPacks) {
    make_fake_pack(root / "target");
    fs::create_directory_symlink(root / "target", cache / "link");
    fs::create_directories(cache / "empty");
    make_fake_pack(cache / "wrapped/pack");
    write_text(cache / "other/file.txt", "x");
    EXPECT_TRUE(remove_cache_entry((cache / "link").string()));
    EXPECT_TRUE(fs::exists(root / "target/bin/cmake"));  // the link's target stays
    EXPECT_TRUE(remove_cache_entry((cache / "empty").string()));
    EXPECT_TRUE(remove_cache_entry((cache / "wrapped").string()));
    EXPECT_FALSE(remove_cache_entry((cache / "other").string()));
    EXPECT_TRUE(fs::exists(cache / "other/file.txt"));
}

TEST_F(CodegenRepair, JunctionDir) {
    make_fake_pack(root / "packA");
    make_fake_pack(root / "packB");
    // An existing folder that holds a pack is left in place.
    make_fake_pack(cache / "held");
    EXPECT_EQ(junction_dir((cache / "held").c_str(), (root / "packA").c_str()), 1);
    EXPECT_FALSE(fs::is_symlink(cache / "held"));
    // A new link, its parent created.
    EXPECT_EQ(junction_dir((cache / "sub/latest").c_str(), (root / "packB").c_str()), 1);
    EXPECT_TRUE(fs::is_symlink(cache / "sub/latest"));
    EXPECT_TRUE(fs::exists(cache / "sub/latest/bin/cmake"));
    // A missing target, and a folder of other files that must not go.
    EXPECT_EQ(junction_dir((cache / "x").c_str(), (root / "missing").c_str()), 0);
    write_text(cache / "busy/file.txt", "x");
    EXPECT_EQ(junction_dir((cache / "busy").c_str(), (root / "packA").c_str()), 0);
    EXPECT_TRUE(fs::exists(cache / "busy/file.txt"));
}

TEST_F(CodegenRepair, ActivateInstalledPackOneLevelDown) {
    make_fake_pack(cache / "1.0.14/cmake-clang-v1");
    ASSERT_EQ(activate_installed_pack_root((cache / "1.0.14").c_str()), 1);
    const std::string bin = (cache / "1.0.14/cmake-clang-v1/bin").string();
    EXPECT_EQ(std::string(codegen_host_state().g_cli_toolchain_bin), bin);
    EXPECT_EQ(read_text(pointer()), bin + "\n");
    EXPECT_EQ(std::string(std::getenv("BRANTOVEX_TOOLCHAIN_DIR")),
              (cache / "1.0.14/cmake-clang-v1").string());
    EXPECT_EQ(std::string(codegen_host_state().g_toolchain_bin), bin);
    EXPECT_EQ(activate_installed_pack_root((root / "nothing").c_str()), 0);
}

TEST_F(CodegenRepair, LegacyPackIsLinkedAsTheSharedLatest) {
    setenv("HOME", (root / "home").c_str(), 1);
    const fs::path legacy = root / "home/.local/share/brantovex/toolchains/cmake-clang-v1/latest";
    make_fake_pack(legacy);
    EXPECT_EQ(migrate_legacy_brantovex_toolchain(), 1);
    EXPECT_TRUE(fs::is_symlink(cache / "latest"));
    EXPECT_TRUE(fs::exists(cache / "latest/bin/cmake"));
    // A shared "latest" that holds a pack already is kept.
    EXPECT_EQ(migrate_legacy_brantovex_toolchain(), 0);
}

TEST_F(CodegenRepair, ReadinessAdoptsTheFirstPackOfASandboxedApplication) {
    const std::string leaf = "toolchains/cmake-clang-v1/";
    const struct {
        const char* what;
        std::vector<std::string> packs;  // app/rest, made in this order
        std::string adopted;             // the pack root whose bin becomes active
    } cases[] = {
        {"the pack itself",
         {"org.a.Ide/zeltrin/" + leaf + "latest"},
         "org.a.Ide/zeltrin/" + leaf + "latest"},
        {"one level below",
         {"org.a.Ide/brantovex/" + leaf + "offline/cmake-clang-v1"},
         "org.a.Ide/brantovex/" + leaf + "offline/cmake-clang-v1"},
        {"in a sub-folder, dotted ones passed over",
         {"org.a.Ide/zeltrin/" + leaf + "latest/.old/cmake-clang-v1",
          "org.a.Ide/zeltrin/" + leaf + "latest/1.0.14/cmake-clang-v1"},
         "org.a.Ide/zeltrin/" + leaf + "latest/1.0.14/cmake-clang-v1"},
        {"zeltrin before brantovex, latest before offline",
         {"org.a.Ide/brantovex/" + leaf + "latest", "org.a.Ide/zeltrin/" + leaf + "offline"},
         "org.a.Ide/zeltrin/" + leaf + "offline"},
        {"applications in name order",
         {"org.b.Term/zeltrin/" + leaf + "latest", "org.a.Ide/brantovex/" + leaf + "offline"},
         "org.a.Ide/brantovex/" + leaf + "offline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "home");
        fs::remove_all(project / "toolchain");
        clear_active_toolchain();
        for (const std::string& p : c.packs) {
            const size_t slash = p.find('/');
            make_fake_pack(sandboxed(p.substr(0, slash), p.substr(slash + 1)));
        }
        EXPECT_EQ(host_toolchain_is_ready(), 1);
        const size_t slash = c.adopted.find('/');
        const std::string bin =
            (sandboxed(c.adopted.substr(0, slash), c.adopted.substr(slash + 1)) / "bin").string();
        EXPECT_EQ(std::string(codegen_host_state().g_cli_toolchain_bin), bin);
        EXPECT_EQ(read_text(pointer()), bin + "\n");
        EXPECT_FALSE(fs::exists(fs::symlink_status(cache / "latest")));  // adopted, not linked
    }
    // An adopted pack that cannot compile is not ready; with no sandboxed
    // application at all the answer rests on the cache.
    fs::remove_all(root / "home");
    make_fake_pack(sandboxed("org.a.Ide", "zeltrin/" + leaf + "latest"), "1.0.14", 1);
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    fs::remove_all(root / "home");
    EXPECT_EQ(harvest_store_python_toolchain(0), 0);
    EXPECT_EQ(host_toolchain_is_ready(), 0);
}

TEST_F(CodegenRepair, AdoptionWithLinkingLeadsLatestAndTheProjectToThePack) {
    const fs::path found = sandboxed("org.a.Ide", "zeltrin/toolchains/cmake-clang-v1/latest");
    make_fake_pack(found);
    ASSERT_EQ(harvest_store_python_toolchain(1), 1);
    EXPECT_TRUE(fs::is_symlink(cache / "latest"));
    EXPECT_EQ(fs::canonical(cache / "latest"), fs::canonical(found));
    EXPECT_TRUE(fs::is_symlink(project / "toolchain"));
    EXPECT_EQ(fs::canonical(project / "toolchain"), fs::canonical(found));
    EXPECT_EQ(std::string(codegen_host_state().g_cli_toolchain_bin),
              (cache / "latest/bin").string());
    EXPECT_EQ(host_portable_cmake_ready(), 1);
    // A project whose "toolchain" holds a pack of its own keeps it.
    fs::remove(project / "toolchain");
    make_fake_pack(project / "toolchain");
    ASSERT_EQ(harvest_store_python_toolchain(1), 1);
    EXPECT_FALSE(fs::is_symlink(project / "toolchain"));
    EXPECT_TRUE(fs::exists(project / "toolchain/bin/cmake"));
}

}  // namespace
}  // namespace codegen_test
