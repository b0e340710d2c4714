/* A call through a function pointer to a routine that only data refers to. */
#include "check.h"

static u32 twice(u32 x) { return x * 2; }
static u32 (*volatile s_fn)(u32) = twice;

int main(void) {
    check_eq("jalr through a pointer", s_fn(50), 100);
    return check_done();
}
