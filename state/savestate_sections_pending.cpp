// Stand-ins for device functions that are not in this tree yet. Delete this
// file when the SIO section and the DMA, SPU and CD-ROM validators arrive,
// and point the section table at the devices' own functions.
//
// The SIO section has no stand-in: without its writer no state is saved.
// The validators stand in with the size check their readers make; until the
// real ones arrive, a reader that refuses content the size check passed can
// still fail in the middle of a load.
#include "runtime/devices/cdrom.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/spu.h"
#include "state/savestate_sections.h"

namespace {

int pending_dma_snapshot_validate(const void* data, size_t size) {
    return data && size == dma_snapshot_bytes();
}

int pending_spu_snapshot_validate(const void* data, uint32_t size) {
    return data && size == spu_snapshot_bytes();
}

int pending_cdrom_snapshot_validate(const void* data, uint32_t size) {
    return data && size == cdrom_snapshot_bytes();
}

}  // namespace

SaveStatePendingDevices g_savestate_pending = {
    nullptr, nullptr, nullptr, nullptr, nullptr,
    pending_dma_snapshot_validate,
    pending_spu_snapshot_validate,
    pending_cdrom_snapshot_validate,
};
