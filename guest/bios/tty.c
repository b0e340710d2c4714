/* TTY output: printf, puts and putchar. Every character the kernel prints
 * is handed to the B(3Dh) putchar call through its vector, where the runtime
 * sees it (the call is its TTY); the function itself has no device to drive. */
#include "kernel.h"

#include <stdarg.h>

/* B(3Dh), A(3Ch) */
int putchar(int c) { return c & 0xFF; }

/* B(3Ch), A(3Bh): there is no console input. */
int getchar(void) { return -1; }

/* With no input to read, the caller gets an empty line. The buffer needs room for one byte, and
   NULL is returned untouched. */
char *gets(char *buf)
{
    if (buf) buf[0] = 0;
    return buf;
}

int puts(const char *s)
{
    if (!s) s = "<NULL>";
    while (*s) tty_raw_putchar(*s++);
    tty_raw_putchar('\n');
    return 0;
}

/* One conversion's flags and width. */
struct spec {
    /* The first five are 0 or 1; a precision of -1 means none was given, which differs from an
       explicit 0. */
    int left, plus, space, alt, zero, width, precision;
};

/* Writes padding, prefix and text and returns the characters written. Zeros go between prefix and
   digits, spaces outside both: -5 with "%05d" has n = 1 and a one-character prefix, so pad = 3 and
   the output is "-0005". */
static int emit(const char *s, int n, const struct spec *sp, const char *prefix)
{
    int plen = strlen(prefix), pad = sp->width - n - plen, count = 0;
    if (!sp->left && !sp->zero)
        for (; pad > 0; pad--, count++) tty_raw_putchar(' ');
    for (int i = 0; i < plen; i++, count++) tty_raw_putchar(prefix[i]);
    if (!sp->left && sp->zero)
        for (; pad > 0; pad--, count++) tty_raw_putchar('0');
    for (int i = 0; i < n; i++, count++) tty_raw_putchar(s[i]);
    /* pad is above 0 here only for left alignment, as the loops before have used it up otherwise. */
    for (; pad > 0; pad--, count++) tty_raw_putchar(' ');
    return count;
}

static int emit_number(u32 v, int base, int upper, int negative, struct spec *sp)
{
    /* Digits are stored from the end backwards. The longest value, FFFFFFFFh in octal, takes 11
       characters; a larger precision is cut to the 12 that fit. */
    char buf[12];
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    int n = 0;
    /* Runs at least once, so that 0 prints as "0". */
    do {
        buf[sizeof buf - 1 - n++] = digits[v % base];
        v /= base;
    } while (v);
    while (n < sp->precision && n < (int)sizeof buf) buf[sizeof buf - 1 - n++] = '0';
    /* A precision overrides the 0 flag: 7 with "%05.3d" gives two spaces and "007". */
    if (sp->precision >= 0) sp->zero = 0;
    const char *prefix = negative ? "-" : sp->plus ? "+" : sp->space ? " " : "";
    if (sp->alt && base == 16) prefix = upper ? "0X" : "0x";
    /* Skipped when the digits already begin with 0, whether from the value 0 or from the
       precision. */
    if (sp->alt && base == 8 && buf[sizeof buf - n] != '0') prefix = "0";
    return emit(buf + sizeof buf - n, n, sp, prefix);
}

/* %c %s %d %i %u %o %x %X %p %n with the flags -+ #0, width, precision and
 * the h/l size letters. */
int printf(const char *fmt, ...)
{
    va_list ap;
    int count = 0;
    va_start(ap, fmt);
    if (!fmt) fmt = "<NULL>";
    for (; *fmt; fmt++) {
        if (*fmt != '%') {
            tty_raw_putchar(*fmt);
            count++;
            continue;
        }
        struct spec sp = {0, 0, 0, 0, 0, 0, -1};
        /* Looks one character ahead, so fmt rests on the last flag, or on the % itself, until the
           step after the loop. A format ending in % thus arrives at its terminator, not beyond it. */
        for (;; fmt++) {
            char f = fmt[1];
            if (f == '-') sp.left = 1;
            else if (f == '+') sp.plus = 1;
            else if (f == ' ') sp.space = 1;
            else if (f == '#') sp.alt = 1;
            else if (f == '0') sp.zero = 1;
            else break;
        }
        fmt++;
        if (*fmt == '*') {
            sp.width = va_arg(ap, int);
            fmt++;
        } else {
            while (*fmt >= '0' && *fmt <= '9') sp.width = sp.width * 10 + *fmt++ - '0';
        }
        if (*fmt == '.') {
            sp.precision = 0;
            fmt++;
            while (*fmt >= '0' && *fmt <= '9') sp.precision = sp.precision * 10 + *fmt++ - '0';
        }
        /* Only h changes the value; l is accepted without effect, and the last size letter counts. */
        int half = 0;
        while (*fmt == 'h' || *fmt == 'l') half = *fmt++ == 'h';
        switch (*fmt) {
        case 'c': {
            char c = (char)va_arg(ap, int);
            /* The length is given as 1, so a zero character is written and counted too. */
            count += emit(&c, 1, &sp, "");
            break;
        }
        case 's': {
            const char *s = va_arg(ap, const char *);
            if (!s) s = "<NULL>";
            /* The string must be terminated even if the precision prints less of it. */
            int n = strlen(s);
            if (sp.precision >= 0 && n > sp.precision) n = sp.precision;
            /* Strings are padded with spaces even with the 0 flag. */
            sp.zero = 0;
            count += emit(s, n, &sp, "");
            break;
        }
        case 'd':
        case 'i': {
            int v = va_arg(ap, int);
            if (half) v = (short)v;
            /* Negated as unsigned, so the lowest int, 80000000h, keeps its magnitude and prints as
               -2147483648. */
            count += emit_number(v < 0 ? -(u32)v : (u32)v, 10, 0, v < 0, &sp);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            u32 v = va_arg(ap, u32);
            /* Keeps the low half: 12345h prints as 2345 with "%hx". */
            if (half) v &= 0xFFFF;
            int base = *fmt == 'u' ? 10 : *fmt == 'o' ? 8 : 16;
            count += emit_number(v, base, *fmt == 'X', 0, &sp);
            break;
        }
        case 'p':
            sp.alt = 1;
            count += emit_number(va_arg(ap, u32), 16, 0, 0, &sp);
            break;
        case 'n':
            *va_arg(ap, int *) = count;
            break;
        case '%':
            tty_raw_putchar('%');
            count++;
            break;
        case 0:
            /* Steps back so that the loop's own increment lands on the terminator again and ends
               the scan. */
            fmt--;
            break;
        default:
            /* An unknown letter is printed without its % and takes no argument. */
            tty_raw_putchar(*fmt);
            count++;
            break;
        }
    }
    va_end(ap);
    return count;
}

/* The table entry of every function the kernel does not offer. */
int kernel_unsupported(u32 vector, u32 number)
{
    /* vector is the address of the call vector and picks the letter: A0h with number 32h prints
       "A(32h)". */
    printf("openbios: %c(%02Xh) is not offered\n", vector == 0xA0 ? 'A' : vector == 0xB0 ? 'B' : 'C',
           number);
    /* The caller sees -1, with the reason left in the kernel's error number. */
    set_errno(ENODEV);
    return -1;
}
