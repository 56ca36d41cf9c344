"""The drum half of the General MIDI comparison: every key 27..87 of the drum channel struck once,
rendered dry with vorn and with fluidsynth on a General MIDI soundfont, measured the same way and
checked against the goals of the kit.

    scripts/gm_compare/drums.py [--vorn build/cli/vorn] [--keys 35-59] [--map FILE] [--check]

Both players render through render.py (mono, 48 kHz, one fixed gain each) and are measured with
measure.py and the figures below, each render as a whole or from its onset:
- loudness: BS.1770 gated loudness of the render; the table gives it relative to the kick (36)
- centroid: the spectral centroid of the first 300 ms, in Hz
- flatness: the spectral flatness (geometric over arithmetic mean of the power spectrum) of
  1..16 kHz in the first 300 ms: high for hiss, near 0 for a few partials
- ring: how far the strongest narrow peak stands above its third-octave neighbourhood in the
  window 0.5..2 s after the hit (a bar at 120 beats a minute), in dB, counted only while the sound
  is still above -50 dB of its loudest window: a cymbal's wash stays low, a whistle rings high
- body: the share of 200..800 Hz in the first 300 ms (a snare's shell)
- air: the share above 12 kHz in the first 300 ms (full-band hiss has a lot)
- sub: the share below 30 Hz in the first 300 ms: the machine's noise is all negative, and a
  lowpass lets its offset through as a thump nobody hears as pitch
- decay: the time from the loudest window until the level is 40 dB down, in seconds
"""
import argparse
import os
import sys
import tempfile

import numpy as np
from scipy import signal

if __package__:
    from . import measure, phrases, render
else:  # run as a file: the package's folder on the path
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    from gm_compare import measure, phrases, render  # noqa: E402

FIRST_KEY, LAST_KEY = 27, 87
KICK = 36
SKIP = 77      # ctest's code for a skipped test: the reference player is missing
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
AIR_MARGIN = 0.1        # white noise puts 45 % of its energy above 12 kHz; a hat or cymbal
                        # shaped like the reference's stays within ten points of its share
BODY_FACTOR = 0.5       # the snare's 200..800 Hz share at least half the reference's
SUB_LIMIT = 0.12        # a kick's 49 Hz sine leaks a tenth of a 0.3 s window below 30 Hz;
                        # more is a thump


def drum_midi(path, key):
    """A MIDI file that strikes one key on channel 10 at the start, lets go after a quarter
    second, and runs on to SECONDS so that both players render the whole tail."""
    phrases.write_midi(path, [phrases.Note(key, 0.0, 0.25)], channel=9, tail=SECONDS - 0.25)


def windowed_power(x, rate, window, hop):
    """Mean power of windows of `window` seconds every `hop` seconds."""
    w, h = int(window * rate), int(hop * rate)
    c = np.concatenate([[0.0], np.cumsum(x ** 2)])
    starts = np.arange(0, max(1, len(x) - w), h)
    return starts, (c[np.minimum(starts + w, len(x))] - c[starts]) / w


def spectrum(x, rate, nperseg):
    """Welch's power spectrum."""
    return signal.welch(x, rate, nperseg=min(nperseg, len(x)))


def measure_hit(x, rate):
    """The figures of one hit (see the module's text); None when the render is silent."""
    if np.abs(x).max() < 1e-6:
        return None
    onset = int(np.argmax(np.abs(x) > np.abs(x).max() * 0.01))
    hit = x[onset:onset + int(0.3 * rate)]
    _, env = windowed_power(x, rate, 0.01, 0.005)
    top = int(np.argmax(env))
    below = np.nonzero(env[top:] < env[top] * 1e-4)[0]
    decay = (below[0] if len(below) else len(env) - top) * 0.005
    return dict(loudness=measure.loudness(x, rate), centroid=measure.centroid(hit, rate),
                flatness=measure.flatness(hit, rate, 1000.0, 16000.0),
                body=measure.band_share(hit, rate, 200.0, 800.0),
                air=measure.band_share(hit, rate, 12000.0, rate / 2.0),
                sub=measure.band_share(hit, rate, 0.0, 30.0), decay=decay,
                ring=ringing(x[onset + int(0.5 * rate):onset + int(2.0 * rate)], rate,
                             env[top] * 1e-5))


def ringing(late, rate, audible):
    """How far the strongest narrow peak of `late` stands above its third-octave neighbourhood
    (median), 500 Hz..16 kHz, in dB; 0 when `late` is shorter than a tenth of a second or never
    louder than the power `audible` in a 10 ms window."""
    if len(late) < rate // 10 or windowed_power(late, rate, 0.01, 0.005)[1].max() <= audible:
        return 0.0
    f, p = spectrum(late, rate, 4096)
    logp = np.log10(p + 1e-30)
    prominence = []
    for i in np.nonzero((f >= 500) & (f <= 16000))[0]:
        lo, hi = np.searchsorted(f, [f[i] / 1.12, f[i] * 1.12])
        prominence.append(10 * (logp[i] - np.median(logp[lo:hi + 1])))
    return float(max(prominence)) if prominence else 0.0


def compare_drums(vorn, soundfont, workdir, keys=range(FIRST_KEY, LAST_KEY + 1),
                  program_map=None):
    """Renders each key with both players in `workdir` and returns one row a key: the key, its
    name, vorn's and the reference's figures (dicts from measure_hit, or None for silence) and
    both loudnesses relative to the kick. `program_map` (a vorn program map file) tries other
    patches for the keys it names. A reference render already in `workdir` is used again: the
    same file and soundfont give the same samples."""
    os.makedirs(workdir, exist_ok=True)
    ref_name = os.path.splitext(os.path.basename(soundfont))[0]
    figures = {}
    for key in sorted(set(keys) | {KICK}):
        midi = os.path.join(workdir, f"drum-{key}.mid")
        drum_midi(midi, key)
        ours = os.path.join(workdir, f"drum-{key}-vorn.wav")
        theirs = os.path.join(workdir, f"drum-{key}-{ref_name}.wav")
        render.render_vorn(midi, ours, vorn, tail=0.0, map_file=program_map)
        if not os.path.exists(theirs):
            render.render_reference(midi, theirs + ".part.wav", soundfont)
            os.replace(theirs + ".part.wav", theirs)
        figures[key] = {"vorn": measure_hit(*measure.load(ours)),
                        "ref": measure_hit(*measure.load(theirs))}
    rows = []
    for key in keys:
        row = dict(key=key, name=NAMES[key], vorn=figures[key]["vorn"], ref=figures[key]["ref"])
        for who in ("vorn", "ref"):
            kick, mine = figures[KICK][who], row[who]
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
        if vorn["sub"] > max(SUB_LIMIT, ref["sub"]):
            failures.append(f"{label}: {100 * vorn['sub']:.0f} % of its energy below 30 Hz: the "
                            f"noise's offset thumps")
        if key in NOISY:
            if vorn["flatness"] < ref["flatness"] / FLATNESS_FACTOR:
                failures.append(f"{label}: flatness {vorn['flatness']:.3f}, the reference "
                                f"{ref['flatness']:.3f}: tonal")
            if vorn["ring"] > max(RING_LIMIT_DB, ref["ring"]):
                failures.append(f"{label}: a partial rings {vorn['ring']:.0f} dB above its "
                                f"neighbours late in the hit")
            if vorn["air"] > ref["air"] + AIR_MARGIN:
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
    parser.add_argument("--vorn", default=render.find_vorn())
    parser.add_argument("--soundfont", default=render.SOUND_FONT)
    parser.add_argument("--workdir", help="where the renders go (default: a temporary folder)")
    parser.add_argument("--keys", help="a range FIRST-LAST or a list of keys (default 27-87)")
    parser.add_argument("--map", help="a vorn program map whose drum lines try other patches")
    parser.add_argument("--check", action="store_true", help="exit 1 when a goal is missed")
    args = parser.parse_args(argv)
    missing = render.missing_reference()
    if not missing and not os.path.isfile(args.soundfont):
        missing = f"no soundfont {args.soundfont}"
    if missing:
        print(f"drums: {missing}", file=sys.stderr)
        return SKIP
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
