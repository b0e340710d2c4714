/* Memory made to read as zero again without writing it: whole pages go back
 * to the system, which maps zero pages on the next touch. */
#ifndef BRANTOVEX_PLATFORM_ZERO_PAGES_H
#define BRANTOVEX_PLATFORM_ZERO_PAGES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Zeroes [p, p + n) of private, zero-initialised or heap memory (not a file
 * mapping): the whole pages inside are returned to the system, the partial
 * pages at the ends are cleared in place. */
void psx_zero_pages(void* p, size_t n);

#ifdef __cplusplus
}
#endif

#endif
