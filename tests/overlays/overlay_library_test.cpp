// Overlay libraries as the loader opens them: the sample game's level-2
// overlay built by the translator's overlay mode (gcc and, where installed,
// tcc) exports exactly its functions and needs nothing of the program; its
// functions leave registers, memory and the guest clock as the interpreter
// does; libraries that break a rule are refused with their message and
// stay on disk; the native-call protocol flushes and refuses entries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "level2_machine.h"
#include "overlays/overlay_library.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_manifest.h"
#include "platform/shared_library.h"
#include "runtime/core/bus.h"
#include "runtime/core/cycles.h"
#include "runtime/core/exit_gate.h"
#include "runtime/core/icache.h"
#include "runtime/core/memory.h"
#include "runtime/devices/console.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/gpu/gpu_backend.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kStop = 0x80010040u;  // the caller's return address; no code there
// Top of the guest stack at power-on, below the end of the 2 MB of RAM at 0x80200000. The
// floor_colour case builds its frame downwards from here.
constexpr uint32_t kStack = 0x801FFE00u;

// Returns the command's standard output line by line with the newlines kept. A line above 511
// characters arrives in pieces, and the list is empty when the command cannot be started.
std::vector<std::string> run_lines(const std::string& command) {
    std::vector<std::string> out;
    std::FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) out.push_back(line);
    pclose(p);
    return out;
}

// The defined and the undefined dynamic symbols as binutils reads them.
std::set<std::string> defined_symbols(const fs::path& so) {
    std::set<std::string> out;
    for (const std::string& l : run_lines("readelf --dyn-syms -W " + so.string())) {
        std::istringstream w(l);
        std::string num, value, size, type, bind, vis, ndx, name;
        // A symbol row has eight words. Titles and the unnamed first symbol have fewer and drop
        // out here; the column heading also has eight and is excluded by its Ndx word below.
        if (!(w >> num >> value >> size >> type >> bind >> vis >> ndx >> name)) continue;
        if (ndx != "UND" && ndx != "Ndx" && (bind == "GLOBAL" || bind == "WEAK") &&
            (type == "FUNC" || type == "OBJECT"))
            out.insert(name);
    }
    return out;
}
// Rows hold a kind letter and a name but no address, which is why two words are read.
std::vector<std::string> undefined_symbols(const fs::path& so) {
    std::vector<std::string> out;
    for (const std::string& l : run_lines("nm -D --undefined-only " + so.string())) {
        std::istringstream w(l);
        std::string kind, name;
        // A versioned reference reads "name@GLIBC_x.y" or "name@@GLIBC_x.y".
        if (w >> kind >> name) out.push_back(name.substr(0, name.find('@')));
    }
    return out;
}

// Places libraries and manifests in a private cache root, opens them as the loader would, and runs
// the same guest code through the interpreter for comparison. Tests that run guest code call
// power_on themselves, because SetUp leaves the machine alone.
class OverlayLibraryTest : public ::testing::Test {
protected:
    fs::path root;
    CPUState cpu{};

    void SetUp() override {
        root = fresh_temp_dir("bx_overlay_lib_");
        // Blanks the last loader message, so text left by an earlier test cannot satisfy a message
        // check in this one.
        overlay_loader_log("%s", "");
    }
    void TearDown() override { fs::remove_all(root); }

    // A library placed in the cache with its manifest, as publication would.
    fs::path place(const fs::path& library, const std::string& manifest,
                   const std::string& name = "00100000_00000001") {
        const fs::path so = root / (name + ".so");
        // Loops place their libraries under the same default name, so an opened library must be
        // closed before the next one is copied over its file.
        fs::copy_file(library, so, fs::copy_options::overwrite_existing);
        ::chmod(so.c_str(), 0755);
        std::ofstream(root / (name + ".ranges"), std::ios::binary) << manifest;
        return so;
    }
    static fs::path variant(const char* name) {
        return fs::path(OVERLAY_VARIANTS_DIR) / (std::string(name) + ".so");
    }
    static fs::path level2(const char* tier) {
        return fs::path(OVERLAY_LEVEL2_DIR) / (std::string("sample_level2_") + tier + ".so");
    }
    static std::string level2_manifest() {
        return read_text(fs::path(OVERLAY_LEVEL2_DIR) / "sample_level2.ranges");
    }

    // Reads the manifest back from the file beside the library, so the pair is judged as it lies
    // on disk. A manifest that does not parse is recorded as a failure; a refused library returns
    // false and leaves its reason in the loader's last message.
    bool open(const fs::path& so, OverlayLibrary& lib) {
        OverlayManifest m;
        const std::string ranges = fs::path(so).replace_extension(".ranges").string();
        EXPECT_TRUE(parse_manifest(ranges.c_str(), m)) << ranges;
        return overlay_library_open(so.c_str(), root.c_str(), m, lib);
    }

    // Power-on with the level-2 image at its link address.
    void power_on() { level2_power_on(cpu, kStack, kStop); }

    // Interprets from pc until the caller's return address; false when the
    // interpreter refuses a step or never gets there.
    bool interpret_to_stop(uint32_t pc) {
        // One dispatch may run many instructions, and cpu.pc then holds the place to go on from.
        // The bound of 10000 dispatches turns a guest loop that does not end into a false result
        // instead of a hang.
        for (int i = 0; i < 10000 && pc != kStop; i++) {
            if (dirty_ram_dispatch(&cpu, pc, kStop) != 1) return false;
            pc = cpu.pc;
        }
        return pc == kStop;
    }
};

TEST_F(OverlayLibraryTest, Level2ExportsExactlyItsFunctionsAndNeedsOnlyTheCLibrary) {
    OverlayManifest m;
    const std::string text = level2_manifest();
    ASSERT_TRUE(parse_manifest_text(text.data(), text.size(), m));
    EXPECT_GE(m.entries.size(), 8u);
    std::set<std::string> functions;
    for (const OverlayManifestEntry& e : m.entries) {
        char name[16];
        // The export name is the guest address in eight upper-case hex digits, so the manifest
        // entry 0x8010097C expects func_8010097C.
        std::snprintf(name, sizeof name, "func_%08X", e.entry);
        functions.insert(name);
    }
    std::set<std::string> exports = functions;
    // Besides the guest functions the library offers these four names, through which the loader
    // checks, connects and flushes it.
    exports.insert({"overlay_abi", "overlay_pair_id", "overlay_init", "overlay_flush_cycles"});
    // Names that the C start-up objects refer to. They may stay undefined; any other undefined
    // name would mean that the library needs something from the program.
    const std::set<std::string> crt = {"_ITM_deregisterTMCloneTable", "_ITM_registerTMCloneTable",
                                       "__cxa_finalize", "__gmon_start__"};
    std::vector<const char*> tiers = {"gcc"};
    if (OVERLAY_LEVEL2_TCC) tiers.push_back("tcc");
    for (const char* t : tiers) {
        const fs::path so = level2(t);
        ASSERT_TRUE(fs::exists(so)) << so;
        // The exact comparison is made for gcc alone. For both compilers the walk below still
        // compares the set of func_ names.
        if (std::string(t) == "gcc") {
            EXPECT_EQ(defined_symbols(so), exports);
        }
        for (const std::string& u : undefined_symbols(so))
            EXPECT_TRUE(crt.count(u)) << t << " needs " << u;
        // The ELF walk finds the same functions that binutils lists.
        std::set<std::string> walked;
        // The callback is a plain function pointer, so its lambda cannot capture, and the set
        // travels through the context argument instead.
        EXPECT_EQ(psx_library_exports(
                      so.c_str(), "func_",
                      [](const char* name, void* ctx) {
                          static_cast<std::set<std::string>*>(ctx)->insert(name);
                      },
                      &walked),
                  int(functions.size()))
            << t;
        EXPECT_EQ(walked, functions) << t;
    }
    // A file that cannot be read as a library gives -1, which stays distinct from 0 for a library
    // without matching names.
    EXPECT_EQ(psx_library_exports(OVERLAY_LEVEL2_IMAGE, "func_", nullptr, nullptr), -1);
    // The platform layer's entry lookup names a function by its guest address.
    void* lib = psx_overlay_posix_library_open(level2("gcc").c_str());
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(psx_overlay_posix_library_entry(lib, 0x8010097Cu),
              psx_overlay_posix_library_symbol(lib, "func_8010097C"));
    EXPECT_NE(psx_overlay_posix_library_entry(lib, 0x8010097Cu), nullptr);
    // This address lies just behind an entry at 0x80100000 but is no entry itself, so the lookup
    // must give null and not the nearest function.
    EXPECT_EQ(psx_overlay_posix_library_entry(lib, 0x80100004u), nullptr);
    psx_overlay_posix_library_close(lib);
}

// Each case calls one function of the level-2 overlay twice: through the
// interpreter and through the library, from the same power-on state.
TEST_F(OverlayLibraryTest, Level2FunctionsMatchTheInterpreter) {
    struct Case {
        const char* what;
        // function names the export to call. A resume other than 0 is an address inside it where
        // both runs begin; 0 means the function's start.
        uint32_t function, resume;
        void (*setup)(CPUState&);
    };
    const Case cases[] = {
        {"memset, an odd length", 0x8010097Cu, 0,
         [](CPUState& c) {
             // Registers 4 to 6 carry the first three arguments. Both start and length are odd:
             // 1001 bytes fill 0x80180001 to 0x801803E9, so neither end is aligned to a word.
             c.gpr[4] = 0x80180001u;
             c.gpr[5] = 0x5A;
             c.gpr[6] = 1001;
         }},
        {"memcpy of its own code", 0x80100950u, 0,
         [](CPUState& c) {
             // Copies 333 bytes, 0x80100000 to 0x8010014C, from the start of the overlay. The
             // source is word-aligned and the target only halfword-aligned.
             c.gpr[4] = 0x80180002u;
             c.gpr[5] = 0x80100000u;
             c.gpr[6] = 333;
         }},
        {"floor_colour after its calls: div, mflo, stack loads", 0x80100168u, 0x80100170u,
         [](CPUState& c) {
             // Entry is past the function's prologue and its two calls, so their results and the
             // stack frame have to be set up by hand.
             c.gpr[16] = uint32_t(-3000);  // isin's answer
             c.gpr[2] = 1234;              // icos's answer
             c.gpr[29] = kStack - 32;
             // The frame starts at 0x801FFDE0, and its word at offset 28, 0x801FFDFC, is the saved
             // return address. It leads both runs to kStop.
             c.write32(kStack - 32 + 28, kStop);
             // Two different patterns fill the saved-register slots, so a load from the wrong
             // offset shows up in the register comparison.
             c.write32(kStack - 32 + 24, 0x11111111u);
             c.write32(kStack - 32 + 20, 0x22222222u);
         }},
    };
    std::vector<const char*> tiers = {"gcc"};
    if (OVERLAY_LEVEL2_TCC) tiers.push_back("tcc");
    for (const char* tier : tiers) {
        OverlayLibrary lib;
        const fs::path so = place(level2(tier), level2_manifest());
        ASSERT_TRUE(open(so, lib)) << overlay_loader_last_msg();
        // Slot 3 is the owner number that the calls below pass on, so that the flush hook of this
        // library is used.
        overlay_library_init(lib, 3);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tier) + ": " + c.what);
            power_on();
            c.setup(cpu);
            const uint64_t interp_start = psx_get_cycle_count();
            ASSERT_TRUE(interpret_to_stop(c.resume ? c.resume : c.function));
            const CPUState interp = cpu;
            const uint64_t interp_cycles = psx_get_cycle_count() - interp_start;
            // The next power_on rebuilds guest memory, so the interpreter's result has to be
            // copied before the native run.
            const std::vector<uint8_t> interp_ram(memory_get_ram_ptr(),
                                                  memory_get_ram_ptr() + PSX_RAM_BYTES_2MB);

            power_on();
            c.setup(cpu);
            const uint64_t start = psx_get_cycle_count();
            char name[16];
            std::snprintf(name, sizeof name, "func_%08X", c.function);
            auto fn = reinterpret_cast<OverlayFunctionFn>(psx_library_symbol(lib.handle, name));
            ASSERT_NE(fn, nullptr);
            // Tells the library function where to begin: it continues at this address, or runs
            // from its start when the value is 0.
            cpu.pc = c.resume;
            EXPECT_EQ(overlay_native_call(&cpu, fn, 3), 1);
            // No flush may stay pending after the call, since the pointer would lead into a
            // library that is closed further down.
            EXPECT_EQ(g_overlay_flush_pending_cycles, nullptr);
            EXPECT_EQ(cpu.pc, kStop);
            EXPECT_EQ(std::memcmp(cpu.gpr, interp.gpr, sizeof cpu.gpr), 0);
            EXPECT_EQ(cpu.hi, interp.hi);
            EXPECT_EQ(cpu.lo, interp.lo);
            // muldiv_ready is a point on the guest clock, so it is compared as a distance from the
            // start of each run.
            EXPECT_EQ(cpu.muldiv_ready - start, interp.muldiv_ready - interp_start);
            // Power-on must put the clock at the same value for both runs; otherwise code that
            // depends on absolute time could differ between them.
            EXPECT_EQ(start, interp_start);
            EXPECT_EQ(psx_get_cycle_count() - start, interp_cycles);
            EXPECT_EQ(std::memcmp(memory_get_ram_ptr(), interp_ram.data(), interp_ram.size()), 0);
        }
        // The hook of slot 3 points into the library and has to be removed before the library is
        // unmapped.
        overlay_dll_flush_set(3, nullptr);
        overlay_library_close(lib);
    }
}

// The overlay entered with the caller's last load still in flight: the
// interpreter and the library charge that load alike, whichever register it
// fills and whatever its wait.
TEST_F(OverlayLibraryTest, AnEntryWithALoadInFlightMatchesTheInterpreter) {
    const fs::path dir = OVERLAY_IN_FLIGHT_DIR;
    const std::string image = read_text(OVERLAY_IN_FLIGHT_IMAGE);
    // With an empty image the copy below would do nothing, and the level-2 code left there by
    // power_on would run instead.
    ASSERT_FALSE(image.empty());
    // reg is the register that the unfinished load fills, and wait is how long it still takes.
    // PSX_NO_REG with a wait of 0 is the baseline without a load.
    const struct {
        const char* what;
        uint8_t reg;
        uint32_t wait;
    } cases[] = {
        {"no load", PSX_NO_REG, 0},
        {"into a0, which the entry reads", 4, 5},
        {"into t0, which the entry loads", 8, 5},
        {"into t1, never read", 9, 5},
        {"into a0 from a port", 4, 8},
    };
    std::vector<const char*> tiers = {"gcc"};
    if (OVERLAY_LEVEL2_TCC) tiers.push_back("tcc");
    for (const char* tier : tiers) {
        OverlayLibrary lib;
        const fs::path so = place(dir / (std::string("overlay_in_flight_") + tier + ".so"),
                                  read_text(dir / "overlay_in_flight.ranges"));
        ASSERT_TRUE(open(so, lib)) << overlay_loader_last_msg();
        overlay_library_init(lib, 3);
        auto fn =
            reinterpret_cast<OverlayFunctionFn>(psx_library_symbol(lib.handle, "func_80100000"));
        ASSERT_NE(fn, nullptr);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(tier) + ": " + c.what);
            // Both runs must begin alike, so the whole preparation sits in one place and is
            // repeated before each of them.
            auto start = [&] {
                power_on();
                // RAM offset 0x100000 is guest address 0x80100000. The test image replaces the
                // start of the level-2 image that power_on has just put there.
                std::memcpy(memory_get_ram_ptr() + 0x100000, image.data(), image.size());
                cpu.gpr[4] = 100;
                cpu.gpr[5] = 7;
                cpu.gpr[6] = 0x80180000u;
                cpu.gpr[7] = 0;  // no routine to call
                cpu.write32(0x80180000u, 3);
                // No caller is executed here, so the state that its last load would have left
                // behind is written directly.
                cpu.pending_load_reg = c.reg;
                cpu.pending_load_wait = c.wait;
                cpu.load_credit[PSX_NO_REG] = uint8_t(c.wait);
            };
            start();
            const uint64_t interp_start = psx_get_cycle_count();
            ASSERT_TRUE(interpret_to_stop(0x80100000u));
            const CPUState interp = cpu;
            const uint64_t interp_cycles = psx_get_cycle_count() - interp_start;

            start();
            const uint64_t native_start = psx_get_cycle_count();
            // Starts the function at its beginning, in the same way as a resume of 0 in the cases
            // above.
            cpu.pc = 0;
            EXPECT_EQ(overlay_native_call(&cpu, fn, 3), 1);
            EXPECT_EQ(cpu.pc, kStop);
            // The expected value is 100 + 7 + 3, from the two registers and the word at
            // 0x80180000. A fixed number also catches an error that both runs share.
            EXPECT_EQ(cpu.gpr[2], 110u);
            EXPECT_EQ(cpu.gpr[2], interp.gpr[2]);
            EXPECT_EQ(psx_get_cycle_count() - native_start, interp_cycles);
            // The load state left at the end has to agree as well, because the code that runs next
            // is charged according to it.
            EXPECT_EQ(cpu.pending_load_reg, interp.pending_load_reg);
            EXPECT_EQ(cpu.last_load_slot, interp.last_load_slot);
            EXPECT_EQ(std::memcmp(cpu.load_credit, interp.load_credit, sizeof cpu.load_credit), 0);
        }
        overlay_dll_flush_set(3, nullptr);
        overlay_library_close(lib);
    }
}

TEST_F(OverlayLibraryTest, LibrariesBreakingARuleAreRefusedAndKept) {
    const std::string one = "F 80100000 0\nR 80100000 40\n";
    // The P line gives the manifest a pair id, which has to equal the one the library exports.
    const std::string paired = "P 1234\n" + one;
    // The pair check works in both directions: an id on one side only is refused, and so are two
    // ids that differ. In the ABI case 0x1D is 29, the number in the variant's name, against 0x1F
    // for the runtime.
    const struct {
        const char* variant;
        std::string manifest;
        std::string message;  // after the path; empty when it opens
    } cases[] = {
        {"good", one, ""},
        {"paired", paired, ""},
        {"abi29", one,
         "ABI/flavor mismatch in %s: dll=0x1D runtime=0x1F \xE2\x80\x94 rejecting without "
         "pathname deletion"},
        {"good", paired,
         "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in "
         "progress)"},
        {"paired", one,
         "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in "
         "progress)"},
        {"paired", "P 1235\n" + one,
         "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in "
         "progress)"},
        {"noinit", one, "no overlay_init in %s"},
        {"nofunc", one,
         "manifest/export mismatch in %s: missing func_80100000 -- rejecting whole DLL"},
        {"noflush", one, "no ABI-v11 cycle flush export in %s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + " / " + c.manifest);
        const fs::path so = place(variant(c.variant), c.manifest);
        OverlayLibrary lib;
        // Cleared for each case, so a refusal without a message cannot pass on the text of the one
        // before.
        overlay_loader_log("%s", "");
        const bool opened = open(so, lib);
        EXPECT_EQ(opened, c.message.empty());
        if (opened) {
            EXPECT_EQ(lib.functions.size(), 1u);
            overlay_library_close(lib);
            continue;
        }
        // A refused library leaves no handle, so the caller has nothing to close.
        EXPECT_EQ(lib.handle, nullptr);
        const std::string at = c.message.substr(0, c.message.find("%s"));
        // Puts the real path in place of the two characters %s. No format function is involved, so
        // a percent sign in the path would do no harm.
        const std::string want = at + so.string() + c.message.substr(c.message.find("%s") + 2);
        // The loader keeps the message in a fixed buffer, so the expected text is cut to its size
        // less the terminating zero. A long temporary path can make that happen.
        EXPECT_STREQ(overlay_loader_last_msg(), want.substr(0, OVERLAY_LAST_MSG_BYTES - 1).c_str());
        // The file must survive a refusal: its manifest may be about to follow, as the pair
        // message says.
        EXPECT_TRUE(fs::exists(so));
    }
    // The ABI question can be asked by path alone, without parsing a manifest or filling an
    // OverlayLibrary.
    EXPECT_TRUE(overlay_library_abi_ok(place(variant("good"), one).c_str(), root.c_str()));
    EXPECT_FALSE(overlay_library_abi_ok(place(variant("abi29"), one).c_str(), root.c_str()));
}

TEST_F(OverlayLibraryTest, OnlyTrustedFilesAreOpened) {
    const std::string one = "F 80100000 0\nR 80100000 40\n";
    const fs::path so = place(variant("good"), one);
    OverlayLibrary lib;
    ::chmod(so.c_str(), 0775);  // writable by the group
    EXPECT_FALSE(open(so, lib));
    EXPECT_NE(std::strstr(overlay_loader_last_msg(), "writable by group or others"), nullptr);
    ::chmod(so.c_str(), 0755);
    // A link inside the cache that leads out of it.
    const fs::path outside = root.string() + "_outside.so";
    fs::copy_file(variant("good"), outside, fs::copy_options::overwrite_existing);
    const fs::path link = root / "00200000_00000002.so";
    fs::create_symlink(outside, link);
    // The link gets a valid manifest of its own, so open does not stumble over a missing one and
    // the refusal is due to the link's target.
    std::ofstream(root / "00200000_00000002.ranges") << one;
    EXPECT_FALSE(open(link, lib));
    EXPECT_NE(std::strstr(overlay_loader_last_msg(), "leads out of the cache root"), nullptr);
    // This file lies beside the root and not in it, so TearDown would leave it behind.
    fs::remove(outside);
    // A folder is no library.
    char why[256];
    EXPECT_EQ(psx_library_file_trusted(root.c_str(), root.c_str(), why, sizeof why), 0);
    EXPECT_EQ(psx_library_file_trusted(so.c_str(), root.c_str(), why, sizeof why), 1);
}

TEST_F(OverlayLibraryTest, NativeCallsFlushTheirCyclesAndMayRefuseTheEntry) {
    const fs::path so = place(variant("good"), "F 80100000 0\nR 80100000 40\n");
    OverlayLibrary lib;
    ASSERT_TRUE(open(so, lib));
    // Registers the flush hook under slot 5, the same number that the calls below name as their
    // owner.
    overlay_library_init(lib, 5);
    power_on();
    const uint64_t before = psx_get_cycle_count();
    cpu.gpr[2] = 41;
    // The sample function adds one to register 2, so 41 becomes 42, and it keeps 7 cycles back
    // until it is flushed.
    EXPECT_EQ(overlay_native_call(&cpu, lib.functions[0], 5), 1);
    EXPECT_EQ(cpu.gpr[2], 42u);
    EXPECT_EQ(cpu.pc, kStop);
    EXPECT_EQ(psx_get_cycle_count() - before, 7u);  // charged by the flush after the call

    // The refusal counter runs for the whole process, so its value is noted first and only the
    // increase is checked.
    uint64_t count_before = 0;
    overlay_loader_bad_entry_stats(nullptr, nullptr, &count_before);
    // This argument makes the sample function refuse its entry. The call then returns 0, and
    // register 2 keeps the 42 of the call before.
    cpu.gpr[4] = 0xBAD;
    for (int i = 0; i < 2; i++) EXPECT_EQ(overlay_native_call(&cpu, lib.functions[0], 5), 0);
    // The flag raised by the library is taken back after the call; left set, it would make the
    // next good call look refused.
    EXPECT_EQ(g_native_bad_entry, 0);
    EXPECT_EQ(cpu.gpr[2], 42u);
    uint32_t owner = 0, pc = 0;
    uint64_t count = 0;
    overlay_loader_bad_entry_stats(&owner, &pc, &count);
    EXPECT_EQ(count, count_before + 2);
    // The owner reported is 7, a number the library states itself, and not the slot 5 that was
    // passed to the call.
    EXPECT_EQ(owner, 7u);
    EXPECT_EQ(pc, 0x80100000u);
    // An owner without a slot runs without a flush hook; its cycles wait.
    cpu.gpr[4] = 0;
    const uint64_t mid = psx_get_cycle_count();
    // OVERLAY_DLL_SLOTS is one past the last slot. The function still runs, but no flush follows,
    // so the clock stands still until lib.flush is called by hand.
    EXPECT_EQ(overlay_native_call(&cpu, lib.functions[0], OVERLAY_DLL_SLOTS), 1);
    EXPECT_EQ(psx_get_cycle_count(), mid);
    lib.flush();
    EXPECT_EQ(psx_get_cycle_count() - mid, 7u);
    // Unhooks slot 5 before the close, as the hook is code inside the library.
    overlay_dll_flush_set(5, nullptr);
    overlay_library_close(lib);
}

// Slot 0: a call from native code into other guest code goes through the
// active backend's dispatcher in execution phase 3, noted before and after.
struct ProbedCall {
    // Stays at -1 when the dispatcher is not reached, so the check for phase 3 fails in that case.
    int phase = -1;
    uint32_t target = 0, return_address = 0;
    uint64_t notes_before = 0;
};
// Kept outside the test because dispatch_call is a plain function pointer and its lambda cannot
// capture a local.
ProbedCall s_probed;

TEST_F(OverlayLibraryTest, ProbedCallsRunTheDispatcherInPhaseThree) {
    PsxBiosBackend backend{};
    backend.dispatch_call = [](CPUState*, uint32_t pc, uint32_t ret) {
        s_probed.phase = g_exec_phase;
        s_probed.target = pc;
        s_probed.return_address = ret;
        // Read while the call is in progress: this is what shows that counter 0 was raised before
        // the dispatcher ran and not afterwards.
        s_probed.notes_before = dirty_ram_xprobe_calls(0);
    };
    const PsxBiosBackend* saved = psx_bios_active;
    // The active backend is shared by the whole process, so it is put back right after the call
    // and before the checks.
    psx_bios_active = &backend;
    const uint64_t before0 = dirty_ram_xprobe_calls(0), before1 = dirty_ram_xprobe_calls(1);
    // Starts from phase 2 so that two things can be seen: the change to 3 during the call and the
    // return to the earlier value after it.
    g_exec_phase = 2;
    overlay_loader_callbacks()->dispatch_call_probed(&cpu, 0x80010400u, 0x80100024u);
    psx_bios_active = saved;
    EXPECT_EQ(s_probed.phase, 3);
    EXPECT_EQ(g_exec_phase, 2);
    g_exec_phase = 0;
    EXPECT_EQ(s_probed.target, 0x80010400u);
    EXPECT_EQ(s_probed.return_address, 0x80100024u);
    EXPECT_EQ(s_probed.notes_before, before0 + 1);  // noted before the call
    // Counter 1 is the note taken after the call has returned.
    EXPECT_EQ(dirty_ram_xprobe_calls(1), before1 + 1);
}

// A library's MTC0 to CAUSE writes the block-exit gate's attention word in
// place. Every way from the library back into the runtime, which may run
// translated routines, lets the gate's countdown follow the word first: the
// next exit of translated code leaves the quiet case, and the count stays.
void library_cause_write(CPUState*) {
    *overlay_loader_callbacks()->exit_attention |= OVERLAY_EXIT_ATTENTION_SOFT_LINES;
}
// The exit countdown as the dispatcher finds it, that is, after the library's write but before
// control is back in the test.
uint32_t s_countdown_seen;

TEST_F(OverlayLibraryTest, AWordWrittenInPlaceReachesTheGateOnEveryWayBack) {
    const OverlayRuntimeCallbacks* t = overlay_loader_callbacks();
    PsxBiosBackend backend{};
    backend.dispatch_call = [](CPUState*, uint32_t, uint32_t) {
        s_countdown_seen = g_psx_exit_countdown;
    };
    const PsxBiosBackend* saved = psx_bios_active;
    psx_bios_active = &backend;
    const struct {
        const char* way;
        // A std::function, because most rows capture the callback table t.
        std::function<void(CPUState*)> back;  // after the library's write
    } rows[] = {
        {"the library function returns",
         [](CPUState* c) {
             // The function belongs to the test program and has no flush hook, so it is called
             // with the owner number that stands for no slot.
             EXPECT_EQ(overlay_native_call(c, library_cause_write, OVERLAY_DLL_SLOTS), 1);
         }},
        {"a call into guest code",
         [t](CPUState* c) {
             library_cause_write(c);
             // Cleared first, so that a dispatcher which is not reached cannot pass on an old
             // value.
             s_countdown_seen = 0;
             t->dispatch_call_probed(c, 0x80010400u, 0x80100024u);
             EXPECT_EQ(s_countdown_seen, 1u) << "translated code there leaves the quiet case";
         }},
        {"a state-restore escape outside an exception",
         [t](CPUState* c) {
             library_cause_write(c);
             // The 0 says that there is nothing to escape from. The call still has to bring the
             // countdown up to date, although it does no other work here.
             EXPECT_EQ(t->restore_state_escape(), 0);
         }},
        {"a block offered to the slicer",
         [t](CPUState* c) {
             library_cause_write(c);
             EXPECT_EQ(t->slice_block(c, 0x80100000u, 4, 0), 0);
         }},
        {"a mod function entry",
         [t](CPUState* c) {
             library_cause_write(c);
             EXPECT_EQ(t->mod_function_entry(c, 0x80100000u), 0);
         }},
        {"a mod instruction",
         [t](CPUState* c) {
             library_cause_write(c);
             t->mod_instruction(c, 0x80100000u, 0);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.way);
        // Each row starts with a clear attention word and 100 quiet exits, so that only its own
        // write can shorten the countdown.
        psx_exit_attention_store(0);
        psx_quiet_exits_set(100);
        row.back(&cpu);
        // Shortening the countdown must not use up quiet exits: all 100 are still there before the
        // gate is passed and again after it.
        EXPECT_EQ(psx_quiet_exits(), 100u);
        EXPECT_EQ(psx_exit_gate_pass_loose(&cpu), 0);
        EXPECT_EQ(psx_quiet_exits(), 100u);
    }
    // The backend, the attention word and the phase are process-wide and would otherwise carry
    // over into later tests.
    psx_bios_active = saved;
    psx_exit_attention_store(0);
    g_exec_phase = 0;
}

}  // namespace
