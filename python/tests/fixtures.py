"""Small inputs for the module's tests: Standard MIDI Files made from a few notes, the built
vorn binary's float WAV renders read back."""

import os
import struct
import subprocess

import numpy as np


def _varlen(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def midi_bytes(notes, *, division=96, micros_per_beat=500000, program=None):
    """A type 0 file: notes are (channel, key, velocity, start_tick, length_ticks)."""
    events = [(0, bytes([0xFF, 0x51, 3]) + micros_per_beat.to_bytes(3, "big"))]
    if program is not None:
        events.append((0, bytes([0xC0, program])))
    for channel, key, velocity, start, length in notes:
        events.append((start, bytes([0x90 | channel, key, velocity])))
        events.append((start + length, bytes([0x80 | channel, key, 0])))
    events.sort(key=lambda e: e[0])
    track, now = b"", 0
    for tick, data in events:
        track += _varlen(tick - now) + data
        now = tick
    track += b"\x00\xff\x2f\x00"
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, division) +
            b"MTrk" + struct.pack(">I", len(track)) + track)


def write_midi(path, notes, **kwargs):
    with open(path, "wb") as f:
        f.write(midi_bytes(notes, **kwargs))


# A short tune on two channels and the drum channel: a chord, a line over it, three hits.
TUNE = [(0, 60, 100, 0, 192), (0, 64, 90, 0, 192), (0, 67, 80, 96, 96),
        (1, 72, 110, 48, 48), (1, 74, 70, 96, 48), (9, 36, 120, 0, 24), (9, 38, 100, 96, 24)]


def read_float_wav(path):
    """The samples of a 32-bit float WAV as (frames, channels)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    at, channels, samples = 12, None, None
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if kind == b"fmt ":
            fmt, channels = struct.unpack("<HH", body[:4])
            bits = struct.unpack("<H", body[14:16])[0]
            assert bits == 32 and fmt in (3, 0xFFFE), (fmt, bits)
        elif kind == b"data":
            samples = np.frombuffer(body, dtype="<f4")
        at += 8 + size + (size & 1)
    return samples.reshape(-1, channels)


def cli_render(path, out_dir, *args):
    """What `vorn render path --sample float args` writes, as an array."""
    out = os.path.join(out_dir, "cli.wav")
    subprocess.run([os.environ["VORN_BINARY"], "render", path, "-o", out, "--sample", "float",
                    *args], check=True, capture_output=True)
    return read_float_wav(out)
