"""CD-ROM drive for the R3000 test interpreter: the four banked ports at
0x1F801800-3 with GetStat, Setloc, SetMode, ReadN and Pause, reading 2048-byte
user data from a raw Mode 2/2352 image (one track, LBA 0 = file sector 0).
Answers come a few status polls after the command, one interrupt at a time;
ReadN delivers one sector per acknowledged data interrupt. Without an image
the drive answers with the shell-open bit, as an empty console does."""

RAW = 2352
USER_OFFSET = 0x18
DELAY = 4  # reads of the interrupt flags before an answer shows


def from_bcd(v):
    return (v >> 4) * 10 + (v & 15)


class CdDrive:
    def __init__(self, image=None):
        self.image = image
        self.index = 0
        self.params = []
        self.response = []
        self.irq = 0
        self.enable = 0
        self.queue = []  # (irq, response bytes) waiting to show
        self.wait = 0
        self.request = 0
        self.data = b""
        self.data_pos = 0
        self.reading = False
        self.lba = 0
        self.commands = []
        self.sectors_read = 0

    @property
    def stat(self):
        if self.image is None:
            return 0x10
        return 0x22 if self.reading else 0x02

    def _post(self, irq, response):
        self.queue.append((irq, list(response)))

    def _sector(self):
        start = self.lba * RAW + USER_OFFSET
        self.lba += 1
        self.sectors_read += 1
        return self.image[start:start + 2048] if start + 2048 <= len(self.image) else None

    def _command(self, cmd):
        params, self.params = self.params, []
        self.commands.append(cmd)
        if cmd == 0x01:
            self._post(3, [self.stat])
        elif self.image is None:
            self._post(5, [self.stat | 1, 0x80])
        elif cmd == 0x02 and len(params) >= 3:
            m, s, f = (from_bcd(p) for p in params[:3])
            self.lba = (m * 60 + s) * 75 + f - 150
            self._post(3, [self.stat])
        elif cmd == 0x0E:
            self._post(3, [self.stat])
        elif cmd == 0x06:
            self.reading = True
            self._post(3, [self.stat])
            self._next_data()
        elif cmd == 0x09:
            self.reading = False
            self._post(3, [self.stat])
            self._post(2, [self.stat])
        else:
            self._post(5, [self.stat | 1, 0x40])

    def _next_data(self):
        sector = self._sector()
        if sector is None:
            self.reading = False
            self._post(5, [self.stat | 1, 0x04])
        else:
            self._post(1, [self.stat])
            self.queue[-1] += (sector,)

    def _show(self):
        if self.irq or not self.queue:
            return
        if self.wait < DELAY:
            self.wait += 1
            return
        self.wait = 0
        entry = self.queue.pop(0)
        self.irq, self.response = entry[0], entry[1]
        if self.irq == 1:
            self.data, self.data_pos = entry[2], 0

    def io_read(self, p):
        if p == 0x1F801800:
            v = self.index | 0x18
            if self.response:
                v |= 0x20
            if self.request & 0x80 and self.data_pos < len(self.data):
                v |= 0x40
            return v
        if p == 0x1F801801:
            return self.response.pop(0) if self.response else 0
        if p == 0x1F801802:
            if self.request & 0x80 and self.data_pos < len(self.data):
                self.data_pos += 1
                return self.data[self.data_pos - 1]
            return 0
        if p == 0x1F801803:
            if self.index & 1:
                self._show()
                return self.irq | 0xE0
            return self.enable
        return None

    def io_write(self, p, v):
        if not 0x1F801800 <= p <= 0x1F801803:
            return False
        v &= 0xFF
        if p == 0x1F801800:
            self.index = v & 3
        elif p == 0x1F801801 and self.index == 0:
            self._command(v)
        elif p == 0x1F801802:
            if self.index == 0:
                self.params.append(v)
            elif self.index == 1:
                self.enable = v & 0x1F
        elif p == 0x1F801803:
            if self.index == 0:
                self.request = v
            elif self.index == 1:
                if self.irq and (v & self.irq) == self.irq:
                    was_data = self.irq == 1
                    self.irq = 0
                    self.response = []
                    if was_data and self.reading:
                        self._next_data()
                if v & 0x40:
                    self.params = []
        return True
