// The end of a run keeps the memory cards or says it could not.

#include <algorithm>
#include <cstdio>
#include <string>

#include "fakes/rename_fake.h"
#include "host/startup/startup.h"
#include "host_fixture.h"
#include "runtime/devices/sio/memcard.h"

namespace {

class Shutdown : public HostFixture {
protected:
    void TearDown() override {
        g_fail_rename = false;
        memcard_init_slots(nullptr, nullptr);
        HostFixture::TearDown();
    }
};

// The last flush once printed "will retry" and ended the run with status 0
// although the card's latest changes were gone.
TEST_F(Shutdown, ACardThatCannotBeSavedAtTheEndIsSaidAndEndsTheRunWithStatusOne) {
    memcard_init(work.c_str());
    uint8_t frame[128];
    std::fill(frame, frame + 128, 0x5A);
    ASSERT_EQ(memcard_write_sector(0, 3, frame), 0);

    g_fail_rename = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(shutdown_runtime(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("memory card 1 (" + (work / "card1.mcd").string() +
                       ") could not be saved; its latest changes are lost"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("will retry"), std::string::npos) << err;
    EXPECT_EQ(err.find("memory card 2"), std::string::npos) << "card 2 had nothing to write";

    g_fail_rename = false;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(flush_cards_for_exit());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(shutdown_runtime(), 0);
}

// A card that could not be created lost every save of the run.
TEST_F(Shutdown, ARunWithoutTheCardItWasGivenEndsWithStatusOne) {
    const MemcardSlotConfig slots[2] = {{"/proc/bx-none/card1.mcd", 1}, {nullptr, 0}};
    testing::internal::CaptureStderr();
    memcard_init_slots(nullptr, slots);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(shutdown_runtime(), 1);
    memcard_init(work.c_str());
    EXPECT_EQ(shutdown_runtime(), 0);
}

}  // namespace
