"""The drum half of the General MIDI comparison: every key 27..87 of the drum channel struck once,
rendered dry with vorn and with fluidsynth on a General MIDI soundfont, measured the same way and
checked against the goals of the kit.

    python3 -m scripts.gm_compare.drums --vorn build/cli/vorn --check

What it measures on each render (the two channels summed in power):
- loudness: the loudest 400 ms window, K-weighted (a high shelf of +4 dB above 1.5 kHz over a
  38 Hz highpass, the loudness meters' ear), in dB; the table gives it relative to the kick (36)
- centroid: the spectral centroid of the first 300 ms, in Hz
- flatness: the spectral flatness (geometric over arithmetic mean of the power spectrum) of
  1..16 kHz in the first 300 ms: near 1 for hiss, near 0 for a few partials
- ring: how far the strongest narrow peak stands above its third-octave neighbourhood in the
  window 0.5..2 s after the hit (a bar at 120 beats a minute), in dB, counted only while the sound
  is still above -50 dB of its loudest window: a cymbal's wash stays low, a whistle rings high
- body: the share of 200..800 Hz in the first 300 ms (a snare's shell)
- air: the share above 12 kHz in the first 300 ms (full-band hiss has a lot)
- decay: the time from the loudest window until the level is 40 dB down, in seconds
"""
import argparse
import os
import warnings
import struct
import subprocess
import sys
import tempfile

import numpy as np
from scipy import signal
from scipy.io import wavfile

RATE = 44100
FIRST_KEY, LAST_KEY = 27, 87
KICK = 36
VELOCITY = 100
SECONDS = 4.0  # the file's length: the longest cymbal has rung out by then

# The keys as General MIDI (35..81) and the GS / General MIDI 2 extensions (27..34, 82..87) name
# them.
NAMES = {
    27: "High Q", 28: "Slap", 29: "Scratch Push", 30: "Scratch Pull", 31: "Sticks",
    32: "Square Click", 33: "Metronome Click", 34: "Metronome Bell",
    35: "Acoustic Bass Drum", 36: "Bass Drum 1", 37: "Side Stick", 38: "Acoustic Snare",
    39: "Hand Clap", 40: "Electric Snare", 41: "Low Floor Tom", 42: "Closed Hi-Hat",
    43: "High Floor Tom", 44: "Pedal Hi-Hat", 45: "Low Tom", 46: "Open Hi-Hat",
    47: "Low-Mid Tom", 48: "Hi-Mid Tom", 49: "Crash Cymbal 1", 50: "High Tom",
    51: "Ride Cymbal 1", 52: "Chinese Cymbal", 53: "Ride Bell", 54: "Tambourine",
    55: "Splash Cymbal", 56: "Cowbell", 57: "Crash Cymbal 2", 58: "Vibraslap",
    59: "Ride Cymbal 2", 60: "Hi Bongo", 61: "Low Bongo", 62: "Mute Hi Conga",
    63: "Open Hi Conga", 64: "Low Conga", 65: "High Timbale", 66: "Low Timbale",
    67: "High Agogo", 68: "Low Agogo", 69: "Cabasa", 70: "Maracas", 71: "Short Whistle",
    72: "Long Whistle", 73: "Short Guiro", 74: "Long Guiro", 75: "Claves", 76: "Hi Wood Block",
    77: "Low Wood Block", 78: "Mute Cuica", 79: "Open Cuica", 80: "Mute Triangle",
    81: "Open Triangle", 82: "Shaker", 83: "Jingle Bell", 84: "Bell Tree", 85: "Castanets",
    86: "Mute Surdo", 87: "Open Surdo",
}

# Hats and cymbals: noise, not partials.
NOISY = (42, 44, 46, 49, 51, 52, 55, 57, 59)
SNARES = (38, 40)

LEVEL_TOLERANCE_DB = 4.0
FLATNESS_FACTOR = 3.0   # "of the same order": no further than a factor of 3 below the reference
RING_LIMIT_DB = 20.0    # a peak this far above its neighbours late in the hit is a ringing partial
AIR_FACTOR = 2.0        # no more than twice the reference's share above 12 kHz
BODY_FACTOR = 0.5       # the snare's 200..800 Hz share at least half the reference's


def _var_len(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def drum_midi(key, velocity=VELOCITY, seconds=SECONDS):
    """A Standard MIDI File (format 0, 120 beats a minute) that strikes one key on channel 10 at
    the start, lets go after a quarter second, and ends at `seconds` with a harmless controller so
    that both players render the whole tail."""
    ticks_per_beat = 480
    ticks_per_second = 2 * ticks_per_beat
    track = b"".join([
        _var_len(0), b"\xff\x51\x03", (500000).to_bytes(3, "big"),
        _var_len(0), bytes([0x99, key, velocity]),
        _var_len(ticks_per_second // 4), bytes([0x89, key, 0]),
        _var_len(int(seconds * ticks_per_second) - ticks_per_second // 4), bytes([0xB9, 7, 100]),
        _var_len(0), b"\xff\x2f\x00",
    ])
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, ticks_per_beat)
    return header + b"MTrk" + struct.pack(">I", len(track)) + track


def render_vorn(vorn, midi_path, wav_path, program_map=None):
    """vorn's render at unit gain (no normalising, so that the keys keep their levels), dry;
    `program_map` is a program map file that plays other patches for some keys."""
    command = [vorn, "render", midi_path, "-o", wav_path, "--gain", "0", "--rate", str(RATE),
               "--tail", "0"]
    if program_map:
        command += ["--map", program_map]
    if "--effects" in _vorn_render_help(vorn):
        command += ["--effects", "off"]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


_help_cache = {}


def _vorn_render_help(vorn):
    if vorn not in _help_cache:
        done = subprocess.run([vorn, "render", "--help"], capture_output=True, text=True)
        _help_cache[vorn] = done.stdout + done.stderr
    return _help_cache[vorn]


def render_fluidsynth(soundfont, midi_path, wav_path):
    """fluidsynth without its reverb and chorus (-R 0 -C 0), at its default gain. A render
    already in the folder is kept: the same file and soundfont give the same samples."""
    if os.path.exists(wav_path):
        return
    subprocess.run(["fluidsynth", "-n", "-i", "-q", "-R", "0", "-C", "0", "-r", str(RATE),
                    "-F", wav_path, soundfont, midi_path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read_wav(path):
    """The render as frames by channels, full scale 1.0."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", wavfile.WavFileWarning)  # the float WAV's extra chunks
        rate, x = wavfile.read(path)
    scale = float(np.iinfo(x.dtype).max) + 1.0 if x.dtype.kind == "i" else 1.0
    x = x.astype(np.float64) / scale
    return rate, x.reshape(len(x), -1)


def k_weight(x, rate):
    """The loudness meters' K weighting: a second-order high shelf (+4 dB above about 1.5 kHz)
    and a second-order highpass at 38 Hz, designed for `rate` from their analogue prototypes."""
    f0, gain_db, q = 1681.97, 3.99984, 0.7071752
    k = np.tan(np.pi * f0 / rate)
    vh, vb = 10 ** (gain_db / 20), 10 ** (gain_db / 20) ** 0.4996667741545416
    a0 = 1 + k / q + k * k
    b = np.array([vh + vb * k / q + k * k, 2 * (k * k - vh), vh - vb * k / q + k * k]) / a0
    a = np.array([1.0, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0])
    y = signal.lfilter(b, a, x, axis=0)
    f1, q1 = 38.13547, 0.5003270
    k = np.tan(np.pi * f1 / rate)
    a0 = 1 + k / q1 + k * k
    a = np.array([1.0, 2 * (k * k - 1) / a0, (1 - k / q1 + k * k) / a0])
    return signal.lfilter([1.0, -2.0, 1.0], a, y, axis=0)


def windowed_power(x, rate, window, hop):
    """Mean power (all channels together) of windows of `window` seconds every `hop` seconds."""
    w, h = int(window * rate), int(hop * rate)
    c = np.concatenate([[0.0], np.cumsum((x ** 2).sum(axis=1))])
    starts = np.arange(0, max(1, len(x) - w), h)
    return starts, (c[np.minimum(starts + w, len(x))] - c[starts]) / w


def spectrum(x, rate, nperseg):
    """Welch's power spectrum, all channels together."""
    f, p = signal.welch(x, rate, nperseg=min(nperseg, len(x)), axis=0)
    return f, p.sum(axis=1)


def db(p):
    return 10 * np.log10(max(p, 1e-20))


def measure(rate, x):
    """The figures of one hit (see the module's text); None when the render is silent."""
    if np.abs(x).max() < 1e-6:
        return None
    starts, power = windowed_power(k_weight(x, rate), rate, 0.4, 0.01)
    loudness = db(power.max())
    peak = np.abs(x).max(axis=1)
    onset = int(np.argmax(peak > peak.max() * 0.01))
    hit = x[onset:onset + int(0.3 * rate)]
    f, p = spectrum(hit, rate, 1024)
    total = p.sum()
    centroid = (f * p).sum() / total
    band = (f >= 1000) & (f <= 16000)
    flatness = np.exp(np.mean(np.log(p[band] + 1e-30))) / max(np.mean(p[band]), 1e-30)
    body = p[(f >= 200) & (f <= 800)].sum() / total
    air = p[f >= 12000].sum() / total
    env_starts, env = windowed_power(x, rate, 0.01, 0.005)
    top = int(np.argmax(env))
    below = np.nonzero(env[top:] < env[top] * 1e-4)[0]
    decay = (below[0] if len(below) else len(env) - top) * 0.005
    late = x[onset + int(0.5 * rate):onset + int(2.0 * rate)]
    ring = 0.0
    if len(late) > 4096 and windowed_power(late, rate, 0.01, 0.005)[1].max() > env[top] * 1e-5:
        f2, p2 = spectrum(late, rate, 4096)
        keep = (f2 >= 500) & (f2 <= 16000)
        logp = np.log10(p2 + 1e-30)
        prominence = []
        for i in np.nonzero(keep)[0]:
            lo, hi = np.searchsorted(f2, [f2[i] / 1.12, f2[i] * 1.12])
            prominence.append(10 * (logp[i] - np.median(logp[lo:hi + 1])))
        ring = float(max(prominence)) if prominence else 0.0
    return dict(loudness=loudness, centroid=centroid, flatness=flatness, body=body, air=air,
                decay=decay, ring=ring)


def compare_drums(vorn, soundfont, workdir, keys=range(FIRST_KEY, LAST_KEY + 1),
                  program_map=None):
    """Renders each key with both players in `workdir` and returns one row a key: the key, its
    name, vorn's and the reference's figures (dicts from measure, or None for silence) and both
    loudnesses relative to the kick. `program_map` (a vorn program map file) tries other
    patches for the keys it names."""
    os.makedirs(workdir, exist_ok=True)
    figures = {}
    for key in sorted(set(keys) | {KICK}):
        midi_path = os.path.join(workdir, f"drum-{key}.mid")
        with open(midi_path, "wb") as file:
            file.write(drum_midi(key))
        pair = {}
        ref_name = os.path.splitext(os.path.basename(soundfont))[0]
        for who, render in (("vorn", lambda m, w: render_vorn(vorn, m, w, program_map)),
                            ("ref", lambda m, w: render_fluidsynth(soundfont, m, w))):
            wav_path = os.path.join(workdir, f"drum-{key}-{who if who == 'vorn' else ref_name}.wav")
            render(midi_path, wav_path)
            pair[who] = measure(*read_wav(wav_path))
        figures[key] = pair
    rows = []
    for key in keys:
        row = dict(key=key, name=NAMES[key], vorn=figures[key]["vorn"], ref=figures[key]["ref"])
        for who in ("vorn", "ref"):
            kick = figures[KICK][who]
            mine = row[who]
            row[who + "_rel"] = (mine["loudness"] - kick["loudness"]
                                 if mine is not None and kick is not None else None)
        rows.append(row)
    return rows


def check_drums(rows):
    """The goals the rows miss, one line each; empty when the kit meets them all."""
    failures = []
    for row in rows:
        key, vorn, ref = row["key"], row["vorn"], row["ref"]
        label = f"{key} {row['name']}"
        if vorn is None:
            failures.append(f"{label}: vorn plays nothing")
            continue
        if ref is None:
            continue
        gap = row["vorn_rel"] - row["ref_rel"]
        if abs(gap) > LEVEL_TOLERANCE_DB:
            failures.append(f"{label}: {row['vorn_rel']:+.1f} dB against the kick, the reference "
                            f"{row['ref_rel']:+.1f} dB")
        if key in NOISY:
            if vorn["flatness"] < ref["flatness"] / FLATNESS_FACTOR:
                failures.append(f"{label}: flatness {vorn['flatness']:.3f}, the reference "
                                f"{ref['flatness']:.3f}: tonal")
            if vorn["ring"] > max(RING_LIMIT_DB, ref["ring"]):
                failures.append(f"{label}: a partial rings {vorn['ring']:.0f} dB above its "
                                f"neighbours late in the hit")
            if vorn["air"] > AIR_FACTOR * ref["air"]:
                failures.append(f"{label}: {100 * vorn['air']:.0f} % above 12 kHz, the reference "
                                f"{100 * ref['air']:.0f} %: unshaped hiss")
        if key in SNARES and vorn["body"] < BODY_FACTOR * ref["body"]:
            failures.append(f"{label}: 200-800 Hz holds {100 * vorn['body']:.0f} %, the "
                            f"reference {100 * ref['body']:.0f} %: no body")
    return failures


def format_rows(rows):
    """The comparison as a Markdown table."""
    lines = ["| key | drum | level vs kick, vorn / ref (dB) | centroid (Hz) | flatness | "
             "ring (dB) | body % | air % | decay (s) |",
             "|---|---|---|---|---|---|---|---|---|"]
    for row in rows:
        v, r = row["vorn"], row["ref"]

        def pair(name, scale=1.0, form="{:.0f}"):
            a = form.format(v[name] * scale) if v else "-"
            b = form.format(r[name] * scale) if r else "-"
            return f"{a} / {b}"

        rel = (f"{row['vorn_rel']:+.1f} / {row['ref_rel']:+.1f}"
               if row["vorn_rel"] is not None and row["ref_rel"] is not None else "-")
        lines.append(f"| {row['key']} | {row['name']} | {rel} | {pair('centroid')} | "
                     f"{pair('flatness', form='{:.2f}')} | {pair('ring')} | "
                     f"{pair('body', 100)} | {pair('air', 100)} | "
                     f"{pair('decay', form='{:.2f}')} |")
    return "\n".join(lines)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vorn", default="build/cli/vorn")
    parser.add_argument("--soundfont", default="/usr/share/sounds/sf2/FluidR3_GM.sf2")
    parser.add_argument("--workdir", help="where the renders go (default: a temporary folder)")
    parser.add_argument("--keys", help="a range FIRST-LAST or a list of keys (default 27-87)")
    parser.add_argument("--map", help="a vorn program map whose drum lines try other patches")
    parser.add_argument("--check", action="store_true", help="exit 1 when a goal is missed")
    args = parser.parse_args(argv)
    keys = range(FIRST_KEY, LAST_KEY + 1)
    if args.keys:
        if "-" in args.keys:
            lo, hi = map(int, args.keys.split("-"))
            keys = range(lo, hi + 1)
        else:
            keys = [int(k) for k in args.keys.split(",")]
    if args.workdir:
        rows = compare_drums(args.vorn, args.soundfont, args.workdir, keys, args.map)
    else:
        with tempfile.TemporaryDirectory() as workdir:
            rows = compare_drums(args.vorn, args.soundfont, workdir, keys, args.map)
    print(format_rows(rows))
    failures = check_drums(rows)
    for failure in failures:
        print("miss:", failure, file=sys.stderr)
    print(f"{len(rows) - len({f.split(':')[0] for f in failures})} of {len(rows)} keys meet the "
          f"goals", file=sys.stderr)
    return 1 if args.check and failures else 0


if __name__ == "__main__":
    sys.exit(main())
