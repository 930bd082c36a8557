#!/usr/bin/env python3
"""Writes the program's notification sounds: alert.wav, cured.wav and
deleted.wav (mono, 16-bit PCM, 11025 Hz), into the folder of this script.

    python3 UX/notifications/sounds/make_sounds.py

The output depends on nothing but this file: run it again after a change
and commit the WAV files with it.
"""
import math
import os
import random
import struct
import wave

RATE = 11025
PEAK = 0.6  # of full scale


def envelope(t, duration, attack=0.01, release=0.08):
    """Rises over `attack`, falls over the last `release` seconds."""
    if t < attack:
        return t / attack
    if t > duration - release:
        return max(0.0, (duration - t) / release)
    return 1.0


def tone(frequency, duration, decay=6.0, harmonics=((1, 1.0), (2, 0.3), (3, 0.1))):
    """A bell-like tone: a few harmonics under an exponential decay."""
    samples = []
    for n in range(int(duration * RATE)):
        t = n / RATE
        value = sum(level * math.sin(2 * math.pi * frequency * k * t) for k, level in harmonics)
        samples.append(value * math.exp(-decay * t) * envelope(t, duration))
    return samples


def silence(duration):
    return [0.0] * int(duration * RATE)


def mix(*parts):
    length = max(len(part) for part in parts)
    return [sum(part[n] for part in parts if n < len(part)) for n in range(length)]


def alert():
    """Two short falling beeps: something was found."""
    beep = lambda f: tone(f, 0.14, decay=4.0, harmonics=((1, 1.0), (3, 0.2)))
    return beep(988) + silence(0.04) + beep(784)


def cured():
    """A rising two-note chime: handled."""
    first = tone(659, 0.36, decay=7.0)
    second = silence(0.11) + tone(988, 0.25, decay=8.0)
    return mix(first, second)


def deleted():
    """A short downward sweep with a little air: gone."""
    duration = 0.3
    noise = random.Random(20240506)
    samples = []
    phase = 0.0
    for n in range(int(duration * RATE)):
        t = n / RATE
        frequency = 620 * (1 - t / duration) + 160
        phase += 2 * math.pi * frequency / RATE
        value = 0.8 * math.sin(phase) + 0.15 * (noise.random() * 2 - 1)
        samples.append(value * math.exp(-3.0 * t) * envelope(t, duration, release=0.12))
    return samples


def write(path, samples):
    top = max(abs(value) for value in samples) or 1.0
    frames = b"".join(struct.pack("<h", int(round(value / top * PEAK * 32767))) for value in samples)
    with wave.open(path, "wb") as output:
        output.setnchannels(1)
        output.setsampwidth(2)
        output.setframerate(RATE)
        output.writeframes(frames)


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    for name, make in (("alert", alert), ("cured", cured), ("deleted", deleted)):
        write(os.path.join(folder, name + ".wav"), make())


if __name__ == "__main__":
    main()
