/* What the GPU asks the widescreen layer while it composes primitives: its
 * state and configuration, the tag tables the taggers fill and the
 * transforms of vertices, rectangles and views. */
#ifndef BRANTOVEX_RENDER_WIDESCREEN_GPU_WIDESCREEN_H
#define BRANTOVEX_RENDER_WIDESCREEN_GPU_WIDESCREEN_H

#include "render/widescreen/widescreen.h"
#include "render/widescreen/ws_compose.h"
#include "render/widescreen/ws_tags.h"

#endif
