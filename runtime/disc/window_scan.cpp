#include "runtime/disc/window_scan.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace BrantovexV4 {

namespace {

// ASCII only, whatever locale the program runs in.
bool is_upper(uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(uint8_t c) { return c >= 'a' && c <= 'z'; }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
uint8_t to_upper(uint8_t c) { return is_lower(c) ? uint8_t(c - 32) : c; }
uint8_t to_lower(uint8_t c) { return is_upper(c) ? uint8_t(c + 32) : c; }

bool ends_token(uint8_t c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';';
}

bool is_separator(uint8_t c) { return c == '\\' || c == '/'; }

constexpr size_t kTagBytes = 6;     // "cdrom:"
constexpr size_t kTokenBytes = 33;  // the most of a path's file part that is read

enum class Path { none, serial, more };

// The boot path whose tag may start at bytes[i]. Unless `last`, the bytes
// may go on past n: a path cut off at n answers `more`.
Path examine(const uint8_t* bytes, size_t n, size_t i, bool last, std::string& serial) {
    static const char kTag[] = "cdrom:";
    if (!last && i + kTagBytes > n) return Path::more;
    for (size_t k = 0; k < kTagBytes; k++)
        if (to_lower(bytes[i + k]) != uint8_t(kTag[k])) return Path::none;
    size_t p = i + kTagBytes;
    while (p < n && is_separator(bytes[p])) p++;
    std::string token;
    while (p < n && !ends_token(bytes[p]) && token.size() < kTokenBytes)
        token.push_back(char(bytes[p++]));
    if (!last && p == n && token.size() < kTokenBytes) return Path::more;
    size_t sep = token.find_last_of("\\/");
    if (sep != std::string::npos) token.erase(0, sep + 1);
    std::string alnum;
    for (char c : token) {
        uint8_t u = to_upper(uint8_t(c));
        if (is_upper(u) || is_digit(u)) alnum.push_back(char(u));
    }
    if (alnum.size() < 9) return Path::none;
    for (size_t k = 0; k < 9; k++)
        if (!(k < 4 ? is_upper(uint8_t(alnum[k])) : is_digit(uint8_t(alnum[k])))) return Path::none;
    serial = alnum.substr(0, 4) + "-" + alnum.substr(4, 5);
    return Path::serial;
}

// The first serial of the paths starting in bytes[0, n). `resume` is where
// the first path cut off at n starts, n when none is.
std::string scan_part(const uint8_t* bytes, size_t n, bool last, size_t& resume) {
    resume = n;
    // At the window's end a tag needs a byte after it to be looked at.
    const size_t limit = !last ? n : n < kTagBytes ? 0 : n - kTagBytes;
    // Only a 'c' or 'C' can start the tag: the library's byte search finds
    // each next one far faster than a test of every byte.
    auto next = [&](size_t from, int c) {
        const void* at = from < limit ? std::memchr(bytes + from, c, limit - from) : nullptr;
        return at ? size_t(static_cast<const uint8_t*>(at) - bytes) : limit;
    };
    size_t lower = next(0, 'c'), upper = next(0, 'C');
    std::string serial;
    for (size_t i; (i = std::min(lower, upper)) < limit;) {
        if (i == lower) lower = next(i + 1, 'c');
        if (i == upper) upper = next(i + 1, 'C');
        const Path path = examine(bytes, n, i, last, serial);
        if (path == Path::serial) return serial;
        if (path == Path::more) {
            resume = i;
            return {};
        }
    }
    return {};
}

// What of a path cut off at n and starting at bytes[at] the next piece
// needs, written to out: its tag and the token bytes after the separators
// (how many separators there were changes nothing, and no tag starts among
// them or inside a tag). At most kTagBytes + kTokenBytes - 1 bytes.
size_t carry_of(const uint8_t* bytes, size_t n, size_t at, uint8_t* out) {
    if (n - at < kTagBytes) {
        std::memcpy(out, bytes + at, n - at);
        return n - at;
    }
    std::memcpy(out, bytes + at, kTagBytes);
    size_t p = at + kTagBytes;
    while (p < n && is_separator(bytes[p])) p++;
    std::memcpy(out + kTagBytes, bytes + p, n - p);
    return kTagBytes + (n - p);
}

// Whether a text appears in a stream fed piece by piece: the last bytes of
// what came before are kept, as a match may start there.
class TextSearch {
public:
    explicit TextSearch(const std::string& text) : text_(text), found_(text.empty()) {}

    void feed(const uint8_t* p, size_t n) {
        if (found_) return;
        const size_t keep = text_.size() - 1;
        if (!tail_.empty()) {
            seam_.assign(tail_.begin(), tail_.end());
            seam_.insert(seam_.end(), p, p + std::min(n, keep));
            found_ = has(seam_.data(), seam_.size());
        }
        if (!found_) found_ = has(p, n);
        if (n >= keep) {
            tail_.assign(p + n - keep, p + n);
        } else {
            tail_.insert(tail_.end(), p, p + n);
            if (tail_.size() > keep) tail_.erase(tail_.begin(), tail_.end() - ptrdiff_t(keep));
        }
    }
    bool found() const { return found_; }

private:
    // libc's search: a byte-by-byte template search was most of a disc
    // identification's time.
    bool has(const uint8_t* p, size_t n) const {
        return memmem(p, n, text_.data(), text_.size()) != nullptr;
    }

    std::string text_;
    bool found_;
    std::vector<uint8_t> tail_, seam_;
};

}  // namespace

std::string scan_boot_serial(const uint8_t* bytes, size_t n) {
    size_t resume;
    return scan_part(bytes, n, true, resume);
}

WindowScan scan_window(const WindowRead& read, uint64_t size, size_t chunk, bool seek_boot_serial,
                       const std::vector<std::string>& texts) {
    constexpr size_t kCarry = 64;
    static_assert(kCarry >= kTagBytes + kTokenBytes);
    chunk = std::max<size_t>(chunk, 1);
    // Not zeroed first: every byte is read over before it is looked at.
    const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kCarry + chunk);
    uint8_t* const piece = buffer.get() + kCarry;
    std::vector<TextSearch> searches(texts.begin(), texts.end());
    bool seeking = seek_boot_serial;
    size_t carry = 0;  // bytes just before `piece` that the serial search still has to look at
    std::string serial;
    for (uint64_t offset = 0; offset < size;) {
        const size_t n = size_t(std::min<uint64_t>(chunk, size - offset));
        if (read(offset, piece, n) != n) return {};
        offset += n;
        for (TextSearch& s : searches) s.feed(piece, n);
        if (!seeking) continue;
        const uint8_t* const start = piece - carry;
        size_t resume;
        serial = scan_part(start, carry + n, offset == size, resume);
        if (!serial.empty()) {
            seeking = false;
            continue;
        }
        uint8_t kept[kCarry];
        carry = carry_of(start, carry + n, resume, kept);
        std::memcpy(piece - carry, kept, carry);
    }
    WindowScan scan;
    scan.read = true;
    scan.boot_serial = std::move(serial);
    for (const TextSearch& s : searches) scan.found.push_back(s.found());
    return scan;
}

}  // namespace BrantovexV4
