"""The measurements behind scripts/gm-compare on signals whose answers are known, the phrase's
MIDI file, the verdicts at their bounds and the description words."""
import math
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', '..', 'scripts'))
try:
    import mido  # noqa: F401 (the phrases' files)
    import numpy as np
    from gm_compare import measure, phrases, report, words
except ImportError as error:  # python3-mido, python3-numpy or python3-scipy missing
    print(f'skipped: {error}')
    sys.exit(77)

RATE = 48000


def tone(freq, seconds, level=1.0):
    t = np.arange(int(seconds * RATE)) / RATE
    return level * np.sin(2 * np.pi * freq * t)


def shaped(envelope_of_t, seconds=3.0, freq=440.0):
    """A tone shaped by an amplitude envelope, starting 0.5 s in (the phrase's latency slack)."""
    t = np.arange(int(seconds * RATE)) / RATE
    x = np.sin(2 * np.pi * freq * t) * envelope_of_t(np.maximum(t - 0.5, 0.0))
    x[t < 0.5] = 0.0
    return x


class Spectrum(unittest.TestCase):
    def test_centroid_of_tones_and_their_mixes(self):
        for freqs, want in (([440.0], 440.0), ([1000.0], 1000.0), ([200.0, 1800.0], 1000.0)):
            x = sum(tone(f, 1.0) for f in freqs)
            self.assertAlmostEqual(measure.centroid(x, RATE), want, delta=want * 0.03, msg=freqs)

    def test_loud_frames_count_more_than_quiet_ones(self):
        # A second of 200 Hz, then one of 3 kHz 20 dB down: a hundredth of the weight.
        x = np.concatenate([tone(200.0, 1.0), tone(3000.0, 1.0, 0.1)])
        self.assertAlmostEqual(measure.centroid(x, RATE), 200 + 2800 / 101, delta=15)

    def test_slope_of_white_and_of_falling_noise(self):
        rng = np.random.default_rng(1)
        white = rng.standard_normal(RATE * 2)
        self.assertAlmostEqual(measure.slope(white, RATE), 0.0, delta=0.5)
        # Integrating white noise makes it fall 6 dB an octave.
        brown = np.cumsum(white)
        brown -= np.convolve(brown, np.ones(4801) / 4801, mode='same')  # no DC drift
        self.assertAlmostEqual(measure.slope(brown, RATE), -6.0, delta=1.0)

    def test_flatness_tells_noise_from_partials(self):
        rng = np.random.default_rng(2)
        self.assertGreater(measure.flatness(rng.standard_normal(RATE), RATE), 0.5)
        self.assertLess(measure.flatness(tone(4000.0, 1.0) + tone(6200.0, 1.0), RATE), 0.01)

    def test_band_share(self):
        x = tone(300.0, 1.0) + tone(3000.0, 1.0)
        self.assertAlmostEqual(measure.band_share(x, RATE, 200, 800), 0.5, delta=0.01)


class Loudness(unittest.TestCase):
    def test_a_full_scale_1khz_sine_reads_minus_3_lufs(self):
        # BS.1770's calibration: a 0 dBFS 1 kHz sine in one channel measures -3.01 LUFS.
        self.assertAlmostEqual(measure.loudness(tone(1000.0, 3.0), RATE), -3.01, delta=0.1)
        self.assertAlmostEqual(measure.loudness(tone(1000.0, 3.0, 0.1), RATE), -23.01, delta=0.1)

    def test_silence_between_notes_is_gated_out(self):
        # 1 s of tone in 5 s: ungated, the mean would sit 7 dB lower; the blocks over the tone's
        # end count with part of their length, a fraction of a dB.
        x = np.concatenate([tone(1000.0, 1.0, 0.1), np.zeros(RATE * 4)])
        self.assertAlmostEqual(measure.loudness(x, RATE), -23.01, delta=1.0)

    def test_bass_weighs_less_than_presence(self):
        self.assertLess(measure.loudness(tone(40.0, 3.0), RATE),
                        measure.loudness(tone(3000.0, 3.0), RATE) - 3.0)


class Envelope(unittest.TestCase):
    cases = [
        # name, envelope, attack s, drop dB (held 2 s), t20 s
        ('organ', lambda t: np.ones_like(t), 0.0, 0.0, math.inf),
        ('pad', lambda t: np.minimum(t / 0.4, 1.0), 0.16, 0.0, math.inf),
        ('pluck', lambda t: np.exp(-t / 0.3), 0.0, 20 * 1.9 / 0.3 / math.log(10), 0.69),
    ]

    def test_attack_drop_and_t20_of_known_shapes(self):
        for name, env, attack, drop, t20 in self.cases:
            f = measure.note_envelope(shaped(env), RATE, 0.5, 2.0)
            self.assertAlmostEqual(f['attack'], attack, delta=0.011, msg=name)
            self.assertAlmostEqual(f['drop'], drop, delta=1.5, msg=name)
            if math.isinf(t20):
                self.assertTrue(math.isinf(f['t20']), name)
            else:
                self.assertAlmostEqual(f['t20'], t20, delta=0.02, msg=name)

    def test_tremolo_on_the_held_level_is_no_slow_attack(self):
        f = measure.note_envelope(shaped(lambda t: 1 + 0.4 * np.sin(2 * np.pi * 0.7 * t)),
                                  RATE, 0.5, 2.0)
        self.assertLess(f['attack'], 0.011)


class Phrase(unittest.TestCase):
    def test_the_midi_file_plays_the_phrase_at_its_times(self):
        notes = phrases.program_phrase(57)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, 'p.mid')
            phrases.write_midi(path, notes, program=57)
            song = mido.MidiFile(path)
            now, ons, offs, programs = 0.0, [], [], []
            for m in song:
                now += m.time
                if m.type == 'program_change':
                    programs.append(m.program)
                elif m.type == 'note_on':
                    ons.append((round(now, 3), m.note))
                elif m.type == 'note_off':
                    offs.append((round(now, 3), m.note))
            self.assertEqual(programs, [57])
            self.assertEqual(ons, [(n.start, n.key) for n in notes])
            self.assertEqual(sorted(offs), sorted((round(n.start + n.length, 3), n.key)
                                                  for n in notes))
            self.assertAlmostEqual(song.length, phrases.end_time(notes), places=2)


class Verdicts(unittest.TestCase):
    @staticmethod
    def row(v, r):
        base = {'centroid': 1000.0, 'slope': 0.0, 'loudness': -30.0, 'attack': 0.0, 'drop': 0.0,
                't20': math.inf}
        return {'program': 0, 'name': 'x', 'patch': 'y', 'vorn': dict(base, **v),
                'ref': dict(base, **r)}

    def test_each_goal_at_its_bound(self):
        cases = [  # vorn's figures, the reference's, which verdict, passes
            ({'centroid': 1490.0}, {}, 'centroid_ok', True),
            ({'centroid': 1510.0}, {}, 'centroid_ok', False),
            ({'centroid': 390.0}, {}, 'centroid_far', True),
            ({'drop': 30.0}, {'drop': 2.0}, 'kind_ok', False),
            ({'drop': 12.0}, {'drop': 9.0}, 'kind_ok', True),
            ({'attack': 0.29}, {'attack': 0.1}, 'attack_ok', True),
            ({'attack': 0.31}, {'attack': 0.1}, 'attack_ok', False),
            ({'attack': 0.025}, {'attack': 0.0}, 'attack_ok', True),   # both count as clicks
        ]
        for v, r, key, passes in cases:
            rows = [self.row(v, r), self.row({}, {}), self.row({}, {})]
            report.judge(rows)
            self.assertEqual(rows[0][key], passes, (v, r, key))

    def test_levels_are_offsets_from_each_players_median(self):
        rows = [self.row({'loudness': -40.0 + d}, {'loudness': -20.0 + e})
                for d, e in ((0, 0), (1, 1), (2, 2), (9, 4.5))]
        verdict = report.judge(rows)
        self.assertEqual([r['level_ok'] for r in rows], [True, True, True, False])
        self.assertTrue(any('level off' in f for f in verdict['failures']))
        # One program far out in both players moves neither median: the others still agree.
        rows = [self.row({'loudness': -40.0 + d}, {'loudness': -20.0 + d}) for d in (0, 0, 0, 30)]
        report.judge(rows)
        self.assertTrue(all(r['level_ok'] for r in rows))

    def test_too_few_near_centroids_fail_the_run(self):
        rows = [self.row({'centroid': 2000.0 if i < 2 else 1000.0}, {}) for i in range(10)]
        verdict = report.judge(rows)
        self.assertTrue(any('of the programs' in f for f in verdict['failures']))


class Words(unittest.TestCase):
    def test_claims_against_figures(self):
        held = {'centroid': 440.0 * 8, 'attack': 0.0, 'drop': 2.0}
        self.assertEqual(words.check('A bright organ that holds.', held, 69), [])
        self.assertEqual(words.check('A mellow pluck that dies away.', held, 69),
                         ['not mellow', 'does not die away'])
        self.assertEqual(words.check('A swelling pad.', held, 69), ['does not swell in'])

    def test_written_descriptions_bear_their_own_checks(self):
        for figures in ({'centroid': 3000.0, 'attack': 0.2, 'drop': 30.0},
                        {'centroid': 500.0, 'attack': 0.0, 'drop': 1.0},
                        {'centroid': 1500.0, 'attack': 0.01, 'drop': 8.0}):
            text = words.describe('horn', figures, 60)
            self.assertEqual(words.check(text, figures, 60), [], text)


if __name__ == '__main__':
    unittest.main()
