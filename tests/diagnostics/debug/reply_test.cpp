// The request field readers and the reply buffer, as tables of requests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "diagnostics/debug_reply.h"

namespace {

TEST(DebugFields, IntegerReader) {
    struct Case {
        const char* request;
        const char* key;
        int expect;
    };
    const Case cases[] = {
        {R"({"cmd":"x","id":"7"})", "id", 7},
        {R"({"cmd":"x","id":010})", "id", 8},  // a leading 0 is octal
        {R"({"cmd":"x","id":0x1F})", "id", 31},
        {R"({"cmd":"x","id":-1})", "id", -1},
        {R"({"cmd":"x"})", "id", 0},               // absent: the default
        {R"({"cmd":"x","id":true})", "id", 0},     // not a number: the default
        {R"({"cmd":"x", "id" :  42})", "id", 42},  // blanks and colons skipped
        {R"({"args":{"id":5},"id":9})", "id", 5},  // first occurrence anywhere
        {R"({"cmd":"x","id":12})", "i", 0},        // the key is matched whole
    };
    for (const Case& c : cases) EXPECT_EQ(json_get_int(c.request, c.key, 0), c.expect) << c.request;
    EXPECT_EQ(json_get_int(R"({"cmd":"x"})", "id", -3), -3);
    EXPECT_EQ(json_get_int(nullptr, "id", 4), 4);
}

TEST(DebugFields, StringReader) {
    struct Case {
        const char* request;
        const char* key;
        size_t cap;
        const char* expect;  // null: key absent
    };
    const Case cases[] = {
        {R"({"cmd":"frame","id":1})", "cmd", 32, "frame"},
        {R"({"addr":12345})", "addr", 32, "0x3039"},   // bare decimal comes back in hex
        {R"({"addr":"12345"})", "addr", 32, "12345"},  // quoted digits pass through
        {R"({"addr":-5})", "addr", 32, "-5"},
        {R"({"addr":2147549184})", "addr", 32, "0x80010000"},
        {R"({"addr":abc})", "addr", 32, "abc"},  // a bare value ends at the brace
        {R"({"addr":,"x":1})", "addr", 32, ""},  // empty value
        {R"({"addr":)", "addr", 32, ""},
        {R"({"path":"a\"b"})", "path", 32, "a\\"},        // escapes are not interpreted
        {R"({"name":"abcdefghij"})", "name", 5, "abcd"},  // cut to cap - 1
        {R"({"addr":"unterminated)", "addr", 32, "unterminated"},
        {R"({"cmd":"x"})", "addr", 32, nullptr},
    };
    for (const Case& c : cases) {
        char out[64];
        std::memset(out, 'Z', sizeof out);
        const char* got = json_get_str(c.request, c.key, out, c.cap);
        if (!c.expect) {
            EXPECT_EQ(got, nullptr) << c.request;
            EXPECT_EQ(out[0], 'Z') << "buffer untouched";
        } else {
            ASSERT_EQ(got, out) << c.request;
            EXPECT_STREQ(out, c.expect) << c.request;
        }
    }
}

TEST(DebugFields, EscapeAndWordArray) {
    struct Case {
        const char* text;
        size_t cap;
        const char* expect;
    };
    const Case cases[] = {
        {"a\"b", 3, "a"},      // the escape of the quote does not fit
        {"a\"b", 4, "a\\\""},  // it fits with the NUL; the last letter does not
        {"a\"b", 5, "a\\\"b"},
        {"x\\y", 16, "x\\\\y"},
        {"t\x01\x1f", 16, "t\\u0001\\u001F"},
        {"\xC3\xA9", 16, "\xC3\xA9"},  // bytes above 0x7F are copied
        {nullptr, 16, ""},
        {"abc", 3, "ab"},
    };
    for (const Case& c : cases) {
        char out[64];
        json_escape_string(out, c.cap, c.text);
        EXPECT_STREQ(out, c.expect) << (c.text ? c.text : "(null)");
    }

    const uint32_t words[3] = {0x80010000u, 0x1u, 0xDEADBEEFu};
    char buf[128];
    size_t pos = 0;
    append_word_array(buf, sizeof buf, &pos, words, 3);
    EXPECT_STREQ(buf, R"(["0x80010000","0x00000001","0xDEADBEEF"])");
    EXPECT_EQ(pos, std::strlen(buf));
    char small[24];
    pos = 0;
    append_word_array(small, sizeof small, &pos, words, 3);
    EXPECT_STREQ(small, R"(["0x80010000"])");  // cut early, still closed
}

TEST(DebugFields, RequestPathsStayUnderTheWorkingFolder) {
    struct Case {
        const char* path;
        int ok;
    };
    const Case cases[] = {
        {"shot.png", 1},    {"dumps/ram.bin", 1}, {"a..b/..c", 1},  {"./x", 1},
        {"/etc/passwd", 0}, {"../x", 0},          {"a/../../x", 0}, {"a/..", 0},
        {"..", 0},          {"a\\..\\b", 0},      {"\\x", 0},       {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(debug_request_path_ok(c.path), c.ok) << (c.path ? c.path : "(null)");
}

class DebugReplyBuffer : public ::testing::Test {
protected:
    void TearDown() override { debug_reply_end(); }
};

TEST_F(DebugReplyBuffer, LinesOnlyWhileACommandRuns) {
    debug_reply_begin();
    debug_reply_end();
    debug_server_send_line("dropped");
    debug_server_send_fmt("{\"id\":%d}", 1);
    EXPECT_EQ(debug_reply_length(), 0u);

    debug_reply_begin();
    debug_server_send_line("{\"a\":1}");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", 7);
    EXPECT_EQ(std::string(debug_reply_data(), debug_reply_length()),
              "{\"a\":1}\n{\"id\":7,\"ok\":true}\n");
    debug_reply_begin();  // the next command starts empty
    EXPECT_EQ(debug_reply_length(), 0u);
}

TEST_F(DebugReplyBuffer, LongLinesGrowTheBufferUpToItsCap) {
    debug_reply_begin();
    const std::string big(70000, 'x');
    debug_server_send_fmt("%s", big.c_str());  // second formatting pass
    ASSERT_EQ(debug_reply_length(), 70001u);
    EXPECT_EQ(std::string(debug_reply_data(), 70000), big);
    EXPECT_EQ(debug_reply_data()[70000], '\n');

    // A line that would pass 64 MiB is dropped; earlier lines stay.
    const std::string huge(DEBUG_REPLY_MAX_BYTES, 'h');
    debug_server_send_line(huge.c_str());
    EXPECT_EQ(debug_reply_length(), 70001u);
    EXPECT_EQ(debug_reply_room(), DEBUG_REPLY_MAX_BYTES - 70003u);
    const std::string fits(debug_reply_room(), 'f');
    debug_server_send_line(fits.c_str());
    EXPECT_EQ(debug_reply_length(), DEBUG_REPLY_MAX_BYTES - 1);
}

}  // namespace
