// The text hook: the launcher speaks English and shows its texts unchanged.
#include "launcher/platform/launcher_platform.h"

extern "C" {

const char* launcher_i18n_language(void) { return "en"; }

const char* launcher_i18n_text(const char* text) { return text ? text : ""; }

}  // extern "C"
