// The overlay loader's freeze and its loader generation, their own object
// so that programs needing only these names pull in nothing of dispatch.
#include "overlays/overlays.h"

#include <stdint.h>

namespace {
struct LoaderFreezeState {
    int s_load_freeze;
    uint32_t s_lazy_loader_gen = 1;
};
LoaderFreezeState s;
}  // namespace

extern "C" {
void overlay_loader_set_load_freeze(int on) { s.s_load_freeze = on ? 1 : 0; }
int overlay_loader_load_frozen(void) { return s.s_load_freeze; }
void overlay_loader_lazy_gen_advance(void) {
    if (++s.s_lazy_loader_gen == 0) s.s_lazy_loader_gen = 1;
}
uint32_t overlay_loader_lazy_gen(void) { return s.s_lazy_loader_gen; }
}
