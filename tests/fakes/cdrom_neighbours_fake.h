// Stand-ins for what the CD-ROM controller uses of the diagnostics, the
// frontend, the DMA controller and the save-state slots.
#pragma once

#include <cstdint>
#include <vector>

struct CdromFakeNeighbours {
    int dma_active = 0;              // answer of dma_cdrom_transfer_active
    int bisect_active = 0;           // answer of psx_netplay_cd_bisect_active
    std::vector<int> disc_scopes;    // savestate_set_disc_scope calls
    std::vector<uint32_t> enqueued;  // event ring kind 9, source 17: commands issued
};

CdromFakeNeighbours& cdrom_fake();
void cdrom_fake_reset();
