// A state taken in the middle of a memory-card write, with an SPU transfer
// in flight, and loaded into a port that has since been reset, ends the same
// as the run that never saved: the same answers, the same interrupts at the
// same times and the same card file. The SIO, DMA and interrupt state are
// saved and loaded by hand, as the state container will do.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "devices/dma/dma_test_support.h"
#include "runtime/devices/sio/memcard.h"
#include "sio_harness.h"

namespace fs = std::filesystem;

namespace {

using sio_test::kCtrl;
using sio_test::kData;
using sio_test::kSelectPort1;

struct Outcome {
    std::vector<uint8_t> rx;
    std::vector<uint8_t> ack;
    uint64_t dma_done_at = 0;  // cycles after the save point
    uint32_t dicr = 0;
};

struct Saved {
    std::vector<uint8_t> sio, dma;
    uint32_t i_stat = 0, i_mask = 0;
    uint64_t clock = 0;
};

class SioContinue : public ::testing::Test {
protected:
    fs::path root;
    std::vector<uint8_t> bytes;  // the write exchange
    void SetUp() override {
        root = fs::temp_directory_path() / ("bx_sio_continue_" + std::to_string(::getpid()));
        fs::remove_all(root);
        std::vector<uint8_t> data(128);
        for (int i = 0; i < 128; i++) data[i] = uint8_t(i * 5 + 1);
        const uint16_t sector = 0x0045;
        uint8_t chk = uint8_t(sector >> 8) ^ uint8_t(sector);
        for (uint8_t b : data) chk ^= b;
        bytes = {0x81, 0x57, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
        bytes.insert(bytes.end(), data.begin(), data.end());
        bytes.insert(bytes.end(), {chk, 0x00, 0x00, 0x00});
    }
    void TearDown() override { fs::remove_all(root); }

    // A fresh machine with a blank card in port 1 in its own folder.
    void power_on(const char* folder) {
        fake_dma_reset();
        std::memset(memory_get_ram_ptr(), 0, g_psx_ram_size);
        dma_init();
        dma_write(dma_test::kDpcr, dma_test::kAllEnabled);
        sio_init();
        MemcardSlotConfig slots[2] = {{nullptr, 1}, {nullptr, 0}};
        ASSERT_EQ(memcard_init_slots((root / folder).c_str(), slots), 0);
        ASSERT_EQ(memcard_is_present(0), 1);
    }

    void run(uint32_t cycles, Outcome& out, uint64_t origin) {
        for (uint32_t i = 0; i < cycles; i += 2) {
            sio_advance(2);
            fake_dma_run(2);
            if (!out.dma_done_at && (i_stat & 8u)) out.dma_done_at = psx_cycle_count - origin;
        }
    }

    // Byte k's second half: the answer, its acknowledge and the interrupt.
    void finish_byte(Outcome& out, uint64_t origin) {
        run(588, out, origin);
        out.rx.push_back(uint8_t(sio_read(kData)));
        run(170, out, origin);
        out.ack.push_back((i_stat & 0x80u) ? 1 : 0);
        if (i_stat & 0x80u) {
            sio_write(kCtrl, kSelectPort1 | 0x10);
            i_stat &= ~0x80u;
        }
    }

    void start_byte(size_t k, Outcome& out, uint64_t origin) {
        sio_write(kData, bytes[k]);
        run(500, out, origin);  // the byte is still in transfer
    }

    Saved save() {
        Saved s;
        s.sio.resize(sio_snapshot_bytes());
        s.dma.resize(dma_snapshot_bytes());
        EXPECT_EQ(sio_snapshot_write(s.sio.data()), 1);
        dma_snapshot_write(s.dma.data());
        s.i_stat = i_stat;
        s.i_mask = i_mask;
        s.clock = psx_cycle_count;
        return s;
    }

    std::vector<uint8_t> card_file(const char* folder) {
        std::ifstream in(root / folder / "card1.mcd", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(SioContinue, LoadedStateEndsAsTheRunThatNeverSaved) {
    constexpr size_t kSaveAt = 40;  // inside the data bytes
    power_on("a");
    i_mask = 0x89;
    sio_write(kCtrl, kSelectPort1);
    dma_write(dma_test::kDicr, 0x00900000);
    dma_test::start(4, 0x3000, 0x00100080,
                    dma_test::kBusy | dma_test::kToDevice | dma_test::sync(1));
    Outcome ignored;
    for (size_t k = 0; k < kSaveAt; k++) {
        start_byte(k, ignored, 0);
        finish_byte(ignored, 0);
    }
    start_byte(kSaveAt, ignored, 0);
    ASSERT_EQ(ignored.dma_done_at, 0u) << "the SPU transfer must still be running";
    const Saved saved = save();

    Outcome reference;
    finish_byte(reference, saved.clock);
    for (size_t k = kSaveAt + 1; k < bytes.size(); k++) {
        start_byte(k, reference, saved.clock);
        finish_byte(reference, saved.clock);
    }
    reference.dicr = dma_read(dma_test::kDicr);
    const uint32_t reference_i_stat = i_stat;
    sio_write(kCtrl, 0);
    const std::vector<uint8_t> reference_file = card_file("a");
    ASSERT_EQ(reference.rx.back(), 0x47) << "the write was stored";
    ASSERT_NE(reference.dma_done_at, 0u);

    // Another machine, run elsewhere meanwhile, then the state loaded.
    power_on("b");
    sio_write(kCtrl, kSelectPort1);
    sio_test::exchange(0x01);
    i_stat = 0x7FF;
    i_mask = 0;
    ASSERT_EQ(sio_snapshot_validate(saved.sio.data(), saved.sio.size()), 1);
    ASSERT_EQ(dma_snapshot_validate(saved.dma.data(), saved.dma.size()), 1);
    ASSERT_EQ(sio_snapshot_read(saved.sio.data(), saved.sio.size()), 1);
    ASSERT_EQ(dma_snapshot_read(saved.dma.data(), saved.dma.size()), 1);
    i_stat = saved.i_stat;
    i_mask = saved.i_mask;

    Outcome loaded;
    const uint64_t origin = psx_cycle_count;
    finish_byte(loaded, origin);
    for (size_t k = kSaveAt + 1; k < bytes.size(); k++) {
        start_byte(k, loaded, origin);
        finish_byte(loaded, origin);
    }
    loaded.dicr = dma_read(dma_test::kDicr);
    EXPECT_EQ(i_stat, reference_i_stat);
    sio_write(kCtrl, 0);

    EXPECT_EQ(loaded.rx, reference.rx);
    EXPECT_EQ(loaded.ack, reference.ack);
    EXPECT_EQ(loaded.dma_done_at, reference.dma_done_at);
    EXPECT_EQ(loaded.dicr, reference.dicr);
    EXPECT_EQ(card_file("b"), reference_file);
    EXPECT_EQ(reference_file.size(), MEMCARD_BYTES);
}

}  // namespace
