// The three VRAM copies: the upload queue and its merging, the round trip
// through both GPU targets, the mask bit of uploads, the read guard of each
// authority regime, the 24-bit movie policy and the coherency ring.
#include <vector>

#include "gl_fixture.h"
#include "runtime/gpu/gpu.h"

using namespace gltest;

namespace {

// Exercises the renderer's VRAM upkeep through its global state and checks the results from three
// sides: the queued rectangles, the coherency records and the words themselves. The fixture owns
// the 1024 x 512 host copy, hands it to the renderer and can imitate a GPU write; small helpers
// turn the queue and the records into comparable lists. A typical test brings up a context, notes
// the record total, acts, then examines what was recorded since. Cases without GPU drawing skip
// the context and clear the raster flag instead. The queue, flags and tile marks are shared
// globals, so tests reset what they count.
constexpr int kW = 1024, kH = 512;

// Corners are inclusive at both ends: {10, 5, 10, 5} is one pixel and {0, 0, 1023, 511} the whole
// VRAM.
struct R {
    int x0, y0, x1, y1;
};

std::vector<R> queued() {
    std::vector<R> out;
    for (int i = 0; i < gls.s_up_nrects; ++i) {
        const GlUploadRect& q = gls.s_up_rects[i];
        out.push_back({q.x0, q.y0, q.x1, q.y1});
    }
    return out;
}

// This operator and the printing one below are found by argument-dependent lookup from
// std::vector's comparison and from gtest's printer, so both must stay in the namespace of R.
bool operator==(const R& a, const R& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

std::ostream& operator<<(std::ostream& o, const R& r) {
    return o << "(" << r.x0 << "," << r.y0 << ")-(" << r.x1 << "," << r.y1 << ")";
}

// The records written since `from`, as kind and corners.
std::vector<std::pair<int, R>> records_since(uint64_t from) {
    std::vector<std::pair<int, R>> out;
    GlCoherencyRecord c{};
    // Sequence numbers count on past the ring's size. A record that has been overwritten since
    // fails the get and is left out, so a span of more than 65536 records comes back shortened.
    for (uint64_t s = from; s < gl_renderer_coh_total(); ++s)
        if (gl_renderer_coh_get(s, &c)) out.push_back({c.kind, {c.x0, c.y0, c.x1, c.y1}});
    return out;
}

// Kind 7 is a read-back from the colour target into the host copy; an empty result means the host
// words were served as they stood.
std::vector<R> reads_since(uint64_t from) {
    std::vector<R> out;
    for (const auto& [kind, r] : records_since(from))
        if (kind == 7) out.push_back(r);
    return out;
}

// The host copy under test, handed over as the GPU module would.
class VramHost : public GlWindow {
protected:
    void SetUp() override {
        GlWindow::SetUp();
        // A skip in the base SetUp() returns from that function only, so it has to be checked
        // again before any of this fixture's own state is set up.
        if (IsSkipped()) return;
        vram_.assign(size_t(kW) * kH, 0);
        // The renderer works on this buffer in place: writes through host() are seen by the
        // comparisons, and transfers show up in host(). Resizing vram_ after this call would leave
        // the renderer with a dangling pointer.
        glb_init(vram_.data());
    }
    void TearDown() override {
        if (!IsSkipped()) {
            // These settings live in renderer globals that outlast the fixture, so a test that
            // ends in dual raster or 24-bit mode would otherwise hand that state to the next one.
            gl_renderer_set_cpu_auth_dual(0);
            gls.s_depth24_skip_up = 0;
            gls.s_d24_skip_fb.valid = 0;
        }
        GlWindow::TearDown();
    }
    // Context at `scale` with the whole host copy queued and flushed.
    void up(int scale) {
        glb_set_scale(scale);
        ASSERT_NE(init(), 0);
        // Starting with an empty queue lets a test attribute each later rectangle and record to
        // its own actions.
        gl_renderer_flush_cpu_uploads();
    }
    // A GPU write: the colour target's box filled with the word's colour
    // and mask, then marked as drawing marks it.
    void gpu_draw(R box, uint16_t word) {
        const int hs = gls.s_hr_scale;
        gl.p_glBindFramebuffer(GL_FRAMEBUFFER, gls.s_hr_fbo);
        gl.p_glEnable(GL_SCISSOR_TEST);
        // The scissor confines glClear to the box. Inclusive corners need the + 1 before scaling:
        // at scale 2 the box (40,30)-(59,41) becomes 40 x 24 pixels at (80,60).
        gl.p_glScissor(box.x0 * hs, box.y0 * hs, (box.x1 - box.x0 + 1) * hs,
                       (box.y1 - box.y0 + 1) * hs);
        // Red is in the low five bits, then green, then blue; bit 15 becomes alpha. 0x8E29 gives
        // 9/31, 17/31, 3/31 and alpha 1.
        gl.p_glClearColor(float(word & 31) / 31.0f, float((word >> 5) & 31) / 31.0f,
                          float((word >> 10) & 31) / 31.0f, (word & 0x8000) ? 1.0f : 0.0f);
        gl.p_glClear(GL_COLOR_BUFFER_BIT);
        gl.p_glDisable(GL_SCISSOR_TEST);
        gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        const GlVramRegion r{box.x0, box.y0, box.x1, box.y1, 1};
        // A plain glClear is unknown to the renderer's bookkeeping; without this note the read
        // guard would not learn that the colour target is newer than the host copy.
        gl_note_gpu_write(&r);
    }
    uint16_t& host(int x, int y) { return vram_[size_t(y) * kW + size_t(x)]; }
    std::vector<uint16_t> vram_;
};

// Every 16-bit value eight times.
void fill_every_value(std::vector<uint16_t>& v) {
    // The word at (x, y) is the low 16 bits of y * 1024 + x, so (5, 7) holds 7173. The difference
    // test relies on that to predict the GPU's old word.
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint16_t(i);
}

}  // namespace

TEST(GlUploadQueue, RectanglesMergeInQueueOrderAndOverflowCollapsesWithoutGpuDrawing) {
    // This flag selects the overflow behaviour: without GPU drawing there is nothing to flush
    // into, so a full queue shrinks to one rectangle. It also lets the test run without a context.
    gls.s_raster_ok = 0;
    struct Case {
        const char* what;
        std::vector<R> adds;
        std::vector<R> want;
    };
    // In these cases rectangles merge only where their union is itself a rectangle. In the
    // first-match case row 1 joins row 0 to give rows 0 to 1; that result now touches row 2, yet
    // the two stay separate because the grown rectangle is not compared with the rest.
    const Case cases[] = {
        {"a row of pixels merges; the next row is a second rectangle",
         {{10, 5, 10, 5}, {11, 5, 11, 5}, {12, 5, 12, 5}, {10, 6, 10, 6}},
         {{10, 5, 12, 5}, {10, 6, 10, 6}}},
        {"contained adds nothing", {{0, 0, 9, 9}, {2, 2, 3, 3}}, {{0, 0, 9, 9}}},
        {"containing replaces", {{2, 2, 3, 3}, {0, 0, 9, 9}}, {{0, 0, 9, 9}}},
        {"same rows, touching columns", {{0, 4, 9, 7}, {10, 4, 19, 7}}, {{0, 4, 19, 7}}},
        {"same rows, a gap of one column",
         {{0, 4, 9, 7}, {11, 4, 19, 7}},
         {{0, 4, 9, 7}, {11, 4, 19, 7}}},
        {"same columns, touching rows", {{5, 0, 8, 3}, {5, 4, 8, 9}}, {{5, 0, 8, 9}}},
        {"the first match wins and is not compared again",
         {{0, 0, 3, 0}, {0, 2, 3, 2}, {0, 1, 3, 1}},
         {{0, 0, 3, 1}, {0, 2, 3, 2}}},
        {"clamped to VRAM; empty is dropped",
         {{1000, 500, 2000, 900}, {5, 5, 4, 5}},
         {{1000, 500, 1023, 511}}},
    };
    for (const Case& c : cases) {
        gls.s_up_nrects = 0;
        for (const R& r : c.adds) up_add(r.x0, r.y0, r.x1, r.y1);
        EXPECT_EQ(queued(), c.want) << c.what;
    }

    // A 17th that merges with none: one bounding rectangle.
    gls.s_up_nrects = 0;
    // Eight free columns and a different row each time keep these sixteen from merging, so the
    // queue is exactly full before the next add.
    for (int i = 0; i < 16; ++i) up_add(i * 10, i * 3, i * 10 + 1, i * 3);
    up_add(700, 400, 700, 400);
    EXPECT_EQ(queued(), (std::vector<R>{{0, 0, 700, 400}}));

    // A transfer that wraps: main part, right wrap, bottom wrap, corner.
    struct Split {
        int x, y, w, h;
        std::vector<R> want;
    };
    // For the first split, 1000 + 100 leaves 24 columns up to 1023 and wraps 76 to columns 0 to
    // 75; 500 + 20 leaves 12 rows and wraps 8 to rows 0 to 7. The second takes its origin modulo
    // the VRAM size, 1027 to 3 and 516 to 4. An oversized transfer covers VRAM once, and a zero
    // width queues nothing.
    const Split splits[] = {
        {1000,
         500,
         100,
         20,
         {{1000, 500, 1023, 511}, {0, 500, 75, 511}, {1000, 0, 1023, 7}, {0, 0, 75, 7}}},
        {1024 + 3, 512 + 4, 2, 2, {{3, 4, 4, 5}}},
        {0, 0, 5000, 5000, {{0, 0, 1023, 511}}},
        {10, 10, 0, 5, {}},
    };
    for (const Split& s : splits) {
        gls.s_up_nrects = 0;
        up_add_transfer(s.x, s.y, s.w, s.h);
        EXPECT_EQ(queued(), s.want) << s.x << "," << s.y << " " << s.w << "x" << s.h;
    }
    gls.s_up_nrects = 0;
}

// The same seventeen rectangles as in the collapse case, now with a context: the sixteen are
// uploaded one by one, a kind 1 record each, so the gaps between them are not covered, and the
// newcomer starts a fresh queue.
TEST_F(VramHost, SeventeenthRectangleFlushesTheQueueWithGpuDrawing) {
    up(1);
    for (int i = 0; i < 16; ++i) up_add(i * 10, i * 3, i * 10 + 1, i * 3);
    const uint64_t before = gl_renderer_coh_total();
    up_add(700, 400, 700, 400);
    EXPECT_EQ(queued(), (std::vector<R>{{700, 400, 700, 400}}));
    int flushed = 0;
    for (const auto& [kind, r] : records_since(before)) flushed += kind == 1;
    EXPECT_EQ(flushed, 16);
}

TEST_F(VramHost, RoundTripThroughBothTargetsGivesTheHostWordsAtEachScale) {
    fill_every_value(vram_);
    for (int scale : {1, 2, 3}) {
        SCOPED_TRACE(scale);
        glb_set_scale(scale);
        ASSERT_NE(init(), 0);
        // The filler makes a peek that reports success without writing its output fail the
        // comparison.
        std::vector<uint16_t> peek(size_t(kW) * kH, 0xDEAD);
        ASSERT_EQ(gl_renderer_fbo_peek(0, 0, kW, kH, peek.data()), 1);
        EXPECT_TRUE(peek == vram_);
        uint32_t count = 99;
        int32_t bounds[4] = {};
        // The result is 1 for equal copies, 2 for a difference and 0 when GPU drawing is off. With
        // nothing differing the bounds stay inverted, minimum at the VRAM size and maximum at -1,
        // so they must not be used as a box.
        EXPECT_EQ(gl_renderer_vram_diff(&count, bounds, nullptr, nullptr), 1);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(std::vector<int32_t>(bounds, bounds + 4),
                  (std::vector<int32_t>{1024, 512, -1, -1}));
        // A host change after the upload is a difference until it is queued.
        host(5, 7) = 0x1234;
        // Flipping a bit guarantees a difference whatever the pattern holds at this place.
        host(1000, 300) ^= 1;
        int32_t points[16] = {};
        uint32_t values[8] = {};
        EXPECT_EQ(gl_renderer_vram_diff(&count, bounds, points, values), 2);
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(std::vector<int32_t>(bounds, bounds + 4),
                  (std::vector<int32_t>{5, 7, 1000, 300}));
        EXPECT_EQ(points[0], 5);
        EXPECT_EQ(points[1], 7);
        // Points are x, y pairs in row order. Each value packs the host word in the high half and
        // the GPU word in the low half, here the new 0x1234 over the pattern's 7173.
        EXPECT_EQ(values[0], (0x1234u << 16) | uint16_t(7 * 1024 + 5));
        // Peeks outside VRAM are refused.
        EXPECT_EQ(gl_renderer_fbo_peek(1020, 0, 5, 1, peek.data()), 0);
        EXPECT_EQ(gl_renderer_fbo_peek(-1, 0, 1, 1, peek.data()), 0);
        fill_every_value(vram_);
        // Ends the context so that the next pass through the loop brings one up at its own scale.
        gl_renderer_shutdown();
    }
}

TEST_F(VramHost, UploadedMaskBitGivesAlphaAndStencilOverTheWholeBlock) {
    up(2);
    glb_set_mask_bits(1, 0);  // uploads ignore the set-mask state
    // Red and white, each with and without bit 15, so alpha and stencil can be told apart from the
    // colour.
    const uint16_t words[4] = {0x801F, 0x001F, 0xFFFF, 0x7FFF};
    glb_vram_transfer_in(100, 50, 4, 1, words);
    EXPECT_EQ(host(100, 50), 0x801F);
    gl_renderer_flush_cpu_uploads();
    glb_set_mask_bits(0, 0);
    // At scale 2 the four words at (100, 50) cover 8 x 2 pixels at (200, 100), and column x
    // belongs to word x / 2.
    std::vector<uint8_t> rgba(8 * 2 * 4);
    std::vector<uint8_t> stencil(8 * 2);
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, gls.s_hr_fbo);
    gl.p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.p_glReadPixels(200, 100, 8, 2, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    gl.p_glReadPixels(200, 100, 8, 2, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
    gl.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint16_t w = words[x / 2];
            const Px p = at(rgba, 8, x, y);
            const int set = (w & 0x8000) ? 1 : 0;
            EXPECT_EQ(p.r, (w & 31) << 3) << x << "," << y;  // 31 becomes 248
            EXPECT_EQ(p.b, ((w >> 10) & 31) << 3) << x << "," << y;
            EXPECT_EQ(p.a, set * 255) << x << "," << y;
            EXPECT_EQ(stencil[size_t(y) * 8 + size_t(x)], set) << x << "," << y;
        }
    uint16_t back[4] = {};
    // The way back rebuilds the complete words, which also covers green, left out of the pixel
    // checks above.
    ASSERT_EQ(gl_renderer_fbo_peek(100, 50, 4, 1, back), 1);
    EXPECT_EQ(std::vector<uint16_t>(back, back + 4), std::vector<uint16_t>(words, words + 4));
}

TEST_F(VramHost, ReadGuardReadsBackOnlyWhatTheGpuWroteAndNothingInDualRaster) {
    up(2);
    // Three different channel values plus the mask bit, 0x8E29 in all, so swapped channels or a
    // lost mask would show.
    const uint16_t drawn = 0x8000 | (3 << 10) | (17 << 5) | 9;
    struct Case {
        const char* what;
        int dual;
        bool with_box;
        std::vector<R> reads;  // kind 7 records of the read
        uint16_t at_box;       // host word inside the box afterwards
    };
    const Case cases[] = {
        {"GPU authority: the box only", 0, true, {{40, 30, 59, 41}}, drawn},
        {"GPU authority, no region: the whole VRAM", 0, false, {{0, 0, 1023, 511}}, 0x0042},
        {"dual raster: never", 1, true, {}, 0x0042},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a known host value again, since the first one leaves the drawn word in
        // the box.
        for (int y = 30; y <= 41; ++y)
            for (int x = 40; x <= 59; ++x) host(x, y) = 0x0042;
        // Both copies start equal.
        up_add(40, 30, 59, 41);
        gl_renderer_flush_cpu_uploads();
        gl_renderer_set_cpu_auth_dual(c.dual);
        if (c.with_box)
            gpu_draw({40, 30, 59, 41}, drawn);
        else
            gl_note_gpu_write(nullptr);
        // In dual raster the host copy remains the authority, so noting a GPU write leaves nothing
        // to read back.
        EXPECT_EQ(gls.s_gpu_dirty, c.dual ? 0 : 1);
        const uint64_t before = gl_renderer_coh_total();
        const uint16_t word = glb_vram_read(45, 35);
        EXPECT_EQ(word, c.at_box);
        EXPECT_EQ(reads_since(before), c.reads);
        EXPECT_EQ(gls.s_gpu_dirty, 0);
        // The box's last corner must have been copied, while the column just right of it keeps its
        // 0; together they catch an off-by-one in the inclusive corners.
        EXPECT_EQ(host(59, 41), c.at_box);
        EXPECT_EQ(host(60, 41), 0);
        // A second read has nothing left to read back.
        const uint64_t again = gl_renderer_coh_total();
        glb_vram_read(45, 35);
        // The explicit sync obeys the same dirty flag as the guarded read, and the first read has
        // already cleared it.
        gl_renderer_sync_cpu();
        EXPECT_TRUE(reads_since(again).empty());
    }
}

TEST_F(VramHost, TwentyFourBitMovieFramesStayOffTheGpuAndTheBandIsClearedAfterwards) {
    ASSERT_EQ(gpu_init(), 0);
    gpu_write_gp1(0x00000000);
    // Hands the fixture's buffer over once more after gpu_init(), so that host() and the renderer
    // refer to the same words from here on.
    glb_init(vram_.data());
    up(1);
    for (uint16_t& w : vram_) w = 0x1111;
    up_add(0, 0, 1023, 511);
    gl_renderer_flush_cpu_uploads();

    // Rectangles queued when the display enters 24-bit mode with a clean GPU
    // copy are discarded.
    glb_vram_write(700, 400, 0x2222);
    ASSERT_EQ(gls.s_up_nrects, 1);
    gpu_write_gp1(0x08000011);  // 320 wide, 24-bit
    ASSERT_EQ(gpu_display_is_depth24(), 1);
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    ASSERT_EQ(d.width, 320u);
    ASSERT_EQ(d.height, 240u);
    const uint64_t before = gl_renderer_coh_total();
    // By the time this read returns, the renderer has noticed the 24-bit display, dropped the
    // queue and begun to hold back movie frames. It must come before the frame is transferred.
    EXPECT_EQ(glb_vram_read(0, 0), 0x1111);
    EXPECT_EQ(gls.s_up_nrects, 0);
    EXPECT_EQ(gls.s_depth24_skip_up, 1);

    // A 480 x 240 frame is written to the host copy and not queued.
    std::vector<uint16_t> frame(480 * 240, 0x3333);
    // A 24-bit row of 320 pixels takes 960 bytes, which is 480 VRAM words; hence a band of 480
    // columns for a display 320 wide.
    glb_vram_transfer_in(0, 0, 480, 240, frame.data());
    EXPECT_EQ(gls.s_up_nrects, 0);
    EXPECT_EQ(host(479, 239), 0x3333);
    ASSERT_EQ(gls.s_d24_skip_fb.valid, 1);
    EXPECT_EQ(
        (R{gls.s_d24_skip_fb.x0, gls.s_d24_skip_fb.y0, gls.s_d24_skip_fb.x1, gls.s_d24_skip_fb.y1}),
        (R{0, 0, 479, 239}));
    // A small transfer is queued as usual.
    glb_vram_transfer_in(600, 300, 4, 4, frame.data());
    EXPECT_EQ(queued(), (std::vector<R>{{600, 300, 603, 303}}));
    bool uploaded_frame = false;
    for (const auto& [kind, r] : records_since(before)) uploaded_frame |= kind == 1;
    EXPECT_FALSE(uploaded_frame);

    // Back to 15-bit: the band is cleared on the GPU, comes into the host
    // copy at the next read-back, and 8 presents are forced.
    gls.s_force_present_remaining = 0;
    gpu_write_gp1(0x08000001);
    const uint64_t back = gl_renderer_coh_total();
    // Reads the band's last pixel, where the host copy still held 0x3333. The 0 shows that the
    // clear was carried out and read back before the word was returned.
    EXPECT_EQ(glb_vram_read(479, 239), 0);
    EXPECT_EQ(gls.s_force_present_remaining, 8);
    EXPECT_EQ(gls.s_depth24_skip_up, 0);
    EXPECT_EQ(reads_since(back), (std::vector<R>{{0, 0, 479, 239}}));
    EXPECT_EQ(host(0, 0), 0);
    EXPECT_EQ(host(480, 0), 0x1111);
    EXPECT_EQ(host(600, 300), 0x3333);  // the queued rectangle reached the GPU first
    // The pixel whose queued rectangle was discarded is the one difference.
    uint32_t count = 0;
    int32_t bounds[4] = {};
    // At (700, 400) the host holds 0x2222 while the GPU copy still has the 0x1111 uploaded at the
    // start.
    EXPECT_EQ(gl_renderer_vram_diff(&count, bounds, nullptr, nullptr), 2);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(std::vector<int32_t>(bounds, bounds + 4), (std::vector<int32_t>{700, 400, 700, 400}));
}

// The clear reaches the GPU copy without marking it newer, so afterwards the copies differ: at
// (10, 10) the host keeps 0x3333 and the colour target holds 0.
TEST_F(VramHost, DualRasterKeepsTheHostCopyWhenTheTwentyFourBitBandIsCleared) {
    ASSERT_EQ(gpu_init(), 0);
    gpu_write_gp1(0x00000000);
    glb_init(vram_.data());
    up(1);
    gl_renderer_set_cpu_auth_dual(1);
    gpu_write_gp1(0x08000011);
    glb_vram_read(0, 0);
    std::vector<uint16_t> frame(480 * 240, 0x3333);
    glb_vram_transfer_in(0, 0, 480, 240, frame.data());
    gpu_write_gp1(0x08000001);
    const uint64_t back = gl_renderer_coh_total();
    EXPECT_EQ(glb_vram_read(10, 10), 0x3333);
    EXPECT_TRUE(reads_since(back).empty());
    EXPECT_EQ(gls.s_gpu_dirty, 0);
    // Preset to a nonzero value so that the 0 checked below must have been written by the peek.
    uint16_t gpu_word = 1;
    ASSERT_EQ(gl_renderer_fbo_peek(10, 10, 1, 1, &gpu_word), 1);
    EXPECT_EQ(gpu_word, 0);
}

TEST_F(VramHost, RestageAfterAStateLoadPutsTheHostCopyIntoBothTargets) {
    up(2);
    // Written straight into the buffer, past the upload queue, as a state load would. The restage
    // therefore has to send the whole VRAM without relying on queued rectangles.
    fill_every_value(vram_);
    gl_renderer_restage_vram_after_savestate();
    EXPECT_EQ(gls.s_up_nrects, 0);
    std::vector<uint16_t> peek(size_t(kW) * kH);
    ASSERT_EQ(gl_renderer_fbo_peek(0, 0, kW, kH, peek.data()), 1);
    EXPECT_TRUE(peek == vram_);
}

TEST_F(VramHost, CoherencyRingKeepsTheLast65536RecordsAndMarksTiles) {
    up(1);
    for (uint64_t& row : gls.s_present_dirty) row = 0;
    const uint64_t marks = gls.s_probe_dirty_marks;
    // 65541 records overwrite the first five of this loop. The oldest one left is i = 5, which its
    // x0 identifies, at total - 65536; one further back is gone, and total itself is not written
    // yet.
    for (int i = 0; i < 65536 + 5; ++i) coh_record(6, i & 1023, 0, 0, 0);
    const uint64_t total = gl_renderer_coh_total();
    GlCoherencyRecord r{};
    EXPECT_EQ(gl_renderer_coh_get(total - 65537, &r), 0);
    ASSERT_EQ(gl_renderer_coh_get(total - 65536, &r), 1);
    EXPECT_EQ(r.kind, 6);
    EXPECT_EQ(r.x0, 5);
    EXPECT_EQ(gl_renderer_coh_get(total, &r), 0);
    // Packs mark no tiles; draws do, clamped to VRAM.
    EXPECT_EQ(gls.s_probe_dirty_marks, marks);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 1024, 512), 0);
    coh_record(5, 1000, 500, 1100, 600);
    EXPECT_EQ(gls.s_probe_dirty_marks, marks + 1);
    // Tiles are 16 x 16, one 64-bit word per row of tiles. Clamped to (1000,500)-(1023,511), the
    // draw touches row 500 / 16 = 31 and columns 1000 / 16 = 62 to 1023 / 16 = 63.
    EXPECT_EQ(gls.s_present_dirty[31], 1ull << 62 | 1ull << 63);
    EXPECT_EQ(gl_renderer_present_rect_dirty(1008, 496, 1, 1), 1);
    // Columns 990 and 991 lie in tile 61, directly left of the marked ones.
    EXPECT_EQ(gl_renderer_present_rect_dirty(990, 496, 2, 16), 0);
    EXPECT_EQ(gl_renderer_present_rect_dirty(1008, 496, 0, 1), 0);
    EXPECT_EQ(gl_renderer_coh_get(gl_renderer_coh_total() - 1, &r), 1);
    EXPECT_EQ(r.x1, 1100);  // the corners as written, not clamped
}

TEST_F(VramHost, WithoutGpuDrawingTheSlotsDoTheirSoftwarePartOnly) {
    gls.s_raster_ok = 0;
    // No context is brought up in this test, and the queue is a global that may still hold
    // rectangles from earlier work.
    gls.s_up_nrects = 0;
    const uint16_t words[2] = {0x1234, 0x5678};
    glb_vram_transfer_in(3, 4, 2, 1, words);
    glb_vram_write(9, 9, 0x0777);
    EXPECT_EQ(glb_vram_read(4, 4), 0x5678);
    EXPECT_EQ(glb_vram_read(9, 9), 0x0777);
    // Queued for the context that has not come yet; nothing reads back.
    EXPECT_EQ(queued(), (std::vector<R>{{3, 4, 4, 4}, {9, 9, 9, 9}}));
    uint16_t w = 0;
    uint32_t count = 0;
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1, 1, &w), 0);
    EXPECT_EQ(gl_renderer_vram_diff(&count, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 16, 16), 0);
    gls.s_up_nrects = 0;
}

TEST_F(VramHost, AWholeVramTwentyFourBitFrameIsStillUploaded) {
    ASSERT_EQ(gpu_init(), 0);
    gpu_write_gp1(0x00000000);
    glb_init(vram_.data());
    up(1);
    gpu_write_gp1(0x08000011);
    glb_vram_read(0, 0);
    std::vector<uint16_t> frame(size_t(kW) * kH, 0x4444);
    glb_vram_transfer_in(0, 0, kW, kH, frame.data());
    // A transfer covering all of VRAM is not held back like a movie frame: it goes into the queue
    // as one rectangle even while the display is 24-bit.
    EXPECT_EQ(queued(), (std::vector<R>{{0, 0, 1023, 511}}));
    // The displayed band is marked again while the display stays 24-bit.
    ASSERT_EQ(gls.s_d24_skip_fb.valid, 1);
    // The marked band follows the display, 320 * 3 / 2 = 480 columns, and not the 1024 columns of
    // the transfer.
    EXPECT_EQ(gls.s_d24_skip_fb.x1, 479);
    uint16_t w = 0;
    // The rectangle is still queued at this point, so the peek has to upload it before reading.
    // The sample lies outside the displayed band.
    ASSERT_EQ(gl_renderer_fbo_peek(900, 500, 1, 1, &w), 1);
    EXPECT_EQ(w, 0x4444);
}
