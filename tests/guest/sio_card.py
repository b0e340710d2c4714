"""SIO0 devices in slot 1 for the R3000 test interpreter: a digital pad
(01 42 -> ID 41, 5A, two button bytes) and a memory card with the raw frame
protocol (81 52 / 81 57). Each byte but the last of a command is
acknowledged; answers are visible at once. Slot 2 is empty."""

STAT_RX = 0x002
STAT_IRQ = 0x200


class SioCard:
    def __init__(self):
        self.data = bytearray(b"\xFF" * 0x20000)
        self.ctrl = 0
        self.stat = 0x005
        self.rx = 0xFF
        self.index = 0
        self.command = 0
        self.sector = 0
        self.frame = bytearray(128)
        self.writes = 0
        self.buttons = 0xFFFF  # active low
        self.pad_reads = 0

    def io_read(self, p):
        if p == 0x1F801040:
            self.stat &= ~STAT_RX
            return self.rx
        if p == 0x1F801044:
            return self.stat
        if p == 0x1F80104A:
            return self.ctrl
        return None

    def io_write(self, p, v):
        if p == 0x1F80104A:
            if v & 0x10:
                self.stat &= ~STAT_IRQ
            if not (v & 2):
                self.index = 0
            self.ctrl = v & ~0x10
            return True
        if p == 0x1F801040:
            self.exchange(v & 0xFF)
            return True
        return p in (0x1F801048, 0x1F80104E)

    def answer(self, byte, ack):
        self.rx = byte
        self.stat |= STAT_RX
        if ack:
            self.stat |= STAT_IRQ

    def exchange(self, b):
        if (self.ctrl & 0x2003) != 0x0003:  # slot 2 or not selected: nothing
            self.answer(0xFF, False)
            return
        i = self.index
        self.index += 1
        if i == 0:
            self.command = b
            return self.answer(0xFF, b in (0x01, 0x81))
        if self.command == 0x01:
            reply = [0x41, 0x5A, self.buttons & 0xFF, self.buttons >> 8]
            if i == 4:
                self.pad_reads += 1
            return self.answer(reply[i - 1] if i <= 4 else 0xFF, i < 4)
        if i == 1:
            self.command = b
            return self.answer(0x00, b in (0x52, 0x57))
        if i in (2, 3):
            return self.answer(0x5A if i == 2 else 0x5D, True)
        if i == 4:
            self.sector = b << 8
            return self.answer(0x00, True)
        if i == 5:
            self.sector |= b
            return self.answer(self.sector >> 8, True)
        ok = self.sector < 0x400
        base = self.sector * 128
        if self.command == 0x52:
            frame = self.data[base:base + 128] if ok else bytes(128)
            tail = [0x5C, 0x5D, self.sector >> 8, self.sector & 0xFF] + list(frame)
            chk = (self.sector >> 8) ^ (self.sector & 0xFF)
            for x in frame:
                chk ^= x
            tail += [chk, 0x47 if ok else 0xFF]
            k = i - 6
            return self.answer(tail[k] if k < len(tail) else 0xFF, k < len(tail) - 1)
        k = i - 6
        if k < 128:
            self.frame[k] = b
            return self.answer(0x00, True)
        if k == 128:
            chk = (self.sector >> 8) ^ (self.sector & 0xFF)
            for x in self.frame:
                chk ^= x
            self.good = ok and chk == b
            return self.answer(0x00, True)
        if k in (129, 130):
            return self.answer(0x5C if k == 129 else 0x5D, True)
        if self.good:
            self.data[base:base + 128] = self.frame
            self.writes += 1
        return self.answer(0x47 if self.good else 0x4E, False)
