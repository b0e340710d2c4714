// The sound, movie-decoder, timer, interrupt and BIOS commands run through
// the command table against the real modules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/dispatch/bios_backend.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/spu/spu_debug.h"
#include "tests/diagnostics/debug/device_reply.h"

namespace {

// Asks the sound, decoder, timer, interrupt and BIOS commands for state that the real modules
// hold, and checks the fields of the JSON replies. The sound cases look mainly at limits: windows
// past the end, counts of zero, refused paths and empty rings. The machine cases change
// process-wide globals, read them back through a command and restore them. There is no fixture, so
// the event and decoder cases clear their rings themselves before they count on them. These
// commands report a failure under "err", which this helper reads.
std::string err_of(const std::string& reply) { return reply_field(reply, "err"); }

// Sound RAM ends at 0x80000, so 64 bytes asked for at 0x7FFF0 become 16, and a start at the end
// gives 0. Elsewhere the length is held between 1 and 4096. Address -1 is shown as its low 20
// bits, 0xFFFFF, which lies past the end.
TEST(DebugSoundCommands, SoundRamWindowStopsAtTheEnd) {
    const struct {
        const char* args;
        const char* addr;
        long long len;
    } cases[] = {
        {"\"addr\":\"0x7FFF0\",\"len\":64", "0x7FFF0", 16},
        {"\"addr\":0,\"len\":0", "0x00000", 1},
        {"\"addr\":16,\"len\":99999", "0x00010", 4096},
        {"\"addr\":\"0x80000\",\"len\":4", "0x80000", 0},
        {"\"addr\":-1", "0xFFFFF", 0},
    };
    for (const auto& c : cases) {
        const std::string reply = run_command(std::string("{\"cmd\":\"spu_ram\",") + c.args + "}");
        EXPECT_EQ(reply_field(reply, "addr"), c.addr) << c.args;
        EXPECT_EQ(reply_number(reply, "len"), c.len) << c.args;
        // The 7 skips the key, its colon and the opening quote, so the distance to the next quote
        // is the number of hex digits, two for a byte.
        const size_t hex = reply.find("\"hex\":\"") + 7;
        EXPECT_EQ(reply.find('"', hex) - hex, size_t(2 * c.len)) << c.args;
    }
}

// An absent path and an empty one give different errors. The last row has an acceptable path, so
// it gets past the path rule and fails only in the dump itself.
TEST(DebugSoundCommands, AudioWavPathRuleComesFirst) {
    const struct {
        const char* args;
        const char* err;
    } cases[] = {
        {"", "missing path"},
        {",\"path\":\"../x.wav\"", "bad path"},
        {",\"path\":\"/tmp/x.wav\"", "bad path"},
        {",\"path\":\"\"", "bad path"},
        {",\"path\":\"x.wav\",\"tap\":1,\"start\":\"0x10\"",
         "dump failed (bad tap/path or empty ring)"},
    };
    for (const auto& c : cases) {
        const std::string reply =
            run_command(std::string("{\"cmd\":\"audio_wav\",\"id\":6") + c.args + "}");
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(reply.rfind("{\"id\":6,\"ok\":false,\"err\":", 0), 0u) << reply;
        EXPECT_EQ(err_of(reply), c.err) << c.args;
    }
}

TEST(DebugSoundCommands, AudioStatsNamesItsTapsInOrder) {
    const std::string reply = run_command("{\"cmd\":\"audio_stats\"}");
    const size_t spu = reply.find("\"name\":\"spu_out\"");
    const size_t cd = reply.find("\"name\":\"cd_in\"");
    const size_t host = reply.find("\"name\":\"host\"");
    // Only the last name needs this check. A missing name yields npos, the largest value, which
    // already fails the comparisons for the first two but would pass as the right-hand side for
    // the third.
    ASSERT_NE(host, std::string::npos) << reply;
    EXPECT_LT(spu, cd);
    EXPECT_LT(cd, host);
    // No output module answers: legacy output at 44,100 Hz, inactive.
    EXPECT_NE(reply.find("\"out\":{\"active\":0,\"mode\":\"legacy-push\",\"host_rate\":44100,"
                         "\"fill_ms\":0.0,\"target_ms\":0.0,\"underruns\":0,"
                         "\"overflow_drops\":0,\"correction\":0.00000}}"),
              std::string::npos)
        << reply;
}

TEST(DebugSoundCommands, EventListsCopyAtLeastOne) {
    // The ring is shared by the whole process, so the counts below hold only after this reset.
    spu_event_reset();
    EXPECT_NE(run_command("{\"cmd\":\"spu_events\"}").find("\"count\":0,\"events\":[]}"),
              std::string::npos);
    spu_event_record(1, 3, 0x1000);
    spu_event_record(5, 0xFF, 0x2000);
    const std::string one = run_command("{\"cmd\":\"spu_events\",\"count\":0}");
    // A count of 0 is raised to 1, and the one event kept is the newest, the IRQ recorded second.
    // Without a count both come back, oldest first.
    EXPECT_EQ(reply_number(one, "count"), 1);
    EXPECT_NE(one.find("\"kind\":\"IRQ\""), std::string::npos) << one;
    const std::string both = run_command("{\"cmd\":\"spu_events\"}");
    EXPECT_LT(both.find("\"KEYON\""), both.find("\"IRQ\""));
    EXPECT_EQ(run_command("{\"cmd\":\"spu_events_reset\",\"id\":2}"), "{\"id\":2,\"ok\":true}\n");
    EXPECT_EQ(reply_number(run_command("{\"cmd\":\"spu_events\"}"), "total"), 0);
}

TEST(DebugSoundCommands, MdecTraceWindowOnAnEmptyRing) {
    // With an empty ring the upper bound 5 is cut down to the total, 0, while the lower bound is
    // echoed as given. A quoted number is accepted like a bare one.
    mdec_debug_clear();
    EXPECT_EQ(reply_number(run_command("{\"cmd\":\"mdec_state\"}"), "trace_total"), 0);
    EXPECT_EQ(run_command("{\"cmd\":\"mdec_trace\",\"id\":1,\"seq_lo\":\"5\",\"seq_hi\":5}"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":5,\"seq_hi\":0,"
              "\"entries\":[],\"emitted\":0}\n");
    EXPECT_EQ(reply_number(run_command("{\"cmd\":\"mdec_trace\"}"), "emitted"), 0);
}

TEST(DebugMachineCommands, TimersAndInterrupts) {
    const std::string timers = run_command("{\"cmd\":\"timers_state\"}");
    EXPECT_EQ(occurrences(timers, "{\"ch\":"), 3u);
    EXPECT_NE(timers.find("{\"ch\":2,"), std::string::npos);
    // The mask is a global that the other cases share, so it is put back after the query.
    const uint32_t saved_mask = i_mask;
    i_mask = 0;
    const std::string next = run_command("{\"cmd\":\"cycles_to_next_event\"}");
    // With every interrupt masked no device has an event to wait for, and 4294967295, the largest
    // 32-bit value, stands for that.
    for (const char* device : {"timers", "cdrom", "dma", "sio"})
        EXPECT_EQ(reply_number(next, device), 4294967295LL) << device;
    i_mask = saved_mask;
    const std::string irq = run_command("{\"cmd\":\"irq_state\"}");
    EXPECT_EQ(reply_field(irq, "cop0_sr"), "0x00000000");
    // BEV is a bit of the status register, so it must be 0 when the whole register reads 0.
    EXPECT_EQ(reply_number(irq, "BEV"), 0);
}

// Loads a 512 KiB image whose only non-zero word is `word`.
void load_bios_word(const std::string& path, uint32_t word) {
    // Since the other words are zero, the sum over the image's words is just the chosen word,
    // which lets a case pick the sum it wants. Offset 0x40 is a multiple of 4, so the value falls
    // into a single word.
    std::vector<uint8_t> image(512 * 1024, 0);
    std::memcpy(image.data() + 0x40, &word, 4);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    memory_init(path.c_str());
}

TEST(DebugMachineCommands, BiosMatchFollowsTheLoadedImage) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("bx_dbg_bios_" + std::to_string(::getpid())))
            .string();
    // The whole struct is copied because the case overwrites the expected sum in the process-wide
    // one.
    const PsxBiosImage saved = psx_bios_image;
    psx_bios_image.image_wordsum = 0x12345678;
    load_bios_word(path, 0x12345678);
    const std::string same = run_command("{\"cmd\":\"bios_info\"}");
    EXPECT_EQ(reply_field(same, "loaded_wordsum"), "12345678");
    EXPECT_EQ(reply_field(same, "image_wordsum"), "12345678");
    EXPECT_EQ(reply_number(same, "match"), 1);
    // One more in the word makes the sum one higher, so the loaded sum moves while the expected
    // one stays, and match must drop to 0.
    load_bios_word(path, 0x12345679);  // the image on disk was changed
    const std::string changed = run_command("{\"cmd\":\"bios_info\"}");
    EXPECT_EQ(reply_field(changed, "loaded_wordsum"), "12345679");
    EXPECT_EQ(reply_number(changed, "match"), 0);
    psx_bios_image = saved;
    std::filesystem::remove(path);
}

}  // namespace
