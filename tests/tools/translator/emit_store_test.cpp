// Word stores to a port the base likely makes: every copy of the block
// (exact, open and the second static copy) sends them to the runtime's
// store of that port when the guess holds, the first two testing the guess
// before the quiet store's test; guesses that are no such port,
// other widths and overlay libraries keep the plain store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/translator/discovery.h"
#include "tools/translator/emitter.h"

namespace {

using namespace bxt;

constexpr uint32_t kBase = 0x80100000u;
constexpr uint32_t kJrRa = 31u << 21 | 8u;

// lui t0, hi; then each store word; jr ra; nop.
GuestImage store_image(uint32_t hi, const std::vector<uint32_t>& stores) {
    GuestImage image;
    image.base = kBase;
    image.bytes.assign((stores.size() + 3) * 4, 0);
    uint32_t at = kBase;
    image.set_word(at, 15u << 26 | 8u << 16 | hi);
    for (uint32_t s : stores) image.set_word(at += 4, s);
    image.set_word(at += 4, kJrRa);
    return image;
}

// op rt, imm(t0)
uint32_t store(uint32_t op, uint32_t rt, uint32_t imm) {
    return op << 26 | 8u << 21 | rt << 16 | imm;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST(EmitStore, WordStoresToAGuessedPortTakeThePortsOwnStoreInEveryCopy) {
    constexpr uint32_t kSw = 0x2B, kSh = 0x29;
    struct Case {
        const char* what;
        uint32_t hi;
        std::vector<uint32_t> stores;
        bool library;
        size_t own;  // own stores expected in each of the three copies
    };
    const Case cases[] = {
        {"two GP0 stores in a row",
         0x1F80u,
         {store(kSw, 4, 0x1810), store(kSw, 5, 0x1810)},
         false,
         2},
        {"an unaligned guess", 0x1F80u, {store(kSw, 4, 0x1812)}, false, 0},
        {"a KSEG2 guess", 0xDF80u, {store(kSw, 4, 0x1810)}, false, 0},
        {"a half-word store", 0x1F80u, {store(kSh, 4, 0x1810)}, false, 0},
        {"a library", 0x1F80u, {store(kSw, 4, 0x1810), store(kSw, 5, 0x1810)}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GuestImage image = store_image(c.hi, c.stores);
        const Program prog = discover(image, {kBase}, DiscoveryMode::Reachable);
        ASSERT_EQ(prog.routines.size(), 1u);
        EmitOptions opt;
        opt.library = c.library;
        const std::string code = emit_routine(image, prog, 0, opt);
        const std::string own = "psx_port_store_word(ctx, ";
        // The exact and open copies test the guess before the quiet RAM
        // store's test, which a port address always fails.
        const std::string guess_first = " || PSX_RT_UNLIKELY(!psx_rt_";
        if (c.own == 0) {
            EXPECT_EQ(code.find("psx_port_store_word"), std::string::npos) << code;
            EXPECT_EQ(code.find(guess_first), std::string::npos) << code;
            continue;
        }
        EXPECT_EQ(count(code, "if (addr == 0x1F801810u" + guess_first), 2 * c.own) << code;
        // The exact copy comes first, then the open copy (S_), then the
        // second one, whose stores are expressions the regime test reads.
        const size_t open = code.find("S_80100000:");
        ASSERT_NE(open, std::string::npos) << code;
        EXPECT_EQ(count(code.substr(0, open), own), c.own) << code;
        EXPECT_EQ(count(code, own), 3 * c.own) << code;
        EXPECT_EQ(count(code, "? (" + own), c.own) << code;
        EXPECT_EQ(count(code, "psx_rt_store_word(ctx, addr"),
                  count(code, ": psx_rt_store_word(ctx, addr"))
            << code;
    }
}

}  // namespace
