#!/usr/bin/env python3
"""Writes the two stereo 37,800 Hz tones of the XA disc: argv[1] 500 Hz on
both channels, argv[2] 1,000 Hz left and 1,500 Hz right; one second each."""
import math
import struct
import sys
import wave

RATE = 37800
for path, left, right in ((sys.argv[1], 500, 500), (sys.argv[2], 1000, 1500)):
    w = wave.open(path, "wb")
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(RATE)
    w.writeframes(b"".join(
        struct.pack("<hh", int(12000 * math.sin(2 * math.pi * left * i / RATE)),
                    int(12000 * math.sin(2 * math.pi * right * i / RATE)))
        for i in range(RATE)))
    w.close()
