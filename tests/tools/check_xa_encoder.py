#!/usr/bin/env python3
"""Encodes tones of every XA format with bx-discwriter into one interleaved
file, then checks the disc: the slot layout and subheaders, and, through
ffmpeg's XA decoder, that each channel decodes to its source (high SNR) and
that ffmpeg and a model of the console's decoder agree sample for sample.
Exits 77 (skipped) when ffmpeg is not installed."""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

RAW = 2352
POS = (0, 60, 115, 98)
NEG = (0, 0, -52, -55)


def model_decode(sectors, stereo):
    """The console's 4-bit XA decoder, before resampling."""
    hist = [[0, 0], [0, 0]]
    out = []
    for s in sectors:
        for g in range(18):
            grp = s[24 + 128 * g:24 + 128 * (g + 1)]
            units = []
            for u in range(8):
                head = grp[4 + u]
                rng, flt = head & 15, (head >> 4) & 3
                shift = 12 - rng if rng <= 12 else 0
                ch = u & 1 if stereo else 0
                old, older = hist[ch]
                samples = []
                for j in range(28):
                    n = (grp[16 + 4 * j + u // 2] >> (4 * (u & 1))) & 15
                    n = n - 16 if n >= 8 else n
                    v = (n << shift) + ((old * POS[flt] + older * NEG[flt] + 32) >> 6)
                    v = max(-32768, min(32767, v))
                    older, old = old, v
                    samples.append(v)
                hist[ch] = [old, older]
                units.append(samples)
            if stereo:
                for i in range(4):
                    for j in range(28):
                        out += [units[2 * i][j], units[2 * i + 1][j]]
            else:
                for u in range(8):
                    out += units[u]
    return out


def tone(path, channels, rate, seconds, freqs):
    frames = int(rate * seconds)
    w = wave.open(path, "wb")
    w.setnchannels(channels)
    w.setsampwidth(2)
    w.setframerate(rate)
    data = bytearray()
    for i in range(frames):
        for c in range(channels):
            data += struct.pack("<h", int(12000 * math.sin(2 * math.pi * freqs[c] * i / rate)))
    w.writeframes(bytes(data))
    w.close()
    return struct.unpack("<%dh" % (frames * channels), bytes(data))


def main():
    writer = sys.argv[1]
    ffmpeg = shutil.which("ffmpeg")
    if not ffmpeg:
        print("ffmpeg is not installed")
        return 77
    errors = []
    # (channel, channels, rate): one of each format, in one file.
    formats = [(0, 2, 37800), (1, 1, 37800), (2, 2, 18900), (3, 1, 18900)]
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src")
        os.makedirs(src)
        with open(os.path.join(src, "SYSTEM.CNF"), "w") as f:
            f.write("BOOT = cdrom:\\GAME.EXE;1\r\n")
        data = bytes((i * 7) & 0xFF for i in range(2048 * 5))
        with open(os.path.join(tmp, "data.bin"), "wb") as f:
            f.write(data)
        sources = {}
        cmd = [writer, "--folder", src, "--out", os.path.join(tmp, "d.bin"),
               "--xa-data", "XA/MIX.XA=" + os.path.join(tmp, "data.bin")]
        for ch, channels, rate in formats:
            wav = os.path.join(tmp, "t%d.wav" % ch)
            sources[ch] = tone(wav, channels, rate, 0.4, (1000 + 200 * ch, 440))
            cmd += ["--xa-audio", "XA/MIX.XA=%s:3:%d" % (wav, ch)]
        subprocess.run(cmd, check=True)
        disc = open(os.path.join(tmp, "d.bin"), "rb").read()
        sectors = [disc[i:i + RAW] for i in range(0, len(disc), RAW)]
        first = next(i for i, s in enumerate(sectors) if s[15] == 2 and s[18] & 0x04)
        per_channel = {ch: [] for ch, _, _ in formats}
        want = {ch: (len(sources[ch]) // n + (2016 if n == 2 else 4032) - 1) // (2016 if n == 2 else 4032)
                for ch, n, _ in formats}
        data_seen = bytearray()
        for k, s in enumerate(sectors[first:]):
            if s[15] != 2 or not s[18] & 0x20:
                break
            block, slot = divmod(k, 8)
            if s[16:20] != s[20:24]:
                errors.append(f"sector {k}: subheader copies differ")
            audio_due = slot < len(formats) and block < want[slot]
            if bool(s[18] & 0x04) != audio_due:
                errors.append(f"sector {k}: audio {bool(s[18] & 0x04)} in slot {slot} of block {block}")
            elif audio_due:
                if s[16] != 3 or s[17] != slot or (s[18] & 0x7E) != 0x64:
                    errors.append(f"sector {k}: audio in slot {slot} has subheader {s[16:20].hex()}")
                per_channel[s[17]].append(s)
            else:
                if (s[18] & 0x7E) != 0x28 or s[16] != 3:
                    errors.append(f"sector {k}: data sector subheader {s[16:20].hex()}")
                data_seen += s[24:24 + 2048]
        if data_seen[:len(data)] != data or any(data_seen[len(data):]):
            errors.append("data blocks are not laid out in order, zero filled")
        for ch, channels, rate in formats:
            secs = per_channel[ch]
            if len(secs) != want[ch]:
                errors.append(f"channel {ch}: {len(secs)} sectors, want {want[ch]}")
                continue
            if secs[-1][18] != 0xE5 or any(s[18] != 0x64 for s in secs[:-1]):
                errors.append(f"channel {ch}: end of file not on the last sector only")
            coding = (1 if channels == 2 else 0) | (4 if rate == 18900 else 0)
            if any(s[19] != coding for s in secs):
                errors.append(f"channel {ch}: coding byte is not {coding}")
            path = os.path.join(tmp, "c%d.bin" % ch)
            with open(path, "wb") as f:
                f.write(b"".join(secs))
            probe = subprocess.run([ffmpeg, "-v", "error", "-f", "psxstr", "-i", path, "-f", "s16le",
                                    "-acodec", "pcm_s16le", "-"], capture_output=True)
            pcm = probe.stdout
            ours = model_decode(secs, channels == 2)
            theirs = list(struct.unpack("<%dh" % (len(pcm) // 2), pcm))
            if theirs != ours:
                diff = next((i for i in range(min(len(ours), len(theirs))) if ours[i] != theirs[i]), None)
                errors.append(f"channel {ch}: ffmpeg ({len(theirs)}) and the model ({len(ours)}) differ at {diff}")
            src_pcm = sources[ch]
            n = len(src_pcm)
            sig = sum(x * x for x in src_pcm) / n
            err = sum((theirs[i] - src_pcm[i]) ** 2 for i in range(min(n, len(theirs)))) / n
            snr = 10 * math.log10(sig / max(err, 1e-9))
            if snr < 35:
                errors.append(f"channel {ch}: SNR {snr:.1f} dB")
            tail = (n // channels + 27) // 28 * 28 * channels  # after the unit holding the last sample
            if len(theirs) != want[ch] * 4032 or any(theirs[tail:]):
                errors.append(f"channel {ch}: padding after the source is not silent")
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
