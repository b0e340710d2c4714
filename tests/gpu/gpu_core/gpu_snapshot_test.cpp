// The snapshot section, the render-pass checkpoint and the state hash.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gpu_fixture.h"
#include "runtime/gpu/gpu_internal.h"

namespace {

using Snap = GpuTest;

std::vector<uint8_t> save() {
    std::vector<uint8_t> b(gpu_snapshot_bytes());
    EXPECT_EQ(gpu_snapshot_write(b.data()), 1);
    return b;
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

TEST_F(Snap, SectionIs288BytesWithFieldsAtTheirOffsets) {
    EXPECT_EQ(gpu_snapshot_bytes(), 288u);
    EXPECT_EQ(gpu_snapshot_write(nullptr), 1);
    gp0({0xE5000000u | 0x7FFu});        // x offset -1
    gp0({0x480000FFu, vertex(-3, 4)});  // polyline, open
    std::vector<uint8_t> b = save();
    EXPECT_EQ(u32_at(b, 64), 0xFFFFFFFFu);    // draw_offset_x
    EXPECT_EQ(u32_at(b, 140), 3u);            // gp0_state
    EXPECT_EQ(u32_at(b, 226), uint32_t(-4));  // polyline_prev_x, unaligned
    EXPECT_EQ(u32_at(b, 230), 4u);
    EXPECT_EQ(b[224] | b[225] << 8, 0x001F);  // polyline_color
}

TEST_F(Snap, WrongSizesAndImpossiblePortStatesAreRefusedWhole) {
    gp0({0xE1000000u | 0x1FF});
    std::vector<uint8_t> good = save();
    std::vector<uint8_t> other(289, 0xAB);
    EXPECT_EQ(gpu_snapshot_read(other.data(), 287), 0);
    EXPECT_EQ(gpu_snapshot_read(other.data(), 289), 0);
    EXPECT_EQ(gpu_snapshot_read(nullptr, 288), 0);
    // A command buffer index past the buffer is not restored either.
    std::vector<uint8_t> bad = good;
    bad[140] = 1;    // collecting
    bad[212] = 200;  // words needed
    EXPECT_EQ(gpu_snapshot_read(bad.data(), 288), 0);
    EXPECT_EQ(save(), good);
}

// An upload cursor outside its upload (a column or row past the rectangle,
// more words to come than it has left) is refused like a bad port state;
// the cursor at the last word, or short of the words left, is taken.
TEST_F(Snap, UploadCursorsOutsideTheUploadAreRefused) {
    struct Cursor {
        uint16_t w, h, col, row;
        uint32_t remaining;
        int taken;
    };
    const Cursor cases[] = {
        {16, 4, 16, 0, 2, 0},   // column at the row's end
        {16, 4, 40, 1, 2, 0},   // column past it
        {16, 4, 0, 4, 2, 0},    // row past the last
        {16, 4, 0, 700, 2, 0},  // far past: the rows left would wrap
        {16, 4, 4, 3, 7, 0},    // one word more than the 6 left
        {16, 4, 0, 0, 33, 0},   // more than the whole upload
        {0, 4, 0, 0, 1, 0},     // an empty row
        {15, 3, 13, 2, 1, 1},   // the last word, half a pixel pair
        {16, 4, 4, 3, 6, 1},    // exactly the words left
        {16, 4, 4, 3, 2, 1},    // fewer
        {1024, 512, 1022, 511, 1, 1},
    };
    gp0({0xA0000000u, vertex(100, 50), 0x00040010u, 0x11111111u});
    ASSERT_EQ(bx_gpu::g_gpu.gp0.gp0_state, 2u);
    const std::vector<uint8_t> good = save();
    for (const Cursor& c : cases) {
        bx_gpu::Transfers& t = bx_gpu::g_gpu.transfer;
        t.vram_write_w = c.w;
        t.vram_write_h = c.h;
        t.vram_write_col = c.col;
        t.vram_write_row = c.row;
        t.vram_write_remaining = c.remaining;
        const std::vector<uint8_t> cursor = save();
        ASSERT_EQ(gpu_snapshot_read(good.data(), 288), 1);
        EXPECT_EQ(gpu_snapshot_validate(cursor.data(), 288), c.taken)
            << c.w << "x" << c.h << " at " << c.col << "," << c.row;
        EXPECT_EQ(gpu_snapshot_read(cursor.data(), 288), c.taken)
            << c.w << "x" << c.h << " at " << c.col << "," << c.row;
        EXPECT_EQ(save(), c.taken ? cursor : good);
        ASSERT_EQ(gpu_snapshot_read(good.data(), 288), 1);
    }
}

// The validator answers as the reader would and keeps nothing either way.
TEST_F(Snap, ValidatorAnswersAsTheReaderAndRestoresNothing) {
    gp0({0xE1000000u | 0x1FF});
    std::vector<uint8_t> good = save();
    gp0({0xE1000000u | 0x0AA});
    std::vector<uint8_t> now = save();
    std::vector<uint8_t> bad = good;
    bad[140] = 1;
    bad[212] = 200;
    EXPECT_EQ(gpu_snapshot_validate(good.data(), 288), 1);
    EXPECT_EQ(gpu_snapshot_validate(good.data(), 287), 0);
    EXPECT_EQ(gpu_snapshot_validate(nullptr, 288), 0);
    EXPECT_EQ(gpu_snapshot_validate(bad.data(), 288), 0);
    EXPECT_EQ(save(), now);
}

// GPUSTAT keeps the bits of the drawing and display settings apart from the
// fields: every way they change (GP0 E1 and E6, GP1, a reset, a restore and a
// refused or validated file) must leave the status read as the fields say.
TEST_F(Snap, StatusFollowsTheSettingsThroughAResetAndARestore) {
    // A texture page; dither, draw to display, texture off; both mask bits.
    gp0({0xE1000E00u | 0x1A5u, 0xE6000003u});
    gpu_write_gp1(0x03000000u);  // display on
    gpu_write_gp1(0x04000002u);  // DMA to the GPU
    gpu_write_gp1(0x08000077u);  // hres 3 and 368, 480 lines, 24-bit, interlaced
    constexpr uint32_t kSet = 0x566F9FA5u;
    ASSERT_EQ(gpu_read_gpustat(), kSet);
    const std::vector<uint8_t> set = save();
    gpu_write_gp1(0x00000000u);
    constexpr uint32_t kReset = 0x14800000u;
    EXPECT_EQ(gpu_read_gpustat(), kReset);
    std::vector<uint8_t> bad = set;
    bad[140] = 1;
    bad[212] = 200;
    EXPECT_EQ(gpu_snapshot_read(bad.data(), 288), 0);
    EXPECT_EQ(gpu_read_gpustat(), kReset);
    EXPECT_EQ(gpu_snapshot_validate(set.data(), 288), 1);
    EXPECT_EQ(gpu_read_gpustat(), kReset);
    ASSERT_EQ(gpu_snapshot_read(set.data(), 288), 1);
    EXPECT_EQ(gpu_read_gpustat(), kSet);
    gp0({0xE1000000u, 0xE6000000u});
    EXPECT_EQ(gpu_read_gpustat(), kSet & ~0x9FFFu);
}

// The VRAM an upload at `at` of `size` (h << 16 | w) leaves when its words
// `data` come without interruption; then the upload starts again on a
// cleared VRAM and takes its first `sent` words.
std::vector<uint16_t> upload_then_start_again(uint32_t at, uint32_t size,
                                              const std::vector<uint32_t>& data, uint32_t sent) {
    for (const uint32_t w : {0xA0000000u, at, size}) gpu_write_gp0(w);
    for (uint32_t w : data) gpu_write_gp0(w);
    std::vector<uint16_t> want(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
    std::memset(gpu_get_vram(), 0, 1024 * 512 * 2);
    for (const uint32_t w : {0xA0000000u, at, size}) gpu_write_gp0(w);
    for (uint32_t i = 0; i < sent; i++) gpu_write_gp0(data[i]);
    return want;
}

TEST_F(Snap, RoundTripInTheMiddleOfAnUploadGivesTheSameVram) {
    const uint32_t words = 50;  // 10 x 10 pixels
    std::vector<uint32_t> data(words);
    for (uint32_t i = 0; i < words; i++) data[i] = 0x10001u * (i + 1) + 0x00010000u;
    const std::vector<uint16_t> want =
        upload_then_start_again(vertex(500, 200), 0x000A000Au, data, 17);
    const std::vector<uint8_t> section = save();
    const std::vector<uint16_t> vram_at_save(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
    // Something else happens, then the state comes back.
    gpu_write_gp1(0x00000000u);
    gp0({0x020000FFu, vertex(0, 0), 0x01FF03FFu});
    std::memcpy(gpu_get_vram(), vram_at_save.data(), 1024 * 512 * 2);
    g_gpu_fake_calls.clear();
    ASSERT_EQ(gpu_snapshot_read(section.data(), uint32_t(section.size())), 1);
    EXPECT_EQ(gpu_fake_count("ws_nw_sync_target"), 1);
    for (uint32_t i = 17; i < words; i++) gpu_write_gp0(data[i]);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), gpu_get_vram()));
}

// A state taken in the middle of a row and restored after more words of the
// same upload: the words after the restore go where its cursor says.
TEST_F(Snap, RestoreToAnEarlierWordOfTheSameUploadGoesOnFromThere) {
    const uint32_t words = 80;  // 40 x 4 pixels: rows of 20 words
    std::vector<uint32_t> data(words);
    for (uint32_t i = 0; i < words; i++) data[i] = 0x20002u * (i + 1) + 0x00010000u;
    const std::vector<uint16_t> want =
        upload_then_start_again(vertex(300, 100), 0x00040028u, data, 25);
    const std::vector<uint8_t> section = save();
    for (uint32_t i = 0; i < 12; i++) gpu_write_gp0(0x7C1F7C1Fu);
    ASSERT_EQ(gpu_snapshot_read(section.data(), uint32_t(section.size())), 1);
    for (uint32_t i = 25; i < words; i++) gpu_write_gp0(data[i]);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), gpu_get_vram()));
}

TEST_F(Snap, OpenVramReadSurvivesARoundTrip) {
    for (int i = 0; i < 4; i++) set_px(i, 0, uint16_t(0x200 + i));
    gp0({0xC0000000u, vertex(0, 0), 0x00010004u});
    EXPECT_EQ(gpu_read_gpuread(), 0x02010200u);
    const std::vector<uint8_t> section = save();
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(gpu_read_gpustat() >> 27 & 1, 0u);
    ASSERT_EQ(gpu_snapshot_read(section.data(), 288), 1);
    EXPECT_EQ(gpu_read_gpuread(), 0x02030202u);
}

TEST_F(Snap, HashFoldsThePollCounterAndCheckpointRestoresOnce) {
    const uint64_t h0 = gpu_pass_state_hash();
    EXPECT_EQ(gpu_pass_state_hash(), h0);
    gpu_read_gpustat();
    EXPECT_NE(gpu_pass_state_hash(), h0);

    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    const uint64_t saved = gpu_pass_state_hash();
    gp0({0xE1000000u | 0x3F, 0xE3000000u | 9u});
    gpu_read_gpustat();
    gpu_pass_checkpoint_restore();
    EXPECT_EQ(gpu_pass_state_hash(), saved);
    gp0({0xE1000000u | 0x3F});
    gpu_pass_checkpoint_restore();  // consumed: nothing happens
    EXPECT_EQ(gpu_read_gpustat() & 0x3F, 0x3Fu);
}

TEST_F(Snap, CosimDumpNamesFieldsAndTruncates) {
    char text[4096];
    gpu_cosim_dump(text, sizeof text);
    EXPECT_EQ(std::strncmp(text, " texpage_x 0 texpage_y 0", 24), 0);
    EXPECT_NE(std::strstr(text, " gp0_cmd_buf15 00000000"), nullptr);
    EXPECT_NE(std::strstr(text, " vram_read_row 0"), nullptr);
    EXPECT_EQ(std::strstr(text, "s_d24"), nullptr);
    char small[8];
    gpu_cosim_dump(small, sizeof small);
    EXPECT_EQ(std::strlen(small), 7u);
}

// The section's layout as a table of the GPU's fields: where each lands
// and in how many bytes. A walk that reorders, widens or drops a field, or a
// reader that takes a field from somewhere else, shows here.
struct Slot {
    const char* name;
    void* value;
    size_t offset, bytes;
};

std::vector<Slot> layout() {
    using namespace bx_gpu;
    std::vector<Slot> t;
    size_t at = 0;
    auto add = [&](const char* name, void* v, size_t n) {
        t.push_back({name, v, at, n});
        at += n;
    };
#define W(v) add(std::strchr(#v, '.') + 1, &g_gpu.v, sizeof g_gpu.v)
    W(draw.texpage_x), W(draw.texpage_y), W(draw.semi_transparency), W(draw.texpage_colors),
        W(draw.dither_enabled);
    W(draw.draw_to_display), W(draw.texture_disable), W(draw.texture_window_value),
        W(draw.set_mask_bit);
    W(draw.check_mask_bit), W(draw.interlace_field), W(draw.reverse_flag), W(draw.draw_area_left),
        W(draw.draw_area_top);
    W(draw.draw_area_right), W(draw.draw_area_bottom), W(draw.draw_offset_x), W(draw.draw_offset_y),
        W(display.hres1);
    W(display.hres2), W(display.vres), W(display.video_mode), W(display.display_depth),
        W(display.vertical_interlace);
    W(display.display_disabled), W(display.irq1_flag), W(display.dma_direction), W(display.lcf),
        W(display.display_area_x);
    W(display.display_area_y), W(display.h_display_x1), W(display.h_display_x2),
        W(display.v_display_y1), W(display.v_display_y2);
    W(display.gpuread_latch), W(gp0.gp0_state);
    for (uint32_t& w : g_gpu.gp0.gp0_cmd_buf) add("gp0_cmd_buf", &w, 4);
    W(gp0.gp0_words_collected), W(gp0.gp0_words_needed), W(gp0.gp0_next_source_addr);
    W(gp0.gp0_cmd_source_addr), W(polyline.polyline_color), W(polyline.polyline_prev_x),
        W(polyline.polyline_prev_y);
    W(polyline.polyline_prev_c), W(polyline.polyline_semi_trans), W(polyline.polyline_has_prev),
        W(transfer.vram_write_x);
    W(transfer.vram_write_y), W(transfer.vram_write_w), W(transfer.vram_write_h),
        W(transfer.vram_write_col), W(transfer.vram_write_row);
    W(transfer.vram_write_remaining), W(transfer.vram_read_active), W(transfer.vram_read_x),
        W(transfer.vram_read_y);
    W(transfer.vram_read_w), W(transfer.vram_read_h), W(transfer.vram_read_col),
        W(transfer.vram_read_row), W(d24.s_d24_upload_x1);
    W(d24.s_d24_present_hold), W(d24.s_d24_prev_disp_h);
#undef W
    return t;
}

// Random values in every field, kept where the reader's checks and the
// renderer want them (a port state it accepts, a draw area inside VRAM).
void scramble(std::mt19937& rng) {
    using namespace bx_gpu;
    for (const Slot& f : layout()) {
        const uint32_t v = rng();
        std::memcpy(f.value, &v, f.bytes);
    }
    g_gpu.gp0.gp0_state = rng() % 5;
    // An upload cursor inside its upload.
    Transfers& t = g_gpu.transfer;
    t.vram_write_w = uint16_t(1 + rng() % 1024);
    t.vram_write_h = uint16_t(1 + rng() % 512);
    t.vram_write_col = uint16_t(rng() % t.vram_write_w);
    t.vram_write_row = uint16_t(rng() % t.vram_write_h);
    const uint32_t pixels =
        uint32_t(t.vram_write_h - t.vram_write_row) * t.vram_write_w - t.vram_write_col;
    t.vram_write_remaining = rng() % ((pixels + 1) / 2 + 1);
    g_gpu.gp0.gp0_words_needed = rng() % 13;
    g_gpu.gp0.gp0_words_collected =
        g_gpu.gp0.gp0_words_needed ? rng() % (g_gpu.gp0.gp0_words_needed + 1) : 0;
    g_gpu.draw.draw_area_left = rng() % 1024;
    g_gpu.draw.draw_area_right = rng() % 1024;
    g_gpu.draw.draw_area_top = rng() % 512;
    g_gpu.draw.draw_area_bottom = rng() % 512;
    g_gpu.display.video_mode = rng() & 1;
    g_gpu.draw.texture_window_value = rng() & 0xFFFFF;
}

std::vector<uint8_t> values_of(const std::vector<Slot>& t) {
    std::vector<uint8_t> out;
    for (const Slot& f : t) {
        const uint8_t* p = static_cast<const uint8_t*>(f.value);
        out.insert(out.end(), p, p + f.bytes);
    }
    return out;
}

TEST_F(Snap, EveryFieldSitsAtItsOffsetAndComesBackOnRandomStates) {
    const std::vector<Slot> t = layout();
    ASSERT_EQ(t.back().offset + t.back().bytes, 288u);
    std::mt19937 rng(41);
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        scramble(rng);
        const std::vector<uint8_t> want = values_of(t);
        const std::vector<uint8_t> b = save();
        ASSERT_EQ(b.size(), 288u);
        // Little-endian, packed: the section is the fields' bytes in order.
        for (const Slot& f : t) ASSERT_EQ(std::memcmp(&b[f.offset], f.value, f.bytes), 0) << f.name;
        ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
        scramble(rng);
        ASSERT_EQ(gpu_snapshot_read(b.data(), 288), 1);
        EXPECT_EQ(values_of(t), want);
        gpu_pass_checkpoint_restore();
        EXPECT_EQ(values_of(t), want) << "the checkpoint holds the same image";
    }
}

TEST_F(Snap, CosimDumpShowsEveryRegisterFieldInSectionOrder) {
    std::mt19937 rng(7);
    scramble(rng);
    std::string want;
    int word = 0;
    char item[64];
    for (const Slot& f : layout()) {
        if (std::strncmp(f.name, "s_d24", 5) == 0) continue;
        uint32_t v = 0;
        std::memcpy(&v, f.value, f.bytes);
        if (std::strcmp(f.name, "gp0_cmd_buf") == 0)
            std::snprintf(item, sizeof item, " gp0_cmd_buf%d %08x", word++, v);
        else
            std::snprintf(item, sizeof item, " %s %x", f.name, v);
        want += item;
    }
    std::vector<char> text(want.size() + 64);
    gpu_cosim_dump(text.data(), uint32_t(text.size()));
    EXPECT_EQ(std::string(text.data()), want);
}

}  // namespace
