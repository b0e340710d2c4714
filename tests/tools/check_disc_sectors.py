#!/usr/bin/env python3
"""Builds a disc with bx-discwriter and checks every sector independently:
sync, header, subheaders, EDC, both ECC check equations, XA Form 2 placement,
CD-DA tracks, the cue sheet, and isoinfo's listing of the user data."""
import os
import random
import re
import subprocess
import sys
import tempfile
import wave

RAW = 2352


def edc(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xD8018001 if crc & 1 else crc >> 1
    return crc


def gf_mul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a <<= 1
        if a & 0x100:
            a ^= 0x11D
        b >>= 1
    return r


def gf_pow(n):
    r = 1
    for _ in range(n):
        r = gf_mul(r, 2)
    return r


POW = [gf_pow(n) for n in range(64)]


def codeword_ok(symbols):
    """Both check equations of a (N+2)-symbol codeword: plain sum and
    the alpha-weighted sum (weights alpha^(N+1-k))."""
    n = len(symbols)
    s0 = s1 = 0
    for k, m in enumerate(symbols):
        s0 ^= m
        s1 ^= gf_mul(m, POW[n - 1 - k])
    return s0 == 0 and s1 == 0


def ecc_ok(sector, zero_header):
    s = bytearray(sector)
    if zero_header:
        s[12:16] = b"\0\0\0\0"
    body = s[12:]
    for i in range(86):
        syms = [body[i + 86 * r] for r in range(24)] + [s[0x81C + i], s[0x81C + 86 + i]]
        if not codeword_ok(syms):
            return False
    for i in range(52):
        d, b = divmod(i, 2)
        syms = [body[2 * ((43 * d + 44 * k) % 1118) + b] for k in range(43)]
        syms += [s[0x8C8 + i], s[0x8C8 + 52 + i]]
        if not codeword_ok(syms):
            return False
    return True


def bcd(v):
    return (v // 10) * 16 + v % 10


def check_data_sector(sec, lba, mode1, errors):
    if sec[:12] != b"\x00" + b"\xff" * 10 + b"\x00":
        errors.append(f"lba {lba}: bad sync")
    a = lba + 150
    if list(sec[12:15]) != [bcd(a // 4500), bcd(a // 75 % 60), bcd(a % 75)]:
        errors.append(f"lba {lba}: bad header time")
    if mode1:
        if sec[15] != 1 or int.from_bytes(sec[0x810:0x814], "little") != edc(sec[:0x810]) \
                or any(sec[0x814:0x81C]) or not ecc_ok(sec, False):
            errors.append(f"lba {lba}: bad Mode 1 sector")
        return None
    if sec[15] != 2 or sec[16:20] != sec[20:24]:
        errors.append(f"lba {lba}: bad mode or subheader copy")
    if sec[18] & 0x20:
        if int.from_bytes(sec[0x92C:0x930], "little") != edc(sec[0x10:0x92C]):
            errors.append(f"lba {lba}: bad Form 2 EDC")
        return 2
    if int.from_bytes(sec[0x818:0x81C], "little") != edc(sec[0x10:0x818]) or not ecc_ok(sec, True):
        errors.append(f"lba {lba}: bad Form 1 EDC/ECC")
    return 1


def main():
    writer = sys.argv[1]
    errors = []
    rnd = random.Random(14)
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src")
        os.makedirs(os.path.join(src, "MOVIE"))
        with open(os.path.join(src, "SYSTEM.CNF"), "w") as f:
            f.write("BOOT = cdrom:\\GAME.EXE;1\r\n")
        game = bytes(rnd.randrange(256) for _ in range(9000))
        with open(os.path.join(src, "GAME.EXE"), "wb") as f:
            f.write(game)
        xa = bytearray()
        for k in range(5):
            body = bytearray(rnd.randrange(256) for _ in range(2336))
            body[0:8] = bytes([1, 0, 0x64, 1, 1, 0, 0x64, 1])
            xa += body
        with open(os.path.join(src, "MOVIE", "OPEN.STR"), "wb") as f:
            f.write(xa)
        pcm = bytes(rnd.randrange(256) for _ in range(RAW * 3 + 100))
        wav = os.path.join(tmp, "t.wav")
        w = wave.open(wav, "wb")
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(pcm)
        w.close()

        for mode1 in (False, True):
            out = os.path.join(tmp, "m1.bin" if mode1 else "m2.bin")
            cmd = [writer, "--folder", src, "--out", out, "--volume", "FIXTURE"]
            cmd += ["--mode1"] if mode1 else ["--xa", "MOVIE/OPEN.STR", "--audio", wav]
            subprocess.run(cmd, check=True)
            cue = open(out[:-4] + ".cue").read()
            data = open(out, "rb").read()
            m = re.search(r"TRACK 02 AUDIO\s+INDEX 00 (\d\d):(\d\d):(\d\d)\s+INDEX 01 (\d\d):(\d\d):(\d\d)", cue)
            if mode1:
                if "MODE1/2352" not in cue or m:
                    errors.append("Mode 1 cue sheet is wrong")
                n_data = len(data) // RAW
            else:
                if "MODE2/2352" not in cue or not m:
                    errors.append("cue sheet lacks the audio track")
                    break
                v = [int(x) for x in m.groups()]
                i0 = (v[0] * 60 + v[1]) * 75 + v[2]
                i1 = (v[3] * 60 + v[4]) * 75 + v[5]
                n_data = i0
                if i1 != i0 + 150:
                    errors.append("audio pregap is not two seconds")
                audio = data[i1 * RAW:]
                if any(data[i0 * RAW:i1 * RAW]) or audio[:len(pcm)] != pcm or any(audio[len(pcm):]) \
                        or len(audio) % RAW:
                    errors.append("audio track differs from the WAV")
            iso = bytearray()
            form2 = []
            for lba in range(n_data):
                sec = data[lba * RAW:(lba + 1) * RAW]
                kind = check_data_sector(sec, lba, mode1, errors)
                if kind == 2:
                    form2.append(lba)
                    iso += sec[24:24 + 2048]
                else:
                    iso += sec[16:16 + 2048] if mode1 else sec[24:24 + 2048]
            isofile = out[:-4] + ".iso"
            open(isofile, "wb").write(iso)
            listing = subprocess.run(["isoinfo", "-l", "-i", isofile], check=True, capture_output=True,
                                     text=True).stdout
            for name in ("SYSTEM.CNF;1", "GAME.EXE;1", "OPEN.STR;1", "/MOVIE/"):
                if name not in listing:
                    errors.append(f"isoinfo does not list {name}")
            got = subprocess.run(["isoinfo", "-i", isofile, "-x", "/GAME.EXE;1"], check=True,
                                 capture_output=True).stdout
            if got != game:
                errors.append("GAME.EXE read back through isoinfo differs")
            if not mode1:
                ext = re.search(r"\[\s*(\d+)\s+\d+\]\s+OPEN\.STR;1", listing)
                if not ext or form2 != list(range(int(ext.group(1)), int(ext.group(1)) + 5)):
                    errors.append(f"Form 2 sectors {form2} are not OPEN.STR's extent")
                for k, lba in enumerate(form2):
                    sec = data[lba * RAW:(lba + 1) * RAW]
                    if sec[0x10:0x18] != bytes(xa[k * 2336:k * 2336 + 8]) or \
                            sec[0x18:0x92C] != bytes(xa[k * 2336 + 8:k * 2336 + 8 + 2324]):
                        errors.append(f"XA sector {k} differs from its source body")
    for e in errors[:20]:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
