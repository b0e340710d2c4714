"""A small MIPS R3000 interpreter for testing guest code without the runtime:
integer instructions with branch delay slots (LWL/LWR/SWL/SWR included), COP0 status/cause/EPC with
SYSCALL and interrupt exceptions, 2 MiB of RAM, the ROM, a few I/O registers
(I_STAT/I_MASK, GPU status, SIO stat) and a VBlank raised every
`vblank_period` instructions. Loads are not delayed; guest code built for
the R3000 never reads a register in a load's delay slot."""
import struct

MASK = 0xFFFFFFFF


def s32(v):
    return v - (1 << 32) if v & 0x80000000 else v


def sx16(v):
    return (v ^ 0x8000) - 0x8000


class GuestFault(Exception):
    pass


class R3000:
    def __init__(self, rom, vblank_period=3000):
        self.ram = bytearray(2 << 20)
        self.rom = bytes(rom)
        self.scratch = bytearray(1024)
        self.r = [0] * 32
        self.hi = self.lo = 0
        self.sr = 0x00400000
        self.cause = 0
        self.epc = 0
        self.pc = 0xBFC00000
        self.next_pc = self.pc + 4
        self.i_stat = 0
        self.i_mask = 0
        self.cache_control = 0
        self.count = 0
        self.vblank_period = vblank_period
        self.vblanks = 0
        self.gp0 = []
        self.call_hooks = {}  # physical pc -> fn(cpu)
        self.io_devices = []  # objects with io_read(p) / io_write(p, v), None = not theirs

    # --- memory -----------------------------------------------------------
    def _region(self, addr):
        p = addr & 0x1FFFFFFF
        if p < 0x00800000:
            return self.ram, p & 0x1FFFFF
        if 0x1FC00000 <= p < 0x1FC80000:
            return self.rom, p - 0x1FC00000
        if 0x1F800000 <= p < 0x1F800400:
            return self.scratch, p - 0x1F800000
        return None, p

    def io_read(self, p):
        for d in self.io_devices:
            v = d.io_read(p)
            if v is not None:
                return v
        if p == 0x1F801070:
            return self.i_stat
        if p == 0x1F801074:
            return self.i_mask
        if p == 0x1F801814:
            return 0x1C000000  # GPU ready for commands and DMA
        return 0

    def io_write(self, p, v):
        for d in self.io_devices:
            if d.io_write(p, v):
                return
        if p == 0x1F801070:
            self.i_stat &= v
        elif p == 0x1F801074:
            self.i_mask = v & 0x7FF
        elif p == 0x1F801810:
            self.gp0.append(v)
        elif p == 0xFFFE0130:
            self.cache_control = v

    def read(self, addr, size):
        if addr & (size - 1):
            raise GuestFault(f"unaligned read {addr:#x} at {self.pc:#x}")
        if addr == 0xFFFE0130:
            return self.cache_control
        mem, off = self._region(addr)
        if mem is None:
            return self.io_read(off) & ((1 << (8 * size)) - 1)
        return int.from_bytes(mem[off:off + size], "little")

    def write(self, addr, size, v):
        if addr & (size - 1):
            raise GuestFault(f"unaligned write {addr:#x} at {self.pc:#x}")
        if addr == 0xFFFE0130:
            self.cache_control = v
            return
        if self.sr & 0x10000:
            return  # cache isolated: stores reach the cache only
        mem, off = self._region(addr)
        if mem is None:
            self.io_write(off, v)
        elif mem is self.rom:
            return
        else:
            mem[off:off + size] = (v & ((1 << (8 * size)) - 1)).to_bytes(size, "little")

    def word(self, addr):
        return self.read(addr, 4)

    # --- exceptions -------------------------------------------------------
    def exception(self, code, epc):
        self.cause = (self.cause & ~0x7C) | (code << 2)
        self.epc = epc
        self.sr = (self.sr & ~0x3F) | ((self.sr << 2) & 0x3C)
        self.pc = 0xBFC00180 if self.sr & 0x400000 else 0x80000080
        self.next_pc = self.pc + 4

    # --- execution --------------------------------------------------------
    def run(self, limit, stop=None):
        """Runs up to `limit` instructions or until stop(cpu) is true."""
        for _ in range(limit):
            if stop and stop(self):
                return True
            self.step()
        return stop(self) if stop else False

    def step(self):
        self.count += 1
        if self.count % self.vblank_period == 0:
            self.i_stat |= 1
            self.vblanks += 1
        in_delay = self.next_pc != self.pc + 4
        if (self.i_stat & self.i_mask) and (self.sr & 0x401) == 0x401 and not in_delay:
            self.cause |= 0x400
            self.exception(0, self.pc)
        pc = self.pc
        hook = self.call_hooks.get(pc & 0x1FFFFFFF)
        if hook:
            hook(self)
        ins = self.word(pc)
        self.pc = self.next_pc
        self.next_pc = self.pc + 4
        self.execute(ins, pc)
        self.r[0] = 0

    def branch(self, target):
        self.next_pc = target & MASK

    def execute(self, ins, pc):
        r = self.r
        op = ins >> 26
        rs = (ins >> 21) & 31
        rt = (ins >> 16) & 31
        rd = (ins >> 11) & 31
        imm = ins & 0xFFFF
        simm = sx16(imm)
        if op == 0:
            fn = ins & 63
            sa = (ins >> 6) & 31
            if fn == 0x00: r[rd] = (r[rt] << sa) & MASK
            elif fn == 0x02: r[rd] = r[rt] >> sa
            elif fn == 0x03: r[rd] = (s32(r[rt]) >> sa) & MASK
            elif fn == 0x04: r[rd] = (r[rt] << (r[rs] & 31)) & MASK
            elif fn == 0x06: r[rd] = r[rt] >> (r[rs] & 31)
            elif fn == 0x07: r[rd] = (s32(r[rt]) >> (r[rs] & 31)) & MASK
            elif fn == 0x08: self.branch(r[rs])
            elif fn == 0x09:
                target = r[rs]
                r[rd] = (pc + 8) & MASK
                self.branch(target)
            elif fn == 0x0C: self.exception(8, pc)
            elif fn == 0x0D: raise GuestFault(f"break at {pc:#x}")
            elif fn == 0x10: r[rd] = self.hi
            elif fn == 0x11: self.hi = r[rs]
            elif fn == 0x12: r[rd] = self.lo
            elif fn == 0x13: self.lo = r[rs]
            elif fn == 0x18:
                v = (s32(r[rs]) * s32(r[rt])) & 0xFFFFFFFFFFFFFFFF
                self.hi, self.lo = v >> 32, v & MASK
            elif fn == 0x19:
                v = r[rs] * r[rt]
                self.hi, self.lo = v >> 32, v & MASK
            elif fn == 0x1A:
                n, d = s32(r[rs]), s32(r[rt])
                if d == 0:
                    self.hi, self.lo = r[rs], (1 if n < 0 else MASK)
                else:
                    q = abs(n) // abs(d) * (1 if (n < 0) == (d < 0) else -1)
                    self.hi, self.lo = (n - q * d) & MASK, q & MASK
            elif fn == 0x1B:
                if r[rt] == 0:
                    self.hi, self.lo = r[rs], MASK
                else:
                    self.hi, self.lo = r[rs] % r[rt], r[rs] // r[rt]
            elif fn in (0x20, 0x21): r[rd] = (r[rs] + r[rt]) & MASK
            elif fn in (0x22, 0x23): r[rd] = (r[rs] - r[rt]) & MASK
            elif fn == 0x24: r[rd] = r[rs] & r[rt]
            elif fn == 0x25: r[rd] = r[rs] | r[rt]
            elif fn == 0x26: r[rd] = r[rs] ^ r[rt]
            elif fn == 0x27: r[rd] = ~(r[rs] | r[rt]) & MASK
            elif fn == 0x2A: r[rd] = int(s32(r[rs]) < s32(r[rt]))
            elif fn == 0x2B: r[rd] = int(r[rs] < r[rt])
            else: raise GuestFault(f"special {fn:#x} at {pc:#x}")
        elif op == 1:
            v = s32(r[rs])
            take = v >= 0 if rt & 1 else v < 0
            if rt & 0x10:
                r[31] = (pc + 8) & MASK
            if take: self.branch(pc + 4 + (simm << 2))
        elif op == 2: self.branch(((pc + 4) & 0xF0000000) | ((ins & 0x3FFFFFF) << 2))
        elif op == 3:
            r[31] = (pc + 8) & MASK
            self.branch(((pc + 4) & 0xF0000000) | ((ins & 0x3FFFFFF) << 2))
        elif op == 4:
            if r[rs] == r[rt]: self.branch(pc + 4 + (simm << 2))
        elif op == 5:
            if r[rs] != r[rt]: self.branch(pc + 4 + (simm << 2))
        elif op == 6:
            if s32(r[rs]) <= 0: self.branch(pc + 4 + (simm << 2))
        elif op == 7:
            if s32(r[rs]) > 0: self.branch(pc + 4 + (simm << 2))
        elif op in (8, 9): r[rt] = (r[rs] + simm) & MASK
        elif op == 10: r[rt] = int(s32(r[rs]) < simm)
        elif op == 11: r[rt] = int(r[rs] < (simm & MASK))
        elif op == 12: r[rt] = r[rs] & imm
        elif op == 13: r[rt] = r[rs] | imm
        elif op == 14: r[rt] = r[rs] ^ imm
        elif op == 15: r[rt] = (imm << 16) & MASK
        elif op == 16:
            if rs == 0:
                r[rt] = {12: self.sr, 13: self.cause, 14: self.epc}.get(rd, 0)
            elif rs == 4:
                if rd == 12: self.sr = r[rt]
                elif rd == 13: self.cause = (self.cause & ~0x300) | (r[rt] & 0x300)
            elif rs == 16 and (ins & 63) == 0x10:
                self.sr = (self.sr & ~0xF) | ((self.sr >> 2) & 0xF)
            else: raise GuestFault(f"cop0 {ins:#x} at {pc:#x}")
        elif op == 18: pass  # GTE: not used by the code under test
        elif op == 32: r[rt] = ((self.read((r[rs] + simm) & MASK, 1) ^ 0x80) - 0x80) & MASK
        elif op == 33: r[rt] = sx16(self.read((r[rs] + simm) & MASK, 2)) & MASK
        elif op == 35: r[rt] = self.read((r[rs] + simm) & MASK, 4)
        elif op == 36: r[rt] = self.read((r[rs] + simm) & MASK, 1)
        elif op == 37: r[rt] = self.read((r[rs] + simm) & MASK, 2)
        elif op in (34, 38, 42, 46): self.unaligned(op, (r[rs] + simm) & MASK, rt)
        elif op == 40: self.write((r[rs] + simm) & MASK, 1, r[rt])
        elif op == 41: self.write((r[rs] + simm) & MASK, 2, r[rt])
        elif op == 43: self.write((r[rs] + simm) & MASK, 4, r[rt])
        else: raise GuestFault(f"opcode {op:#x} ({ins:#010x}) at {pc:#x}")

    def unaligned(self, op, addr, rt):
        """LWL, LWR, SWL, SWR: the part of a word on either side of addr."""
        shift = (addr & 3) * 8
        word = self.read(addr & ~3, 4)
        r = self.r
        if op == 34:
            r[rt] = (r[rt] & (0x00FFFFFF >> shift)) | ((word << (24 - shift)) & MASK)
        elif op == 38:
            r[rt] = (r[rt] & ((0xFFFFFF00 << (24 - shift)) & MASK)) | (word >> shift)
        elif op == 42:
            v = (word & ((0xFFFFFF00 << shift) & MASK)) | (r[rt] >> (24 - shift))
            self.write(addr & ~3, 4, v)
        else:
            v = (word & (0x00FFFFFF >> (24 - shift))) | ((r[rt] << shift) & MASK)
            self.write(addr & ~3, 4, v)
