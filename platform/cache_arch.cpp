// The cache folders of native code are kept apart per host architecture.
#include "platform/cache_arch.h"

extern "C" const char* overlay_loader_arch_abi(void) { return "linux-x64"; }
