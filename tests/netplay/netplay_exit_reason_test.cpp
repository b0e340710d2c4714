/*
 * Covers the two sources of the text a player sees when a match ends or cannot begin. One looks up
 * an exit key and returns a sentence or null. The other builds a sentence in the caller's buffer
 * from a result code, the addresses, the stage reached and the system error, and has to keep
 * within the size it is given. Sentences are compared whole, so a change of wording has to be made
 * here too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "netplay/netplay_exit_reason.h"

namespace {

// A trailing blank or upper case is enough to miss. Null, not an empty text, marks a key that has
// no sentence.
TEST(NetplayExitReason, KeysMatchExactly) {
    EXPECT_STREQ(netplay_exit_reason_text("netplay_boot_mismatch"),
                 "The match ended: the players' consoles started differently (different BIOS "
                 "image or boot settings).");
    EXPECT_STREQ(netplay_exit_reason_text("netplay_admit_stall"),
                 "The match ended: the players' games stopped running in step.");
    for (const char* key : {"netplay_start_failed", "netplay_barrier_escape", "sdl_window_close",
                            "netplay_link_stall ", "NETPLAY_LOAD_STALL", ""})
        EXPECT_EQ(netplay_exit_reason_text(key), nullptr) << key;
    EXPECT_EQ(netplay_exit_reason_text(nullptr), nullptr);
}

// Size may be smaller than the local buffer to test cutting, but must not exceed its 256 bytes.
// The '#' fill makes bytes that were never written stand out.
std::string failure(int code, int lib, const char* bind, const char* peer, int stage, int err,
                    const char* sys, size_t size = 256) {
    char out[256];
    std::memset(out, '#', sizeof out);
    netplay_start_failure_text(code, lib, bind, peer, stage, err, sys, out, size);
    return out;
}

TEST(NetplayExitReason, StartFailureSentences) {
    // Either side of the limit: a system text of 80 characters is quoted, while one of 81 is left
    // out entirely, not shortened. A text with a line break is left out as well.
    const std::string s81(81, 's'), s80(80, 's');
    // A missing library outranks the stage and the error. After that, code -3 goes by stage: 1 is
    // the port, 2 the listen address, 3 the socket, 4 the other player's address, and another
    // number gives a general sentence. At stage 1, errors such as 13, 99 and 10048 add advice,
    // while 5 gives only its number and text. Code -4 ignores the stage.
    struct Case {
        int code, lib;
        const char* bind;
        const char* peer;
        int stage, err;
        const char* sys;
        std::string expect;
    } cases[] = {
        {-3, 0, "0.0.0.0:7777", "", 1, 98, "x",
         "This build has no netplay: it was built without the netplay library."},
        {-3, 1, ":7777", "", 1, 13, "",
         "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 13). The operating "
         "system does not allow this port. Choose another port and start again."},
        {-3, 1, "nocolon", "", 1, 10048, "",
         "Netplay could not open UDP port  on  (system error 10048). Another program or the "
         "operating system holds that port. Choose another port and start again."},
        {-3, 1, "192.168.100.200:7777:123456", "", 1, 99, "",
         "Netplay could not listen on 192.168.100.200 (system error 99). That address is not "
         "one of this computer's addresses. Check the listen address and start again."},
        {-3, 1, "1.2.3.4:5", "", 1, 5, "Input/output error",
         "Netplay could not open UDP port 5 on 1.2.3.4 (system error 5: Input/output error)."},
        {-3, 1, "1.2.3.4:5", "", 1, 5, s81.c_str(),
         "Netplay could not open UDP port 5 on 1.2.3.4 (system error 5)."},
        {-3, 1, "1.2.3.4:5", "", 3, 24, s80.c_str(),
         "Netplay could not open a network socket (system error 24: " + s80 + ")."},
        {-3, 1, "1.2.3.4:5", "", 3, 24, "bad\nline",
         "Netplay could not open a network socket "
         "(system error 24)."},
        {-3, 1, "garbage", "", 2, 0, "",
         "Netplay could not start: \"garbage\" is not an address and a port to listen on."},
        {-3, 1, "", nullptr, 4, 0, "",
         "Netplay could not start: the other player's address \"\" could not be used."},
        {-3, 1, "1.2.3.4:5", "", 9, 0, "", "Netplay could not start its connection on 1.2.3.4:5."},
        {-4, 1, "1.2.3.4:5", "", 1, 98, "", "Netplay could not start the online connection."},
        {-1, 1, nullptr, nullptr, -1, 0, "", "Netplay could not start (code -1)."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure(c.code, c.lib, c.bind, c.peer, c.stage, c.err, c.sys), c.expect)
            << c.code << " stage " << c.stage << " error " << c.err;
}

TEST(NetplayExitReason, StartFailureIsCutToItsBuffer) {
    // A 64-character host is no host; long texts stop at their precisions.
    const std::string host64(64, 'h');
    // The port is lost along with the host: a bind that cannot be split leaves both blank.
    EXPECT_EQ(failure(-3, 1, (host64 + ":1").c_str(), "", 1, 13, ""),
              "Netplay could not open UDP port  on  (system error 13). The operating system does "
              "not allow this port. Choose another port and start again.");
    const std::string long_bind = "abcdefghijklmnopqrstu:123456789";
    // The host is cut to 15 characters and the port to 5. Searching backwards from position 0 can
    // match only at the start, so a result of 0 means the sentence begins this way.
    EXPECT_EQ(failure(-3, 1, long_bind.c_str(), "", 1, 98, "")
                  .rfind("Netplay could not open UDP port 12345 on abcdefghijklmno (", 0),
              0u);
    // Eight bytes hold seven letters and the terminator; one byte holds the terminator alone.
    EXPECT_EQ(failure(-4, 1, "", "", 0, 0, "", 8), "Netplay");
    EXPECT_EQ(failure(-4, 1, "", "", 0, 0, "", 1), "");
    char untouched[4] = "abc";
    // A size of 0 leaves no room even for a terminator, so the buffer must stay as it was.
    netplay_start_failure_text(-4, 1, "", "", 0, 0, "", untouched, 0);
    EXPECT_STREQ(untouched, "abc");
    netplay_start_failure_text(-4, 1, "", "", 0, 0, "", nullptr, 16);
}

}  // namespace
