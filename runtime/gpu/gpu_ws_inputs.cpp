// The widescreen values the GP0 path reads.
#include "runtime/gpu/gpu_ws_inputs.h"

GpuWsInputs g_gpu_ws;
GpuWsTags g_gpu_ws_tags;
