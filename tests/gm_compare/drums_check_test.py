"""The drum comparison's goals (scripts/gm_compare/drums.py check_drums) on made-up figures: a
kit that meets them passes, and each goal missed by one figure is reported for that key alone."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from gm_compare import drums  # noqa: E402

# Figures a hat or cymbal of the reference might have, and a vorn drum that matches them.
REFERENCE = dict(loudness=-40.0, centroid=8000.0, flatness=0.3, body=0.05, air=0.2, sub=0.0,
                 decay=1.0, ring=10.0)


def row(key, vorn_rel=0.0, ref_rel=0.0, **changes):
    return dict(key=key, name=drums.NAMES[key], vorn=dict(REFERENCE, **changes),
                ref=dict(REFERENCE), vorn_rel=vorn_rel, ref_rel=ref_rel)


class CheckDrums(unittest.TestCase):
    def test_a_kit_like_the_reference_meets_every_goal(self):
        rows = [row(key) for key in range(drums.FIRST_KEY, drums.LAST_KEY + 1)]
        self.assertEqual(drums.check_drums(rows), [])

    def test_each_goal_missed_is_reported_for_its_key(self):
        cases = [
            # (what, the row, words the failure must hold)
            ("4.5 dB too loud", row(42, vorn_rel=-3.0, ref_rel=-7.5), "against the kick"),
            ("4.5 dB too quiet", row(75, vorn_rel=-1.5, ref_rel=3.0), "against the kick"),
            ("a tonal cymbal", row(49, flatness=0.09), "tonal"),
            ("a ringing ride", row(51, ring=25.0), "rings"),
            ("full-band hiss", row(46, air=0.31), "above 12 kHz"),
            ("a snare without body", row(38, body=0.02), "no body"),
            ("a thump below 30 Hz", row(60, sub=0.13), "below 30 Hz"),
        ]
        for what, bad, words in cases:
            with self.subTest(what):
                others = [row(key) for key in (36, 40, 44) if key != bad["key"]]
                failures = drums.check_drums(others + [bad])
                self.assertEqual(len(failures), 1, failures)
                self.assertTrue(failures[0].startswith(f"{bad['key']} "), failures)
                self.assertIn(words, failures[0])

    def test_timbre_goals_hold_only_where_they_mean_something(self):
        # A cowbell may ring and a tom may be tonal; a silent reference key judges nothing but
        # that vorn plays it.
        rows = [row(56, ring=60.0, flatness=0.0), row(41, flatness=0.0, air=0.9),
                dict(row(82), ref=None, ref_rel=None)]
        self.assertEqual(drums.check_drums(rows), [])
        silent = dict(row(27), vorn=None, vorn_rel=None)
        self.assertEqual(len(drums.check_drums([silent])), 1)


if __name__ == "__main__":
    unittest.main()
