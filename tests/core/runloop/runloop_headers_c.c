/* Translated C code includes these headers: they must hold as strict ISO C. */
#include "netplay/netplay_inactive.h"
#include "runtime/core/code_watch.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/safe_point.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/traps.h"
#include "runtime/dispatch/bios_backend.h"

/* RFE as a translated routine emits it. */
uint32_t runloop_c_rfe(uint32_t sr);
uint32_t runloop_c_rfe(uint32_t sr) {
    (void)psx_rfe_mark_escape();
    return psx_sr_pop(sr);
}
