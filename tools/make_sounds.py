#!/usr/bin/env python3
"""Synthesizes the game's sounds: short mono WAVE files named by sound id.

Every sound is written to res/sounds/<id>.wav, and game/table/SoundPlayer.qrc
lists them under the prefix /sounds, so the program finds them as
":/sounds/<id>.wav".
Only the standard library is used and the noise comes from a fixed linear
congruential generator: running it again gives the same bytes.

Sound 2008 is left out on purpose: nothing ships under that id.
"""

import math
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "res", "sounds")
QRC = os.path.join(ROOT, "game", "table", "SoundPlayer.qrc")

RATE = 22050

# The 54 ids that ship: 2000-2007, 2009-2012, 2014-2016, 2018-2021,
# 2024-2036, 2040-2045 and 29000-29015.
IDS = (
    list(range(2000, 2008))
    + list(range(2009, 2013))
    + list(range(2014, 2017))
    + list(range(2018, 2022))
    + list(range(2024, 2037))
    + list(range(2040, 2046))
    + list(range(29000, 29016))
)


class Noise:
    def __init__(self, seed):
        self.state = seed & 0x7FFFFFFF

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state / 0x3FFFFFFF) - 1.0


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def tone(freq, seconds, decay=6.0, harmonics=(1.0,), attack=0.004):
    n = int(RATE * seconds)
    out = []
    for i in range(n):
        t = i / RATE
        env = math.exp(-decay * t) * min(1.0, t / attack if attack > 0 else 1.0)
        v = 0.0
        for k, amp in enumerate(harmonics, start=1):
            v += amp * math.sin(2 * math.pi * freq * k * t)
        out.append(env * v)
    return out


def sweep(f0, f1, seconds, decay=3.0):
    n = int(RATE * seconds)
    out = []
    phase = 0.0
    for i in range(n):
        t = i / RATE
        f = f0 + (f1 - f0) * (i / max(1, n - 1))
        phase += 2 * math.pi * f / RATE
        env = math.exp(-decay * t) * min(1.0, t / 0.005)
        out.append(env * math.sin(phase))
    return out


def burst(seconds, seed, decay=30.0, smooth=0.0):
    noise = Noise(seed)
    n = int(RATE * seconds)
    out = []
    last = 0.0
    for i in range(n):
        t = i / RATE
        v = noise.next()
        last = smooth * last + (1.0 - smooth) * v
        out.append(math.exp(-decay * t) * last)
    return out


def mix(*parts):
    n = max(len(p) for p in parts)
    out = [0.0] * n
    for p in parts:
        for i, v in enumerate(p):
            out[i] += v
    return out


def seq(*parts):
    out = []
    for p in parts:
        out.extend(p)
    return out


def scale(samples, gain):
    return [v * gain for v in samples]


def thud(weight, seed):
    body = tone(110 + 20 * weight, 0.12 + 0.02 * weight, decay=18.0, harmonics=(1.0, 0.4))
    slap = burst(0.05 + 0.01 * weight, seed, decay=60.0, smooth=0.3)
    return mix(scale(body, 0.6), scale(slap, 0.25 + 0.04 * weight))


def bomb(length, seed):
    rumble = burst(length, seed, decay=4.0 / length, smooth=0.92)
    crack = burst(0.08, seed + 1, decay=40.0, smooth=0.1)
    low = tone(60, length, decay=3.0 / length, harmonics=(1.0, 0.5))
    return mix(scale(rumble, 2.2), scale(crack, 0.5), scale(low, 0.5))


def chime(freqs, step, decay=5.0):
    parts = []
    for k, f in enumerate(freqs):
        parts.append(silence(step * k) + tone(f, 0.5, decay=decay, harmonics=(1.0, 0.3, 0.1)))
    return mix(*parts)


def tick(freq, seed):
    return mix(scale(tone(freq, 0.06, decay=60.0), 0.7), scale(burst(0.01, seed, 200.0), 0.3))


def recipe(sound_id):
    if sound_id == 2000:
        return scale(burst(0.04, 7, decay=90.0, smooth=0.5), 0.6)
    if sound_id == 2001:
        return thud(1, 11)
    if sound_id == 2002:
        return chime([523, 659, 784], 0.08)
    if sound_id == 2005:
        return mix(scale(burst(0.06, 13, decay=70.0, smooth=0.2), 0.6), scale(tone(330, 0.08, 40.0), 0.4))
    if sound_id == 2007:
        return scale(burst(0.22, 17, decay=8.0, smooth=0.85), 1.8)
    if sound_id == 2009:
        return chime([880, 1175], 0.1)
    if sound_id == 2011:
        return chime([1319, 1760], 0.07, decay=8.0)
    if sound_id == 2012:
        return seq(tone(392, 0.1, 20.0), tone(294, 0.16, 14.0))
    if 2018 <= sound_id <= 2021:
        return thud(2 + sound_id - 2018, sound_id)
    if sound_id == 2024:
        return seq(tone(988, 0.09, 12.0), silence(0.05), tone(988, 0.09, 12.0))
    if sound_id == 2025:
        return chime([523, 659, 784, 1047], 0.09)
    if sound_id == 2026:
        return sweep(200, 900, 0.4)
    if sound_id == 2027:
        return chime([784, 988], 0.08)
    if sound_id == 2028:
        return tone(659, 0.4, decay=6.0, harmonics=(1.0, 0.5, 0.25))
    if sound_id == 2029:
        return sweep(500, 800, 0.12, decay=10.0)
    if sound_id == 2030:
        return sweep(600, 350, 0.14, decay=10.0)
    if sound_id == 2031:
        return chime([784, 988, 1175, 1568], 0.06)
    if sound_id == 2041:
        return seq(tone(587, 0.12, 12.0), tone(880, 0.2, 9.0))
    if sound_id == 2042:
        return bomb(0.35, 42)
    if sound_id == 2043:
        return bomb(0.5, 43)
    if sound_id == 2044:
        return bomb(0.7, 44)
    if 29000 <= sound_id <= 29006:
        return tick(700 + 60 * (7 - (sound_id - 29000)), sound_id)
    if sound_id == 29010:
        return scale(burst(0.015, 29010, decay=300.0), 0.7)
    if sound_id == 29012:
        return seq(tone(1047, 0.1, 10.0), tone(1319, 0.1, 10.0), tone(1047, 0.1, 10.0), tone(1319, 0.16, 8.0))
    if sound_id == 29013:
        return seq(tone(1047, 0.08, 14.0), tone(1319, 0.12, 12.0))
    if sound_id == 29014:
        return mix(tone(523, 0.3, 8.0), tone(659, 0.3, 8.0), tone(784, 0.3, 8.0))
    if sound_id == 29015:
        return seq(tone(659, 0.1, 10.0), tone(523, 0.18, 8.0))
    # Sounds that ship but nothing plays: plain tones of their own pitch.
    return tone(300 + (sound_id % 97) * 7, 0.15, decay=12.0)


def wave_bytes(samples):
    peak = max(1e-9, max(abs(v) for v in samples))
    gain = 0.7 / peak
    frames = bytearray()
    for v in samples:
        s = int(round(max(-1.0, min(1.0, v * gain)) * 32767))
        frames += struct.pack("<h", s)
    header = b"RIFF" + struct.pack("<I", 36 + len(frames)) + b"WAVE"
    fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16)
    data = b"data" + struct.pack("<I", len(frames))
    return header + fmt + data + bytes(frames)


def main():
    os.makedirs(OUT, exist_ok=True)
    for sound_id in IDS:
        with open(os.path.join(OUT, "%d.wav" % sound_id), "wb") as f:
            f.write(wave_bytes(recipe(sound_id)))
    lines = ['<!DOCTYPE RCC>', '<RCC version="1.0">', '<qresource prefix="/sounds">']
    for sound_id in IDS:
        lines.append('  <file alias="%d.wav">../../res/sounds/%d.wav</file>' % (sound_id, sound_id))
    lines += ["</qresource>", "</RCC>", ""]
    with open(QRC, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    print("wrote %d sounds to %s" % (len(IDS), OUT))


if __name__ == "__main__":
    main()
