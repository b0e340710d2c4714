/* Boot executable on a disc of its own (PSX.EXE): hands Shift-JIS strings
 * to BIOS functions the way a game hands its text to a print routine, so
 * that the runtime's text translation can point them at translated copies.
 * Prints the first string through printf, then "xlate: " and the lengths
 * strlen saw for: the string with the stack at 0x801FFF00, the same string
 * with the stack at 0x80000FF0, a longer string, a pointer 10 bytes into
 * that string's copy, and those same bytes copied elsewhere; then the first
 * 7 bytes at 0x801FF600 after the first call, and "xlate: done". */
#include "bios_calls.h"

/* Calls fn(call_arg) with the stack pointer at sp. The argument goes through
 * a variable so no register holds the string before the call. */
u32 call_at_sp(u32 (*fn)(const char *), u32 sp);
const char *volatile call_arg;

static const char hiragana[] = "\x82\xa0\x82\xa2";
static const char longer[] = "\x82\xa8\x82\xaa";
static char elsewhere[16];

static u32 strlen_at(const char *s, u32 sp)
{
    call_arg = s;
    return call_at_sp(bios_strlen, sp);
}

int main(void)
{
    const u8 *copy = (const u8 *)0x801FF600u;
    u8 seen[7];
    u32 first = strlen_at(hiragana, 0x801FFF00u);
    for (int i = 0; i < 7; i++) seen[i] = copy[i];
    u32 low = strlen_at(hiragana, 0x80000FF0u);
    u32 whole = strlen_at(longer, 0x801FFF00u);
    u32 inside = strlen_at((const char *)copy + 10, 0x801FFF00u);
    for (int i = 0; i < 13; i++) elsewhere[1 + i] = (char)copy[10 + i];
    u32 moved = bios_strlen(elsewhere + 1);

    bios_printf(hiragana);
    bios_printf("\nxlate: %d %d %d %d %d", first, low, whole, inside, moved);
    for (int i = 0; i < 7; i++) bios_printf(" %02x", seen[i]);
    bios_printf("\nxlate: done\n");
    for (;;) {}
}
