// The loader's JSON views and the footprint log: the native call ring and
// the candidates after a native run of the level-2 memset, a candidate
// whose range left RAM, the lazy entries of an address, cutting at the
// buffer, and the footprint file after more calls than its ring holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "level2_machine.h"
#include "overlays/overlay_cache.h"
#include "overlays/overlay_candidates.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_dumps.h"
#include "overlays/overlay_footprint.h"
#include "overlays/overlay_library.h"
#include "overlays/overlay_status.h"
#include "diagnostics/debug_globals.h"
#include "runtime/disc/crc32.h"
#include "runtime/dispatch/dirty_ram.h"
#include "runtime/dispatch/interp.h"

namespace fs = std::filesystem;

namespace {

// Drives the loader with a real library and reads back what it reports. The fixture places one
// library and its ranges file in a fresh cache tree, where it stays unloaded until the first
// dispatch of memset needs it. Calls then feed the native ring, the footprint ring and the hot
// counts, which the tests compare as text or have a Python script parse as JSON. This state is
// shared by the whole process, so the fixture resets it around each test. Switches in the
// environment are set before the reset or init that should pick them up.
constexpr uint32_t kStop = 0x80010040u;
constexpr uint32_t kMemset = 0x8010097Cu;

// Runs python3 on a check script with the file as its argument.
int python_check(const fs::path& dir, const std::string& script, const fs::path& file) {
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before python3 opens it.
    std::ofstream(dir / "check.py") << script;
    const std::string cmd = std::string(OVERLAY_PYTHON3) + " '" + (dir / "check.py").string() +
                            "' '" + file.string() + "'";
    // A failed assert in the script ends python3 with a non-zero status. The raw status is
    // returned, so callers compare it only with 0.
    return std::system(cmd.c_str());
}

class OverlayDumpsTest : public ::testing::Test {
protected:
    fs::path root;
    CPUState cpu{};

    void SetUp() override {
        root = fresh_temp_dir("bx_overlay_dumps_");
        overlay_loader_reset();
        overlay_candidates_reset();
        overlay_dispatch_reset();
        level2_power_on(cpu, 0x801FFE00u, kStop);
        // The first init sets the root and game that the tier directory is built from; the second,
        // after the copies, is the one that finds the library.
        overlay_loader_init(root.c_str(), "SLUS_00000", 0);
        const fs::path tier = overlay_cache_tier_dir(OVERLAY_TIER_GCC);
        fs::create_directories(tier);
        // The part before the underscore is the region, which the lazy dump reports as 0x00100000.
        const fs::path so = tier / "00100000_00000001.so";
        fs::copy_file(fs::path(OVERLAY_LEVEL2_DIR) / "sample_level2_gcc.so", so);
        ::chmod(so.c_str(), 0755);
        fs::copy_file(fs::path(OVERLAY_LEVEL2_DIR) / "sample_level2.ranges",
                      tier / "00100000_00000001.ranges");
        overlay_loader_init(root.c_str(), "SLUS_00000", 0);
    }
    void TearDown() override {
        overlay_loader_reset();
        overlay_candidates_reset();
        overlay_dispatch_reset();
        // Footprint records and the switch would otherwise carry over into the next test.
        overlay_fp_reset();
        ::unsetenv("PSX_OVERLAY_FP_LOG");
        fs::remove_all(root);
    }
    void run_memset() {
        cpu.gpr[4] = 0x80180001u;
        cpu.gpr[5] = 0x5A;
        cpu.gpr[6] = 64;
        cpu.gpr[31] = kStop;
        uint32_t pc = kMemset;
        // A dispatch may come back before memset has returned, so the loop continues from cpu.pc
        // until it equals the return address in r31. A failing ASSERT leaves only this helper, not
        // the calling test.
        for (int i = 0; i < 10000 && pc != kStop; i++) {
            ASSERT_EQ(dirty_ram_dispatch(&cpu, pc, kStop), 1);
            pc = cpu.pc;
        }
    }
};

TEST_F(OverlayDumpsTest, NativeRingCandidatesAndLazyEntries) {
    char buf[65536];
    // Before any load: the lazy entry of memset, not loaded, matching RAM.
    ASSERT_GT(overlay_loader_dump_lazy_at(kMemset, buf, sizeof buf), 0);
    std::string lazy = buf;
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(lazy.rfind("{\"recovered_region\":\"0x00100000\",\"entries\":[{\"li\":", 0), 0u)
        << lazy;
    EXPECT_NE(lazy.find("\"entry\":\"0x8010097C\",\"file\":\"00100000_00000001.so\""),
              std::string::npos)
        << lazy;
    EXPECT_NE(lazy.find("\"loaded\":0,"), std::string::npos);
    EXPECT_NE(lazy.find("\"match\":1,\"contains\":1}]}"), std::string::npos) << lazy;

    // The first run loads the library on demand and the second finds it loaded; both count as
    // native.
    run_memset();
    run_memset();
    ASSERT_EQ(overlay_dispatch_counters().s_disp_native, 2u);
    const int n = overlay_loader_dump_native_ring(buf, sizeof buf);
    const std::string ring = buf;
    EXPECT_EQ(n, int(ring.size()));
    EXPECT_EQ(ring.rfind("{\"native_exec\":1,\"calls_total\":2,", 0), 0u) << ring;
    EXPECT_NE(ring.find("\"recent\":[{\"addr\":\"0x0010097C\""), std::string::npos) << ring;
    // The "},{" after sequence 2 shows that another record follows it, so call 2 is listed before
    // call 1.
    EXPECT_NE(ring.find("\"seq\":2,\"returned\":1},{"), std::string::npos) << ring;  // newest first
    EXPECT_EQ(ring.substr(ring.size() - 2), "]}");

    // The memset candidate matches; moved out of RAM it shows live 0, match 0.
    OverlayCandidate* c = overlay_cand(overlay_exact_head(kMemset & 0x1FFFFFFFu));
    ASSERT_NE(c, nullptr);
    overlay_loader_dump_candidates_at(kMemset, buf, sizeof buf);
    EXPECT_NE(std::string(buf).find("\"addr\":\"0x0010097C\",\"seg\":\"0x80000000\",\"state\":0"),
              std::string::npos)
        << buf;
    EXPECT_NE(std::string(buf).find("\"match\":1"), std::string::npos) << buf;
    // Without its segment bits this is 0x00800000, exactly 8 MiB and so the first address outside.
    // The candidate is edited in place and keeps this range for the later dumps in this test.
    c->range_start[0] = 0x80800000u;  // past the 8 MiB window
    overlay_loader_dump_candidates_at(kMemset, buf, sizeof buf);
    EXPECT_NE(std::string(buf).find("\"live\":\"0x00000000\",\"match\":0,"), std::string::npos)
        << buf;
    EXPECT_EQ(std::string(buf).find("},{"), std::string::npos);  // one entry only

    const int all = overlay_loader_dump_candidates(buf, sizeof buf);
    std::ofstream(root / "all.json") << buf;
    EXPECT_EQ(
        python_check(root,
                     "import json, sys\n"
                     "d = json.load(open(sys.argv[1]))\n"
                     "assert len(d) >= 9 and all(set(x) >= {'addr', 'live', 'gen'} for x in d)\n",
                     root / "all.json"),
        0);
    // A small buffer: cut, terminated, no entry begun with less than 160 bytes free.
    char small[400];
    // The return value is the length really written, not the length the full list would need.
    const int cut = overlay_loader_dump_candidates(small, sizeof small);
    EXPECT_LT(cut, all);
    EXPECT_EQ(int(std::strlen(small)), cut);
    EXPECT_EQ(std::string(small).back(), ']');
}

TEST_F(OverlayDumpsTest, FootprintFileHoldsTheNewestRecordsOldestFirst) {
    const struct {
        const char* value;
        int on;
    } switches[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"1", 1}, {"yes", 1}};
    for (const auto& s : switches) {
        // Resetting in each round makes the switch be judged afresh from the value set below.
        overlay_fp_reset();
        if (s.value)
            ::setenv("PSX_OVERLAY_FP_LOG", s.value, 1);
        else
            ::unsetenv("PSX_OVERLAY_FP_LOG");
        EXPECT_EQ(overlay_fp_enabled(), s.on) << (s.value ? s.value : "(unset)");
    }
    // The last case left the variable at "yes", so the loop below is logged. Starting empty, 70000
    // calls in a ring of 65536 leave sequences 4465 to 70000.
    overlay_fp_reset();
    uint32_t before[OVERLAY_REGS_WORDS];
    for (uint32_t i = 0; i < 70000; i++) {
        cpu.gpr[2] = i;
        cpu.hi = i * 3;
        // The snapshot must precede the change to r2: for i = 69999 the record then holds 69999 on
        // entry and 70000 on exit.
        overlay_regs_snap(before, &cpu);
        cpu.gpr[2] = i + 1;
        // The last call has i = 69999, which is odd, so it is logged as native, at 0x801445BC; the
        // file shows the address without segment bits, 0x001445BC.
        const uint32_t out = overlay_fp_log(0x80100000u + i * 4, before, &cpu, int(i & 1));
        if (i == 69999) {
            // The CRC covers r1 to r31, then hi and lo, 33 words in that order. r0 is left out,
            // though the register lists in the file do include it at index 0.
            uint32_t words[33];
            std::memcpy(words, cpu.gpr + 1, 31 * 4);
            words[31] = cpu.hi;
            words[32] = cpu.lo;
            EXPECT_EQ(out, crc32_compute(words, sizeof words));
            EXPECT_EQ(out, overlay_regs_crc(&cpu));
        }
    }
    const fs::path file = root / "fp.json";
    EXPECT_EQ(overlay_loader_write_fp_file(file.c_str()), 65536);
    EXPECT_EQ(python_check(root,
                           "import json, sys\n"
                           "d = json.load(open(sys.argv[1]))\n"
                           "assert len(d) == 65536\n"
                           "assert d[0]['seq'] == 70000 - 65535 and d[-1]['seq'] == 70000\n"
                           "assert d[-1]['addr'] == '0x%08X' % (0x00100000 + 69999 * 4)\n"
                           "assert d[-1]['in_regs'][2] == '0x%08X' % 69999\n"
                           "assert d[-1]['out_regs'][2] == '0x%08X' % 70000\n"
                           "assert d[-1]['in_regs'][32] == '0x%08X' % (69999 * 3)\n"
                           "assert d[-1]['native'] == 1 and len(d[-1]['out_regs']) == 34\n",
                           file),
              0);
    // The parent directory does not exist, so the file cannot be opened and the result is -1
    // instead of a record count.
    EXPECT_EQ(overlay_loader_write_fp_file((root / "missing" / "fp.json").c_str()), -1);
}

TEST_F(OverlayDumpsTest, CallsFromTheInterpreterLeaveFrameFootprintAndHotCount) {
    ::setenv("PSX_OVERLAY_FP_LOG", "1", 1);
    ::setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    overlay_fp_reset();
    // Init runs again while the perf switch is set. The variable can be removed straight
    // afterwards and hot calls are still counted.
    overlay_loader_init(root.c_str(), "SLUS_00000", 0);
    ::unsetenv("PSX_RUNTIME_PERF_DIAG");
    const uint64_t frame = s_frame_count;
    // The value needs more than 32 bits; the ring shows only the low half, so the dump below must
    // read frame 7.
    s_frame_count = 0x100000007ull;
    // Arguments are loaded anew for each call because memset may change its registers.
    auto call = [&] {
        cpu.gpr[4] = 0x80180001u;
        cpu.gpr[5] = 0x5A;
        cpu.gpr[6] = 16;
        cpu.gpr[31] = kStop;
        return overlay_loader_call_native(&cpu, kMemset);
    };
    ASSERT_EQ(call(), 1) << overlay_loader_last_msg();
    ASSERT_EQ(call(), 1);
    // Refused while native execution is off: the interpreter logs that call.
    overlay_loader_set_native_exec(0);
    // The refused call adds nothing to the ring, the footprint file or the hot count, so all three
    // still show two calls below.
    EXPECT_EQ(call(), 0);
    s_frame_count = frame;

    char buf[8192];
    overlay_loader_dump_native_ring(buf, sizeof buf);
    EXPECT_NE(std::string(buf).find("\"addr\":\"0x0010097C\",\"crc\":"), std::string::npos);
    EXPECT_NE(std::string(buf).find("\"frame\":7,\"seq\":2,"), std::string::npos) << buf;

    const fs::path fp = root / "fp.json";
    ASSERT_EQ(overlay_loader_write_fp_file(fp.c_str()), 2);
    EXPECT_EQ(python_check(root,
                           "import json, sys\n"
                           "d = json.load(open(sys.argv[1]))\n"
                           "assert [x['addr'] for x in d] == ['0x0010097C'] * 2, d\n"
                           "assert all(x['native'] == 1 for x in d)\n"
                           "assert d[0]['in_regs'][31] == '0x80010040'\n",
                           fp),
              0);

    uint32_t address = 0, count = 0;
    // Taking the hottest entry also clears the counts, so an immediate second take returns 0 and
    // sets count to 0.
    EXPECT_EQ(overlay_loader_take_hot_native(&address, &count), 1);
    EXPECT_EQ(address, kMemset & 0x1FFFFFFFu);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(overlay_loader_take_hot_native(&address, &count), 0);  // counts were zeroed
    EXPECT_EQ(count, 0u);
}

}  // namespace
