/*
 * Loads a PS-X EXE into a header and its code bytes, refusing images that do not fit main RAM. A
 * file is read whole and handed to the buffer parser, which checks the header before trusting its
 * sizes, copies the text and then validates the finished object, including its BSS. Failures
 * return an empty result or false with a message in `error`. A separate step can later shorten the
 * text of a parsed image to a configured size.
 */
#include "runtime/disc/ps1_exe_parser.h"

#include <fmt/format.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace Brantovex {

namespace {

constexpr uint32_t kHeaderSize = 2048;
// The header plus one 4-byte instruction.
constexpr uint64_t kMinFile = 2052;
constexpr uint32_t kRamWindow = 0x800000;

// Segment base of a main-RAM address, or -1 when the address is elsewhere.
int64_t ram_segment(uint32_t addr) {
    // The top three bits select the segment and the rest is the physical address: 0x80010000 gives
    // 0x80000000, while 0x80900000 lies past the window and gives -1. The result is 64-bit because
    // 0 is a valid segment.
    uint32_t seg = addr & 0xE0000000u;
    if (seg != 0x00000000u && seg != 0x80000000u && seg != 0xA0000000u) return -1;
    if ((addr & 0x1FFFFFFFu) >= kRamWindow) return -1;
    return seg;
}

const char* segment_name(uint32_t addr) {
    switch (addr & 0xE0000000u) {
        case 0x80000000u:
            return "KSEG0";
        case 0xA0000000u:
            return "KSEG1";
        default:
            return "KUSEG";
    }
}

bool magic_ok(const PS1ExeHeader& h, std::string& error) {
    if (std::memcmp(h.magic, "PS-X EXE", 8) == 0) return true;
    // The magic field has no terminator, so the message takes at most 8 characters and stops at a
    // zero byte.
    size_t n = 0;
    while (n < 8 && h.magic[n]) n++;
    error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{}'",
                        std::string(h.magic, n));
    return false;
}

// The checks build on each other: the load address and size are settled before the entry point is
// compared with them.
bool check_fields(const PS1ExeHeader& h, std::string& error) {
    uint32_t L = h.text_addr, S = h.text_size, E = h.initial_pc;
    if (ram_segment(L) < 0) {
        error = fmt::format(
            "Invalid load address 0x{:08X}. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
            "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF",
            L);
        return false;
    }
    if (S == 0) {
        error = "Invalid file size: 0 bytes";
        return false;
    }
    if (S > kRamWindow) {
        error = fmt::format("Suspicious file size: {} bytes (> 8 MiB main-RAM window)", S);
        return false;
    }
    // The sum is taken on physical addresses in 64 bits. A load at 0x80010000 may have up to
    // 0x7F0000 bytes, which ends exactly at 0x800000.
    if (uint64_t(L & 0x1FFFFFFFu) + S > kRamWindow) {
        error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x{:08X})", L,
                            uint64_t(L) + S, uint64_t(L & 0xE0000000u) + kRamWindow);
        return false;
    }
    if (ram_segment(E) < 0) {
        error = fmt::format(
            "Invalid entry point 0x{:08X}. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", E);
        return false;
    }
    // The range check below compares full addresses, which makes sense only within one segment.
    if (ram_segment(E) != ram_segment(L)) {
        error = fmt::format(
            "Entry point 0x{:08X} ({}) and load address 0x{:08X} ({}) are in different segments; "
            "an image has one link segment",
            E, segment_name(E), L, segment_name(L));
        return false;
    }
    // This is only a warning: `error` is filled but the result is still true. Callers must go by
    // the return value, not by whether `error` is empty.
    if (E < L || uint64_t(E) >= uint64_t(L) + S) {
        error = fmt::format(
            "Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). "
            "This may indicate overlay-based loading.",
            E, L, uint64_t(L) + S);
    }
    return true;
}

}  // namespace

bool PS1ExeParser::validate_header(const PS1ExeHeader& header, std::string& error) {
    return magic_ok(header, error) && check_fields(header, error);
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path& path,
                                                      std::string& error) {
    const std::u8string u8 = path.u8string();
    const std::string shown(reinterpret_cast<const char*>(u8.data()), u8.size());
    // A folder opens as a stream on Linux and reports a huge size; only a
    // regular file (or a link to one) is read.
    std::error_code ec;
    const auto type = std::filesystem::status(path, ec).type();
    // A missing path is let through here so that it gets the "Failed to open" message below.
    if (type != std::filesystem::file_type::not_found &&
        type != std::filesystem::file_type::regular && !ec) {
        error = fmt::format("Not a regular file: {}", shown);
        return std::nullopt;
    }
    // Opening at the end lets tellg give the file size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in || type != std::filesystem::file_type::regular) {
        error = fmt::format("Failed to open file: {}", shown);
        return std::nullopt;
    }
    std::streamoff end = in.tellg();
    in.seekg(0);
    // A failed tellg returns -1, which also ends here and is shown as 0 bytes.
    if (end < std::streamoff(kMinFile)) {
        error = fmt::format("File too small: {} bytes (minimum 2052 bytes)", end < 0 ? 0 : end);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(end));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), end)) {
        error = "Failed to read file";
        return std::nullopt;
    }
    return parse_buffer(bytes, error);
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t>& bytes,
                                                        std::string& error) {
    // This has to come before the header copy, which reads 2,048 bytes without further checks.
    if (bytes.size() < kMinFile) {
        error = fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", bytes.size());
        return std::nullopt;
    }
    PS1Executable exe;
    std::memcpy(&exe.header, bytes.data(), kHeaderSize);
    const PS1ExeHeader& h = exe.header;
    if (!magic_ok(h, error) || !check_fields(h, error)) return std::nullopt;
    // The size must match exactly, so padding after the text is refused as well as a truncated
    // file.
    if (bytes.size() != uint64_t(kHeaderSize) + h.text_size) {
        error =
            fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                        uint64_t(kHeaderSize) + h.text_size, h.text_size, bytes.size());
        return std::nullopt;
    }
    exe.text.assign(bytes.begin() + kHeaderSize, bytes.end());
    exe.analysis_guard_bytes = decode_analysis_guard_bytes(h, h.text_size);
    // Repeats the header checks and adds the ones that need the text bytes.
    if (!exe.validate(error)) return std::nullopt;
    return exe;
}

// Can be run again on an object whose header or text was changed after parsing.
bool PS1Executable::validate(std::string& error) const {
    const PS1ExeHeader& h = header;
    if (!magic_ok(h, error) || !check_fields(h, error)) return false;
    if (text.size() != h.text_size) {
        error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}",
                            h.text_size, text.size());
        return false;
    }
    if (h.bss_size == 0) return true;
    // Physical addresses are compared, so a BSS given through another segment is still matched
    // against the text.
    uint64_t B = h.bss_addr & 0x1FFFFFFFu;
    uint64_t T0 = h.text_addr & 0x1FFFFFFFu;
    uint64_t T1 = T0 + h.text_size;
    // A BSS that starts at or after the end of the text cannot touch it.
    if (B >= T1) return true;
    uint64_t bss_end = uint64_t(h.bss_addr) + h.bss_size,
             text_end = uint64_t(h.text_addr) + h.text_size;
    if (B < T0) {
        error =
            fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})",
                        h.bss_addr, bss_end, h.text_addr, text_end);
        return false;
    }
    // A BSS inside the text is accepted only if each text byte from its start onwards is zero.
    // With text at 0x80010000 and BSS at 0x80010F00, the scan begins at index 0xF00.
    for (size_t i = size_t(B - T0); i < text.size(); i++)
        if (text[i] != 0) {
            error = fmt::format(
                "BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})",
                h.bss_addr, bss_end, h.text_addr, text_end);
            return false;
        }
    return true;
}

// Returns 0 when the header has no guard marker or its count is unusable.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t text_size) {
    if (std::memcmp(header.guard_magic, "QOLMGRD1", 8) != 0) return 0;
    uint32_t G = header.guard_bytes;
    // Together these tests leave multiples of 4 from 4 to 4096.
    if (G < 1 || G > 4096 || G % 4 != 0) return 0;
    // At least one instruction must remain besides the guard: 8 guard bytes need a text of 12 or
    // more.
    if (uint64_t(text_size) < uint64_t(G) + 4) return 0;
    return G;
}

// Limits the text to `n` bytes. The object changes only after all checks have passed, so a failure
// leaves it as it was.
bool apply_static_analysis_bound(PS1Executable& exe, uint32_t n, std::string& error) {
    PS1ExeHeader& h = exe.header;
    if (n == 0) {
        error = "game.text_size must be nonzero";
        return false;
    }
    if (n % 4 != 0) {
        error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", n);
        return false;
    }
    if (uint64_t(h.text_addr & 0x1FFFFFFFu) + n > kRamWindow) {
        error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", n);
        return false;
    }
    // The entry point must lie in bytes that exist both in the file and under the new limit, hence
    // the smaller of the two sizes.
    if (h.initial_pc < h.text_addr ||
        uint64_t(h.initial_pc) >= uint64_t(h.text_addr) + std::min(n, h.text_size)) {
        error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", n, h.initial_pc);
        return false;
    }
    if (n > h.text_size) {
        // A larger size is accepted only if it is the text size rounded up to a 4 KiB page, such
        // as 0x2000 for 0x1800. The text is not extended in that case.
        uint64_t page = (uint64_t(h.text_size) + 4095) / 4096 * 4096;
        if (n == page) return true;
        error = fmt::format(
            "game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical "
            "page-rounded reservation",
            n, h.text_size);
        return false;
    }
    if (n == h.text_size) return true;
    if (n % 4096 != 0) {
        error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", n);
        return false;
    }
    // Growing the text through resize would add invented zero bytes, so the payload must first
    // match its header.
    if (exe.text.size() != h.text_size) {
        error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}",
                            exe.text.size(), h.text_size);
        return false;
    }
    // Header and payload shrink together, as validate() requires them to agree. The guard count
    // was worked out for the longer text, so it is cleared.
    h.text_size = n;
    exe.text.resize(n);
    exe.analysis_guard_bytes = 0;
    return true;
}

}  // namespace Brantovex
