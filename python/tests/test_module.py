"""The vorn module against the vorn command and against what the notes ask for."""

import hashlib
import json
import os
import tempfile
import threading
import unittest

import numpy as np

import vorn
from fixtures import TUNE, cli_render, write_midi

SOURCE = os.environ.get("VORN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BASSLINE = os.path.join(SOURCE, "examples", "bassline.vsong")


def strongest_hz(samples, rate):
    x = samples.astype(np.float64) * np.hanning(len(samples))
    spectrum = np.abs(np.fft.rfft(x, 8 * len(x)))
    return np.argmax(spectrum) * rate / (8 * len(x))


def level(samples, rate, start, end):
    return float(np.abs(samples[int(start * rate):int(end * rate)]).max())


class Fixture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.dir = cls.folder.name
        cls.midi = os.path.join(cls.dir, "tune.mid")
        write_midi(cls.midi, TUNE)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()


class RenderNotes(Fixture):
    def test_a4_sounds_at_440_hz_for_the_length_asked(self):
        for channels in (1, 2):
            audio = vorn.render_notes([(69, 100, 0.0, 1.0)], seconds=1.5, channels=channels,
                                      rate=44100)
            self.assertEqual(audio.dtype, np.float32)
            self.assertEqual(audio.shape, (66150, channels))
            self.assertAlmostEqual(strongest_hz(audio[4410:39690, 0], 44100), 440.0, delta=0.5)
            np.testing.assert_array_equal(audio[:, 0], audio[:, -1])

    def test_notes_start_on_time_and_overlapping_notes_both_sound(self):
        rate = 48000
        audio = vorn.render_notes([(48, 100, 0.25, 1.0), (55, 100, 0.75, 1.0)], seconds=2.0,
                                  rate=rate)[:, 0]
        onset = np.argmax(np.abs(audio) > 1e-4) / rate
        self.assertAlmostEqual(onset, 0.25, delta=0.002)
        # Between 0.85 s and 1.2 s both keys sound: the second note took its own track.
        both = audio[int(0.85 * rate):int(1.2 * rate)].astype(np.float64)
        spectrum = np.abs(np.fft.rfft(both * np.hanning(len(both))))
        hz = np.fft.rfftfreq(len(both), 1 / rate)
        for key in (48, 55):
            f = 440.0 * 2 ** ((key - 69) / 12)
            near = spectrum[np.abs(hz - f) < 3].max()
            self.assertGreater(near, 0.1 * spectrum.max(), f"key {key}")

    def test_without_seconds_the_render_rings_out_then_ends(self):
        audio = vorn.render_notes([(60, 100, 0.0, 0.5)], patch="Warm Pad")
        self.assertGreater(len(audio), 1.5 * 48000)
        self.assertLess(len(audio), 11 * 48000)
        self.assertLess(np.abs(audio[-480:]).max(), 1e-3)

    def test_params_and_patch_files_set_the_machine_values(self):
        note = [(57, 100, 0.0, 0.5)]
        init = vorn.render_notes(note, seconds=0.6)
        dark = vorn.render_notes(note, seconds=0.6, params={"Filter1Cut": 3000})
        self.assertFalse(np.array_equal(init, dark))
        path = os.path.join(self.dir, "dark.vpatch")
        with open(path, "w") as f:
            f.write("name Dark\nfamily Leads\ndescription A closed filter.\nFilter1Cut 3000\n")
        np.testing.assert_array_equal(vorn.render_notes(note, seconds=0.6, patch=path), dark)
        lead = vorn.render_notes(note, seconds=0.6, patch="saw lead")
        self.assertFalse(np.array_equal(lead, init))

    def test_every_parameter_takes_its_whole_range(self):
        for p in vorn.parameters():
            self.assertLessEqual(p.min, p.default)
            self.assertLessEqual(p.default, p.max)
            for value in (p.min, p.max):
                vorn.render_notes([(60, 100, 0.0, 0.01)], seconds=0.01, params={p.name: value})


class RandomPatch(unittest.TestCase):
    def test_a_seed_gives_one_patch_everywhere(self):
        first = vorn.random_patch(2027, family="Pads")
        vorn.random_patch(1)
        self.assertEqual(vorn.random_patch(2027, family="Pads"), first)
        self.assertNotEqual(vorn.random_patch(2028, family="Pads"), first)
        self.assertEqual(set(first), {p.name for p in vorn.parameters()})
        # The draw pinned as this machine makes it: integer steps only, so any machine must agree.
        # It starts from one of the library's Pads, so it moves when those patches change.
        digest = hashlib.sha256(json.dumps(sorted(first.items())).encode()).hexdigest()
        self.assertEqual(digest, "4ac517099f23852ce2d882a8a1e70226865c9c87a3b68248b4682f7b28bd1e00")

    def test_most_draws_sound_without_clipping(self):
        good = 0
        for seed in range(100):
            audio = vorn.render_notes([(60, 100, 0.0, 1.0)], params=vorn.random_patch(seed),
                                      seconds=1.5)
            self.assertTrue(np.isfinite(audio).all(), seed)
            peak = np.abs(audio).max()
            good += 10 ** (-40 / 20) < peak < 1.0
        self.assertGreaterEqual(good, 90)


class SameBitsAsTheCommand(Fixture):
    def test_song_and_midi_renders_equal_the_float_files(self):
        own = os.path.join(self.dir, "own.vpatch")
        with open(own, "w") as f:
            f.write("name Own\nfamily Leads\ndescription Dark.\nFilter1Cut 6000\nRelease 20\n")
        cases = [
            ("song default", BASSLINE, vorn.render_song, {}, []),
            ("song rate and stereo", BASSLINE, vorn.render_song, {"rate": 22050, "channels": 2},
             ["--rate", "22050", "--channels", "2"]),
            ("midi default", None, vorn.render_midi, {}, ["--rate", "48000", "--channels", "2"]),
            ("midi gain block tail", None, vorn.render_midi,
             {"rate": 44100, "channels": 1, "gain": -3.5, "block": 64, "tail": 1.5},
             ["--rate", "44100", "--channels", "1", "--gain", "-3.5", "--block", "64",
              "--tail", "1.5"]),
            ("midi normalize, one patch, no drums", None, vorn.render_midi,
             {"normalize": -6.0, "patch": "Saw Lead", "drums": False},
             ["--rate", "48000", "--channels", "2", "--normalize", "-6", "--patch", "Saw Lead",
              "--drums", "off"]),
            ("midi through render_song, gm off", None, vorn.render_song, {"gm": False}, ["--gm", "off"]),
            ("midi with a patch file", None, vorn.render_midi, {"patch": own, "channels": 1},
             ["--rate", "48000", "--channels", "1", "--patch", own]),
            ("midi dry", None, vorn.render_midi, {"effects": False},
             ["--rate", "48000", "--channels", "2", "--effects", "off"]),
            ("midi dry through render_song", None, vorn.render_song, {"effects": False},
             ["--effects", "off"]),
        ]
        for name, path, render, kwargs, args in cases:
            with self.subTest(name):
                path = path or self.midi
                mine = render(path, **kwargs)
                theirs = cli_render(path, self.dir, *args)
                self.assertEqual(mine.shape, theirs.shape)
                self.assertTrue(np.array_equal(mine, theirs), name)

    def test_effects_off_is_the_dry_render(self):
        wet = vorn.render_midi(self.midi)
        dry = vorn.render_midi(self.midi, effects=False)
        # The reverb's tail makes the wet render longer, and it sounds under the notes too.
        self.assertGreater(wet.shape[0], dry.shape[0])
        self.assertFalse(np.array_equal(wet[: dry.shape[0]], dry))

    def test_threads_on_any_processors_give_the_bits_of_one(self):
        # Eight renders at once; half of the threads held each on a processor of its own (the
        # last ones the process may use), the others free to move.
        alone = [vorn.render_midi(self.midi), vorn.render_notes([(60, 90, 0.0, 1.0)], patch="Saw Lead")]
        processors = sorted(os.sched_getaffinity(0))
        results = [None] * 8

        def work(i):
            if i < 4:
                os.sched_setaffinity(0, {processors[-1 - i % len(processors)]})
            results[i] = (vorn.render_midi(self.midi) if i % 2 == 0 else
                          vorn.render_notes([(60, 90, 0.0, 1.0)], patch="Saw Lead"))

        threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for i, result in enumerate(results):
            np.testing.assert_array_equal(result, alone[i % 2])


class BadInput(Fixture):
    def test_each_bad_input_raises_its_exception_with_vorn_message(self):
        note = [(60, 100, 0.0, 0.1)]
        broken = os.path.join(self.dir, "broken.mid")
        with open(broken, "wb") as f:
            f.write(b"MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk\x00\x00\x01\x00\x90")
        bad_song = os.path.join(self.dir, "bad.vsong")
        with open(bad_song, "w") as f:
            f.write("tempo fast\n")
        missing = os.path.join(self.dir, "missing.mid")
        cases = [
            (lambda: vorn.render_notes(note, patch="Saw Laed"), KeyError, "did you mean 'Saw Lead'"),
            (lambda: vorn.render_notes(note, params={"Filter1Cutt": 1}), KeyError,
             "did you mean 'Filter1Cut'"),
            (lambda: vorn.render_notes(note, params={"cutoff": 1}), KeyError,
             "did you mean 'Filter1Cut'"),
            (lambda: vorn.render_midi(self.midi, patch=os.path.join(self.dir, "no.vpatch")),
             FileNotFoundError, "no.vpatch"),
            (lambda: vorn.render_midi(self.midi, map=os.path.join(self.dir, "no.map")),
             FileNotFoundError, "no.map"),
            (lambda: vorn.render_midi(self.midi, patch="Nope Piano"), KeyError, "did you mean"),
            (lambda: vorn.render_midi(missing), FileNotFoundError, "missing.mid"),
            (lambda: vorn.render_song(missing), FileNotFoundError, "missing.mid"),
            (lambda: vorn.render_notes(note, patch=os.path.join(self.dir, "no.vpatch")),
             FileNotFoundError, "no.vpatch"),
            (lambda: vorn.render_midi(broken), ValueError, "broken.mid"),
            (lambda: vorn.render_song(bad_song), ValueError, "bad.vsong:1"),
            (lambda: vorn.render_midi(BASSLINE), ValueError, "not a MIDI file"),
            (lambda: vorn.render_notes(note, params={"Filter1Cut": 10 ** 6}), ValueError, "Filter1Cut"),
            (lambda: vorn.render_notes([(120, 100, 0.0, 1.0)]), ValueError, "key 120"),
            (lambda: vorn.render_notes([(60, 0, 0.0, 1.0)]), ValueError, "velocity 0"),
            (lambda: vorn.render_notes([(60, 100, -1.0, 1.0)]), ValueError, "start"),
            (lambda: vorn.render_notes([(60, 100, 0.0, float("nan"))]), ValueError, "duration"),
            (lambda: vorn.render_notes([(60 + i % 12, 100, 0.0, 1.0) for i in range(21)]),
             ValueError, "more than 20"),
            (lambda: vorn.render_notes([]), ValueError, "no notes"),
            (lambda: vorn.render_notes(note, rate=7999), ValueError, "rate 7999"),
            (lambda: vorn.render_notes(note, channels=3), ValueError, "channels 3"),
            (lambda: vorn.render_midi(self.midi, tail=4000.0), ValueError, "tail"),
            (lambda: vorn.render_midi(self.midi, gain=1.0, normalize=-1.0), ValueError, "exclude"),
            (lambda: vorn.render_midi(self.midi, threads=0), ValueError, "threads 0"),
            (lambda: vorn.render_notes([(60, 100, 0.0, 1.0)], seconds=4000.0), ValueError, "seconds"),
            (lambda: vorn.random_patch(1, family="Padz"), KeyError, "Pads"),
        ]
        for i, (call, error, words) in enumerate(cases):
            with self.subTest(i=i, expected=error.__name__, words=words):
                with self.assertRaises(error) as caught:
                    call()
                self.assertIn(words, str(caught.exception))


if __name__ == "__main__":
    unittest.main()
