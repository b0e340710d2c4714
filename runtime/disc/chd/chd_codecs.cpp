// The CD codecs: each hunk is split into a plane of 2,352-byte sectors and a
// plane of 96-byte sub-channel blocks, compressed apart. cdzl, cdlz and cdzs
// prefix the planes with a bitmap of frames whose sync and ECC were dropped
// and must be regenerated; cdfl codes the sector plane as 16-bit stereo FLAC.
#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <new>

#include "runtime/disc/chd/cd_ecc.h"
#include "runtime/disc/chd/chd_internal.h"

namespace chd_detail {

namespace {

// Written back over the first 12 bytes of a flagged frame in decode. The parity code starts at
// offset 0x00C, right behind them, so these bytes never enter the parity sums.
constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// A FLAC stream opens with a 4-byte marker, a 4-byte block header and a 34-byte STREAMINFO block:
// 4 + 4 + 34 = 42. Stream positions below count these bytes, so they must be taken off to get an
// offset into the hunk's own data.
constexpr uint32_t kFlacHeaderBytes = 42;

// Dictionary the encoder derives from the size it compresses: the smallest
// 2 * 2^i or 3 * 2^i not below it.
uint32_t lzma_dictionary_for(uint32_t size) {
    // Sizes are tried in rising order: 4096, 6144, 8192, 12288, 16384, 24576 and so on. Eight
    // frames give 8 * 2352 = 18816 bytes, which is above 16384, so the result is 24576.
    for (int i = 11; i <= 30; ++i) {
        if ((2u << i) >= size) return 2u << i;
        if ((3u << i) >= size) return 3u << i;
    }
    // Reached just for sizes above 3 * 2^30, a value that still fits in 32 bits.
    return 3u << 30;
}

}  // namespace

// Decoders and scratch planes for one hunk size, built once by init and reused by each decode
// call. A decode fills `base` and `sub` first and then interleaves them into the caller's buffer.
// The object must stay at one address: the LZMA filter array points at `lzma_options`, and the
// FLAC decoder holds `this` as its callback data. Since the planes and decoder states are shared,
// two decodes on one State must not overlap.
struct CdCodecs::State {
    uint32_t hunkbytes = 0;
    uint32_t frames = 0;
    std::vector<uint8_t> base;  // frames * 2,352
    std::vector<uint8_t> sub;   // frames * 96

    z_stream zs{};
    // Set once inflateInit2 has succeeded, so the destructor does not end a stream that was never
    // set up.
    bool zs_ready = false;
    lzma_stream xz = LZMA_STREAM_INIT;
    lzma_options_lzma lzma_options{};
    lzma_filter lzma_filters[2]{};
    ZSTD_DCtx* zstd = nullptr;

    FLAC__StreamDecoder* flac = nullptr;
    uint8_t flac_header[kFlacHeaderBytes]{};
    const uint8_t* flac_src = nullptr;  // the hunk's FLAC frames
    uint32_t flac_src_length = 0;
    // Runs from 0 to 42 + flac_src_length. Values below 42 index `flac_header`; the others, less
    // 42, index `flac_src`.
    uint64_t flac_pos = 0;  // position in header + frames
    uint32_t flac_out = 0;  // bytes of `base` written
    // Set by the write and error callbacks, cleared at the start of flac_decode. It is needed
    // because the decoder can report an error through its callback and still return success from
    // the process call.
    bool flac_failed = false;

    // Copes with a State that init left half built: the zlib stream has its flag, LZMA_STREAM_INIT
    // is valid input for lzma_end, ZSTD_freeDCtx accepts null, and the FLAC pointer is tested.
    ~State() {
        if (zs_ready) inflateEnd(&zs);
        lzma_end(&xz);
        ZSTD_freeDCtx(zstd);
        if (flac) FLAC__stream_decoder_delete(flac);
    }

    // Inflates one plane and succeeds just when the deflate stream ends exactly as `expected`
    // bytes have been written. A shorter stream leaves avail_out above zero; a longer one runs out
    // of room before Z_STREAM_END. inflateReset drops the previous hunk's state but keeps the
    // allocated window.
    bool inflate_exact(const uint8_t* src, uint32_t length, uint8_t* dst, uint32_t expected) {
        if (inflateReset(&zs) != Z_OK) return false;
        zs.next_in = const_cast<Bytef*>(src);
        zs.avail_in = length;
        zs.next_out = dst;
        zs.avail_out = expected;
        return inflate(&zs, Z_FINISH) == Z_STREAM_END && zs.avail_out == 0;
    }

    bool lzma_exact(const uint8_t* src, uint32_t length, uint8_t* dst, uint32_t expected) {
        // Re-initialising an existing decoder with the same dictionary keeps
        // its memory.
        if (lzma_raw_decoder(&xz, lzma_filters) != LZMA_OK) return false;
        xz.next_in = src;
        xz.avail_in = length;
        xz.next_out = dst;
        xz.avail_out = expected;
        // The stream carries no end marker: it ends when the output is full.
        while (xz.avail_out > 0) {
            // Sum of unread input and unfilled output. If lzma_code leaves it unchanged, no
            // progress was made, as with cut-off input, and the loop must stop rather than spin.
            const size_t before = xz.avail_out + xz.avail_in;
            const lzma_ret r = lzma_code(&xz, LZMA_RUN);
            if (r != LZMA_OK && r != LZMA_STREAM_END) return false;
            if (r == LZMA_STREAM_END || xz.avail_out + xz.avail_in == before) break;
        }
        // Leaving the loop early through stream end or lack of progress still fails here unless
        // the plane is full.
        return xz.avail_out == 0;
    }

    // ZSTD_decompressDCtx returns either an error code or the number of bytes written, both in a
    // size_t, so the error test must come before the size comparison. `expected` is also the
    // capacity, so a larger plane is an error.
    bool zstd_exact(const uint8_t* src, uint32_t length, uint8_t* dst, uint32_t expected) {
        const size_t n = ZSTD_decompressDCtx(zstd, dst, expected, src, length);
        return !ZSTD_isError(n) && n == expected;
    }

    // FLAC callbacks: the stream is the synthetic header followed by the
    // hunk's frames.
    static FLAC__StreamDecoderReadStatus read_cb(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                 size_t* bytes, void* data) {
        State& s = *static_cast<State*>(data);
        const uint64_t total = kFlacHeaderBytes + uint64_t(s.flac_src_length);
        size_t n = 0;
        // One call may cross the border: with flac_pos at 40 and 100 bytes wanted, two header
        // bytes are copied singly, then up to 98 bytes of frames in one block.
        while (n < *bytes && s.flac_pos < total) {
            if (s.flac_pos < kFlacHeaderBytes) {
                buffer[n++] = s.flac_header[s.flac_pos++];
            } else {
                const size_t avail = size_t(total - s.flac_pos);
                const size_t take = avail < *bytes - n ? avail : *bytes - n;
                std::memcpy(buffer + n, s.flac_src + (s.flac_pos - kFlacHeaderBytes), take);
                n += take;
                s.flac_pos += take;
            }
        }
        *bytes = n;
        // Zero bytes must be reported as end of stream, or the decoder would keep asking for input
        // that cannot come.
        return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE
                 : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    // Gives the position up to which input was handed out, not decoded. libFLAC needs this
    // callback for FLAC__stream_decoder_get_decode_position, which subtracts what it still holds
    // unread.
    static FLAC__StreamDecoderTellStatus tell_cb(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                 void* data) {
        *offset = static_cast<State*>(data)->flac_pos;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderWriteStatus write_cb(const FLAC__StreamDecoder*,
                                                   const FLAC__Frame* frame,
                                                   const FLAC__int32* const buffer[], void* data) {
        State& s = *static_cast<State*>(data);
        const uint32_t samples = frame->header.blocksize;
        // A stereo 16-bit sample pair takes 4 bytes. The block must fit in what is left of `base`;
        // flac_out never exceeds the plane size, so the subtraction cannot wrap. The channel test
        // also guards the use of buffer[1] below.
        if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 ||
            uint64_t(samples) * 4 > s.base.size() - s.flac_out) {
            s.flac_failed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        // Samples go in big-endian, the order CD audio is kept in the image.
        uint8_t* out = s.base.data() + s.flac_out;
        for (uint32_t i = 0; i < samples; ++i) {
            const uint16_t l = static_cast<uint16_t>(buffer[0][i]);
            const uint16_t r = static_cast<uint16_t>(buffer[1][i]);
            out[0] = uint8_t(l >> 8);
            out[1] = uint8_t(l);
            out[2] = uint8_t(r >> 8);
            out[3] = uint8_t(r);
            out += 4;
        }
        // flac_decode watches this count to see progress and to know when the plane is full.
        s.flac_out += samples * 4;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void error_cb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
        static_cast<State*>(data)->flac_failed = true;
    }

    // Decodes the FLAC frames into `base`; returns the bytes of `src` they
    // took, or -1.
    int64_t flac_decode(const uint8_t* src, uint32_t length) {
        // Set before the decoder is started, as read_cb serves its input from these fields.
        flac_src = src;
        flac_src_length = length;
        flac_pos = 0;
        flac_out = 0;
        flac_failed = false;
        // Drops input buffered from the previous hunk and returns the decoder to looking for
        // metadata, which is why the synthetic header is replayed for each hunk.
        if (!FLAC__stream_decoder_reset(flac)) return -1;
        if (!FLAC__stream_decoder_process_until_end_of_metadata(flac) || flac_failed) return -1;
        // Each pass decodes at most one frame. The plane must be filled exactly: a block that
        // would overrun it is refused by write_cb.
        while (flac_out < base.size()) {
            const uint32_t before = flac_out;
            if (!FLAC__stream_decoder_process_single(flac) || flac_failed) return -1;
            if (flac_out == before) return -1;  // end of input before all samples
        }
        // The decoder reads ahead, so flac_pos usually lies beyond the last frame. The decode
        // position is where the frames really end and the sub-channel data begins: a position of
        // 5042 means 5000 bytes of `src` were used.
        FLAC__uint64 pos = 0;
        if (!FLAC__stream_decoder_get_decode_position(flac, &pos)) return -1;
        // Keeps the result within 0..length, so that the caller's `src_length - used` cannot wrap.
        if (pos < kFlacHeaderBytes || pos > kFlacHeaderBytes + uint64_t(length)) return -1;
        return int64_t(pos - kFlacHeaderBytes);
    }

    bool init_flac() {
        flac = FLAC__stream_decoder_new();
        if (!flac) return false;
        // The synthetic header holds no digest of the audio, so there is nothing to check against.
        FLAC__stream_decoder_set_md5_checking(flac, false);
        // The null callbacks are seek, length, eof and metadata: input is read strictly forward.
        // No input is pulled yet, so `flac_header` may be filled in afterwards.
        if (FLAC__stream_decoder_init_stream(flac, read_cb, nullptr, tell_cb, nullptr, nullptr,
                                             write_cb, nullptr, error_cb,
                                             this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return false;
        // Block size in sample pairs, halved until it is at most 2352. Eight frames give 8 * 2352
        // / 4 = 4704, then 2352. The limit also makes it fit the two 16-bit fields of the header,
        // where it is written as both smallest and largest block size: 2352 is stored as 0x09,
        // 0x30.
        uint32_t block = frames * CHD_CD_SECTOR_BYTES / 4;
        while (block > CHD_CD_SECTOR_BYTES) block /= 2;
        const uint8_t header[kFlacHeaderBytes] = {
            'f',
            'L',
            'a',
            'C',
            0x80,
            0x00,
            0x00,
            0x22,
            uint8_t(block >> 8),
            uint8_t(block),
            uint8_t(block >> 8),
            uint8_t(block),
            0,
            0,
            0,
            0,
            0,
            0,
            0x0A,
            0xC4,
            0x42,
            0xF0,
            0,
            0,
            0,
            0,
        };
        // The initialiser lists 26 bytes; the remaining 16, where the digest belongs, are zero.
        std::memcpy(flac_header, header, sizeof header);
        return true;
    }
};

CdCodecs::CdCodecs() : s_(nullptr) {}
CdCodecs::~CdCodecs() { delete s_; }

bool CdCodecs::supported(uint32_t codec) {
    return codec == CHD_CODEC_CD_ZLIB || codec == CHD_CODEC_CD_LZMA || codec == CHD_CODEC_CD_FLAC ||
           codec == CHD_CODEC_CD_ZSTD;
}

// Builds the decoders for one hunk size and may be called again, since the old State is deleted
// first. The resize calls can throw std::bad_alloc, which chd_open turns into an error code. After
// a failure the partly built State stays owned by this object and is released by the destructor.
chd_error CdCodecs::init(uint32_t hunkbytes) {
    if (hunkbytes == 0 || hunkbytes % CHD_CD_FRAME_BYTES != 0) return CHDERR_INVALID_HEADER;
    delete s_;
    s_ = new (std::nothrow) State;
    if (!s_) return CHDERR_OUT_OF_MEMORY;
    State& s = *s_;
    s.hunkbytes = hunkbytes;
    s.frames = hunkbytes / CHD_CD_FRAME_BYTES;
    s.base.resize(size_t(s.frames) * CHD_CD_SECTOR_BYTES);
    s.sub.resize(size_t(s.frames) * CHD_CD_SUBCODE_BYTES);

    // Negative window bits select raw deflate: no zlib header or checksum, and a window of 2^15
    // bytes.
    if (inflateInit2(&s.zs, -15) != Z_OK) return CHDERR_OUT_OF_MEMORY;
    s.zs_ready = true;
    // Fills in the remaining fields; returns true on failure. The values set after it must match
    // those of the encoder, because a raw LZMA stream does not carry its own properties.
    if (lzma_lzma_preset(&s.lzma_options, 9)) return CHDERR_OUT_OF_MEMORY;
    s.lzma_options.lc = 3;
    s.lzma_options.lp = 0;
    s.lzma_options.pb = 2;
    s.lzma_options.dict_size = lzma_dictionary_for(uint32_t(s.base.size()));
    s.lzma_filters[0] = {LZMA_FILTER_LZMA1, &s.lzma_options};
    // Terminator that liblzma needs to find the end of the filter chain.
    s.lzma_filters[1] = {LZMA_VLI_UNKNOWN, nullptr};
    s.zstd = ZSTD_createDCtx();
    if (!s.zstd || !s.init_flac()) return CHDERR_OUT_OF_MEMORY;
    return CHDERR_NONE;
}

// Expands one stored hunk into `dst`, which must hold hunkbytes bytes. Both planes are decoded in
// full before `dst` is touched, so a codec failure leaves it unchanged. The result is not checked
// against a CRC here; chd_read does that.
chd_error CdCodecs::decode(uint32_t codec, const uint8_t* src, uint32_t src_length, uint8_t* dst) {
    if (!s_) return CHDERR_DECOMPRESSION_ERROR;
    State& s = *s_;
    const uint32_t frames = s.frames;
    const uint32_t base_bytes = uint32_t(s.base.size());
    const uint32_t sub_bytes = uint32_t(s.sub.size());
    const uint8_t* ecc_map = nullptr;

    if (codec == CHD_CODEC_CD_FLAC) {
        const int64_t used = s.flac_decode(src, src_length);
        if (used < 0) return CHDERR_DECOMPRESSION_ERROR;
        // What follows the FLAC frames is the sub-channel plane as raw deflate. There is no bitmap
        // in this layout, so ecc_map stays null and no frame is regenerated.
        if (!s.inflate_exact(src + used, src_length - uint32_t(used), s.sub.data(), sub_bytes))
            return CHDERR_DECOMPRESSION_ERROR;
    } else {
        // Layout: bitmap with one bit per frame, big-endian length of the sector plane, sector
        // plane, sub-channel plane. With 26 frames (63648 bytes) the prefix is 4 + 2 bytes; with
        // 27 (66096 bytes) the length field grows and it is 4 + 3.
        const uint32_t ecc_bytes = (frames + 7) / 8;
        const uint32_t length_bytes = s.hunkbytes < 65536 ? 2 : 3;
        const uint32_t head = ecc_bytes + length_bytes;
        if (src_length < head) return CHDERR_DECOMPRESSION_ERROR;
        uint32_t base_length = 0;
        for (uint32_t i = 0; i < length_bytes; ++i)
            base_length = (base_length << 8) | src[ecc_bytes + i];
        // `src_length - head` cannot wrap after the test above, and this test in turn keeps
        // sub_length from wrapping.
        if (base_length > src_length - head) return CHDERR_DECOMPRESSION_ERROR;
        const uint8_t* base_src = src + head;
        const uint8_t* sub_src = base_src + base_length;
        const uint32_t sub_length = src_length - head - base_length;
        bool ok = false;
        if (codec == CHD_CODEC_CD_ZLIB)
            ok = s.inflate_exact(base_src, base_length, s.base.data(), base_bytes) &&
                 s.inflate_exact(sub_src, sub_length, s.sub.data(), sub_bytes);
        else if (codec == CHD_CODEC_CD_LZMA)
            ok = s.lzma_exact(base_src, base_length, s.base.data(), base_bytes) &&
                 s.inflate_exact(sub_src, sub_length, s.sub.data(), sub_bytes);
        else if (codec == CHD_CODEC_CD_ZSTD)
            ok = s.zstd_exact(base_src, base_length, s.base.data(), base_bytes) &&
                 s.zstd_exact(sub_src, sub_length, s.sub.data(), sub_bytes);
        else
            return CHDERR_UNSUPPORTED_CODEC;
        if (!ok) return CHDERR_DECOMPRESSION_ERROR;
        ecc_map = src;
    }

    for (uint32_t f = 0; f < frames; ++f) {
        uint8_t* frame = dst + size_t(f) * CHD_CD_FRAME_BYTES;
        std::memcpy(frame, s.base.data() + size_t(f) * CHD_CD_SECTOR_BYTES, CHD_CD_SECTOR_BYTES);
        std::memcpy(frame + CHD_CD_SECTOR_BYTES, s.sub.data() + size_t(f) * CHD_CD_SUBCODE_BYTES,
                    CHD_CD_SUBCODE_BYTES);
        // Bits count from the lowest: frame 10 is bit 2 of byte 1. The sector must already be
        // copied, since the parity is computed from the bytes in `frame`, including the mode byte.
        if (ecc_map && (ecc_map[f / 8] & (1u << (f % 8)))) {
            std::memcpy(frame, kSync, sizeof kSync);
            chd_cd_ecc_generate(frame);
        }
    }
    return CHDERR_NONE;
}

}  // namespace chd_detail
