// User-BIOS modules: identification, the cache, loading stand-in module
// libraries with every refusal, and the acquire road with stand-in builder
// scripts (a shell script run by the tool chain's "python").
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>

#include "dispatch/bios_module/bios_module_fixture.h"
#include "overlays/overlay_library.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/bios_module.h"

namespace fs = std::filesystem;

namespace {

// The outcome of one call: a backend, or null with the reason. The text is copied out of the local
// buffer, so a Result can be kept and compared after later calls.
struct Result {
    const PsxBiosBackend* backend = nullptr;
    std::string reason;
};

// A build of 0 accepts a module that is already there but starts no builder; 1 lets the builder
// run. The buffer starts zeroed, so the reason is an empty string if nothing is written to it.
Result acquire(const std::string& bios, const std::string& root, uint32_t build) {
    Result r;
    char err[700] = {};
    r.backend = psx_bios_module_acquire(bios.c_str(), root.c_str(), build, err, sizeof err);
    r.reason = err;
    return r;
}

// Goes straight to the loader, past the identification of an image and the cache, so a test can
// name any library file.
Result load(const std::string& path) {
    Result r;
    char err[700] = {};
    r.backend = psx_bios_module_load(path.c_str(), err, sizeof err);
    r.reason = err;
    return r;
}

// RTLD_NOLOAD gives a handle just when the library is already in the process. That handle counts
// as one more reference, so it is closed again; otherwise the question itself would keep the
// library loaded.
bool still_loaded(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) dlclose(h);
    return h != nullptr;
}

// A builder that publishes the given module file as its output.
std::string publishing_builder(const std::string& module) {
    // The script sees --dump as $1, and each option is followed by its value, so $8 is the value
    // of --out: the cache path where the module is expected.
    return "cp '" + module + "' \"$8\"\necho PSX_BIOS_MODULE_PUBLISHED\n";
}

}  // namespace

// An image is identified by size and CRC together, the cache path is built from root, name and
// CRC, and support depends on which files lie in the tool chain folder.
TEST(BiosModuleIdentity, KnownImagesCachePathAndSupport) {
    EXPECT_STREQ(psx_bios_module_known_id(0x8D8CB7E4u, 524288u), "SCPH-5501");
    EXPECT_STREQ(psx_bios_module_known_id(0x37157331u, 524288u), "SCPH-1001");
    // The CRC is a known one, but the size is one byte too large, so the CRC alone does not
    // identify an image.
    EXPECT_EQ(psx_bios_module_known_id(0x8D8CB7E4u, 524289u), nullptr);
    EXPECT_EQ(psx_bios_module_known_id(0x12345678u, 524288u), nullptr);

    char path[128];
    ASSERT_EQ(psx_bios_module_cache_path("/opt/bx", "SCPH5501", 0x8D8CB7E4u, path, sizeof path), 1);
    // The folder name contains e8ff25c6, the host's codegen hash that the loader also compares, so
    // modules for another hash would lie in another folder.
    EXPECT_STREQ(path, "/opt/bx/cache/bios/linux-x64/bm2_e8ff25c6_f0/SCPH5501_8D8CB7E4.so");
    // This path needs 65 characters and a terminator: it fits the 128 bytes of the buffer but not
    // the 40 claimed here. Too little room gives 0, not a shortened path.
    EXPECT_EQ(psx_bios_module_cache_path("/opt/bx", "SCPH5501", 1u, path, 40), 0);
    EXPECT_EQ(psx_bios_module_cache_path(nullptr, "SCPH5501", 1u, path, sizeof path), 0);
    EXPECT_EQ(psx_bios_module_cache_path("/opt/bx", "SCPH5501", 1u, path, 0), 0);

    ModuleRoot m;
    EXPECT_EQ(psx_bios_module_supported(m.root.c_str()), 0) << "no tool chain yet";
    m.make_toolchain("exit 0\n");
    EXPECT_EQ(psx_bios_module_supported(m.root.c_str()), 1);
    EXPECT_EQ(psx_bios_module_supported(""), 0);
    fs::remove(m.root + "/overlay_toolchain/brantovex-bios");
    EXPECT_EQ(psx_bios_module_supported(m.root.c_str()), 0) << "the translator is required";
}

// Each row breaks one step of acquire, and the expected reason shows the order of the steps: read
// the file, identify the image, form the cache path, look at the build flag, look for the tool
// chain.
TEST(BiosModuleAcquire, RefusesWithTheReasonOfTheFirstStepThatFails) {
    ModuleRoot m;
    uint32_t crc = 0;
    const std::string known = m.write_known_image("known.bin", 1, &crc);
    // One byte over the image size. The next file has the right size but a CRC that matches no
    // known image; both give the same reason.
    write_file(m.root + "/long.bin", std::string(524289, 'x'));
    write_file(m.root + "/unknown.bin", std::string(524288, 'x'));
    write_file(m.root + "/empty.bin", "");
    // 1,400 characters or more of cache path; the folder need not exist.
    const std::string deep = m.root + "/" + std::string(1340, 'r');
    // This root has no tool chain at all, so a row that expects another reason also shows that its
    // check comes before the one for the tool chain. With build 0, for example, the answer is "not
    // built yet".
    const struct {
        std::string bios, root;
        uint32_t build;
        const char* reason;
    } cases[] = {
        {m.root + "/long.bin", m.root, 1, "no shipped profile matches this image (size/CRC)"},
        {m.root + "/unknown.bin", m.root, 1, "no shipped profile matches this image (size/CRC)"},
        {m.root + "/empty.bin", m.root, 1, "cannot read the BIOS file"},
        {m.root + "/missing.bin", m.root, 1, "cannot read the BIOS file"},
        {m.root, m.root, 1, "cannot read the BIOS file"},
        {known, deep, 1, "cache path too long"},
        {known, m.root, 0, "not built yet"},
        {known, m.root, 1, "no overlay toolchain beside the executable (or no compiler)"},
        {known, "", 1, "no overlay toolchain beside the executable (or no compiler)"},
    };
    for (const auto& c : cases) {
        const Result r = acquire(c.bios, c.root, c.build);
        EXPECT_EQ(r.backend, nullptr) << c.bios;
        EXPECT_EQ(r.reason, c.reason) << c.bios << " under " << c.root.size() << " chars";
    }
    // A cache path that cannot be formed counts as not cached; the query has no way to report an
    // error.
    EXPECT_EQ(psx_bios_module_is_cached(known.c_str(), deep.c_str()), 0);

    // The reason is cut to the caller's buffer and always terminated.
    char small[8];
    // Filled with a visible character, so that a missing terminator would show up in the
    // comparison below.
    std::memset(small, 'z', sizeof small);
    EXPECT_EQ(psx_bios_module_acquire(known.c_str(), m.root.c_str(), 0, small, sizeof small),
              nullptr);
    // Seven characters of "not built yet" and the terminator fill the eight bytes.
    EXPECT_STREQ(small, "not bui");
}

// A refused library must leave nothing behind: no backend, no entry in the registry and, where it
// had been loaded, no library in the process.
TEST(BiosModuleLoad, RefusesAndUnloadsEveryLibraryThatIsNotAUsableModule) {
    ModuleRoot m;
    write_file(m.root + "/garbage.so", "not a shared object");
    // The rows go from a path that is no regular file, through a file the system loader rejects,
    // to real libraries that fail one check each. The error number of the system loader is matched
    // as any digits.
    const struct {
        std::string path;
        const char* reason;  // a regular expression
        bool loaded;         // the library got as far as being loaded
    } cases[] = {
        {"", "module file missing", false},
        {m.root, "module file missing", false},
        {m.root + "/none.so", "module file missing", false},
        {m.root + "/garbage.so", "LoadLibrary failed \\(\\d+\\)", false},
        {BX_FAKE_MODULE_NO_BACKEND_EXPORT, "not a BIOS module \\(exports missing\\)", true},
        {BX_FAKE_MODULE_WRONG_ABI, "ABI tag 00000001 != host 00000002", true},
        {BX_FAKE_MODULE_WRONG_HASH, "codegen hash 12345678 != host e8ff25c6", true},
        {BX_FAKE_MODULE_INIT_REFUSES, "module init refused the callback tables", true},
        {BX_FAKE_MODULE_NO_DISPATCH, "module descriptor incomplete", true},
    };
    // Taken before the loop, because backends may be registered already; what counts is that the
    // refusals add none.
    const int registered = psx_bios_registry_size();
    for (const auto& c : cases) {
        const Result r = load(c.path);
        EXPECT_EQ(r.backend, nullptr) << c.path;
        EXPECT_TRUE(std::regex_match(r.reason, std::regex(c.reason))) << c.path << ": " << r.reason;
        if (c.loaded) EXPECT_FALSE(still_loaded(c.path)) << c.path << " stayed loaded";
    }
    EXPECT_EQ(psx_bios_registry_size(), registered);
}

TEST(BiosModuleLoad, HandsTheModuleBothTablesAndRegistersItsBackendOnce) {
    psx_bios_module_attach_overlay_table(overlay_loader_callbacks);  // as start-up does
    const Result r = load(BX_FAKE_MODULE_GOOD);
    ASSERT_NE(r.backend, nullptr) << r.reason;
    EXPECT_STREQ(r.backend->image->image_id, "FAKEMOD");
    EXPECT_EQ(psx_bios_find("FAKEMOD"), r.backend);
    EXPECT_EQ(std::string(psx_bios_module_last_message()),
              std::string("loaded ") + BX_FAKE_MODULE_GOOD + " (FAKEMOD, CRC 0BADF00D)");

    // Gets the instance that load brought in, not a new one, so the symbols below read the state
    // which that load set.
    void* lib = dlopen(BX_FAKE_MODULE_GOOD, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr) << "a loaded module stays loaded";
    const auto overlay =
        reinterpret_cast<const void* (*)()>(dlsym(lib, "fake_module_overlay_table"));
    const auto bios =
        reinterpret_cast<const BiosModuleCallbacks* (*)()>(dlsym(lib, "fake_module_bios_table"));
    EXPECT_EQ(overlay(), static_cast<const void*>(overlay_loader_callbacks()));
    // Filled by the host's own function and compared byte for byte with the module's table, so
    // every slot has to match, not just the header.
    BiosModuleCallbacks expected;
    psx_bios_module_fill_callbacks(&expected);
    EXPECT_EQ(std::memcmp(bios(), &expected, sizeof expected), 0);
    // The layout is part of the contract with built modules: 8 bytes of header and 21 pointers of
    // 8 bytes make 8 + 168 = 176.
    EXPECT_EQ(expected.size, 176u);
    EXPECT_EQ(expected.zero, 0u);
    // Stepping over one pointer's width skips the 8-byte header, so slot 0 lies at offset 8 and
    // slot 20 at offset 168.
    const void* const* slots = reinterpret_cast<const void* const*>(&expected) + 1;
    for (int i = 0; i < 21; i++) EXPECT_NE(slots[i], nullptr) << "slot at offset " << 8 + 8 * i;
    // Gives back the reference taken by the dlopen above; the one held since the load remains.
    dlclose(lib);

    // Loading the same file again must return the same backend and leave the registry at its size.
    const int registered = psx_bios_registry_size();
    EXPECT_EQ(load(BX_FAKE_MODULE_GOOD).backend, r.backend);
    EXPECT_EQ(psx_bios_registry_size(), registered);
}

TEST(BiosModuleLoad, AFullRegistryRefusesTheModule) {
    // A copy is a library of its own, never loaded before; the registry stays
    // full for the rest of a process, so the test runs in a child.
    ModuleRoot m;
    const std::string copy = m.root + "/module.so";
    fs::copy_file(BX_FAKE_MODULE_GOOD, copy);
    // The child leaves through std::exit, which destroys no automatic objects, so the folder stays
    // until the parent's ModuleRoot removes it.
    EXPECT_EXIT(
        {
            static PsxBiosImage images[PSX_BIOS_REGISTRY_MAX];
            static PsxBiosBackend fillers[PSX_BIOS_REGISTRY_MAX];
            for (uint32_t i = 0; i < PSX_BIOS_REGISTRY_MAX; i++) {
                // As many fillers are offered as the registry can hold, so it is full however many
                // backends were there before.
                images[i].image_id = "FILLER";
                fillers[i].image = &images[i];
                psx_bios_register(&fillers[i]);
            }
            const Result r = load(copy);
            const bool refused =
                r.backend == nullptr && r.reason == "backend registry full" && !still_loaded(copy);
            std::exit(refused ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(BiosModuleCache, ACachedModuleLoadsWithoutTheToolChain) {
    ModuleRoot m;
    uint32_t crc = 0;
    const std::string bios = m.write_known_image("bios.bin", 2, &crc);
    EXPECT_EQ(psx_bios_module_is_cached(bios.c_str(), m.root.c_str()), 0);
    // The folders of the cache path do not exist yet, and copy_file does not create them.
    fs::create_directories(fs::path(m.cache_path(crc)).parent_path());
    fs::copy_file(BX_FAKE_MODULE_GOOD, m.cache_path(crc));
    EXPECT_EQ(psx_bios_module_is_cached(bios.c_str(), m.root.c_str()), 1);

    // With build 0 and no tool chain in this root, the backend can come from nowhere but the
    // cached file.
    const Result r = acquire(bios, m.root, 0);
    ASSERT_NE(r.backend, nullptr) << r.reason;
    // The id is the one inside the library, not the TESTBIOS of the image's row, which shows that
    // the copied file was loaded.
    EXPECT_STREQ(r.backend->image->image_id, "FAKEMOD");
}

TEST(BiosModuleCache, ATruncatedCachedModuleIsDeletedAndBuiltAgain) {
    ModuleRoot m;
    uint32_t crc = 0;
    const std::string bios = m.write_known_image("bios.bin", 3, &crc);
    const std::string cached = m.cache_path(crc);
    fs::create_directories(fs::path(cached).parent_path());
    // 200 bytes keep the 64-byte ELF header but lose what it points to, as a copy broken off early
    // would.
    write_file(cached, read_text(BX_FAKE_MODULE_GOOD).substr(0, 200));

    testing::internal::CaptureStdout();
    // Without leave to build, the caller is told "not built yet"; why the cached file was rejected
    // goes to the log alone. The file is deleted all the same, so the next run does not meet it
    // again.
    const Result refused = acquire(bios, m.root, 0);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(refused.reason, "not built yet");
    EXPECT_FALSE(fs::exists(cached));
    EXPECT_TRUE(std::regex_search(
        log, std::regex("psx_bios_module: cached module " + cached +
                        " rejected: LoadLibrary failed \\(\\d+\\) \\(rebuilding\\)\n")))
        << log;

    // The call above deleted the broken file, so it is put back: this time one acquire has to
    // reject it, delete it, build and load.
    write_file(cached, read_text(BX_FAKE_MODULE_GOOD).substr(0, 200));
    m.make_toolchain(publishing_builder(BX_FAKE_MODULE_GOOD));
    const Result rebuilt = acquire(bios, m.root, 1);
    ASSERT_NE(rebuilt.backend, nullptr) << rebuilt.reason;
    EXPECT_STREQ(rebuilt.backend->image->image_id, "FAKEMOD");
}

// Follows one build from the builder's output to the loaded backend, checking the progress calls,
// the log and the command line.
TEST(BiosModuleBuild, BuilderLinesDriveTheProgressAndTheBuildIsLoaded) {
    ModuleRoot m;
    uint32_t crc = 0;
    const std::string bios = m.write_known_image("bios.bin", 4, &crc);
    // The lines cover the known prefixes, one indented prefix, free text, a note and an empty
    // line. The last line comes from printf without a newline, so the end of the output has to be
    // handled too.
    m.make_toolchain(
        "echo 'dump: image checked'\n"
        "echo '  compile: 3 of 9'\n"
        "echo 'a line of its own'\n"
        "echo 'note: opcode 0x2F at 0x1234'\n"
        "echo ''\n"
        "echo 'emit: kernel'\n"
        "echo 'self-check: loading'\n"
        "cp '" BX_FAKE_MODULE_GOOD
        "' \"$8\"\n"
        "printf 'PSX_BIOS_MODULE_PUBLISHED %s' \"$8\"\n");
    ProgressLog progress;
    testing::internal::CaptureStdout();
    const Result r = acquire(bios, m.root, 1);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_NE(r.backend, nullptr) << r.reason << "\n" << log;

    // Known prefixes set a fraction, most with a text of their own: "  compile: 3 of 9" becomes
    // 0.3 and the compiling message. Free text passes through with -1. The note, the empty line
    // and the published line report nothing. Fractions follow the prefix, not the order, so emit
    // after compile goes back from 0.3 to 0.15.
    const std::vector<std::pair<float, std::string>> expected = {
        {0.05f, "Starting the BIOS build\xE2\x80\xA6"},
        {0.05f, "dump: image checked"},
        {0.3f, "Compiling the BIOS backend (this is the long step)\xE2\x80\xA6"},
        {-1.0f, "a line of its own"},
        {0.15f, "Recompiling your BIOS image\xE2\x80\xA6"},
        {0.9f, "Checking the built backend\xE2\x80\xA6"},
        {1.0f, "BIOS backend ready."},
    };
    EXPECT_EQ(progress.lines, expected);

    const std::string tc = m.root + "/overlay_toolchain";
    const std::string cached = m.cache_path(crc);
    EXPECT_NE(log.find("psx_bios_module: building TESTBIOS backend from " + bios +
                       " with gcc (one-time; this can take a while)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("psx_bios_module: \"" + tc + "/python/python3\" \"" + tc +
                       "/bios_module_build.py\" --dump \"" + bios + "\" --toolchain \"" + tc +
                       "\" --stem TESTBIOS --out \"" + cached + "\" --flavor 0 --compiler gcc\n"),
              std::string::npos)
        << log;
    // The builder's own output is echoed as it came.
    EXPECT_NE(log.find("  compile: 3 of 9\na line of its own\n"), std::string::npos) << log;

    // Registered now: a second acquire starts no builder.
    m.make_toolchain("echo ran > '" + m.root + "/ran'\nexit 1\n");
    EXPECT_EQ(acquire(bios, m.root, 1).backend, r.backend);
    // The replacement builder would have left this file and failed, so a file here would mean that
    // it was started.
    EXPECT_FALSE(fs::exists(m.root + "/ran"));
}

// An exit code of 0 is not enough: the output file must exist and pass the same checks as any
// other module, and the loader's reason is appended to the build's.
TEST(BiosModuleBuild, AFailedOrEmptyBuildIsReported) {
    const struct {
        std::string builder;
        const char* reason;  // a regular expression
    } cases[] = {
        {"exit 0\n", "builder reported success but wrote no module"},
        {"echo 'compile: failed'\nexit 3\n", "bios_module_build.py exited 3 \\(see log above\\)"},
        {"echo junk > \"$8\"\n", "freshly built module rejected: LoadLibrary failed \\(\\d+\\)"},
        {publishing_builder(BX_FAKE_MODULE_WRONG_HASH),
         "freshly built module rejected: codegen hash 12345678 != host e8ff25c6"},
    };
    // Every case uses seed 5 and so the same CRC and cache name. A new root per case keeps the
    // file left by one builder from being found by the next.
    for (const auto& c : cases) {
        ModuleRoot m;
        uint32_t crc = 0;
        const std::string bios = m.write_known_image("bios.bin", 5, &crc);
        m.make_toolchain(c.builder);
        testing::internal::CaptureStdout();
        const Result r = acquire(bios, m.root, 1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.backend, nullptr) << c.builder;
        EXPECT_TRUE(std::regex_match(r.reason, std::regex(c.reason))) << r.reason;
    }
    ModuleRoot m;
    uint32_t crc = 0;
    const std::string bios = m.write_known_image("bios.bin", 6, &crc);
    m.make_toolchain("");
    // The link has to go first: writing through it would open /bin/sh itself.
    fs::remove(m.root + "/overlay_toolchain/python/python3");
    // The new file has no execute permission, so the builder cannot be started. Support still
    // counts it as present, and the failure shows as exit code -1.
    write_file(m.root + "/overlay_toolchain/python/python3", "not a program");
    testing::internal::CaptureStdout();
    const Result r = acquire(bios, m.root, 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.reason, "bios_module_build.py exited -1 (see log above)");
}

// The builder reports what it received by writing to a file: the argument count, the image path,
// whether descriptor 50 is open, and its nice value. It then exits with 3, so no module is loaded.
TEST(BiosModuleBuild, TheBuilderGetsEachArgumentWholeAndNothingElseOfTheProgram) {
    ModuleRoot m;
    uint32_t crc = 0;
    // Quotes, spaces, a semicolon and a redirection would split or run if a shell parsed the
    // command; as one argument they are just a file name.
    const std::string name = "my \"bios\"; echo injected > x; \"";
    const std::string bios = m.write_known_image(name, 7, &crc);
    const std::string seen = m.root + "/seen";
    // $2 is the value of --dump. The script then replaces its arguments with the fields of its own
    // /proc stat line, where the 19th is the nice value.
    m.make_toolchain("printf '%s\\n' \"$#\" \"$2\" > '" + seen +
                     "'\n"
                     "if [ -e /proc/self/fd/50 ]; then echo open; else echo closed; fi >> '" +
                     seen +
                     "'\n"
                     "set -- $(cat /proc/$$/stat)\n"
                     "echo \"${19}\" >> '" +
                     seen + "'\nexit 3\n");
    // A descriptor the program opened without close-on-exec.
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    // A fixed number lets the script ask for this descriptor by name, and the copy made by dup2
    // has close-on-exec off.
    ASSERT_EQ(::dup2(fd, 50), 50);
    ::close(fd);
    testing::internal::CaptureStdout();
    const Result r = acquire(bios, m.root, 1);
    const std::string log = testing::internal::GetCapturedStdout();
    ::close(50);
    EXPECT_EQ(r.reason, "bios_module_build.py exited 3 (see log above)");
    // The builder runs 10 steps nicer than the program, up to the limit of 19: from 0 it gets 10,
    // from 15 it gets 19.
    const int nice = std::min(getpriority(PRIO_PROCESS, 0) + 10, 19);
    // Twelve arguments are six options with a value each; the script's own path is $0 and not
    // counted.
    EXPECT_EQ(read_text(seen), "12\n" + bios + "\nclosed\n" + std::to_string(nice) + "\n");
    EXPECT_FALSE(fs::exists(m.root + "/x"));
    // The printed line quotes the path as it is; the child never reads it.
    EXPECT_NE(log.find("--dump \"" + bios + "\" --toolchain"), std::string::npos) << log;
}

TEST(BiosModuleBuild, APrintedCommandOverTheLimitIsRefused) {
    ModuleRoot m;
    // A deep program folder and a long path to the image: the printed line
    // passes 6,143 characters while the cache path still fits.
    std::string root = m.root;
    // Each level adds 201 characters, 1,206 in all. The root appears four times in the printed
    // line, so this alone adds 4,824, but just once in the cache path.
    for (int i = 0; i < 6; i++) root += "/" + std::string(200, char('a' + i));
    fs::create_directories(root);
    uint32_t crc = 0;
    // The image lies in the short folder, not under the deep root, so its path can be lengthened
    // separately.
    m.write_known_image("bios.bin", 8, &crc);
    // Each "/." names the same folder again, so the path grows without new folders. It ends near
    // 3,910 characters, below the 4,096 that Linux accepts, and the image can still be read.
    std::string bios = m.root;
    while (bios.size() < 3900) bios += "/.";
    bios += "/bios.bin";
    // The deep root needs a complete tool chain, or acquire would stop at the missing one before
    // it forms the command.
    make_toolchain_in(root, "echo ran > '" + m.root + "/ran'\n");
    const Result r = acquire(bios, root, 1);
    EXPECT_EQ(r.reason, "build command too long");
    // No file means that the command was refused before anything was started, not cut short and
    // run.
    EXPECT_FALSE(fs::exists(m.root + "/ran"));
}
