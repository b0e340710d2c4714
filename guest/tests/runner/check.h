/* Self-checking guest programs for the headless runner. Output goes through
 * the BIOS putchar call A(3Ch); the run ends through the BIOS exit call
 * A(06h) with the number of failed checks (main's return value). Each check
 * prints "ok NAME" or "FAIL NAME: detail"; check_done prints
 * "N passed, N failed". */
#ifndef GUEST_TESTS_RUNNER_CHECK_H
#define GUEST_TESTS_RUNNER_CHECK_H

#include "guest.h"

void tty_putc(int c);
void tty_puts(const char* s);
void tty_hex(u32 v);
/* Compares one word; prints the expected and actual values on failure. */
void check_eq(const char* name, u32 actual, u32 expected);
void check_true(const char* name, int ok, const char* detail);
/* Prints the summary and answers the number of failures. */
int check_done(void);

#endif
