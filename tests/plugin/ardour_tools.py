#!/usr/bin/env python3
"""What the Ardour test needs besides Ardour: a MIDI region put into a saved session, and the
measurements of an exported file (standard library only).

  ardour_tools.py region SESSION_DIR NAME   one A4 note (2 s at 120 bpm) from the session start,
                                            the session range 0..3 s, the track "synth" wired
                                            to the master bus
  ardour_tools.py measure FILE.wav          pitch, 10 ms pitch spread, level: one line of
                                            key=value
  ardour_tools.py same A.wav B.wav          exit 0 when the samples are bit-identical
  ardour_tools.py parted A.wav B.wav        the first frame where the left channels differ
  ardour_tools.py shifted A.wav B.wav       N when B is A started N frames later (N < 0: earlier),
                                            bit for bit where they overlap; exit 1 when not
"""
import math
import os
import re
import struct
import sys

PPQN = 1920                 # Ardour's ticks per beat
SUPERCLOCK = 282240000      # Ardour 7's audio-time ticks per second


def smf_one_note(pitch, velocity, beats):
    def vlq(n):
        out = [n & 0x7F]
        n >>= 7
        while n:
            out.append(0x80 | (n & 0x7F))
            n >>= 7
        return bytes(reversed(out))
    track = (vlq(0) + bytes([0x90, pitch, velocity]) + vlq(PPQN * beats) + bytes([0x80, pitch, 0])
             + vlq(0) + b'\xff\x2f\x00')
    return (b'MThd' + struct.pack('>IHHH', 6, 0, 1, PPQN) + b'MTrk' + struct.pack('>I', len(track))
            + track)


def add_region(session_dir, name):
    """Ardour's Lua tool cannot make a MIDI region, so the saved session gets one: the SMF in the
    session's interchange folder, its source, a region on the track's playlist, the session range,
    and the track's audio outputs connected to the master bus."""
    beats = 4
    folder = os.path.join(session_dir, 'interchange', os.path.basename(session_dir.rstrip('/')),
                          'midifiles')
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'synth-1.mid'), 'wb') as f:
        f.write(smf_one_note(69, 100, beats))
    path = os.path.join(session_dir, name + '.ardour')
    with open(path) as f:
        xml = f.read()
    source = '<Source name="synth-1.mid" type="midi" flags="" id="90000" origin=""/>'
    location = ('<Location id="90002" name="session" start="a0" end="a%d" flags="IsSessionRange" '
                'locked="0" timestamp="0" cue="0"/>' % (3 * SUPERCLOCK))
    region = ('<Region name="synth-1.1" muted="0" opaque="1" locked="0" video-locked="0" '
              'automation-bounce="0" whole-file="0" import="0" external="0" sync-marked="0" '
              'left-of-split="0" right-of-split="0" hidden="0" position-locked="0" '
              'valid-transients="0" start="b0" length="b%d@b0" position="b0" beat="0" '
              'sync-position="b0" ancestral-start="b0" ancestral-length="b0@b0" stretch="1" '
              'shift="1" layering-index="0" tags="" id="90001" type="midi" first-edit="nothing" '
              'source-0="90000" master-source-0="90000"/>' % (PPQN * beats))
    edits = [('<Sources/>', '<Sources>%s</Sources>' % source),
             ('<Locations/>', '<Locations>%s</Locations>' % location)]
    # Ardour leaves the outputs of a track made from Lua unconnected when the plugin's outputs
    # were not known yet (VST3): wire them as the editor would.
    for n in (1, 2):
        port = '<Port type="audio" name="synth/audio_out %d"/>' % n
        if port in xml:
            edits.append((port, '<Port type="audio" name="synth/audio_out %d"><Connection '
                                'other="Master/audio_in %d"/></Port>' % (n, n)))
    for old, new in edits:
        if old not in xml:
            sys.exit('ardour_tools: %s has no %s' % (path, old))
        xml = xml.replace(old, new, 1)
    xml, count = re.subn(r'(<Playlist id="\d+" name="synth" type="midi"[^>]*?)/>',
                         lambda m: m.group(1) + '>' + region + '</Playlist>', xml, count=1)
    if count != 1:
        sys.exit('ardour_tools: %s has no empty playlist "synth"' % path)
    with open(path, 'w') as f:
        f.write(xml)


def read_wav(path):
    """The channels of a 32-bit float WAV file, as tuples of samples."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        sys.exit('ardour_tools: %s is not a WAV file' % path)
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b'fmt ':
            fmt = struct.unpack('<HHIIHH', body[:16])
        elif chunk == b'data':
            samples = body
        pos += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = fmt
    if tag not in (3, 0xFFFE) or bits != 32:
        sys.exit('ardour_tools: %s is not 32-bit float' % path)
    count = len(samples) // 4
    values = struct.unpack('<%df' % count, samples[:count * 4])
    return rate, [values[c::channels] for c in range(channels)]


def period_starts(x, begin, end, rate, f0=440.0):
    """Rising zero crossings (linearly interpolated), one a period: a crossing less than 0.7 of a
    period after the last one kept belongs to the wave's shape, not to a new period."""
    kept = []
    for i in range(begin, end - 1):
        if x[i] <= 0.0 < x[i + 1]:
            t = i + x[i] / (x[i] - x[i + 1])
            if not kept or t - kept[-1] > 0.7 * rate / f0:
                kept.append(t)
    return kept


def measure(path):
    rate, channels = read_wav(path)
    left = channels[0]
    onset = next((i for i, v in enumerate(left) if abs(v) > 1e-4), None)
    if onset is None:
        print('silent=1 rate=%d' % rate)
        return
    # The note sounds for 2 s: the steady part from 0.2 to 1.8 s.
    begin, end = onset + int(0.2 * rate), min(len(left), onset + int(1.8 * rate))
    starts = period_starts(left, begin, end, rate)
    pitch = (len(starts) - 1) * rate / (starts[-1] - starts[0])
    window = int(0.01 * rate)
    pitches = []
    for w in range(begin, end - window, window):
        inside = [t for t in starts if w <= t < w + window]
        if len(inside) >= 3:
            pitches.append((len(inside) - 1) * rate / (inside[-1] - inside[0]))
    def rms(a, b):
        return math.sqrt(sum(v * v for v in left[a:b]) / max(1, b - a))
    late = rms(onset + int(1.5 * rate), onset + int(1.8 * rate))
    print('silent=0 rate=%d onset=%d pitch=%.4f spread=%.4f rms=%.5f late_rms=%.5f stereo_same=%d'
          % (rate, onset, pitch, max(pitches) - min(pitches), rms(begin, end), late,
             int(all(c == left for c in channels))))


def shift_between(a, b, most=4096):
    """The frames by which b starts later than a, when b[i] == a[i + n] wherever both have samples
    (at least half of each file); None when no shift up to `most` frames does that. A file that is
    silent throughout is no one's shift."""
    # A sample of b far enough in that every shift finds it in a.
    probe = next((i for i in range(min(most, len(b) // 4), len(b)) if b[i] != 0.0), None)
    if probe is None:
        return None
    for n in range(-most, most + 1):
        if not 0 <= probe + n < len(a) or a[probe + n] != b[probe]:
            continue
        begin, end = max(0, -n), min(len(b), len(a) - n)
        if end - begin >= min(len(a), len(b)) // 2 and all(
                a[i + n] == b[i] for i in range(begin, end)):
            return n
    return None


def main(argv):
    if len(argv) == 4 and argv[1] == 'region':
        add_region(argv[2], argv[3])
    elif len(argv) == 3 and argv[1] == 'measure':
        measure(argv[2])
    elif len(argv) == 4 and argv[1] == 'same':
        return 0 if read_wav(argv[2]) == read_wav(argv[3]) else 1
    elif len(argv) == 4 and argv[1] == 'parted':
        a, b = read_wav(argv[2])[1][0], read_wav(argv[3])[1][0]
        print(next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b))))
    elif len(argv) == 4 and argv[1] == 'shifted':
        n = shift_between(read_wav(argv[2])[1][0], read_wav(argv[3])[1][0])
        if n is None:
            return 1
        print(n)
    else:
        sys.exit(__doc__)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
