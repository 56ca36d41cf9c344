#!/usr/bin/env python3
"""Writes the generated seeds of the fuzz corpora: machine runs in the layout machine_fuzz.cpp
reads, small Standard MIDI Files, and CLAP state round trips. Song seeds are the files in examples/ and the hand-written
ones in corpus/song. Run from anywhere; rewrites only the files named seed-*.

Machine input layout: rate pick (1 byte; below 128 picks a listed rate), samples per tick
(4 bytes, little-endian), track count (1), table passes (1), then operations: 0 Tick (99 bytes
of GlobalValues, 60 bytes of TrackValues), 1 Work (2 bytes of length), 2 Stop, 3 SetNumTracks
(1 byte), 4 DescribeValue (4 + 4 bytes), 5 Tick of a few values (count, then pairs of block
position and byte; positions from 99 on fall in TrackValues).

CLAP state input layout (clap_state_fuzz.cpp): a count of value changes (1 byte), each a
parameter index (1) and a value (2, taken modulo the range), then one byte per stream call: the
most bytes that call moves (0: all asked for).
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Byte positions in GlobalValues of the values the seeds set (the parameter table's order).
OSC1_MODE, OSC1_MIX, OSC2_MIX, OSC2_DOUBLE = 2, 25, 56, 46
NOISE_MIX, FILTER1_CUT, FILTER1_EMPH, FILTER1_MODE = 58, 64, 66, 75
PITCH_GLIDE, ATTACK, SUSTAIN, RELEASE, TOUCH = 88, 89, 91, 92, 0


def word(block, at, value):
    block[at:at + 2] = struct.pack('<H', value)


def tick(values, notes):
    """One Tick: the global block with `values` {position: (size, value)} set over no-values,
    and track cells [(note, velocity, delay)] from track 0 on, the rest empty."""
    block = bytearray([0xFF] * 99)
    for at, (size, value) in values.items():
        if size == 2:
            word(block, at, value)
        else:
            block[at] = value
    tracks = bytearray()
    for t in range(20):
        note, velocity, delay = notes[t] if t < len(notes) else (0, 255, 0)
        tracks += bytes([note, velocity, delay])
    return bytes([0]) + bytes(block) + bytes(tracks)


def sparse_tick(pairs):
    return bytes([5, len(pairs)]) + b''.join(bytes([at, value]) for at, value in pairs)


def work(n):
    return bytes([1]) + struct.pack('<H', n)


def machine_seed(rate_pick, samples_per_tick, tracks, passes, operations):
    return bytes([rate_pick]) + struct.pack('<I', samples_per_tick) + bytes([tracks, passes]) + \
        b''.join(operations)


PLAIN = {OSC1_MIX: (2, 32767), SUSTAIN: (1, 100)}
LOUD = {OSC1_MODE: (1, 128), OSC1_MIX: (2, 32767), OSC2_MIX: (2, 32767), OSC2_DOUBLE: (2, 32767),
        NOISE_MIX: (2, 32767), FILTER1_CUT: (2, 32767), FILTER1_EMPH: (2, 32767),
        FILTER1_MODE: (1, 1), SUSTAIN: (1, 128), ATTACK: (1, 0), TOUCH: (2, 32768)}
# Raw values beyond every declared range, sentinels aside.
WILD = {OSC1_MODE: (1, 254), OSC1_MIX: (2, 65534), FILTER1_CUT: (2, 65534),
        FILTER1_EMPH: (2, 40000), FILTER1_MODE: (1, 7), PITCH_GLIDE: (1, 254),
        ATTACK: (1, 254), SUSTAIN: (1, 254), RELEASE: (1, 254), TOUCH: (2, 65534)}

MACHINE_SEEDS = {
    # 44100 Hz, one track, a note after enough passes for its players to sound.
    'seed-one-note': machine_seed(4, 5512, 1, 120,
                                  [tick(PLAIN, [(0x5A, 128, 0)])] + [work(256)] * 8 +
                                  [bytes([2]), work(1024)]),
    # 59999 Hz and 60000 Hz: the two step tables.
    'seed-rate-59999': machine_seed(6, 7500, 2, 160,
                                    [tick(PLAIN, [(0x41, 100, 64), (0x45, 100, 0)]),
                                     work(33), work(31), work(2027)]),
    'seed-rate-60000': machine_seed(7, 7500, 2, 160,
                                    [tick(PLAIN, [(0x41, 100, 64), (0x45, 100, 0)]),
                                     work(32), work(1), work(4096)]),
    # 768000 Hz, twenty tracks, every source at full level and the filter at its top.
    'seed-loud-chord': machine_seed(11, 96000, 20, 255,
                                    [tick(LOUD, [(0x30 + (t % 12) + 1, 128, t * 6)
                                                 for t in range(20)]),
                                     work(4096), work(4096), work(0), work(17)]),
    # 8000 Hz with raw values outside their ranges and note bytes beyond 156.
    'seed-wild-values': machine_seed(0, 1, 3, 100,
                                     [tick(WILD, [(0xFE, 254, 200), (0xAF, 0, 127), (0x0C, 128, 1)]),
                                      work(4096), bytes([3, 21]), work(100), bytes([3, 0]),
                                      work(64)]),
    # Any rate (above 128: four rate bytes follow) and a run of display requests.
    # Sparse ticks: a note on track 0 (positions 99..101), then Filter1Mode 2 and a note off.
    'seed-sparse-ticks': machine_seed(5, 6000, 1, 110,
                                      [tick(PLAIN, []), sparse_tick([(99, 0x45), (100, 100)]),
                                       work(700), sparse_tick([(75, 2), (99, 255)]), work(700)]),
    'seed-any-rate': bytes([200]) + struct.pack('<I', 12345) + struct.pack('<I', 999) +
    bytes([5, 3]) + tick(PLAIN, [(0x5A, 128, 0)]) + work(500) +
    b''.join(bytes([4]) + struct.pack('<ii', i, v)
             for i, v in [(-1, 0), (60, 128), (60, 2 ** 31 - 1), (0, -2 ** 31), (46, 3), (80, 5)]),
}


def big(value, size):
    return value.to_bytes(size, 'big')


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def header(fmt, tracks, division):
    return b'MThd' + big(6, 4) + big(fmt, 2) + big(tracks, 2) + big(division, 2)


def track(events):
    body = events + b'\x00\xFF\x2F\x00'
    return b'MTrk' + big(len(body), 4) + body


def tempo(delta, micros):
    return vlq(delta) + b'\xFF\x51\x03' + big(micros, 3)


def note(delta, status, key, velocity):
    return vlq(delta) + bytes([status, key, velocity])


SCALE = b''.join(note(0 if i == 0 else 96, 0x90, 60 + i, 100) + note(96, 0x80, 60 + i, 0)
                 for i in range(8))
# Running status: note ons with velocity 0 as note offs, status byte written once.
RUNNING = vlq(0) + bytes([0x91, 64, 90]) + vlq(48) + bytes([64, 0]) + vlq(0) + bytes([67, 90]) + \
    vlq(48) + bytes([67, 0])
CHORD = b''.join(note(0, 0x92, 48 + k, 80) for k in (0, 4, 7, 11)) + \
    b''.join(note(192 if k == 0 else 0, 0x82, 48 + k, 0) for k in (0, 4, 7, 11))

MIDI_SEEDS = {
    'seed-format0-scale.mid': header(0, 1, 96) + track(tempo(0, 500000) + SCALE),
    'seed-format1-tracks.mid': header(1, 3, 480) + track(tempo(0, 600000) + tempo(960, 400000)) +
    track(RUNNING) + track(CHORD),
    'seed-sysex-and-meta.mid': header(0, 1, 24) + track(
        vlq(0) + b'\xF0\x03\x7E\x7F\xF7' + vlq(0) + b'\xFF\x03\x04name' + SCALE[:12] +
        vlq(10) + b'\xB0\x07\x64' + vlq(5) + b'\xE0\x00\x40' + note(30, 0x80, 60, 0)),
    'seed-truncated.mid': (header(0, 1, 96) + track(SCALE))[:40],
}


def state_seed(changes, call_sizes):
    """changes [(parameter index, value)], then the size of each stream call in turn."""
    out = bytearray([len(changes)])
    for index, value in changes:
        out += bytes([index]) + struct.pack('<H', value)
    return bytes(out + bytes(call_sizes))


CLAP_STATE_SEEDS = {
    'seed-defaults-whole.bin': state_seed([], []),
    # Every parameter moved, written 100 bytes a call and read back 7 a call.
    'seed-all-short-calls.bin': state_seed([(i, 1000 + 37 * i) for i in range(70)],
                                           [100] * 40 + [7] * 400),
    'seed-byte-at-a-time.bin': state_seed([(0, 1234), (46, 2), (60, 77)], [1] * 2000),
}


def write(folder, name, data):
    with open(os.path.join(HERE, 'corpus', folder, name), 'wb') as f:
        f.write(data)


def main():
    for name, data in MACHINE_SEEDS.items():
        write('machine', name, data)
    for name, data in MIDI_SEEDS.items():
        write('midi', name, data)
    os.makedirs(os.path.join(HERE, 'corpus', 'clap_state'), exist_ok=True)
    for name, data in CLAP_STATE_SEEDS.items():
        write('clap_state', name, data)


if __name__ == '__main__':
    main()
