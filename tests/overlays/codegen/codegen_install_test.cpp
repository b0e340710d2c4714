// Installing tool-chain packs from archives made with python3's zipfile, the
// ensure modes, and the download and update check against a loopback
// python3 http.server (never anything outside this machine).
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "codegen_fixture.h"
#include "overlays/codegen_jobs.h"
#include "overlays/codegen_jobs_internal.h"

namespace codegen_test {
namespace {

// Runs python3 without a shell, so paths need no quoting. Returns its exit status, 127 when it
// cannot be started, or -1 when a signal ended it.
int run_python(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string py = "python3";
    argv.push_back(py.data());
    // exec takes pointers to writable characters, so the arguments are copied. The copy must not
    // change size once argv points into it.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // execvp returns only on failure. _exit then ends the child without running the test
        // program's exit handlers or flushing its buffers a second time.
        execvp("python3", argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Zips `folder` under the member prefix `prefix` (empty: at the top), with
// the files' modes; `extra` adds one member of that name.
void make_zip(const fs::path& zip, const fs::path& folder, const std::string& prefix,
              const std::string& extra = "") {
    // z.write stores each file's mode, which the executable check on bin/cmake needs. Joining with
    // an empty prefix leaves the relative name alone, so the pack sits at the top. The extra
    // member's name is taken as given, even when it climbs with "..".
    const char* script =
        "import os,sys,zipfile\n"
        "zip,folder,prefix,extra=sys.argv[1:5]\n"
        "with zipfile.ZipFile(zip,'w',zipfile.ZIP_DEFLATED) as z:\n"
        "  for d,_,files in os.walk(folder):\n"
        "    for f in files:\n"
        "      p=os.path.join(d,f)\n"
        "      z.write(p,os.path.join(prefix,os.path.relpath(p,folder)))\n"
        "  if extra: z.writestr(extra,'x')\n";
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(run_python({"-c", script, zip.string(), folder.string(), prefix, extra}), 0);
}

// Points the shared cache and the project root into the scratch tree and starts with an empty
// release host, so a test has to name a server before a download can happen. Progress texts are
// gathered in order, without their fractions.
class CodegenInstall : public CodegenFixture {
protected:
    fs::path cache, project;
    std::vector<std::string> progress_texts;
    char error[512] = {};

    // Static because the callback is a plain function pointer; the fixture itself travels as the
    // user pointer.
    static void on_progress(void* user, float, const char* text) {
        static_cast<CodegenInstall*>(user)->progress_texts.push_back(text != nullptr ? text : "");
    }
    void SetUp() override {
        CodegenFixture::SetUp();
        cache = root / "zeltrin-cache";
        project = root / "proj";
        make_project(project);
        setenv("ZELTRIN_TOOLCHAIN_CACHE", cache.c_str(), 1);
        std::snprintf(codegen_host_state().g_project_root, 1024, "%s", project.c_str());
        codegen_set_toolchain_release_host({});
    }
    // The release host is set through a free function and outlives the fixture object, so it is
    // emptied again for the next test.
    void TearDown() override {
        codegen_set_toolchain_release_host({});
        CodegenFixture::TearDown();
    }
    int install(const fs::path& zip) {
        return host_install_toolchain_from_zip(zip.c_str(), on_progress, this, error, sizeof error);
    }
};

TEST_F(CodegenInstall, PackAtTopOrOneDeepInstallsIntoItsVersionFolder) {
    // Maps a pack's version to its folder in the cache. An empty version and "latest", which is
    // also the name of the link, both become "offline"; in "v2 beta/1" the blank and the slash
    // each turn into an underscore. The third and fourth cases share "offline", so the fourth also
    // installs over an existing folder.
    struct Case {
        const char* prefix;
        const char* version;
        const char* folder;
    } cases[] = {
        {"", "1.0.14", "1.0.14"}, {"cmake-clang-v1", "1.0.15", "1.0.15"}, {"", "latest", "offline"},
        {"top", "", "offline"},   {"", "v2 beta/1", "v2_beta_1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // An older pack and a folder of the player's share the base.
        make_fake_pack(cache / "1.0.13");
        // This folder holds no pack, so the removal of older installs must leave it alone.
        write_text(cache / "notes/keep.txt", "mine\n");
        const fs::path src = root / "src" / c.folder;
        make_fake_pack(src, c.version);
        make_zip(root / "pack.zip", src, c.prefix);
        // The texts pile up over the cases, and the comparison at the end covers the whole list.
        progress_texts.clear();
        ASSERT_EQ(install(root / "pack.zip"), 1) << error;
        const fs::path dest = cache / c.folder;
        // The mode has to survive both zipping and extraction, or cmake could not be run.
        EXPECT_EQ(fs::status(dest / "bin/cmake").permissions() & fs::perms::owner_exec,
                  fs::perms::owner_exec);
        EXPECT_TRUE(fs::is_symlink(cache / "latest"));
        // Both sides are resolved, so the check holds whether the link's target is relative or
        // absolute.
        EXPECT_EQ(fs::canonical(cache / "latest"), fs::canonical(dest));
        // The project keeps a one-line file naming the bin folder of the installed pack.
        EXPECT_EQ(read_text(project / "toolchain/.brantovex-bin"), (dest / "bin").string() + "\n");
        EXPECT_FALSE(fs::exists(cache / ".staging-host"));
        EXPECT_FALSE(fs::exists(cache / "1.0.13"));
        EXPECT_TRUE(fs::exists(cache / "notes/keep.txt"));
        EXPECT_EQ(std::string(codegen_host_state().g_toolchain_bin), (dest / "bin").string());
        EXPECT_EQ(progress_texts,
                  (std::vector<std::string>{
                      "Extracting portable cmake/clang…", "Installing into shared toolchain cache…",
                      "Activating toolchain…", "Removing older toolchain installs…"}));
    }
}

TEST_F(CodegenInstall, UnsafeMemberIsRefusedWithNothingExtracted) {
    make_fake_pack(root / "src");
    // The rest of the archive is a good pack, so the one climbing member has to be what causes the
    // refusal.
    make_zip(root / "bad.zip", root / "src", "", "../escaped.txt");
    EXPECT_EQ(install(root / "bad.zip"), 0);
    EXPECT_NE(std::string(error).find("Failed to extract toolchain zip"), std::string::npos);
    // Both places the member could reach are checked: "../escaped.txt" lands in the cache when
    // taken from the staging folder inside it, and in the root when taken from the cache.
    EXPECT_FALSE(fs::exists(cache / "escaped.txt"));
    EXPECT_FALSE(fs::exists(root / "escaped.txt"));
    EXPECT_FALSE(fs::exists(cache / ".staging-host"));
    EXPECT_FALSE(fs::exists(cache / "1.0.14"));
}

TEST_F(CodegenInstall, ArchiveErrors) {
    EXPECT_EQ(install(root / "missing.zip"), 0);
    EXPECT_EQ(std::string(error), "Toolchain zip not found: " + (root / "missing.zip").string());
    write_text(root / "docs/readme.txt", "no pack\n");
    // A readable archive without bin/cmake, so extraction works and the check of its contents
    // fails.
    make_zip(root / "nopack.zip", root / "docs", "");
    EXPECT_EQ(install(root / "nopack.zip"), 0);
    EXPECT_EQ(std::string(error), "Toolchain zip missing bin/cmake.");
    // The same archive now gives another sentence, so the cache folder is resolved before the
    // missing bin/cmake is reported.
    unsetenv("ZELTRIN_TOOLCHAIN_CACHE");
    EXPECT_EQ(install(root / "nopack.zip"), 0);
    EXPECT_EQ(std::string(error), "Cannot resolve shared toolchain directory.");
}

TEST_F(CodegenInstall, EnsureModes) {
    // Mode 0 without any pack or archive: the sentence, and no download.
    EXPECT_EQ(
        host_ensure_toolchain_with_progress(0, nullptr, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(error),
              "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 "
              "zip, or set ZELTRIN_TOOLCHAIN_DIR.");
    // Mode 1 with no release host fails at once, saying so.
    EXPECT_EQ(
        host_ensure_toolchain_with_progress(1, nullptr, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_NE(std::string(error).find("No toolchain release host is configured"),
              std::string::npos);
    // A picked archive installs and is ready; a second ensure is ready at once.
    make_fake_pack(root / "src");
    make_zip(root / "pack.zip", root / "src", "");
    // A picked archive is enough even in mode 0, which does not download.
    EXPECT_EQ(host_ensure_toolchain_with_progress(0, (root / "pack.zip").c_str(), error,
                                                  sizeof error, on_progress, this),
              1)
        << error;
    EXPECT_EQ(progress_texts.front(), "Checking for an existing portable toolchain…");
    progress_texts.clear();
    EXPECT_EQ(
        host_ensure_toolchain_with_progress(1, nullptr, error, sizeof error, on_progress, this), 1);
    // No release host is set, so mode 1 could not have downloaded: the installed pack was used,
    // and no progress was reported.
    EXPECT_TRUE(progress_texts.empty());
    // Without a project root.
    codegen_host_state().g_project_root[0] = 0;
    // The project root is required even though a working pack is already in the cache.
    EXPECT_EQ(
        host_ensure_toolchain_with_progress(1, nullptr, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(error), "Project root is not available.");
}

TEST_F(CodegenInstall, AnInstalledPackThatWillNotRunIsReported) {
    make_fake_pack(root / "src", "1.0.13");  // below the default minimum
    make_zip(root / "pack.zip", root / "src", "");
    // The archive is sound. The failure comes from the check of the installed pack, hence a
    // sentence about running cmake and not about extracting.
    EXPECT_EQ(host_ensure_toolchain_with_progress(0, (root / "pack.zip").c_str(), error,
                                                  sizeof error, nullptr, nullptr),
              0);
    EXPECT_NE(std::string(error).find("cmake will not run (or is below "
                                      "ZELTRIN_TOOLCHAIN_MIN_VERSION)"),
              std::string::npos)
        << error;
}

// The result is 0, but the local version is still filled in, so a caller can show it when no
// release host is known.
TEST_F(CodegenInstall, EmptyReleaseHostMakesNoRequest) {
    make_fake_pack(cache / "1.0.14");
    char local[64], remote[64];
    EXPECT_EQ(host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 0);
    EXPECT_EQ(std::string(local), "1.0.14");
    EXPECT_EQ(std::string(remote), "");
}

TEST(CodegenDigest, PublishedDigestBelongsToItsAsset) {
    const std::string hex(64, 'a');
    const std::string other(64, 'b');
    // Two assets with different digests, the second written in capitals. A lookup that took the
    // first digest in the text would return the wrong one for the second asset.
    const std::string meta =
        "{\"tag_name\": \"v1\", \"assets\": [{\"name\": \"a.zip\", "
        "\"digest\": \"sha256:" +
        other +
        "\"}, {\"name\": \"cmake-clang-v1-linux-x64.zip\", \"digest\": "
        "\"SHA256:" +
        std::string(64, 'A') + "\"}]}";
    // Prefix and digits are matched without regard to case, and the answer comes back in lower
    // case, so it can be compared directly with file_sha256_hex.
    EXPECT_EQ(metadata_asset_digest(meta, "cmake-clang-v1-linux-x64.zip"), hex);
    EXPECT_EQ(metadata_asset_digest(meta, "a.zip"), other);
    // No digest of its own: the next asset's does not count.
    const std::string none =
        "[{\"name\":\"x.zip\"},{\"name\":\"y.zip\",\"digest\":\"sha256:" + hex + "\"}]";
    EXPECT_EQ(metadata_asset_digest(none, "x.zip"), "");
    // A digest that is not 64 digits long counts as none.
    EXPECT_EQ(metadata_asset_digest("{\"name\":\"x.zip\",\"digest\":\"sha256:abc\"}", "x.zip"), "");
    // This test has no fixture and so no scratch folder. The process id keeps runs at the same
    // time from sharing the file.
    const fs::path probe =
        fs::temp_directory_path() / ("bx_sha_probe_" + std::to_string(getpid()) + ".txt");
    write_text(probe, "abc");
    // The well-known SHA-256 test value for "abc".
    EXPECT_EQ(file_sha256_hex(probe.string()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    fs::remove(probe);
    // A file that cannot be read gives an empty string.
    EXPECT_EQ(file_sha256_hex(probe.string()), "");
}

// A python3 http.server bound to 127.0.0.1 on a free port, serving `folder`.
class LoopbackServer {
public:
    // Starts the server and waits until its port is known. The port file lies beside the served
    // folder, not in it.
    explicit LoopbackServer(const fs::path& folder) {
        const fs::path port_file = folder.parent_path() / "port.txt";
        // Binding to port 0 lets the system choose a free port. The number is written under a
        // temporary name and then renamed, so the waiting parent cannot read a half-written file.
        // The redirect names v1.0.16, a version no test publishes, which shows where a tag came
        // from.
        const char* script =
            "import functools,http.server,sys\n"
            "class H(http.server.SimpleHTTPRequestHandler):\n"
            "  def log_message(self,*a): pass\n"
            "  def do_HEAD(self):\n"
            "    # The release page redirects to the latest tag's page.\n"
            "    if self.path=='/repo/releases/latest':\n"
            "      self.send_response(302)\n"
            "      self.send_header('Location','/repo/releases/tag/v1.0.16')\n"
            "      self.end_headers()\n"
            "    elif self.path.startswith('/repo/releases/tag/'):\n"
            "      self.send_response(200)\n"
            "      self.end_headers()\n"
            "    else: super().do_HEAD()\n"
            "h=functools.partial(H,directory=sys.argv[1])\n"
            "s=http.server.ThreadingHTTPServer(('127.0.0.1',0),h)\n"
            "open(sys.argv[2]+'.tmp','w').write(str(s.server_address[1]))\n"
            "import os; os.rename(sys.argv[2]+'.tmp',sys.argv[2])\n"
            "s.serve_forever()\n";
        pid_ = fork();
        if (pid_ == 0) {
            execlp("python3", "python3", "-c", script, folder.c_str(), port_file.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        // Waits at most 200 times 50 ms, about ten seconds.
        for (int i = 0; i < 200 && !fs::exists(port_file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The URL stays empty when the server did not come up, so a test must check it before use.
        if (fs::exists(port_file)) url_ = "http://127.0.0.1:" + read_text(port_file);
    }
    ~LoopbackServer() {
        // The guard matters: after a failed fork the id is -1, and kill(-1) would signal every
        // process this user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Collects the child, so no zombie stays behind and the server has really ended.
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& url() const { return url_; }

private:
    pid_t pid_ = -1;
    std::string url_;
};

class CodegenDownload : public CodegenInstall {
protected:
    fs::path site;
    // Publishes a release: the archive of a fake pack at `version` under
    // the tag, with `digest` (or the archive's true one when empty).
    void publish(const std::string& tag, const std::string& version,
                 const std::string& digest = "") {
        // The folder is set here, so publish must run before a LoopbackServer is made from it.
        site = root / "site";
        make_fake_pack(root / "release_src", version);
        // The asset lies where its download path under "/repo" leads, so the plain file server
        // answers without special handling.
        const fs::path zip = site / "repo/releases/latest/download" / kToolchainAsset;
        fs::create_directories(zip.parent_path());
        make_zip(zip, root / "release_src", "cmake-clang-v1");
        // The true digest is taken from the finished archive, so this has to follow make_zip.
        const std::string d = digest.empty() ? file_sha256_hex(zip.string()) : digest;
        write_text(site / "api/latest.json",
                   "{\n  \"tag_name\": \"" + tag + "\",\n  \"assets\": [\n    {\"name\": \"" +
                       kToolchainAsset + "\", \"digest\": \"sha256:" + d + "\"}\n  ]\n}\n");
    }
    // Gives the metadata address first, then the base of the release pages.
    void point_at(const LoopbackServer& server) {
        codegen_set_toolchain_release_host(
            {server.url() + "/api/latest.json", server.url() + "/repo"});
    }
};

TEST_F(CodegenDownload, VerifiedDownloadInstallsAndUpdatesAreSeen) {
    make_fake_pack(cache / "1.0.14");
    publish("v1.0.15", "1.0.15");
    LoopbackServer server(site);
    ASSERT_FALSE(server.url().empty());
    point_at(server);

    char local[64], remote[64];
    // The remote tag keeps its leading "v" and the local version has none.
    EXPECT_EQ(host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 1);
    EXPECT_EQ(std::string(local), "1.0.14");
    EXPECT_EQ(std::string(remote), "v1.0.15");
    setenv("ZELTRIN_TOOLCHAIN_SKIP_UPDATE", "1", 1);
    // Skipping also empties both texts, so nothing from the call before is left in them.
    EXPECT_EQ(host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 0);
    EXPECT_EQ(std::string(local) + std::string(remote), "");
    // "0" counts as not set.
    setenv("ZELTRIN_TOOLCHAIN_SKIP_UPDATE", "0", 1);
    EXPECT_EQ(host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 1);
    unsetenv("ZELTRIN_TOOLCHAIN_SKIP_UPDATE");

    // Mode 2 downloads even though a pack works.
    ASSERT_EQ(
        host_ensure_toolchain_with_progress(2, nullptr, error, sizeof error, on_progress, this), 1)
        << error;
    EXPECT_TRUE(fs::exists(cache / "1.0.15/bin/cmake"));
    EXPECT_FALSE(fs::exists(cache / "1.0.14"));
    EXPECT_EQ(fs::canonical(cache / "latest"), fs::canonical(cache / "1.0.15"));
    // The download folder carries the process id and must be gone after a successful install too.
    EXPECT_FALSE(fs::exists(root / "tmp" / ("brantovex-tc-" + std::to_string(getpid()))));
    // The tag v1.0.15 against the installed 1.0.15 is no update, so the "v" does not count in the
    // comparison.
    EXPECT_EQ(host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 0);
    EXPECT_EQ(std::string(local), "1.0.15");
}

TEST_F(CodegenDownload, WithoutMetadataTheTagComesFromTheReleasePage) {
    publish("v1.0.15", "1.0.15");
    LoopbackServer server(site);
    ASSERT_FALSE(server.url().empty());
    // The metadata path has no file behind it, so the version has to come from the redirect
    // instead.
    codegen_set_toolchain_release_host(
        {server.url() + "/api/missing.json", server.url() + "/repo"});
    char tag[64];
    EXPECT_EQ(host_remote_toolchain_version(tag, sizeof tag), 1);
    EXPECT_EQ(std::string(tag), "v1.0.16");
    // And a download without metadata is never installed.
    EXPECT_EQ(host_download_and_install_toolchain(nullptr, nullptr, error, sizeof error), 0);
    EXPECT_NE(std::string(error).find("failed verification"), std::string::npos);
    EXPECT_FALSE(fs::exists(cache / "1.0.15"));
    EXPECT_TRUE(fs::is_empty(root / "tmp"));
}

TEST_F(CodegenDownload, DigestMismatchDeletesTheArchiveAndLeavesTheCache) {
    make_fake_pack(cache / "1.0.14");
    // Made by hand so the cache looks like a finished install that the failed download could
    // disturb.
    fs::create_directory_symlink(cache / "1.0.14", cache / "latest");
    // The given digest is not the archive's own, so verification has to fail.
    publish("v1.0.15", "1.0.15", std::string(64, '0'));
    LoopbackServer server(site);
    ASSERT_FALSE(server.url().empty());
    point_at(server);
    EXPECT_EQ(host_download_and_install_toolchain(nullptr, nullptr, error, sizeof error), 0);
    EXPECT_NE(std::string(error).find("failed verification against its published digest"),
              std::string::npos);
    // The digest is checked before anything reaches the cache: the old pack, its link and the
    // absence of a staging folder all stay as they were.
    EXPECT_TRUE(fs::exists(cache / "1.0.14/bin/cmake"));
    EXPECT_FALSE(fs::exists(cache / "1.0.15"));
    EXPECT_FALSE(fs::exists(cache / ".staging-host"));
    EXPECT_EQ(fs::canonical(cache / "latest"), fs::canonical(cache / "1.0.14"));
    EXPECT_FALSE(fs::exists(root / "tmp" / ("brantovex-tc-" + std::to_string(getpid()))));
}

}  // namespace
}  // namespace codegen_test
