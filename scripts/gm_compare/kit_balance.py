"""The drum kit against the whole band on real MIDI files: the loudness of channel 10 alone
minus the loudness of the whole file, by vorn and by the reference player (both dry), and the
difference. Each drum is set against the kick and each program against the others by the phrase
comparison; this checks the one level left, the kit's against the band (session/gm_drum_kit.h,
gmKitLevel).

Usage: python3 -m gm_compare.kit_balance FILE.mid... [--build DIR] [--jobs N]
(from scripts/; files without drums are left out)
"""
import argparse
import concurrent.futures
import os
import statistics
import tempfile

import mido

from . import cache, measure, render, solo


def balance(path: str, vorn: str, folder: str):
    """(name, vorn's kit-to-mix dB, the reference's), or None for a file without drums."""
    song = mido.MidiFile(path)
    if not any(m.type == 'note_on' and m.channel == 9 and m.velocity
               for track in song.tracks for m in track):
        return None
    name = os.path.splitext(os.path.basename(path))[0]
    drums = os.path.join(folder, f'{name}-drums.mid')
    solo.solo(song, 9, drums)
    loudness = {}
    for part, midi in (('mix', path), ('drums', drums)):
        ours = os.path.join(folder, f'{name}-{part}-vorn.wav')
        render.render_vorn(midi, ours, vorn)
        for who, wav in (('vorn', ours), ('ref', cache.reference_wav(midi, folder))):
            x, rate = measure.load(wav)
            loudness[who, part] = measure.loudness(x, rate)
    return (name, loudness['vorn', 'drums'] - loudness['vorn', 'mix'],
            loudness['ref', 'drums'] - loudness['ref', 'mix'])


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('files', nargs='+')
    parser.add_argument('--build', default=None)
    parser.add_argument('--jobs', type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()
    vorn = render.find_vorn(args.build)
    with tempfile.TemporaryDirectory() as folder, \
            concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        rows = [r for r in pool.map(lambda f: balance(f, vorn, folder), args.files) if r]
    print('| file | kit against the mix, vorn | reference | difference |')
    print('|---|---|---|---|')
    for name, ours, theirs in rows:
        print(f'| {name} | {ours:+.1f} dB | {theirs:+.1f} dB | {ours - theirs:+.1f} dB |')
    if rows:
        print(f'\nmedian difference {statistics.median(o - t for _, o, t in rows):+.1f} dB')


if __name__ == '__main__':
    main()
