// The overlay, autocompile and mod commands, run through the command table
// against the real overlay loader, dirty-page bitmap and RAM.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reports/debug_cmd_overlays.h"
#include "overlays/overlay_dispatch.h"
#include "overlays/overlay_irq.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/cycles.h"
#include "runtime/core/memory.h"
#include "runtime/core/port_load_attention.h"
#include "runtime/disc/crc32.h"
#include "tests/diagnostics/debug/command_runner.h"

namespace fs = std::filesystem;

namespace {

// Runs each test in a fresh working folder, since the commands write files
// relative to it.
class OverlayCommands : public ::testing::Test {
protected:
    // The working folder is one level below dir_, so a request that climbs out with ".." still
    // lands inside dir_, where a test can look for it and TearDown removes it. The process id
    // keeps test processes running at the same time apart, and remove_all drops what an earlier
    // run with the same id left behind.
    void SetUp() override {
        old_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("bx_ovl_cmd_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "work");
        fs::current_path(dir_ / "work");
        // The dirty bitmap is process-wide, so pages marked by an earlier test would show up in
        // the next dump; the whole bitmap is replaced with zeros.
        std::vector<uint32_t> none(dirty_ram_get_bitmap_word_count(), 0);
        dirty_ram_set_bitmap_words(none.data(), uint32_t(none.size()));
    }
    // The old folder is restored first, so the process does not stand inside the tree being
    // removed. The block list and the interrupt switches live in the loader, not in the fixture,
    // and would otherwise carry over into the next test.
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
        overlay_loader_native_block_clear();
        overlay_irq_reset();
    }
    fs::path old_, dir_;
};

// The search resumes one character after each hit, so overlapping matches count separately.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The 65 addresses are 16 bytes apart from 0x80100000, so the last is 0x80100000 + 16 * 64 =
// 0x80100400, listed as 0x00100400 if it were accepted.
TEST_F(OverlayCommands, NativeBlockKeepsSixtyFourAndClearStartsAfresh) {
    std::string reply;
    for (int i = 0; i < 65; i++) {
        char req[96];
        std::snprintf(req, sizeof req, "{\"cmd\":\"overlay_native_block\",\"addr\":\"%X\"}",
                      0x80100000u + 16u * unsigned(i));
        reply = run_command(req);
    }
    // The reply left over from the loop is the one to the refused 65th request: it still succeeds
    // and reports the full list.
    EXPECT_NE(reply.find("\"count\":64,"), std::string::npos) << reply;
    EXPECT_EQ(count_of(reply, "\"0x"), 64);
    EXPECT_EQ(reply.find("0x00100400"), std::string::npos);  // the 65th was refused
    // Masked to 29 bits.
    EXPECT_NE(reply.find("\"0x00100000\""), std::string::npos);

    // One request carries both clear and addr. A count of 1 shows that the list is emptied before
    // the address is added; the other order would leave 0. The address is read as hex without a
    // prefix.
    reply =
        run_command("{\"cmd\":\"overlay_native_block\",\"id\":3,\"clear\":1,\"addr\":\"1F00\"}");
    EXPECT_EQ(reply,
              "{\"id\":3,\"ok\":true,\"count\":1,\"hits\":0,\"blocked\":[\"0x00001F00\"]}\n");
}

TEST_F(OverlayCommands, InterruptSwitchesAndEventGranularity) {
    // A rate of 0 is raised to 1. Setting a rate also turns suppression on, as irq_suppress shows.
    EXPECT_EQ(run_command("{\"cmd\":\"overlay_irq_ratelimit\",\"n\":0}"),
              "{\"id\":0,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":1}\n");
    EXPECT_EQ(run_command("{\"cmd\":\"overlay_irq_ratelimit\",\"n\":7}"),
              "{\"id\":0,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":7}\n");
    int flag = 0;
    uint32_t rate = 0;
    uint64_t suppressed = 0;
    // Read from the loader itself, so the switch is checked and not just the text of the reply.
    overlay_loader_get_irq_suppress(&flag, &rate, &suppressed);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(rate, 7u);
    EXPECT_EQ(run_command("{\"cmd\":\"overlay_irq_suppress_off\"}"),
              "{\"id\":0,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":0}\n");
    overlay_loader_get_irq_suppress(&flag, &rate, &suppressed);
    EXPECT_EQ(flag, 0);

    struct Case {
        const char* mode;
        const char* answer;
        uint32_t flag;
    };
    // The match is exact and case-sensitive: "Conservative" and the empty string both give normal.
    // The conservative rows in between put the flag back to 1, so each normal row has to change
    // it.
    for (const Case& c :
         {Case{"conservative", "conservative", 1}, Case{"Conservative", "normal", 0},
          Case{"conservative", "conservative", 1}, Case{"", "normal", 0}}) {
        const std::string reply =
            run_command(std::string("{\"cmd\":\"overlay_native_event_granularity\",\"mode\":\"") +
                        c.mode + "\"}");
        EXPECT_EQ(reply_field(reply, "event_granularity"), c.answer) << c.mode;
        EXPECT_EQ(g_event_step_conservative, c.flag) << c.mode;
        EXPECT_EQ(g_psx_cyc_regime, c.flag) << "charges follow the switch: " << c.mode;
    }
    // Start from the setting that is not the fallback: if a missing mode were treated as normal,
    // the flag would drop to 0 and the check below would fail. The charging regime is derived from
    // the flag, so it is refreshed after a direct write.
    g_event_step_conservative = 1;
    psx_cyc_regime_update();
    EXPECT_EQ(run_command("{\"cmd\":\"overlay_native_event_granularity\"}"),
              "{\"id\":0,\"ok\":false,\"error\":\"missing mode (conservative|normal)\"}\n");
    EXPECT_EQ(g_event_step_conservative, 1u);  // a failure changes nothing
    // Put the process-wide flag and its derived regime back to normal for later tests.
    g_event_step_conservative = 0;
    psx_cyc_regime_update();
}

TEST_F(OverlayCommands, DumpWritesEachDirtyRunUnderItsCrc) {
    // No dirty page: an empty list and no file (the folder may exist).
    EXPECT_EQ(run_command("{\"cmd\":\"overlay_dump\"}"), "{\"id\":0,\"ok\":true,\"regions\":[]}\n");
    EXPECT_TRUE(!fs::exists("overlays") || fs::is_empty("overlays"));

    // Pages 0x97 (below the base), 0x98-0x99 and 0x9B dirty.
    uint8_t* ram = memory_get_ram_ptr();
    // Fills five 4 KiB pages, 0x97 to 0x9B. Page 0x9A gets data too but stays unmarked, so its
    // absence from the dump is due to the bitmap and not to its contents.
    for (uint32_t i = 0; i < 0x5000; i++) ram[0x97000 + i] = uint8_t(i * 7 + 3);
    std::vector<uint32_t> words(dirty_ram_get_bitmap_word_count(), 0);
    // One bit per page, 32 pages to a word: page 0x98 is 152, so word 4, bit 24.
    for (uint32_t page : {0x97u, 0x98u, 0x99u, 0x9Bu}) words[page >> 5] |= 1u << (page & 31);
    dirty_ram_set_bitmap_words(words.data(), uint32_t(words.size()));

    const std::string reply = run_command("{\"cmd\":\"overlay_dump\",\"dir\":\"out/ovl\"}");
    // The expected runs: 0x98 and 0x99 are adjacent and merge into 0x2000 bytes, while the
    // unmarked page 0x9A splits off 0x9B as a run of 0x1000. Each CRC covers its whole run and
    // also names the file.
    const uint32_t crc_a = crc32_compute(ram + 0x98000, 0x2000);
    const uint32_t crc_b = crc32_compute(ram + 0x9B000, 0x1000);
    char expected[512];
    std::snprintf(
        expected, sizeof expected,
        "{\"id\":0,\"ok\":true,\"regions\":["
        "{\"addr\":\"0x00098000\",\"size\":8192,\"crc32\":\"0x%08X\",\"file\":\"%08X.bin\"},"
        "{\"addr\":\"0x0009B000\",\"size\":4096,\"crc32\":\"0x%08X\",\"file\":\"%08X.bin\"}"
        "]}\n",
        crc_a, crc_a, crc_b, crc_b);
    EXPECT_EQ(reply, expected);
    char name[32];
    std::snprintf(name, sizeof name, "out/ovl/%08X.bin", crc_a);
    std::ifstream in(name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size has to be asserted first, because the memcmp below reads 0x2000 bytes from the
    // string.
    ASSERT_EQ(bytes.size(), 0x2000u);
    EXPECT_EQ(std::memcmp(bytes.data(), ram + 0x98000, 0x2000), 0);

    // A lower base takes page 0x97 into the first run.
    const std::string low =
        run_command("{\"cmd\":\"overlay_dump\",\"dir\":\"low\",\"lo\":\"97000\"}");
    // Pages 0x97 to 0x99 now form one run of 3 * 4096 = 12288 bytes. The base is given as hex
    // without a prefix.
    EXPECT_NE(low.find("\"addr\":\"0x00097000\",\"size\":12288"), std::string::npos) << low;
}

TEST_F(OverlayCommands, RequestPathsStayUnderTheWorkingFolder) {
    // One page is marked dirty so that overlay_dump has something to write; with an empty bitmap
    // it would create no file even if it accepted the path.
    std::vector<uint32_t> words(dirty_ram_get_bitmap_word_count(), 0);
    words[0x98 >> 5] |= 1u << (0x98 & 31);
    dirty_ram_set_bitmap_words(words.data(), uint32_t(words.size()));
    const std::string outside = (dir_ / "outside").string();
    // An absolute path, a plain climb and a climb hidden behind a subfolder. All three resolve to
    // dir_/outside, so a single existence check covers them.
    for (const std::string& bad :
         {outside, std::string("../outside"), std::string("a/../../outside")}) {
        EXPECT_EQ(run_command("{\"cmd\":\"overlay_dump\",\"dir\":\"" + bad + "\"}"),
                  "{\"id\":0,\"ok\":false,\"error\":\"path refused\"}\n")
            << bad;
        EXPECT_EQ(run_command("{\"cmd\":\"overlay_fp_dump\",\"path\":\"" + bad + "\"}"),
                  "{\"id\":0,\"ok\":false,\"error\":\"path refused\"}\n")
            << bad;
        EXPECT_FALSE(fs::exists(dir_ / "outside")) << bad;
    }
    // The default name is written in the working folder and echoed.
    const std::string fp = run_command("{\"cmd\":\"overlay_fp_dump\"}");
    EXPECT_EQ(reply_field(fp, "file"), "overlay_fp.json");
    EXPECT_TRUE(fs::exists("overlay_fp.json"));
}

TEST_F(OverlayCommands, FixedAnswersOfTheAbsentServices) {
    EXPECT_EQ(run_command("{\"cmd\":\"overlay_static_entries\",\"id\":4}"),
              "{\"id\":4,\"ok\":false,\"error\":\"no static overlay dispatcher linked "
              "(GAME_OVERLAY_STATIC_C unset)\"}\n");
    // data_shards: 2 changes nothing, 1 and 0 switch.
    const std::string before = run_command("{\"cmd\":\"data_shards\"}");
    // The whole reply must equal that of a plain query, so a value other than 0 or 1 acts as a
    // read. The two requests below repeat this with the switch on.
    EXPECT_EQ(run_command("{\"cmd\":\"data_shards\",\"enable\":2}"), before);
    EXPECT_EQ(reply_field(run_command("{\"cmd\":\"data_shards\",\"enable\":1}"), "enabled"), "0x1");
    EXPECT_EQ(reply_field(run_command("{\"cmd\":\"data_shards\",\"enable\":2}"), "enabled"), "0x1");
    // The switch outlives the test, so it is turned off again.
    run_command("{\"cmd\":\"data_shards\",\"enable\":0}");
    // The probe answers what it was armed with, its results reset.
    const std::string probe = run_command("{\"cmd\":\"overlay_cps_probe\",\"addr\":\"80123456\"}");
    // The address is masked like the block list's: 0x80123456 becomes 0x00123456. An outcome of -2
    // is what a newly armed probe reports.
    EXPECT_EQ(reply_field(probe, "probe_pc"), "0x00123456");
    EXPECT_EQ(reply_field(probe, "outcome"), "-2") << probe;
}

TEST_F(OverlayCommands, CardManagerTraceWindows) {
    EXPECT_EQ(run_command("{\"cmd\":\"card_mgr_trace\"}"),
              "{\"id\":0,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[]}\n");
    // Five records; the window before 4 holds the last two of 0..3.
    for (uint64_t s = 0; s < 5; s++) {
        // The test plays the writer: it fills the slots directly, then publishes them by setting
        // the sequence counter. Record s sits in slot s because nothing has wrapped.
        s_card_mgr_trace[s] = CardMgrRecord{};
        s_card_mgr_trace[s].seq = s;
        s_card_mgr_trace[s].pc = 0x80010000u + uint32_t(s);
    }
    s_card_mgr_trace_seq = 5;
    const std::string old_first =
        run_command("{\"cmd\":\"card_mgr_trace\",\"count\":2,\"before\":4}");
    // A missing "seq":2 gives npos, the largest value, and fails here. A missing "seq":3 would
    // pass, which is why the count is checked as well.
    EXPECT_LT(old_first.find("\"seq\":2,"), old_first.find("\"seq\":3,"));
    EXPECT_EQ(count_of(old_first, "\"seq\":"), 2);
    EXPECT_NE(old_first.find("\"s756c\":\"0x00000000\"}"), std::string::npos);
    const std::string new_first =
        run_command("{\"cmd\":\"card_mgr_trace\",\"count\":2,\"newest\":1}");
    EXPECT_LT(new_first.find("\"seq\":4,"), new_first.find("\"seq\":3,"));
    EXPECT_EQ(run_command("{\"cmd\":\"card_mgr_clear\"}"), "{\"id\":0,\"ok\":true}\n");
    EXPECT_EQ(s_card_mgr_trace_seq, 0u);
    // Clearing wipes the stored records as well as the counter; slot 3 held 0x80010003.
    EXPECT_EQ(s_card_mgr_trace[3].pc, 0u);
}

TEST_F(OverlayCommands, StatusRepliesCarryTheirKeysInOrder) {
    const std::string status = run_command("{\"cmd\":\"overlay_loader_status\"}");
    // Each search starts at the previous key's position, so the keys must appear in this order,
    // while other keys may stand between them.
    size_t at = 0;
    for (const char* key : {"active", "registered", "cache_dir", "last_msg", "regions", "loads",
                            "last_write_size", "r0_valid", "last_reval_crc", "segment_native",
                            "irq_need_defer", "irq_skip_nested", "image_warm_pending"}) {
        const size_t next = status.find(std::string("\"") + key + "\":", at);
        ASSERT_NE(next, std::string::npos) << key << " in " << status;
        at = next;
    }
    EXPECT_EQ(status.substr(status.size() - 2), "}\n");
    const std::string ac = run_command("{\"cmd\":\"autocompile_status\"}");
    EXPECT_NE(ac.find("\"autocapture\":{\"wedged\":0,\"gate\":\""), std::string::npos) << ac;
    EXPECT_NE(ac.find("\"compile\":{"), std::string::npos) << ac;
    EXPECT_NE(run_command("{\"cmd\":\"resident_status\"}").find("\"packs\":["), std::string::npos);
    EXPECT_NE(run_command("{\"cmd\":\"mod_counters\"}").find("\"overflow\":"), std::string::npos);
}

}  // namespace
