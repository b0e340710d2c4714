// printf (A(3Fh)) for programs run without a BIOS image: the conversions of
// the open BIOS's printf (%c %s %d %i %u %o %x %X %p %n, the flags -+ #0,
// width, * width, precision and the h/l letters), read from guest memory.
// The arguments follow the MIPS calling convention: a1-a3, then the words
// from sp+16 on.
#include <cstdint>
#include <string>

#include "runtime/core/bus.h"
#include "tools/runner/runner.h"

namespace runner {

namespace {

// Guest strings longer than this are cut: a missing terminator cannot run
// the host through the whole address space.
constexpr uint32_t kMaxString = 65536;

// A precision of -1 means none was given, which differs from 0: "%.s" prints nothing, "%s" the
// whole string.
struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = 0, precision = -1;
};

// Holds the state of one printf call: the argument position and the character count both start at
// zero, so an object serves a single run().
class Formatter {
public:
    explicit Formatter(CPUState* cpu) : cpu_(cpu) {}

    uint32_t run() {
        uint32_t fmt = cpu_->gpr[4];
        if (fmt == 0) return text("<NULL>");
        // `n` counts plain characters and whole conversions, not format bytes, and bounds the loop
        // when the terminator is missing.
        for (uint32_t n = 0; n < kMaxString; n++, fmt++) {
            char c = byte(fmt);
            if (c == 0) break;
            if (c != '%') {
                out(c);
                continue;
            }
            Spec sp;
            // Flags are peeked at fmt + 1, so `fmt` stays on the last one accepted and the ++fmt
            // after the loop reads the first character that is no flag.
            for (;; fmt++) {
                const char f = byte(fmt + 1);
                if (f == '-')
                    sp.left = true;
                else if (f == '+')
                    sp.plus = true;
                else if (f == ' ')
                    sp.space = true;
                else if (f == '#')
                    sp.alt = true;
                else if (f == '0')
                    sp.zero = true;
                else
                    break;
            }
            c = byte(++fmt);
            if (c == '*') {
                // The width takes its argument before the value does, so the order of the arg()
                // calls matters.
                sp.width = int32_t(arg());
                c = byte(++fmt);
            } else {
                // The check comes before each multiplication, so the width never exceeds 999999
                // and cannot overflow; a digit left over is then taken as the conversion letter.
                for (; c >= '0' && c <= '9' && sp.width < 100000; c = byte(++fmt))
                    sp.width = sp.width * 10 + (c - '0');
            }
            if (c == '.') {
                sp.precision = 0;
                for (c = byte(++fmt); c >= '0' && c <= '9' && sp.precision < 100000;
                     c = byte(++fmt))
                    sp.precision = sp.precision * 10 + (c - '0');
            }
            bool half = false;
            // The last letter decides. 'l' changes nothing, since arguments are 32-bit words
            // already.
            for (; c == 'h' || c == 'l'; c = byte(++fmt)) half = c == 'h';
            convert(c, sp, half, fmt);
        }
        return count_;
    }

private:
    char byte(uint32_t address) const { return char(psx_guest_read_byte(address)); }

    uint32_t arg() {
        // Counting from 1, k = 1 to 3 reads a1 to a3 and k = 4 reads sp + 16.
        const uint32_t k = ++next_;  // the format string is argument 0
        return k < 4 ? cpu_->gpr[4 + k] : psx_guest_read_word(cpu_->gpr[29] + 4 * k);
    }

    // All output passes through here, which keeps the count right for the return value and for %n.
    void out(char c) {
        guest_tty_char(uint8_t(c));
        count_++;
    }

    uint32_t text(const char* s) {
        while (*s) out(*s++);
        return count_;
    }

    // Spaces go before the prefix but zeros after it: "42" with prefix "-" and width 6 gives "
    // -42" or, zero padded, "-00042". The last loop pads only left-aligned text, as `pad` is used
    // up otherwise.
    void emit(const std::string& s, const Spec& sp, const char* prefix) {
        const std::string p = prefix;
        int pad = sp.width - int(s.size()) - int(p.size());
        if (!sp.left && !sp.zero)
            for (; pad > 0; pad--) out(' ');
        for (char c : p) out(c);
        if (!sp.left && sp.zero)
            for (; pad > 0; pad--) out('0');
        for (char c : s) out(c);
        for (; pad > 0; pad--) out(' ');
    }

    void number(uint32_t v, uint32_t base, bool upper, bool negative, Spec sp) {
        const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        std::string s;
        // Digits come out lowest first, hence the insertion at the front; the do loop makes zero
        // print as "0".
        do {
            s.insert(s.begin(), digits[v % base]);
            v /= base;
        } while (v != 0);
        while (int(s.size()) < sp.precision && s.size() < 12) s.insert(s.begin(), '0');
        // A precision overrides the zero flag: 7 under "%05.3d" becomes "007" after two spaces.
        // `sp` is a copy, so the caller's is untouched.
        if (sp.precision >= 0) sp.zero = false;
        const char* prefix = negative ? "-" : sp.plus ? "+" : sp.space ? " " : "";
        if (sp.alt && base == 16) prefix = upper ? "0X" : "0x";
        // The octal prefix is added only if no leading zero is there yet: 8 prints as "010", 0 as
        // "0".
        if (sp.alt && base == 8 && s[0] != '0') prefix = "0";
        emit(s, sp, prefix);
    }

    void convert(char c, Spec& sp, bool half, uint32_t& fmt) {
        switch (c) {
            case 'c':
                emit(std::string(1, char(arg())), sp, "");
                break;
            case 's': {
                const uint32_t at = arg();
                std::string s;
                if (at == 0) s = "<NULL>";
                for (uint32_t i = 0; at != 0 && i < kMaxString; i++) {
                    const char b = byte(at + i);
                    if (b == 0) break;
                    s += b;
                }
                // The cut comes after the read, so guest memory is read up to the terminator or
                // the cap even with a short precision.
                if (sp.precision >= 0 && int(s.size()) > sp.precision)
                    s.resize(size_t(sp.precision));
                sp.zero = false;
                emit(s, sp, "");
                break;
            }
            case 'd':
            case 'i': {
                int32_t v = int32_t(arg());
                if (half) v = int16_t(v);
                // Negating as unsigned keeps the lowest value defined: 0x80000000 yields the
                // magnitude 2147483648.
                number(v < 0 ? 0u - uint32_t(v) : uint32_t(v), 10, false, v < 0, sp);
                break;
            }
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                uint32_t v = arg();
                if (half) v &= 0xFFFFu;
                number(v, c == 'u' ? 10 : c == 'o' ? 8 : 16, c == 'X', false, sp);
                break;
            }
            case 'p':
                sp.alt = true;
                number(arg(), 16, false, false, sp);
                break;
            case 'n':
                // Stores the count so far as a full word, whatever the length letter, and prints
                // nothing.
                psx_host_write_word(arg(), count_);
                break;
            case 0:
                // Steps back so that the increment in run() lands on the terminator again;
                // otherwise the loop would read on past the end of the string.
                fmt--;
                break;  // a lone '%' at the end
            default:
                // "%%" ends here too: the character is printed as it is and no argument is used
                // up.
                out(c);
                break;
        }
    }

    CPUState* cpu_;
    uint32_t next_ = 0;
    uint32_t count_ = 0;
};

}  // namespace

uint32_t guest_printf(CPUState* cpu) { return Formatter(cpu).run(); }

}  // namespace runner
