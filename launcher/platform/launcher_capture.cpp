// PNG capture of the launcher window.
#include "launcher/platform/launcher_capture.h"

#include <SDL_opengl.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// PNG stores its integers with the high byte first; shifting gives that order on any host.
void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    out.insert(out.end(), b, b + 4);
}

// Appends a chunk as length, type, data and checksum. The length counts the data alone, while the
// CRC covers the type and the data.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t n) {
    put_be32(out, uint32_t(n));
    // Kept as an offset, because the inserts may move the vector's storage and leave a pointer
    // dangling.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (n) out.insert(out.end(), data, data + n);
    put_be32(out, uint32_t(crc32(0, out.data() + start, uInt(n + 4))));
}

// Picks the neighbour closest to a + b - c. Ties must go to a, then b, then c, since a PNG decoder
// repeats the same choice. With a 10, b 20 and c 15 the estimate is 15, so c is returned.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Filters one row with each of the five PNG filters and keeps the one whose
// bytes, read as signed, sum to the least.
void filter_row(const uint8_t* row, const uint8_t* prev, size_t n, uint8_t* out, uint8_t* scratch) {
    // Starts at the largest value so that filter 0 is always taken first; the strict comparison
    // below then lets the lower filter number win a tie.
    unsigned long best_sum = ~0ul;
    for (int f = 0; f < 5; ++f) {
        unsigned long sum = 0;
        for (size_t i = 0; i < n; ++i) {
            // The neighbours are the same channel one pixel (3 bytes) to the left, above, and
            // above left, with 0 outside the image. They come from the unfiltered rows, which a
            // decoder has already restored at that point.
            const int a = i >= 3 ? row[i - 3] : 0;
            const int b = prev ? prev[i] : 0;
            const int c = prev && i >= 3 ? prev[i - 3] : 0;
            int pred = 0;
            switch (f) {
                case 1:
                    pred = a;
                    break;
                case 2:
                    pred = b;
                    break;
                case 3:
                    pred = (a + b) / 2;
                    break;
                case 4:
                    pred = paeth(a, b, c);
                    break;
                default:
                    break;
            }
            // The difference wraps modulo 256: a byte of 5 predicted as 10 is stored as 251 and
            // adds only 5 to the sum.
            const uint8_t v = uint8_t(row[i] - pred);
            scratch[i] = v;
            sum += v < 128 ? v : 256u - v;
        }
        if (sum < best_sum) {
            best_sum = sum;
            // The filter number leads the row, so out needs n + 1 bytes while scratch needs n.
            out[0] = uint8_t(f);
            std::memcpy(out + 1, scratch, n);
        }
    }
}

}  // namespace

// Expects tightly packed RGB with the top row first. Bad arguments, a compression failure or lack
// of memory give an empty vector.
std::vector<uint8_t> launcher_png_encode_rgb(const uint8_t* rgb, int width, int height) {
    std::vector<uint8_t> png;
    if (!rgb || width <= 0 || height <= 0) return png;
    try {
        const size_t stride = size_t(width) * 3;
        std::vector<uint8_t> raw((stride + 1) * size_t(height));
        std::vector<uint8_t> scratch(stride);
        for (int y = 0; y < height; ++y)
            filter_row(rgb + stride * size_t(y), y ? rgb + stride * size_t(y - 1) : nullptr, stride,
                       raw.data() + (stride + 1) * size_t(y), scratch.data());
        // First the worst-case size, for the allocation. compress2 replaces it with the real
        // length, and only that many bytes go into IDAT.
        uLongf packed_size = compressBound(uLong(raw.size()));
        std::vector<uint8_t> packed(packed_size);
        if (compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 6) != Z_OK)
            return png;
        static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        png.assign(signature, signature + 8);
        // The three bytes not set below stay 0: the standard compression and filter methods, and
        // no interlacing.
        uint8_t ihdr[13] = {0};
        for (int i = 0; i < 4; ++i) {
            // Writes width and height side by side, high byte first: a width of 1100 becomes 0, 0,
            // 4, 76.
            ihdr[i] = uint8_t(uint32_t(width) >> (24 - 8 * i));
            ihdr[4 + i] = uint8_t(uint32_t(height) >> (24 - 8 * i));
        }
        ihdr[8] = 8;  // bits a channel
        ihdr[9] = 2;  // RGB
        put_chunk(png, "IHDR", ihdr, sizeof ihdr);
        put_chunk(png, "IDAT", packed.data(), packed_size);
        put_chunk(png, "IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        // Drops whatever was already appended, so a caller gets a whole image or nothing.
        png.clear();
    }
    return png;
}

// The OpenGL context to be read must be current on the calling thread. Returns 1 when the file was
// written in full, else 0.
extern "C" int launcher_capture_png(const char* path, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const size_t stride = size_t(width) * 3;
    // Four bytes a pixel for the RGBA read; the same block then holds the packed RGB rows.
    uint8_t* px = static_cast<uint8_t*>(std::malloc(size_t(width) * size_t(height) * 4));
    bool ok = px != nullptr;
    std::vector<uint8_t> png;
    if (ok) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px);
        // Drop alpha in place, then flip: OpenGL gives the bottom row first.
        for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i)
            std::memmove(px + i * 3, px + i * 4, 3);
        std::vector<uint8_t> row(stride);
        // Swaps rows from both ends toward the middle. With a height of 5, rows 0 and 4 and rows 1
        // and 3 change places, and row 2 stays.
        for (int y = 0; y < height / 2; ++y) {
            uint8_t* a = px + stride * size_t(y);
            uint8_t* b = px + stride * size_t(height - 1 - y);
            std::memcpy(row.data(), a, stride);
            std::memcpy(a, b, stride);
            std::memcpy(b, row.data(), stride);
        }
        png = launcher_png_encode_rgb(px, width, height);
        ok = !png.empty();
        std::free(px);
    }
    if (ok) {
        // Opened only after encoding succeeded, so a failure before this point does not truncate
        // an existing file.
        FILE* f = path ? std::fopen(path, "wb") : nullptr;
        ok = f && std::fwrite(png.data(), 1, png.size(), f) == png.size();
        // Buffered data may reach the disk only at the close, so a failed close counts as a failed
        // write. The file is closed after a short write too.
        if (f && std::fclose(f) != 0) ok = false;
    }
    // A null path also ends here, because no file was opened for it.
    if (!ok) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path ? path : "");
        return 0;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}
