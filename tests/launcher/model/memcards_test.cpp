// Memory-card slots: the blank card against one built by hand from the card
// layout, its check bytes recomputed outside, a failed write that keeps the
// old card, and the used-block masks of host summaries.
#include <string>
#include <vector>

#include "fakes/rename_fake.h"
#include "launcher/launcher_memcards.h"
#include "media_fixture.h"
#include "run_command.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A freshly formatted card, frame by frame.
Bytes blank_card_by_hand() {
    // The card is 1024 frames of 128 bytes. Filling it with 0xFF first means the data area needs
    // no further work, and only the frames below 64 are rewritten.
    Bytes card(131072, 0xFF);
    auto frame = [&](int n) { return card.data() + n * 128; };
    // Stores the XOR of bytes 0 to 126 in byte 127, so it has to run after every other byte of the
    // frame is set; a byte changed later would leave a stale check byte.
    auto seal = [&](int n) {
        uint8_t x = 0;
        for (int i = 0; i < 127; ++i) x ^= frame(n)[i];
        frame(n)[127] = x;
    };
    // The end pointer is exclusive, so frames 0 to 63 are cleared and frame 64 keeps its 0xFF.
    // Frames 36 to 62 stay all zero, and the XOR of zeros is 0, so they need no sealing.
    std::fill(frame(0), frame(64), 0x00);
    frame(0)[0] = 'M';
    frame(0)[1] = 'C';
    seal(0);
    // The two 0xFF bytes cancel each other in the XOR, which leaves 0xA0 as the check byte of each
    // directory frame.
    for (int n = 1; n <= 15; ++n) {
        frame(n)[0] = 0xA0;
        frame(n)[8] = frame(n)[9] = 0xFF;
        seal(n);
    }
    // Each of these frames holds six 0xFF bytes, an even number, so the check byte comes out as
    // 0x00.
    for (int n = 16; n <= 35; ++n) {
        std::fill(frame(n), frame(n) + 4, 0xFF);
        frame(n)[8] = frame(n)[9] = 0xFF;
        seal(n);
    }
    // Copied last so that frame 63 repeats the header with its check byte already in place.
    std::copy(frame(0), frame(1), frame(63));
    return card;
}

// A file that cannot be opened gives an empty vector, so a comparison with a full card fails
// instead of stopping the test program.
Bytes read_file(const std::string& path) {
    Bytes data;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return data;
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    fclose(f);
    return data;
}

void write_file(const std::string& path, const Bytes& data) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

class Memcards : public MediaFixture {
protected:
    // The switch is global. A test that returns early on a failed ASSERT would otherwise leave
    // renames failing for the tests after it.
    void TearDown() override {
        g_fail_rename = false;
        MediaFixture::TearDown();
    }
};

TEST_F(Memcards, BlankCardMatchesTheLayout) {
    const std::string path = dir_ + "/new.mcd";
    ASSERT_EQ(tarvoui_memcard_format_file(path.c_str()), 0);
    const Bytes card = read_file(path);
    // Has to be an ASSERT, because the checks below index into the card at fixed offsets.
    ASSERT_EQ(card.size(), 131072u);
    EXPECT_TRUE(card == blank_card_by_hand());
    const std::string expected = dir_ + "/expected.mcd";
    write_file(expected, blank_card_by_hand());
    // cmp prints nothing when the files are equal, so the output is exactly "same" only if it
    // succeeded.
    EXPECT_EQ(run("cmp " + path + " " + expected + " && echo same"), "same\n");
    // Offset 8064 is 63 * 128, the copy of the header frame.
    EXPECT_TRUE(std::equal(card.begin(), card.begin() + 128, card.begin() + 8064));

    // Check bytes of the header, a directory frame and a broken-frame entry,
    // recomputed by python3.
    const std::string py =
        run(std::string(BX_PYTHON3) +
            " -c \"import sys,functools,operator;d=open(sys.argv[1],'rb').read();"
            "print(*['%02x'%functools.reduce(operator.xor,d[n*128:n*128+127])"
            " for n in (0,1,15,16,35)])\" " +
            path);
    // The header's value is 'M' ^ 'C', that is 0x4D ^ 0x43 = 0x0E.
    EXPECT_EQ(py, "0e a0 a0 00 00\n");
    EXPECT_EQ(card[127], 0x0E);
    EXPECT_EQ(card[128 + 127], 0xA0);
    EXPECT_EQ(card[16 * 128 + 127], 0x00);
}

TEST_F(Memcards, BlankCardFailures) {
    EXPECT_EQ(tarvoui_memcard_format_file(nullptr), -1);
    EXPECT_EQ(tarvoui_memcard_format_file(""), -1);
    EXPECT_EQ(tarvoui_memcard_format_file((dir_ + "/missing/card.mcd").c_str()), -1);
}

TEST_F(Memcards, FailedNewCardKeepsTheOldCardAndTellsThePlayer) {
    const std::string path = dir_ + "/saves.mcd";
    Bytes saves(131072);
    for (size_t i = 0; i < saves.size(); ++i) saves[i] = uint8_t(i * 7);
    write_file(path, saves);
    launcher_model_set_memcard_path(&m(), 0, "/old/card.mcd");
    // Summary values that a reset would wipe, so the checks after the failure can tell "left
    // alone" from "cleared".
    m().memcard_inspected[0] = 1;
    m().memcard_used_mask[0] = 5;

    // Only the rename fails here. The old bytes can survive that only if the new card is written
    // under another name and then moved over the old one.
    g_fail_rename = true;
    launcher_model_new_memcard(&m(), 0, path.c_str());
    g_fail_rename = false;
    EXPECT_TRUE(read_file(path) == saves);  // nothing of the old card lost
    EXPECT_STREQ(m().job_message, "Could not create the memory card file.");
    EXPECT_STREQ(m().settings.memcard_path[0], "/old/card.mcd");
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m(), 0), 5u);
    EXPECT_FALSE(m().memcard_fresh[0]);

    // A retry that works takes the card and drops the warning.
    launcher_model_new_memcard(&m(), 0, path.c_str());
    EXPECT_TRUE(read_file(path) == blank_card_by_hand());
    EXPECT_STREQ(m().job_message, "");
    EXPECT_EQ(std::string(m().settings.memcard_path[0]), path);
    EXPECT_TRUE(m().memcard_fresh[0]);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m(), 0), 0u);

    launcher_model_new_memcard(&m(), 2, path.c_str());  // no third slot
    launcher_model_new_memcard(&m(), 1, "");
    EXPECT_STREQ(m().settings.memcard_path[1], "");
}

TEST_F(Memcards, UsedBlockMasks) {
    // No inspector and no profile check: the sample masks.
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m(), 0), 37u);
    // The result is a bit mask, not a count: 9 is blocks 0 and 3, and the 37 of the first slot is
    // blocks 0, 2 and 5. A slot outside the two gives 0.
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m(), 1), 9u);
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m(), 2), 0u);

    TarvoLauncherCMemcard& reply = g_launcher_host_fake.memcard_record;
    reply.formatted = 1;
    reply.block_used[0] = 1;
    reply.block_used[2] = 5;
    m().host.memcard_inspect = launcher_fake_memcard_inspect;
    launcher_model_set_memcard_path(&m(), 1, "/cards/two.mcd");
    // Any non-zero entry sets its block's bit once, so the 5 in entry 2 adds just bit 2.
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m(), 1), 0b101u);
    EXPECT_TRUE(m().memcard_formatted[1]);
    EXPECT_EQ(g_launcher_host_fake.memcard_calls, std::vector<std::string>{"/cards/two.mcd"});

    // A failed summary hides the old bits behind the inspector rule.
    g_launcher_host_fake.memcard_result = 0;
    launcher_model_set_memcard_path(&m(), 1, "/cards/three.mcd");
    EXPECT_EQ(launcher_model_memcard_blocks_used(&m(), 1), 0u);
    EXPECT_FALSE(m().memcard_inspected[1]);

    // An empty path is not inspected; a long one keeps its first 511.
    launcher_model_set_memcard_path(&m(), 0, nullptr);
    // The two calls are those for two.mcd and three.mcd; the null path added none.
    EXPECT_EQ(g_launcher_host_fake.memcard_calls.size(), 2u);
    const std::string long_path(600, 'p');
    launcher_model_set_memcard_path(&m(), 0, long_path.c_str());
    EXPECT_EQ(std::string(m().settings.memcard_path[0]), long_path.substr(0, 511));

    // A stored -1 is not a plain 0 or 1, yet the first toggle must land on 0 and the next on 1.
    m().settings.memcard_enabled[1] = -1;
    launcher_model_toggle_memcard(&m(), 1);
    EXPECT_EQ(m().settings.memcard_enabled[1], 0);
    launcher_model_toggle_memcard(&m(), 1);
    EXPECT_EQ(m().settings.memcard_enabled[1], 1);
}

}  // namespace
