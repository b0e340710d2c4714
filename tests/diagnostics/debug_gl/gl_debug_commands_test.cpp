// The OpenGL renderer's debug commands while it draws, against a host VRAM
// copy of the test's own.
#include <string>
#include <vector>

#include "gl/gl_fixture.h"
#include "tests/diagnostics/debug/command_runner.h"

namespace {

// Sends gl_fbo_peek, gl_coh_ring and gl_vram_diff through run_command while the OpenGL renderer
// holds a patterned 1024 by 512 array of 16-bit pixels. The fixture fills the array and passes it
// to glb_init before init; the tests then compare replies with the pattern, or with a pixel
// changed in the array afterwards.
constexpr int kW = 1024, kH = 512;

class GlDebugCommands : public gltest::GlWindow {
protected:
    void SetUp() override {
        GlWindow::SetUp();
        // A skip raised in the base SetUp only returns from that function, so without this check
        // the GL calls below would run with no window.
        if (IsSkipped()) return;
        vram_.assign(size_t(kW) * kH, 0);
        for (size_t i = 0; i < vram_.size(); i++) vram_[i] = uint16_t(i * 3 + 1);
        glb_init(vram_.data());
        ASSERT_NE(init(), 0);
    }
    // The renderer keeps the pointer given to glb_init, so this must not be resized after SetUp.
    std::vector<uint16_t> vram_;
};

TEST_F(GlDebugCommands, PeekClampsTheRectangleAndReadsTheTarget) {
    // With h left out the height is 1, and w 500 is cut to 128.
    const std::string reply = run_command("{\"cmd\":\"gl_fbo_peek\",\"x\":2,\"y\":3,\"w\":500}");
    ASSERT_EQ(reply.rfind("{\"id\":0,\"ok\":true,\"x\":2,\"y\":3,\"w\":128,\"h\":1,", 0), 0u)
        << reply;
    char want[5];
    std::snprintf(want, sizeof want, "%04x", vram_[3 * kW + 2]);
    const std::string hex = reply_field(reply, "hex");
    ASSERT_EQ(hex.size(), 128u * 4);
    EXPECT_EQ(hex.substr(0, 4), want);
    std::snprintf(want, sizeof want, "%04x", vram_[3 * kW + 2 + 127]);
    EXPECT_EQ(hex.substr(127 * 4), want);
    EXPECT_EQ(run_command("{\"cmd\":\"gl_fbo_peek\",\"x\":1000,\"w\":100}"),
              "{\"id\":0,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n");

    // The peek was the newest coherency event; n 0 lists at most that one.
    const std::string ring = run_command("{\"cmd\":\"gl_coh_ring\",\"n\":0}");
    EXPECT_NE(ring.find(",\"peek\",2,3,128,1]]}"), std::string::npos) << ring;
    EXPECT_EQ(ring.find("],["), std::string::npos) << ring;
}

TEST_F(GlDebugCommands, VramDiffCountsHostChanges) {
    EXPECT_EQ(run_command("{\"cmd\":\"gl_vram_diff\"}")
                  .rfind("{\"id\":0,\"ok\":true,\"mismatches\":0,\"bbox\":[1024,512,-1,-1],", 0),
              0u);
    vram_[7 * kW + 5] = 0x1234;
    const std::string reply = run_command("{\"cmd\":\"gl_vram_diff\"}");
    char want[160];
    EXPECT_NE(reply.find("\"mismatches\":1,\"bbox\":[5,7,5,7],"), std::string::npos) << reply;
    // The target still holds the pattern value, 7 * 3072 + 16 = 21520 or 0x5410, listed before the
    // host's 0x1234.
    std::snprintf(want, sizeof want, "[[5,7,\"0x%04X\",\"0x1234\"]]}",
                  unsigned(uint16_t(7 * kW * 3 + 5 * 3 + 1)));
    EXPECT_NE(reply.find(want), std::string::npos) << reply;
}

}  // namespace
