// Which loads the translator sends to the runtime's load of a known port:
// a load whose base a LUI (perhaps with an ADDIU) set to a port-page
// address below KSEG2, aligned to the load's width, names that address in
// the emitted code; any other load names none.
#include <gtest/gtest.h>

#include <string>

#include "tools/translator/discovery.h"
#include "tools/translator/emitter.h"

namespace {

using namespace bxt;

constexpr uint32_t kBase = 0x80100000u;
constexpr uint32_t kLw = 0x23, kLh = 0x21, kLhu = 0x25, kLb = 0x20, kLbu = 0x24;

// lui at, hi; [addiu at, at, add;] <op> v0, lo(at); jr ra; nop
std::string routine_text(uint32_t op, uint32_t address, uint32_t add) {
    GuestImage image;
    image.base = kBase;
    image.bytes.assign(5 * 4, 0);
    const uint32_t target = address - add;
    const uint32_t lo = target & 0xFFFFu, hi = (target >> 16) + (lo >= 0x8000u ? 1u : 0u);
    uint32_t at = kBase;
    image.set_word(at, 0x0Fu << 26 | 1u << 16 | (hi & 0xFFFFu));
    at += 4;
    if (add != 0) {
        image.set_word(at, 0x09u << 26 | 1u << 21 | 1u << 16 | (add & 0xFFFFu));
        at += 4;
    }
    image.set_word(at, op << 26 | 1u << 21 | 2u << 16 | lo);
    image.set_word(at + 4, 31u << 21 | 8u);  // jr ra
    image.set_word(at + 8, 0);
    const Program prog = discover(image, {kBase}, DiscoveryMode::Reachable);
    EXPECT_EQ(prog.routines.size(), 1u);
    return emit_routine(image, prog, 0, EmitOptions{});
}

TEST(TranslatorKnownPort, LoadsOfAPortPageAddressNameItsOwnLoad) {
    const struct {
        const char* what;
        uint32_t op, address, add;
        const char* call;  // the known-port load named, or nullptr: none
    } cases[] = {
        {"I_MASK word", kLw, 0x1F801074u, 0, "psx_cyc_port_word(ctx, 0x1F801074u,"},
        {"GPUSTAT word in KSEG1", kLw, 0xBF801814u, 0, "psx_cyc_port_word(ctx, 0xBF801814u,"},
        {"a base moved on by an ADDIU", kLw, 0x1F8010A8u, 0x20u,
         "psx_cyc_port_word(ctx, 0x1F8010A8u,"},
        {"SPUSTAT half-word", kLhu, 0x1F801DAEu, 0, "psx_cyc_port_half(ctx, 0x1F801DAEu,"},
        {"a signed half-word", kLh, 0x9F801110u, 0, "psx_cyc_port_half(ctx, 0x9F801110u,"},
        {"CD-ROM flags byte", kLbu, 0x1F801803u, 0, "psx_cyc_port_byte(ctx, 0x1F801803u,"},
        {"a signed byte", kLb, 0x9F801800u, 0, "psx_cyc_port_byte(ctx, 0x9F801800u,"},
        {"a word off its alignment", kLw, 0x1F801072u, 0, nullptr},
        {"a half-word off its alignment", kLhu, 0x1F801DAFu, 0, nullptr},
        {"past the port page", kLw, 0x1F802000u, 0, nullptr},
        {"below the port page", kLw, 0x1F800FFCu, 0, nullptr},
        {"in KSEG2", kLw, 0xDF801070u, 0, nullptr},
        {"RAM", kLw, 0x80010000u, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = routine_text(c.op, c.address, c.add);
        if (c.call != nullptr)
            EXPECT_NE(text.find(c.call), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("psx_cyc_port_"), std::string::npos) << text;
    }
}

}  // namespace
