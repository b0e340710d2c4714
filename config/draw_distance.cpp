// [[draw_distance.clamp]]: instructions whose distance register is limited.
#include <fmt/core.h>

#include <set>

#include "config/config_values.h"
#include "config/game_config.h"

namespace BrantovexV4 {

// Decodes a MIPS instruction word and tells whether `reg` is a source operand of an ALU operation.
// For 0x28620064 (slti) op is 10, rs is 3 and rt is 2, so the answer is true for register 3 and
// false for 2, which is only written.
bool draw_distance_clamp_reads(uint32_t w, uint32_t reg) {
    // Register 0 is hardwired to zero on MIPS, so there is nothing to limit in it.
    if (reg < 1 || reg > 31) return false;
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, fn = w & 63;
    // Immediate forms, where rt is the destination. Opcode 15 (lui) is left out because it reads
    // no register.
    if (op >= 8 && op <= 14) return rs == reg;
    if (op != 0) return false;
    // Shifts by a constant take their input from rt; the variable shifts below also read the
    // amount from rs.
    if (fn == 0 || fn == 2 || fn == 3) return rt == reg;
    if (fn == 4 || fn == 6 || fn == 7) return rs == reg || rt == reg;
    if (fn >= 32 && fn <= 43 && fn != 40 && fn != 41) return rs == reg || rt == reg;
    return false;
}

std::vector<DrawDistanceClampSite> parse_draw_distance_clamps(
    const toml::value& root, const std::filesystem::path& config_path) {
    std::vector<DrawDistanceClampSite> out;
    if (!has(root, "draw_distance") || !at(root, "draw_distance").contains("clamp")) return out;
    const std::string path = config_path.string();
    std::set<uint32_t> seen;
    for (const auto& e : toml::find<toml::array>(at(root, "draw_distance"), "clamp")) {
        DrawDistanceClampSite s;
        s.address = read_hex(e, "address", "draw_distance.clamp.address");
        s.expected = read_hex(e, "expected", "draw_distance.clamp.expected");
        // Both numbers stay 64-bit until their range checks have passed, so an oversized value is
        // refused instead of wrapping into range.
        const int64_t reg = toml::find<int64_t>(e, "reg");
        const int64_t max = toml::find<int64_t>(e, "max");
        if (s.address & 3)
            throw config_error(
                fmt::format("{}: draw-distance clamp address 0x{:08X} is not instruction-aligned",
                            path, s.address));
        // Dropping the top three address bits makes 0x80012340 and 0xA0012340 count as the same
        // site, since both segments map to one physical address.
        if (!seen.insert(s.address & 0x1FFFFFFFu).second)
            throw config_error(
                fmt::format("{}: duplicate draw-distance clamp address 0x{:08X}", path, s.address));
        if (reg < 1 || reg > 31)
            throw config_error(fmt::format("{}: draw-distance clamp at 0x{:08X}: reg must be 1..31",
                                           path, s.address));
        if (max < INT32_MIN || max > INT32_MAX)
            throw config_error(
                fmt::format("{}: draw-distance clamp at 0x{:08X}: max is not a signed 32-bit value",
                            path, s.address));
        s.reg = uint32_t(reg);
        s.max = int32_t(max);
        // Runs after the check on `reg`, so a refusal here concerns the instruction word and not
        // the register number.
        if (!draw_distance_clamp_reads(s.expected, s.reg))
            throw config_error(
                fmt::format("{}: draw-distance clamp at 0x{:08X}: expected 0x{:08X} must be an ALU "
                            "instruction that reads reg {}",
                            path, s.address, s.expected, s.reg));
        out.push_back(s);
    }
    return out;
}

}  // namespace BrantovexV4
