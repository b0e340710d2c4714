// Drives SIO0 through its registers with guest timing, as a game's pad and
// card drivers do: write a byte, let the transfer and acknowledge delays
// pass, read the answer, acknowledge the interrupt.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio.h"
#include "tests/fakes/core_irq_clock_fake.h"

namespace sio_test {

constexpr uint32_t kData = 0x1F801040;
constexpr uint32_t kStat = 0x1F801044;
constexpr uint32_t kCtrl = 0x1F80104A;
constexpr uint16_t kSelectPort1 = 0x1003;  // tx enable, select, ack interrupt enable
constexpr uint16_t kPort2 = 0x2000;

struct Reply {
    uint8_t rx;
    bool ack;
};

inline void select(int port) { sio_write(kCtrl, kSelectPort1 | (port ? kPort2 : 0)); }
inline void deselect() { sio_write(kCtrl, 0); }

inline Reply exchange(uint8_t byte, int port = 0) {
    sio_write(kData, byte);
    sio_advance(1088);
    Reply r;
    r.rx = uint8_t(sio_read(kData));
    sio_advance(170);
    r.ack = (i_stat & 0x80) != 0;
    if (r.ack) {
        sio_write(kCtrl, (kSelectPort1 | (port ? kPort2 : 0)) | 0x10);
        i_stat &= ~0x80u;
    }
    return r;
}

// One whole selection: select, send every byte, deselect.
inline std::vector<Reply> transaction(const std::vector<uint8_t>& bytes, int port = 0,
                                      bool keep_selected = false) {
    select(port);
    std::vector<Reply> out;
    for (uint8_t b : bytes) out.push_back(exchange(b, port));
    if (!keep_selected) deselect();
    return out;
}

inline std::vector<uint8_t> rx_of(const std::vector<Reply>& r) {
    std::vector<uint8_t> v;
    for (auto& x : r) v.push_back(x.rx);
    return v;
}

inline std::vector<bool> acks_of(const std::vector<Reply>& r) {
    std::vector<bool> v;
    for (auto& x : r) v.push_back(x.ack);
    return v;
}

inline void reset_port() {
    fake_irq_clock_reset();
    sio_init();
}

// A fresh port with a blank card in port 1 only, in a folder of its own.
class CardPortTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        dir =
            std::filesystem::temp_directory_path() / ("bx_sio_card_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        reset_port();
        MemcardSlotConfig slots[2] = {{nullptr, 1}, {nullptr, 0}};
        memcard_init_slots(dir.c_str(), slots);
        ASSERT_EQ(memcard_is_present(0), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

}  // namespace sio_test
