// Shared by the frame modules: the checks of a caller's ARGB8888 frame and
// the growth of a history that holds one frame of it.
#ifndef BRANTOVEX_LAUNCHER_UI_FRAME_BUFFER_H
#define BRANTOVEX_LAUNCHER_UI_FRAME_BUFFER_H

#include <stddef.h>
#include <stdint.h>

#include <cstdlib>

namespace tarvo_frame {

// A frame is usable when its rows hold at least width 32-bit pixels.
inline bool usable(const uint32_t* pixels, int width, int height, int pitch) {
    return pixels && width > 0 && height > 0 && pitch / 4 >= width;
}

inline uint32_t* row(uint32_t* pixels, int pitch, int y) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) +
                                       static_cast<size_t>(y) * static_cast<size_t>(pitch));
}

// Makes room for width x height pixels; the old contents are not kept.
// False (and nothing changed) when the allocation fails.
inline bool grow(uint32_t*& history, size_t& capacity, int width, int height) {
    const size_t need = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (capacity >= need) return true;
    auto* bigger = static_cast<uint32_t*>(std::malloc(need * sizeof(uint32_t)));
    if (!bigger) return false;
    std::free(history);
    history = bigger;
    capacity = need;
    return true;
}

}  // namespace tarvo_frame

#endif
