"""One channel of a real MIDI file alone, by vorn (optionally through a program map, e.g. the
library as it was) and by the reference, with each render's centroid and loudness: the check of
the comparison's figures on music rather than on test phrases.

Usage: python3 -m gm_compare.solo FILE.mid [--map FILE] [--build DIR]   (every channel that plays)
"""
import argparse
import os
import tempfile

import mido

from . import cache, measure, render
from .programs import PROGRAMS


def solo(song: mido.MidiFile, channel: int, path: str) -> None:
    """The file with only `channel`'s messages (every meta message kept, so tempo holds)."""
    out = mido.MidiFile(type=song.type, ticks_per_beat=song.ticks_per_beat)
    for track in song.tracks:
        kept, pending = mido.MidiTrack(), 0
        for message in track:
            pending += message.time
            if message.is_meta or getattr(message, 'channel', None) == channel:
                kept.append(message.copy(time=pending))
                pending = 0
        out.tracks.append(kept)
    out.save(path)


def channels(song: mido.MidiFile) -> dict:
    """Each melodic channel that plays notes, with its first program (0 when it sends none)."""
    programs, playing = {}, set()
    for track in song.tracks:
        for m in track:
            if m.type == 'program_change' and m.channel != 9:
                programs.setdefault(m.channel, m.program)
            if m.type == 'note_on' and m.velocity and m.channel != 9:
                playing.add(m.channel)
    return {c: programs.get(c, 0) for c in playing}


def figures(path: str) -> dict:
    x, rate = measure.load(path)
    return {'centroid': measure.centroid(x, rate), 'loudness': measure.loudness(x, rate)}


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument('midi')
    parser.add_argument('--map', help='program map for the "before" render')
    parser.add_argument('--build')
    parser.add_argument('--cache', default=os.path.join(tempfile.gettempdir(), 'gm-compare-ref'))
    args = parser.parse_args()
    vorn = render.find_vorn(args.build)
    song = mido.MidiFile(args.midi)
    print(f'{os.path.basename(args.midi)}: channel, program, centroid Hz and loudness LUFS of '
          'vorn before / vorn now / reference')
    with tempfile.TemporaryDirectory() as folder:
        for channel, program in sorted(channels(song).items()):
            mid = os.path.join(folder, f'ch{channel}.mid')
            solo(song, channel, mid)
            runs = {}
            if args.map:
                render.render_vorn(mid, mid + '.before.wav', vorn, map_file=args.map)
                runs['before'] = figures(mid + '.before.wav')
            render.render_vorn(mid, mid + '.now.wav', vorn)
            runs['now'] = figures(mid + '.now.wav')
            runs['ref'] = figures(cache.reference_wav(mid, args.cache))
            cells = ' / '.join(f"{r['centroid']:.0f} Hz {r['loudness']:.1f}" for r in runs.values())
            print(f'  ch{channel + 1:2d} {program:3d} {PROGRAMS[program].name:24s} {cells}')


if __name__ == '__main__':
    main()
