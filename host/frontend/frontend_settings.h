/* The frontend's logical picture width; the runtime settings it reads each
 * tick are the record of host/settings/runtime_settings_record.h. */
#ifndef BRANTOVEX_HOST_FRONTEND_SETTINGS_H
#define BRANTOVEX_HOST_FRONTEND_SETTINGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_logical_w; /* 640 */

#ifdef __cplusplus
}
#endif

#endif
