/*
 * Sends characters one at a time to the guest TTY and compares where they come out: the echo on
 * stderr, the ring read back by snapshot, and an optional sink. The echo goes out by line behind
 * "tty: " and drops carriage returns, while the ring and the sink hold the raw characters. The
 * TTY's state is global, so the fixture resets it before each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/guest_tty.h"

namespace {

class GuestTty : public ::testing::Test {
protected:
    void SetUp() override { psx_guest_tty_reset(); }
};

TEST_F(GuestTty, LinesAreEchoedWithoutCarriageReturnsButKeptInTheRing) {
    ::testing::internal::CaptureStderr();
    for (char c : std::string("ab\r\ncd\n")) psx_guest_tty_putchar(c);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tty: ab\ntty: cd\n");
    char buf[16] = {};
    uint64_t total = 0;
    EXPECT_EQ(psx_guest_tty_snapshot(buf, sizeof buf, &total), 7u);
    EXPECT_EQ(total, 7u);
    EXPECT_EQ(std::string(buf, 7), "ab\r\ncd\n");
}

TEST_F(GuestTty, LongLineIsCutAt256Characters) {
    ::testing::internal::CaptureStderr();
    // No newline is sent here: the 256th character alone forces the line out, and the other 44
    // wait.
    for (int i = 0; i < 300; i++) psx_guest_tty_putchar('a' + i % 26);
    std::string out = ::testing::internal::GetCapturedStderr();
    std::string first;
    for (int i = 0; i < 256; i++) first += char('a' + i % 26);
    EXPECT_EQ(out, "tty: " + first + "\n");
    // The remaining 44 characters start the next line.
    ::testing::internal::CaptureStderr();
    psx_guest_tty_putchar('\n');
    std::string rest;
    for (int i = 256; i < 300; i++) rest += char('a' + i % 26);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tty: " + rest + "\n");
}

TEST_F(GuestTty, SnapshotKeepsTheLast64KiBOldestFirst) {
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 70000; i++) psx_guest_tty_putchar(i % 251);
    ::testing::internal::GetCapturedStderr();
    std::vector<char> buf(100000);
    uint64_t total = 0;
    EXPECT_EQ(psx_guest_tty_snapshot(buf.data(), buf.size(), &total), 65536u);
    EXPECT_EQ(total, 70000u);
    // 70000 - 65536 = 4464 characters have been overwritten, so the oldest one left was written at
    // i = 4464.
    for (int i = 0; i < 65536; i++) ASSERT_EQ(uint8_t(buf[i]), (4464 + i) % 251) << i;
    // A smaller buffer receives the newest bytes; no buffer only counts.
    char tail[3];
    EXPECT_EQ(psx_guest_tty_snapshot(tail, 3, nullptr), 3u);
    EXPECT_EQ(uint8_t(tail[2]), 69999 % 251);
    EXPECT_EQ(psx_guest_tty_snapshot(nullptr, 10, nullptr), 10u);
}

std::string g_sunk;

TEST_F(GuestTty, SinkReceivesEveryCharacterRawInsteadOfTheEchoUntilRemoved) {
    g_sunk.clear();
    psx_guest_tty_set_sink([](char c) { g_sunk += c; });
    ::testing::internal::CaptureStderr();
    // The final 'c' has no newline yet, so it is still pending when the sink goes; "d\n" then
    // completes it as "cd".
    for (char c : std::string("ab\r\nc")) psx_guest_tty_putchar(c);
    psx_guest_tty_set_sink(nullptr);
    for (char c : std::string("d\n")) psx_guest_tty_putchar(c);
    // A line shown through the sink is not echoed again; the line still
    // being written when the sink goes is echoed whole.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tty: cd\n");
    EXPECT_EQ(g_sunk, "ab\r\nc");
}

}  // namespace
