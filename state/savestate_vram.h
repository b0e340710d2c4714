// The VRAM section and the mirror that raw saves keep of it, so that a raw
// save copies only the rows drawn since the last one.
#pragma once

#include <stdint.h>

namespace bx_state {

// The 1 MiB of section 8 as of now, or null when it cannot be had. A raw
// save with dirty-row tracking on brings the mirror up to date and returns
// it; otherwise VRAM is read back through the renderer into a buffer.
const uint8_t* vram_section_view(bool raw);
// Uploads a loaded section 8 through the renderer and updates the mirror.
void vram_section_restore(const uint8_t* data);

}  // namespace bx_state
