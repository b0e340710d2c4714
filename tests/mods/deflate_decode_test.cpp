// Our DEFLATE decoder against zlib: streams zlib writes with every block
// kind and strategy inflate to the bytes zlib gives back; hand-written
// streams reach what zlib never writes (incomplete codes, the full 32 KiB
// window) and every malformed block fails; the Huffman half alone on the
// canonical-code edge cases.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mods/deflate_decode.h"

using BrantovexV4::build_huffman;
using BrantovexV4::decode_symbol;
using BrantovexV4::deflate_inflate;
using BrantovexV4::DeflateBits;
using BrantovexV4::DeflateHuffman;

namespace {

using Bytes = std::vector<uint8_t>;

// Raw deflate by zlib; a flush point every `flush_every` bytes when nonzero.
Bytes zlib_deflate(const Bytes& in, int level, int strategy, size_t flush_every = 0) {
    // Negative window bits ask zlib for raw deflate with a 32 KiB window and no header or
    // checksum, the form deflate_inflate takes.
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
    // deflateBound does not count the flush points, so each gets 8 more bytes: 40,000 bytes in
    // steps of 777 give 51 flushes and 408 bytes.
    Bytes out(deflateBound(&s, uLong(in.size())) + 64 +
              (flush_every ? in.size() / flush_every * 8 : 0));
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    size_t at = 0;
    // The body runs once even for empty input, because the stream still needs its Z_FINISH call to
    // get a final block.
    do {
        const size_t step = flush_every ? std::min(flush_every, in.size() - at) : in.size() - at;
        s.next_in = const_cast<Bytef*>(in.data() + at);
        s.avail_in = uInt(step);
        at += step;
        // The last piece ends the stream. A full flush before that adds an empty stored block and
        // forgets the window, so later matches cannot reach back over it.
        const int flush = at == in.size() ? Z_FINISH : Z_FULL_FLUSH;
        EXPECT_NE(deflate(&s, flush), Z_STREAM_ERROR);
    } while (at < in.size());
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// zlib's own reading of a raw stream; empty optional on failure.
bool zlib_inflate(const Bytes& in, size_t size, Bytes& out) {
    z_stream s{};
    if (inflateInit2(&s, -15) != Z_OK) return false;
    // The spare byte makes a stream longer than expected visible in the size of the result, and
    // gives zlib a real buffer when the expected size is 0.
    out.assign(size + 1, 0);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = uInt(in.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    const int rc = inflate(&s, Z_FINISH);
    out.resize(s.total_out);
    inflateEnd(&s);
    // Z_STREAM_END is reported once the final block has been read to its end, so a cut stream
    // counts as a failure.
    return rc == Z_STREAM_END;
}

// Repetitive words give the compressor matches and uneven letter counts. The fixed seed makes the
// bytes the same on every run, and the last word is cut to reach exactly n.
Bytes text(size_t n) {
    static const char* words[] = {"texture ", "bank ", "overlay ", "patch ", "sector ", "\n"};
    std::mt19937 rng(7);
    Bytes out;
    while (out.size() < n) {
        const char* w = words[rng() % 6];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(n);
    return out;
}
// Bytes with next to no repeats, so zlib finds little to shorten; the seed keeps the cases
// repeatable and different from each other.
Bytes noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (uint8_t& b : out) b = uint8_t(rng());
    return out;
}

// Least-significant-bit-first writer; Huffman codes go most significant
// bit first.
struct BitWriter {
    Bytes bytes;
    uint32_t used = 0;
    void bits(uint32_t value, uint32_t n) {
        for (uint32_t i = 0; i < n; i++) {
            // A new byte starts when the last one is full. Writing 1 in one bit and then 2 in two
            // bits gives binary 101, the byte 5.
            if (used % 8 == 0) bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> i) & 1u) << (used % 8));
            used++;
        }
    }
    void code(uint32_t code, uint32_t len) {
        // Handing over one bit at a time turns the order round: the code 110 is stored as the bits
        // 1, 1, 0 from the bottom, the byte 3.
        for (uint32_t i = len; i-- > 0;) bits((code >> i) & 1u, 1);
    }
    // Fills the current byte with zeros and does nothing on a byte boundary. A stored block needs
    // this between its three header bits and its length.
    void align() {
        while (used % 8) bits(0, 1);
    }
};

// The canonical codes of a list of lengths, as the format assigns them.
std::vector<uint32_t> canonical(const std::vector<int>& len) {
    int count[16] = {};
    for (int l : len) count[l]++;
    // Symbols of length 0 have no code; counting them would move the first code of every length.
    count[0] = 0;
    uint32_t next[16] = {}, code = 0;
    // The first code of each length follows the last code of the length before, with a zero added.
    // Lengths 3, 1, 3, 0, 2 give first codes 0, 10 and 110, so symbols 1, 4, 0, 2 get 0, 10, 110,
    // 111.
    for (int n = 1; n < 16; n++) next[n] = code = (code + count[n - 1]) << 1;
    std::vector<uint32_t> out(len.size());
    for (size_t s = 0; s < len.size(); s++)
        if (len[s]) out[s] = next[len[s]]++;
    return out;
}

// Fixed-code symbols.
void fixed_literal(BitWriter& w, uint32_t s) {
    // The four ranges of the fixed code: 'a' (97) becomes 0x91 in 8 bits, end-of-block (256) seven
    // zeros, and 285 becomes 0xC5 in 8 bits.
    if (s < 144)
        w.code(0x30 + s, 8);
    else if (s < 256)
        w.code(0x190 + s - 144, 9);
    else if (s < 280)
        w.code(s - 256, 7);
    else
        w.code(0xC0 + s - 280, 8);
}

// A dynamic block header with the code-length code below, then `seq` as
// (code-length symbol, extra bits, extra width) triples.
struct Step {
    int sym;
    uint32_t extra, width;
};
const std::vector<int> kClLengths = [] {
    // Two codes of 2 bits and four of 3 bits fill the space exactly (2/4 + 4/8 = 1), so this code
    // is complete and a refusal must come from what it describes. It can express the lengths 0, 1
    // and 2 and the repeats 16, 17 and 18.
    std::vector<int> l(19, 0);
    l[18] = 2, l[0] = 2, l[1] = 3, l[2] = 3, l[16] = 3, l[17] = 3;
    return l;
}();
void dynamic_block(BitWriter& w, uint32_t hlit, uint32_t hdist, const std::vector<int>& cl,
                   const std::vector<Step>& seq) {
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    // The final-block bit and type 2. The counts follow less their minimum, so 257 literal lengths
    // and 1 distance length are both written as 0; all 19 code-length lengths are sent.
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(hlit - 257, 5);
    w.bits(hdist - 1, 5);
    w.bits(19 - 4, 4);
    for (int i = 0; i < 19; i++) w.bits(uint32_t(cl[size_t(order[i])]), 3);
    const std::vector<uint32_t> codes = canonical(cl);
    for (const Step& s : seq) {
        // A step with width 0 writes its code alone, since bits() with a count of 0 adds nothing.
        w.code(codes[size_t(s.sym)], uint32_t(cl[size_t(s.sym)]));
        w.bits(s.extra, s.width);
    }
}
// Literal 'A' has a 1-bit code and end-of-block a 2-bit one (an incomplete
// literal code); the one distance code, 1 bit long, is incomplete too.
// `distance_length` 0 leaves the block without distance codes.
std::vector<Step> two_symbol_lengths(int distance_length) {
    // Symbol 18 writes 11 to 138 zeros, so 65 zeros lead up to 'A' (65), 138 + 52 more lead up to
    // 256, and one distance length follows: 65 + 1 + 190 + 1 + 1 = 258 lengths, as 257 and 1
    // announce.
    return {{18, 65 - 11, 7}, {1, 0, 0}, {18, 127, 7},
            {18, 52 - 11, 7}, {2, 0, 0}, {distance_length, 0, 0}};
}

}  // namespace

TEST(DeflateDecode, ZlibStreamsInflateToZlibsBytes) {
    const Bytes big_text = text(1 << 20);
    // Noise has no useful matches within itself, so the second copy can be shortened only by
    // reaching back 20,000 bytes.
    Bytes repeated = noise(20000, 3);
    repeated.insert(repeated.end(), repeated.begin(), repeated.end());  // distances of 20,000
    const struct {
        const char* what;
        Bytes data;
        int level, strategy;
        size_t flush_every;
    } cases[] = {
        {"nothing", {}, 6, Z_DEFAULT_STRATEGY, 0},
        {"stored blocks", noise(150000, 1), 0, Z_DEFAULT_STRATEGY, 0},
        {"noise that does not compress", noise(70000, 2), 9, Z_DEFAULT_STRATEGY, 0},
        {"fixed codes", text(50000), 6, Z_FIXED, 0},
        {"dynamic codes", big_text, 9, Z_DEFAULT_STRATEGY, 0},
        {"literals only", big_text, 6, Z_HUFFMAN_ONLY, 0},
        {"runs of distance 1", Bytes(100000, 0x5A), 9, Z_RLE, 0},
        {"far back-references", repeated, 9, Z_DEFAULT_STRATEGY, 0},
        {"empty stored blocks of full flushes", text(40000), 6, Z_DEFAULT_STRATEGY, 777},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes stream = zlib_deflate(c.data, c.level, c.strategy, c.flush_every);
        Bytes reference, out;
        // zlib's own reading is checked against the data first, so a fault in the test's stream is
        // not blamed on the decoder.
        ASSERT_TRUE(zlib_inflate(stream, c.data.size(), reference));
        ASSERT_EQ(reference, c.data);
        ASSERT_TRUE(deflate_inflate(stream.data(), stream.size(), c.data.size(), out));
        EXPECT_EQ(out, reference);
        // Bytes after the final block are not read.
        stream.insert(stream.end(), {0xFF, 0x00, 0x13});
        // The same declared size must still succeed: the decoder stops at the end of the final
        // block and does not object to input left over.
        ASSERT_TRUE(deflate_inflate(stream.data(), stream.size(), c.data.size(), out));
        EXPECT_EQ(out, reference);
    }
}

TEST(DeflateDecode, DeclaredSizeMustMatchAndEveryCutStreamFails) {
    const Bytes data = text(3000);
    const Bytes stream = zlib_deflate(data, 9, Z_DEFAULT_STRATEGY);
    Bytes out;
    // The declared size is exact, neither a limit nor a hint: one byte less or one byte more fails
    // on a stream that is otherwise whole.
    EXPECT_FALSE(deflate_inflate(stream.data(), stream.size(), data.size() - 1, out));
    EXPECT_FALSE(deflate_inflate(stream.data(), stream.size(), data.size() + 1, out));
    // The last byte holds the end of the final block, so no prefix is whole;
    // the cut falls inside headers, code lengths, codes and extra bits.
    for (size_t n = 0; n < stream.size(); n++)
        EXPECT_FALSE(deflate_inflate(stream.data(), n, data.size(), out)) << n;
    const Bytes stored = zlib_deflate(data, 0, Z_DEFAULT_STRATEGY);
    // The stored stream is about as long as the data, so a step of 97 keeps the loop short. Apart
    // from the empty input, these cuts fall inside the stored bytes.
    for (size_t n = 0; n < stored.size(); n += 97)
        EXPECT_FALSE(deflate_inflate(stored.data(), n, data.size(), out)) << n;
}

TEST(DeflateDecode, HandWrittenStreams) {
    struct Case {
        const char* what;
        BitWriter w;
        size_t declared;
        bool ok;
        Bytes expected;  // empty: zlib's reading is the reference
    };
    std::vector<Case> cases;
    // The writer runs at once on the case's own BitWriter, so the lambdas may refer to locals such
    // as window.
    auto add = [&](const char* what, size_t declared, bool ok, auto&& write, Bytes expected = {}) {
        Case c{what, {}, declared, ok, std::move(expected)};
        write(c.w);
        cases.push_back(std::move(c));
    };
    // A fixed block whose one back-reference reaches 32,768 bytes back, the
    // whole window, behind a stored block that fills it.
    const Bytes window = noise(32768, 9);
    add("a back-reference over the whole window", 32768 + 258, true, [&](BitWriter& w) {
        // A stored block that is not final, its three header bits padded to a byte. The length
        // 32,768 is followed by its complement, 0x7FFF.
        w.bits(0, 1), w.bits(0, 2), w.align();
        w.bits(32768, 16), w.bits(0xFFFFu ^ 32768, 16);
        for (uint8_t b : window) w.bits(b, 8);
        w.bits(1, 1), w.bits(1, 2);
        fixed_literal(w, 285);            // length 258
        // Distance symbol 29 starts at 24,577 and takes 13 extra bits, so 24,577 + 8,191 = 32,768,
        // the farthest the format can reach.
        w.code(29, 5), w.bits(8191, 13);  // distance 32,768
        fixed_literal(w, 256);
    });
    add("an overlapping copy repeats its own output", 7, true, [](BitWriter& w) {
        w.bits(1, 1), w.bits(1, 2);
        fixed_literal(w, 'a'), fixed_literal(w, 'b');
        // The source runs into bytes this copy has just written, so it has to go forward one byte
        // at a time: "ab" grows to "abababa", the 7 bytes declared.
        fixed_literal(w, 259), w.code(1, 5);  // length 5, distance 2
        fixed_literal(w, 256);
    });
    add(
        "incomplete literal and distance codes", 2, true,
        [](BitWriter& w) {
            // The literal codes are 0 for 'A' and 10 for the end, and 11 is free. zlib refuses
            // such a literal code, so the expected bytes are spelled out.
            dynamic_block(w, 257, 1, kClLengths, two_symbol_lengths(1));
            w.code(0, 1), w.code(0, 1), w.code(2, 2);  // 'A' 'A' end
        },
        Bytes{'A', 'A'});
    add("a bit pattern the incomplete code leaves free", 2, false, [](BitWriter& w) {
        dynamic_block(w, 257, 1, kClLengths, two_symbol_lengths(1));
        // After one 'A' comes the free pattern 11. The sixteen bits behind it make sure the
        // failure comes from the pattern and not from input running out.
        w.code(0, 1), w.code(3, 2);
        w.bits(0xFFFF, 16);
    });
    add("no distance codes", 2, false, [](BitWriter& w) {
        // The data is two literals and an end and would need no distance, yet the decoder refuses
        // a block whose distance lengths are all 0.
        dynamic_block(w, 257, 1, kClLengths, two_symbol_lengths(0));
        w.code(0, 1), w.code(0, 1), w.code(2, 2);
    });
    add("a repeat with no length before it", 2, false, [](BitWriter& w) {
        // Symbol 16 repeats the length before it, and here it comes first.
        dynamic_block(w, 257, 1, kClLengths, {{16, 0, 2}, {18, 127, 7}});
        w.bits(0, 32);
    });
    add("a run of zeros past the last length", 2, false, [](BitWriter& w) {
        // 1 + 138 + 138 = 277 lengths run past the 258 announced.
        dynamic_block(w, 257, 1, kClLengths, {{1, 0, 0}, {18, 127, 7}, {18, 127, 7}});
        w.bits(0, 32);
    });
    add("an over-subscribed code-length code", 2, false, [](BitWriter& w) {
        std::vector<int> cl(19, 0);
        // Three codes of one bit, where there is room for two. The block must fail before a code
        // length is read with them.
        cl[18] = 1, cl[0] = 1, cl[1] = 1;
        dynamic_block(w, 257, 1, cl, {});
        w.bits(0, 32);
    });
    add("a stored block whose NLEN is not LEN's complement", 3, false, [](BitWriter& w) {
        w.bits(1, 1), w.bits(0, 2), w.align();
        // The complement of 3 is 0xFFFC, one more than the value written. The three bytes "abc"
        // are present, so the length check alone can refuse the block.
        w.bits(3, 16), w.bits(0xFFFB, 16), w.bits(0x636261, 24);
    });
    add("a stored block longer than declared", 2, false, [](BitWriter& w) {
        w.bits(1, 1), w.bits(0, 2), w.align();
        // The complement is right this time; the block fails because its 3 bytes do not fit the 2
        // declared.
        w.bits(3, 16), w.bits(0xFFFC, 16), w.bits(0x636261, 24);
    });
    add("block type 3", 1, false, [](BitWriter& w) { w.bits(1, 1), w.bits(3, 2), w.bits(0, 16); });
    add("a distance before the start of the output", 4, false, [](BitWriter& w) {
        w.bits(1, 1), w.bits(1, 2);
        fixed_literal(w, 'a');
        fixed_literal(w, 257), w.code(1, 5);  // distance 2 after one byte
        fixed_literal(w, 256);
    });
    add("length symbol 286", 4, false, [](BitWriter& w) {
        w.bits(1, 1), w.bits(1, 2);
        // The fixed code has a pattern for 286, so decoding the symbol works, but no length
        // belongs to it. The next case does the same with distance symbol 30.
        fixed_literal(w, 'a'), fixed_literal(w, 286), w.code(0, 5), fixed_literal(w, 256);
    });
    add("distance symbol 30", 4, false, [](BitWriter& w) {
        w.bits(1, 1), w.bits(1, 2);
        fixed_literal(w, 'a'), fixed_literal(w, 257), w.code(30, 5), fixed_literal(w, 256);
    });
    add("a literal past the declared size", 1, false, [](BitWriter& w) {
        w.bits(1, 1), w.bits(1, 2);
        // 'b' would be the second byte of an output declared as 1.
        fixed_literal(w, 'a'), fixed_literal(w, 'b'), fixed_literal(w, 256);
    });
    add("a copy past the declared size", 3, false, [](BitWriter& w) {
        w.bits(1, 1), w.bits(1, 2);
        // One literal and a copy of length 3 at distance 1 make 4 bytes, one more than declared.
        fixed_literal(w, 'a'), fixed_literal(w, 257), w.code(0, 5), fixed_literal(w, 256);
    });
    add("no final block", 1, false, [](BitWriter& w) {
        // The output already has its declared size, but the final-block bit is 0, so the decoder
        // must look for another block and finds the input at its end.
        w.bits(0, 1), w.bits(1, 2), fixed_literal(w, 'a'), fixed_literal(w, 256);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out;
        ASSERT_EQ(deflate_inflate(c.w.bytes.data(), c.w.bytes.size(), c.declared, out), c.ok);
        // After a refusal the contents of out are not checked, so callers should not rely on them.
        if (!c.ok) continue;
        Bytes reference = c.expected;
        if (reference.empty()) {
            ASSERT_TRUE(zlib_inflate(c.w.bytes, c.declared, reference));
        }
        EXPECT_EQ(out, reference);
    }
}

TEST(DeflateHuffman, CanonicalTablesAndTheirRefusals) {
    std::vector<uint8_t> fixed(288, 8);
    // With the other symbols at 8 bits this fills the code space: 152/256 + 112/512 + 24/128 = 1.
    for (size_t s = 144; s < 256; s++) fixed[s] = 9;
    for (size_t s = 256; s < 280; s++) fixed[s] = 7;
    const struct {
        const char* what;
        std::vector<uint8_t> lengths;
        bool ok;
    } cases[] = {
        {"the fixed literal/length code", fixed, true},
        {"32 distance codes of 5 bits", std::vector<uint8_t>(32, 5), true},
        {"a length of 16", {3, 3, 16, 2}, false},
        {"no code at all", std::vector<uint8_t>(30, 0), false},
        {"an empty list", {}, false},
        {"three codes of one bit", {1, 1, 1}, false},
        {"one code of one bit", {0, 1, 0}, true},
        {"fifteen-bit codes filling the space",
         [] {
             // Lengths 1 to 14 once each and 15 twice: the halves add up to 1 with the last two
             // codes, so the longest permitted codes are used with no space left over.
             std::vector<uint8_t> l(15, 0);
             for (int n = 1; n < 15; n++) l[size_t(n - 1)] = uint8_t(n);
             l[14] = 15;
             l.push_back(15);
             return l;
         }(),
         true},
    };
    for (const auto& c : cases) {
        DeflateHuffman t;
        EXPECT_EQ(build_huffman(c.lengths, t), c.ok) << c.what;
    }
    // Symbols sit in code order: by length, then by value.
    DeflateHuffman t;
    ASSERT_TRUE(build_huffman({3, 1, 3, 0, 2}, t));
    // Symbol 3 has length 0 and is missing from the order, but counts[0] still counts it.
    EXPECT_EQ(t.symbols, (std::vector<uint16_t>{1, 4, 0, 2}));
    EXPECT_EQ(t.counts[0], 1);
    EXPECT_EQ(t.counts[3], 2);
}

TEST(DeflateHuffman, DecodingReadsCodesBitByBit) {
    DeflateHuffman t;
    ASSERT_TRUE(build_huffman({3, 1, 3, 0, 2}, t));  // 1:0  4:10  0:110  2:111
    BitWriter w;
    // Nine bits, so the last code crosses into a second byte and decoding has to fetch input in
    // the middle of it.
    w.code(0b110, 3), w.code(0b0, 1), w.code(0b10, 2), w.code(0b111, 3);
    DeflateBits bits{w.bytes.data(), w.bytes.data() + w.bytes.size(), 0, 0};
    std::vector<uint16_t> got;
    uint16_t s = 0;
    // The limit of 4 is needed: the second byte is filled up with zeros, and each would decode as
    // symbol 1.
    for (int i = 0; i < 4 && decode_symbol(bits, t, s); i++) got.push_back(s);
    EXPECT_EQ(got, (std::vector<uint16_t>{0, 1, 4, 2}));
    EXPECT_EQ(bits.bit_buffer >> bits.bit_count, 0u);  // nothing above the count

    // One 1-bit code: "0" is its symbol; "1" and fourteen more bits match
    // nothing.
    DeflateHuffman one;
    ASSERT_TRUE(build_huffman({0, 0, 1}, one));
    const uint8_t zero[1] = {0x00}, ones[2] = {0xFF, 0xFF};
    DeflateBits z{zero, zero + 1, 0, 0};
    ASSERT_TRUE(decode_symbol(z, one, s));
    EXPECT_EQ(s, 2);
    DeflateBits o{ones, ones + 2, 0, 0};
    // The longest code has 15 bits, so the search ends there with a failure although a sixteenth
    // bit is available.
    EXPECT_FALSE(decode_symbol(o, one, s));
    // Input that ends inside a code, and no input at all: symbol untouched.
    DeflateHuffman nine;
    // All 512 patterns of nine bits are taken, so the code is complete. One input byte gives eight
    // bits, one short of a symbol.
    ASSERT_TRUE(build_huffman(std::vector<uint8_t>(512, 9), nine));
    DeflateBits short_input{zero, zero + 1, 0, 0};
    // A value that neither table could have stored by the decodes below, so the last check shows
    // that a failed decode leaves it alone.
    s = 77;
    EXPECT_FALSE(decode_symbol(short_input, nine, s));
    DeflateBits empty{zero, zero, 0, 0};
    EXPECT_FALSE(decode_symbol(empty, one, s));
    EXPECT_EQ(s, 77);
}
