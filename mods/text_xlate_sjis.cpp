// Shift-JIS on the game's side of the translation: reading a text record out
// of guest RAM and converting a UTF-8 translation into the game's bytes.
#include "mods/text_xlate_internal.h"
#include "runtime/core/memory.h"

namespace text_xlate_detail {

// The second mask drops the top three address bits, so 0x80010000 and 0xA0010000 give the same
// offset into guest RAM.
uint32_t ram_offset(uint32_t address) { return address & g_psx_ram_mask & 0x1FFFFFFFu; }

namespace {

// Bounds both the bytes scanned and the bytes stored by sj_read_record. The terminator must begin
// within these 512 bytes, so the longest accepted text has 511.
constexpr uint32_t kRecordMax = 512;
constexpr uint16_t kFullWidthSpace = 0x8140;

// Next code point of UTF-8 text; anything malformed or cut short is the
// full-width space (U+3000) and consumes one byte.
uint32_t next_code_point(const std::string& s, size_t& i) {
    const uint8_t b = uint8_t(s[i]);
    // Needs i < s.size(); at the end of the text this subtraction would wrap to a huge count and
    // the length tests below would pass.
    const size_t left = s.size() - i - 1;
    if (b < 0x80) {
        i += 1;
        return b;
    }
    // For example C3 A9 gives 3 << 6 | 0x29 = 0xE9.
    if (b >= 0xC0 && b <= 0xDF && left >= 1) {
        const uint32_t cp = (b & 0x1Fu) << 6 | (uint8_t(s[i + 1]) & 0x3Fu);
        i += 2;
        return cp;
    }
    if (b >= 0xE0 && b <= 0xEF && left >= 2) {
        const uint32_t cp =
            (b & 0x0Fu) << 12 | (uint8_t(s[i + 1]) & 0x3Fu) << 6 | (uint8_t(s[i + 2]) & 0x3Fu);
        i += 3;
        return cp;
    }
    // A four-byte sequence comes through here once for each of its bytes, so one such character
    // turns into four full-width spaces.
    i += 1;
    return 0x3000;
}

struct Punctuation {
    char c;
    uint16_t code;
};
constexpr Punctuation kPunctuation[] = {
    {'!', 0x8149}, {'"', 0x8168}, {'$', 0x8190}, {'%', 0x8193}, {'&', 0x8195}, {'\'', 0x8166},
    {'(', 0x8169}, {')', 0x816A}, {'*', 0x8196}, {'+', 0x817B}, {',', 0x8143}, {'-', 0x817C},
    {'.', 0x8144}, {'/', 0x815E}, {':', 0x8146}, {';', 0x8147}, {'<', 0x8183}, {'=', 0x8181},
    {'>', 0x8184}, {'?', 0x8148}, {'@', 0x8197}, {'[', 0x816D}, {']', 0x816E}, {'_', 0x8151},
};

// The full-width Shift-JIS code of a character; the full-width space for
// everything the game's font has no mapping for.
uint16_t sjis_of(uint32_t cp) {
    // Full-width forms fold onto ASCII first, so U+FF21 becomes 0x41 and shares the mapping of a
    // plain 'A'.
    if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;
    if (cp >= 'A' && cp <= 'Z') return uint16_t(0x8260 + (cp - 'A'));
    if (cp >= 'a' && cp <= 'z') return uint16_t(0x8281 + (cp - 'a'));
    if (cp >= '0' && cp <= '9') return uint16_t(0x824F + (cp - '0'));
    // Characters without a row, such as '#' or the ordinary space, fall through to the full-width
    // space.
    for (const Punctuation& p : kPunctuation)
        if (cp == uint8_t(p.c)) return p.code;
    return kFullWidthSpace;
}

// 0x8260 is stored as 82 60, or as 60 82 with low_first.
void put_word(std::vector<uint8_t>& out, uint16_t w, bool low_first) {
    const uint8_t hi = uint8_t(w >> 8), lo = uint8_t(w);
    out.push_back(low_first ? lo : hi);
    out.push_back(low_first ? hi : lo);
}

}  // namespace

// b0 and b1 are set only when the result is true. They are in output order already, so the
// byte-order choice does not touch them.
bool sj_message_control(uint32_t cp, uint8_t& b0, uint8_t& b1) {
    switch (cp) {
        case 0x0A:
            b0 = 0xFE, b1 = 0xFF;
            return true;
        case 0x0C:
            b0 = 0x30, b1 = 0xFC;
            return true;
        case 0x0D:
            b0 = 0x10, b1 = 0xFC;
            return true;
        default:
            return false;
    }
}

// Replaces the content of out and adds no terminator.
void sj_convert(const std::string& text, SjStyle style, bool low_first, std::vector<uint8_t>& out) {
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        const uint32_t cp = next_code_point(text, i);
        // Repeats the cases of sj_message_control, so the two lists must change together. A
        // control that neither branch below takes is written as a full-width space.
        const bool control = cp == 0x0A || cp == 0x0C || cp == 0x0D;
        // One byte goes out instead of a word, so the output length can be odd.
        if (control && style == SjStyle::redirect) {
            out.push_back(uint8_t(cp));
            continue;
        }
        uint8_t b0 = 0, b1 = 0;
        if (control && style == SjStyle::message && sj_message_control(cp, b0, b1)) {
            out.push_back(b0);
            out.push_back(b1);
            continue;
        }
        put_word(out, sjis_of(cp), low_first);
    }
}

}  // namespace text_xlate_detail

using namespace text_xlate_detail;

void BrantovexV4::sj_transcode(const std::string& text, std::vector<uint8_t>& out) {
    sj_convert(text, SjStyle::redirect, xl.le, out);
}

// The out buffer must hold 512 bytes. It, the length and the terminator may already have been
// written when the result is false, so use them only after true.
bool BrantovexV4::sj_read_record(const uint8_t* ram, uint32_t address, uint8_t* out,
                                 uint32_t* out_length, Term* out_term) {
    if (ram == nullptr || !in_ram(address) || !sj_first_byte(ram[ram_offset(address)]))
        return false;
    uint32_t length = 0, dbcs = 0, chars = 0;
    for (uint32_t i = 0;; i++) {
        if (i >= kRecordMax) return false;  // not ended within 512 bytes
        const uint32_t a = address + i;
        const uint8_t b = in_ram(a) ? ram[ram_offset(a)] : 0;
        // Running off the end of RAM ends the record just as a zero byte does.
        if (!in_ram(a) || b == 0) {
            *out_term = Term::nul;
            break;
        }
        const bool next_in = in_ram(a + 1);
        const uint8_t next = next_in ? ram[ram_offset(a + 1)] : 0;
        // Tested before the lead-byte case so that the end mark is not taken for a character; a
        // single 0xFF does not end the record.
        if (b == 0xFF && next_in && next == 0xFF) {
            *out_term = Term::ffff;
            break;
        }
        if (sj_lead(b) && next_in && sj_trail(next)) {
            if (length + 2 > kRecordMax) return false;
            out[length++] = b;
            out[length++] = next;
            dbcs++;
            chars++;
            // The trail byte is consumed here, and the loop header then steps past the lead byte.
            i++;
            continue;
        }
        // Counts half-width katakana and printable ASCII; other single bytes are copied without
        // counting as characters.
        if ((b >= 0xA1 && b <= 0xDF) || (b >= 0x20 && b <= 0x7E)) chars++;
        out[length++] = b;
    }
    *out_length = length;
    // Short runs are refused as probably not text: "AB" counts 2 and fails, "ABC" passes, and two
    // double-byte characters are enough.
    return dbcs >= 2 || chars >= 3;
}
