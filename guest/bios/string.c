/* String, memory and number functions of the A table. */
#include "kernel.h"

/* Plain byte loops for memory, strings and numbers, with some functions built on others: bcopy,
   bzero and bcmp forward to the mem functions, strtok, strpbrk and the span functions rest on
   strchr, and strtol and atoi end in strtoul. Lengths and terminators are the caller's duty, since
   no function knows how large a destination is. Two values outlive a call and are shared by all
   callers: strtok's position and the state of rand. */
void *memcpy(void *dst, const void *src, u32 n)
{
    u8 *d = dst;
    const u8 *s = src;
    while (n--) *d++ = *s++;
    return dst;
}

void *memset(void *dst, int c, u32 n)
{
    u8 *d = dst;
    while (n--) *d++ = (u8)c;
    return dst;
}

void *memmove(void *dst, const void *src, u32 n)
{
    u8 *d = dst;
    const u8 *s = src;
    /* A forward copy works unless dst lies inside the source. With dst = src + 2 and n = 4 it
       would overwrite s[2] before reading it, so that case copies from the last byte down. */
    if (d <= s || d >= s + n) return memcpy(dst, src, n);
    while (n--) d[n] = s[n];
    return dst;
}

int memcmp(const void *a, const void *b, u32 n)
{
    const u8 *x = a, *y = b;
    for (; n; n--, x++, y++)
        if (*x != *y) return *x - *y;
    return 0;
}

void *memchr(const void *s, int c, u32 n)
{
    for (const u8 *p = s; n; n--, p++)
        if (*p == (u8)c) return (void *)p;
    return NULL;
}

void bcopy(const void *src, void *dst, u32 n) { memmove(dst, src, n); }
void bzero(void *dst, u32 n) { memset(dst, 0, n); }
int bcmp(const void *a, const void *b, u32 n) { return memcmp(a, b, n); }

u32 strlen(const char *s)
{
    u32 n = 0;
    if (s)
        while (s[n]) n++;
    return n;
}

int strcmp(const char *a, const char *b)
{
    while (*a && *a == *b) a++, b++;
    /* Compared as unsigned bytes, so 80h and above sort after ASCII. */
    return (u8)*a - (u8)*b;
}

int strncmp(const char *a, const char *b, u32 n)
{
    for (; n; n--, a++, b++) {
        if (*a != *b) return (u8)*a - (u8)*b;
        if (!*a) return 0;
    }
    return 0;
}

char *strcpy(char *dst, const char *src)
{
    char *d = dst;
    while ((*d++ = *src++)) {}
    return dst;
}

char *strncpy(char *dst, const char *src, u32 n)
{
    u32 i = 0;
    for (; i < n && src[i]; i++) dst[i] = src[i];
    /* The rest of the field is zero-filled, but a source of n or more characters leaves dst
       without a terminator. */
    for (; i < n; i++) dst[i] = 0;
    return dst;
}

char *strcat(char *dst, const char *src)
{
    strcpy(dst + strlen(dst), src);
    return dst;
}

char *strncat(char *dst, const char *src, u32 n)
{
    /* n does not count the terminator: dst needs room for up to n + 1 more bytes. */
    char *d = dst + strlen(dst);
    while (n-- && *src) *d++ = *src++;
    *d = 0;
    return dst;
}

char *strchr(const char *s, int c)
{
    for (;; s++) {
        /* Tested before the end check, so c = 0 finds the terminator. */
        if (*s == (char)c) return (char *)s;
        if (!*s) return NULL;
    }
}

char *strrchr(const char *s, int c)
{
    const char *found = NULL;
    for (;; s++) {
        if (*s == (char)c) found = s;
        if (!*s) return (char *)found;
    }
}

u32 strspn(const char *s, const char *set)
{
    /* The loop checks s[n] itself because strchr also matches the terminator and would carry the
       scan past the end. */
    u32 n = 0;
    while (s[n] && strchr(set, s[n])) n++;
    return n;
}

u32 strcspn(const char *s, const char *set)
{
    u32 n = 0;
    while (s[n] && !strchr(set, s[n])) n++;
    return n;
}

char *strpbrk(const char *s, const char *set)
{
    s += strcspn(s, set);
    return *s ? (char *)s : NULL;
}

static char *strtok_next;

char *strtok(char *s, const char *set)
{
    if (!s) s = strtok_next;
    if (!s) return NULL;
    s += strspn(s, set);
    if (!*s) return strtok_next = NULL;
    char *end = s + strcspn(s, set);
    /* "a,b" with "," returns "a" and resumes at "b"; the last token stores NULL, which ends the
       next call. */
    strtok_next = *end ? end + 1 : NULL;
    *end = 0;
    return s;
}

char *strstr(const char *s, const char *find)
{
    u32 n = strlen(find);
    for (; *s; s++)
        if (!strncmp(s, find, n)) return (char *)s;
    /* Reached with an empty s, where only an empty find matches. */
    return n ? NULL : (char *)s;
}

int toupper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
int tolower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

int todigit(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    c = tolower(c);
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    /* Larger than any real base, so it stops strtoul's digit loop. */
    return 9999999;
}

u32 strtoul(const char *s, char **end, int base)
{
    while (*s == ' ' || *s == '\t' || *s == '\n') s++;
    if ((base == 0 || base == 16) && s[0] == '0' && tolower(s[1]) == 'x') {
        s += 2;
        base = 16;
    } else if (base == 0) {
        base = s[0] == '0' ? 8 : 10;
    }
    u32 v = 0;
    for (int d; (d = todigit(*s)) < base; s++) v = v * base + d;
    if (end) *end = (char *)s;
    return v;
}

long strtol(const char *s, char **end, int base)
{
    while (*s == ' ' || *s == '\t' || *s == '\n') s++;
    int neg = *s == '-';
    if (*s == '-' || *s == '+') s++;
    long v = (long)strtoul(s, end, base);
    return neg ? -v : v;
}

int atoi(const char *s) { return (int)strtol(s, NULL, 10); }
int abs_(int v) { return v < 0 ? -v : v; }

static u32 rand_state;

int rand(void)
{
    /* Only bits 16-30 are returned: seed 1 gives state 1103527590 and the result 16838. */
    rand_state = rand_state * 1103515245u + 12345u;
    return (rand_state >> 16) & 0x7FFF;
}

void srand(u32 seed) { rand_state = seed; }
