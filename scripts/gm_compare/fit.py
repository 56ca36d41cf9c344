"""Fits each program's patch to the reference by measurement: starting from a library patch, the
amplitude envelope is set so that the held note's attack and its drop over two seconds match the
reference's, the filter cutoff (and, where the filter is open and still too dark, the waves'
widths) so that the centroid matches, and the oscillator and noise levels so that the loudness
against the median program matches. Each step renders the program's phrase with vorn through a
program map; the reference is rendered once.
"""
import hashlib
import math
import os
import statistics
from typing import Callable, Dict, Optional

from . import measure, patchfile, phrases, render, report
from .cache import reference_wav

FIT_CENTROID = 1.2   # refit the filter when the centroid is further off than this factor
FIT_ATTACK = 2.0
FIT_DROP_DB = 6.0
FIT_LEVEL_DB = 1.0
LOWEST_CUT = 6000    # Filter1Cut: about 100 Hz


class Fitter:
    def __init__(self, number: int, base: str, vorn: str, folder: str, ref: Dict, target: float):
        self.number = number
        self.vorn = vorn
        self.folder = folder
        self.ref = ref                  # the reference's figures
        self.target = target            # the loudness vorn's render should have, LUFS
        self.comments, self.header, self.values = patchfile.read(base)
        self.notes = phrases.program_phrase(number)
        self.midi = os.path.join(folder, f'program-{number:03d}.mid')
        phrases.write_midi(self.midi, self.notes, program=number)
        self.cache: Dict[str, Dict] = {}
        self.renders = 0

    def figures(self, values: Optional[Dict[str, int]] = None) -> Dict:
        values = dict(self.values if values is None else values)
        key = hashlib.sha1(repr(sorted(values.items())).encode()).hexdigest()[:16]
        if key in self.cache:
            return self.cache[key]
        stem = os.path.join(self.folder, f'p{self.number:03d}-{key}')
        header = dict(self.header, name=f'Fit {self.number}')
        patchfile.write(stem + '.vpatch', [], header, values)
        with open(stem + '.map', 'w') as file:
            file.write(f'program {self.number} {stem}.vpatch\n')
        render.render_vorn(self.midi, stem + '.wav', self.vorn, map_file=stem + '.map')
        x, rate = measure.load(stem + '.wav')
        os.remove(stem + '.wav')
        self.renders += 1
        self.cache[key] = measure.measure_phrase(x, rate, self.notes)
        return self.cache[key]

    def bisect(self, name: str, low: int, high: int, error: Callable[[Dict], float],
               steps: int = 8) -> None:
        """Sets parameter `name` in low..high where error(figures) crosses zero, error rising
        with the value; the end that is nearer when it never crosses."""
        def at(v):
            trial = dict(self.values)
            trial[name] = int(v)
            return error(self.figures(trial))
        e_low, e_high = at(low), at(high)
        if e_low >= 0 or e_high <= 0:
            self.values[name] = low if abs(e_low) < abs(e_high) else high
            return
        for _ in range(steps):
            if high - low <= 1:
                break
            mid = (low + high) // 2
            e_mid = at(mid)
            if e_mid < 0:
                low, e_low = mid, e_mid
            else:
                high, e_high = mid, e_mid
        self.values[name] = low if abs(e_low) < abs(e_high) else high

    # The steps.
    def fit_attack(self) -> None:
        want = max(self.ref['attack'], report.ATTACK_FLOOR)
        got = max(self.figures()['attack'], report.ATTACK_FLOOR)
        if report.far(got / want) <= FIT_ATTACK:
            return
        self.bisect('Attack', 0, 100, lambda f: math.log(max(f['attack'], 1e-3) / want))

    def fit_drop(self) -> None:
        want = self.ref['drop']
        if want >= 20 and math.isfinite(self.ref['t20']):
            self.fit_dying(self.ref['t20'])
            return
        if abs(self.figures()['drop'] - want) <= FIT_DROP_DB:
            return
        if self.figures()['drop'] < want:     # holds where the reference fades
            self.bisect('Sustain', 0, self.values.get('Sustain', 50),
                        lambda f: want - f['drop'])
            if self.figures()['drop'] < want - FIT_DROP_DB:
                self.bisect('Decay', 20, max(21, self.values.get('Decay', 30)),
                            lambda f: want - f['drop'])
        else:                                  # dies away where the reference holds
            for env in ('Osc1', 'Osc2', 'Noise'):
                if self.values.get(f'{env}Sustain', 128) < 100 and want < report.DECAYS_DB:
                    self.values[f'{env}Sustain'] = 128
            if self.figures()['drop'] > want + FIT_DROP_DB:
                self.bisect('Sustain', self.values.get('Sustain', 50), 128,
                            lambda f: want - f['drop'])
            if self.figures()['drop'] > want + FIT_DROP_DB:
                self.bisect('Decay', self.values.get('Decay', 30), 120,
                            lambda f: want - f['drop'])

    def fit_dying(self, t20: float) -> None:
        """A note that dies away: the time it takes to fall 20 dB, set by the decay."""
        def error(f):
            return math.log(min(f['t20'], 60.0) / t20) if f['t20'] > 0 else -10.0
        if self.figures()['drop'] < 22:
            # The held level has to lie more than 20 dB under the peak to get there at all.
            self.bisect('Sustain', 0, self.values.get('Sustain', 50), lambda f: 22 - f['drop'])
        if report.far(max(self.figures()['t20'], 1e-3) / t20) > 1.4:
            self.bisect('Decay', 20, 127, error)

    def centroid_error(self, f: Dict) -> float:
        return math.log(max(f['centroid'], 1.0) / self.ref['centroid'])

    def fit_centroid(self) -> None:
        if report.far(self.figures()['centroid'] / self.ref['centroid']) <= FIT_CENTROID:
            return
        # Not below ~100 Hz: a lower cutoff silences the sound before it darkens it.
        self.bisect('Filter1Cut', LOWEST_CUT, 32767, self.centroid_error)
        if self.centroid_error(self.figures()) < -math.log(FIT_CENTROID):
            # The filter is open and the waves are still too dark: widen them.
            for osc in ('Osc1', 'Osc2'):
                self.values[f'{osc}Width'] = 32767
            self.bisect('Filter1Cut', LOWEST_CUT, 32767, self.centroid_error)
        if self.centroid_error(self.figures()) < -math.log(FIT_CENTROID):
            self.bisect('Osc1Strength', 0, 24000, self.centroid_error)
        for _ in range(2):
            if self.centroid_error(self.figures()) <= math.log(FIT_CENTROID):
                break
            # Still too bright with the filter low: narrower waves, less noise, and the filter
            # envelope halved.
            for osc in ('Osc1', 'Osc2'):
                self.values[f'{osc}Width'] = self.values.get(f'{osc}Width', 32767) // 2
            if self.values.get('NoiseMix'):
                self.values['NoiseMix'] = int(self.values['NoiseMix'] * 0.8)
            env = self.values.get('Filter1Envelope', 16384)
            self.values['Filter1Envelope'] = 16384 + (env - 16384) // 2
            self.bisect('Filter1Cut', LOWEST_CUT, 32767, self.centroid_error)

    def scale_level(self, db: float) -> None:
        gain = 10 ** (db / 20)
        osc1 = self.values.get('Osc1Mix', 32767)
        if osc1 * gain > 32767 and not self.values.get('Osc2Mix'):
            # Louder than the first oscillator can go: the second joins it as its exact copy
            # (same wave, pitch and envelope), which adds level and changes nothing else.
            self.double_osc1()
            gain /= 2
        for osc in ('Osc1Mix', 'Osc2Mix'):
            base = self.values.get(osc, 32767 if osc == 'Osc1Mix' else 0)
            if base:
                self.values[osc] = max(1, min(32767, int(round(base * gain))))
        noise = self.values.get('NoiseMix', 0)
        if noise:
            self.values['NoiseMix'] = max(1, min(32767, int(round(noise * gain ** 0.25))))

    def double_osc1(self) -> None:
        for name in ('Mode', 'Shape', 'ShapeFast', 'ShapeSlow', 'Strength', 'StrengthFast',
                     'StrengthSlow', 'Width', 'Shift', 'Pitch', 'Attack', 'Decay', 'Sustain',
                     'Release', 'Mix'):
            if f'Osc1{name}' in self.values:
                self.values[f'Osc2{name}'] = self.values[f'Osc1{name}']
            else:
                self.values.pop(f'Osc2{name}', None)
        self.values['Osc2Mix'] = self.values.get('Osc1Mix', 32767)

    def fit_level(self) -> None:
        for _ in range(3):
            off = self.target - self.figures()['loudness']
            if abs(off) <= FIT_LEVEL_DB:
                return
            self.scale_level(off)

    def run(self) -> Dict:
        self.fit_attack()
        self.fit_drop()
        self.fit_centroid()
        self.fit_attack()
        self.fit_level()
        return self.figures()


def reference_figures(number: int, folder: str, cache: str) -> Dict:
    notes = phrases.program_phrase(number)
    midi = os.path.join(folder, f'ref-{number:03d}.mid')
    phrases.write_midi(midi, notes, program=number)
    wav = reference_wav(midi, cache)
    x, rate = measure.load(wav)
    return measure.measure_phrase(x, rate, notes)


def targets(refs: Dict[int, Dict], anchor: float) -> Dict[int, float]:
    """Each program's loudness for vorn: the reference's offset from its median, at anchor."""
    median = statistics.median(r['loudness'] for r in refs.values())
    return {n: anchor + r['loudness'] - median for n, r in refs.items()}


def fit_program(number: int, args) -> Dict:
    from .voices import VOICES, file_name
    from .words import describe
    voice = VOICES[number]
    base = os.path.join(args.source, 'patches', voice.base + '.vpatch')
    folder = os.path.join(args.work, f'{number:03d}')
    os.makedirs(folder, exist_ok=True)
    fitter = Fitter(number, base, args.vorn, folder, args.refs[number], args.targets[number])
    before = fitter.figures()
    after = fitter.run()
    in_place = file_name(voice.name) == voice.base + '.vpatch'
    key = phrases.program_phrase(number)[0].key
    header = {'name': voice.name, 'family': voice.family,
              'description': describe(voice.what, after, key)}
    comments = fitter.comments if in_place else [
        f'# {voice.name}: made from {fitter.header["name"]} and fitted by measurement (scripts/'
        'gm_compare/fit.py):', '# attack, drop, brightness and level set against a General MIDI '
        'player\'s.']
    patchfile.write(os.path.join(args.source, 'patches', file_name(voice.name)), comments,
                    header, fitter.values)
    return {'number': number, 'before': before, 'after': after, 'renders': fitter.renders}


def describe_program(number: int, args) -> str:
    """Rewrites the description of program `number`'s patch file from its figures as it is."""
    from .voices import VOICES, file_name
    from .words import describe
    voice = VOICES[number]
    path = os.path.join(args.source, 'patches', file_name(voice.name))
    folder = os.path.join(args.work, f'{number:03d}')
    os.makedirs(folder, exist_ok=True)
    fitter = Fitter(number, path, args.vorn, folder, {}, 0.0)
    key = phrases.program_phrase(number)[0].key
    fitter.header['description'] = describe(voice.what, fitter.figures(), key)
    patchfile.write(path, fitter.comments, fitter.header, fitter.values)
    return f"{number:3d} {voice.name}: {fitter.header['description']}"


def main() -> None:
    import argparse
    import concurrent.futures
    import tempfile
    parser = argparse.ArgumentParser(description='fit the General MIDI program patches')
    parser.add_argument('--programs', help='comma-separated program numbers (default: all)')
    parser.add_argument('--build')
    parser.add_argument('--jobs', type=int, default=3)
    parser.add_argument('--anchor', type=float, default=-10.0,
                        help="vorn's median program loudness against the reference's, dB")
    parser.add_argument('--cache', default=os.path.join(tempfile.gettempdir(), 'gm-compare-ref'))
    parser.add_argument('--describe', action='store_true',
                        help="only rewrite the descriptions from the patches' figures")
    args = parser.parse_args()
    args.source = render.repo_root()
    args.vorn = render.find_vorn(args.build)
    args.work = tempfile.mkdtemp(prefix='gm-fit-')
    numbers = [int(p) for p in args.programs.split(',')] if args.programs else list(range(128))
    if args.describe:
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for line in pool.map(lambda n: describe_program(n, args), numbers):
                print(line)
        return
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        refs = list(pool.map(lambda n: reference_figures(n, args.work, args.cache), range(128)))
    args.refs = dict(enumerate(refs))
    median = statistics.median(r['loudness'] for r in refs)
    args.targets = targets(args.refs, median + args.anchor)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for result in pool.map(lambda n: fit_program(n, args), numbers):
            b, a, r = result['before'], result['after'], args.refs[result['number']]
            print(f"{result['number']:3d} {result['renders']:2d} renders  centroid "
                  f"{b['centroid']:.0f}->{a['centroid']:.0f}/{r['centroid']:.0f}  attack "
                  f"{b['attack']*1000:.0f}->{a['attack']*1000:.0f}/{r['attack']*1000:.0f}  drop "
                  f"{b['drop']:.0f}->{a['drop']:.0f}/{r['drop']:.0f}  loud {b['loudness']:.1f}->"
                  f"{a['loudness']:.1f}/{args.targets[result['number']]:.1f}", flush=True)


if __name__ == '__main__':
    main()
