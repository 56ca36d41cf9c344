"""The 128 General MIDI programs: name, the usual playing range (MIDI keys, low and high) and
whether the instrument is struck/plucked (its notes die away) or sustained (they hold).

The ranges are the instruments' common written ranges, narrowed to the part a part in a song
mostly uses, so that the comparison hears each program where music plays it.
"""
from typing import NamedTuple


class Program(NamedTuple):
    number: int
    name: str
    low: int   # lowest key of the test phrase
    high: int  # highest key

    @property
    def mid(self) -> int:
        return (self.low + self.high) // 2


_TABLE = [
    # Piano
    ("Acoustic Grand Piano", 48, 76), ("Bright Acoustic Piano", 48, 76),
    ("Electric Grand Piano", 48, 76), ("Honky-tonk Piano", 48, 76),
    ("Electric Piano 1", 48, 76), ("Electric Piano 2", 48, 76),
    ("Harpsichord", 48, 76), ("Clavinet", 48, 72),
    # Chromatic percussion
    ("Celesta", 60, 84), ("Glockenspiel", 72, 96), ("Music Box", 67, 91),
    ("Vibraphone", 53, 77), ("Marimba", 48, 76), ("Xylophone", 65, 89),
    ("Tubular Bells", 60, 77), ("Dulcimer", 55, 79),
    # Organ
    ("Drawbar Organ", 48, 72), ("Percussive Organ", 48, 72), ("Rock Organ", 48, 72),
    ("Church Organ", 43, 72), ("Reed Organ", 48, 72), ("Accordion", 53, 77),
    ("Harmonica", 60, 84), ("Tango Accordion", 53, 77),
    # Guitar
    ("Acoustic Guitar (nylon)", 43, 67), ("Acoustic Guitar (steel)", 43, 67),
    ("Electric Guitar (jazz)", 43, 67), ("Electric Guitar (clean)", 43, 67),
    ("Electric Guitar (muted)", 40, 60), ("Overdriven Guitar", 40, 64),
    ("Distortion Guitar", 40, 64), ("Guitar Harmonics", 64, 84),
    # Bass
    ("Acoustic Bass", 28, 48), ("Electric Bass (finger)", 28, 48),
    ("Electric Bass (pick)", 28, 48), ("Fretless Bass", 28, 48), ("Slap Bass 1", 28, 48),
    ("Slap Bass 2", 28, 48), ("Synth Bass 1", 28, 48), ("Synth Bass 2", 28, 48),
    # Strings
    ("Violin", 60, 84), ("Viola", 53, 74), ("Cello", 40, 62), ("Contrabass", 28, 50),
    ("Tremolo Strings", 48, 72), ("Pizzicato Strings", 48, 72), ("Orchestral Harp", 48, 79),
    ("Timpani", 40, 53),
    # Ensemble
    ("String Ensemble 1", 48, 72), ("String Ensemble 2", 48, 72),
    ("Synth Strings 1", 48, 72), ("Synth Strings 2", 48, 72), ("Choir Aahs", 52, 72),
    ("Voice Oohs", 52, 72), ("Synth Voice", 52, 72), ("Orchestra Hit", 48, 72),
    # Brass
    ("Trumpet", 58, 79), ("Trombone", 43, 65), ("Tuba", 31, 53), ("Muted Trumpet", 58, 79),
    ("French Horn", 46, 67), ("Brass Section", 48, 72), ("Synth Brass 1", 48, 72),
    ("Synth Brass 2", 48, 72),
    # Reed
    ("Soprano Sax", 60, 82), ("Alto Sax", 53, 75), ("Tenor Sax", 46, 70),
    ("Baritone Sax", 38, 60), ("Oboe", 60, 82), ("English Horn", 55, 76), ("Bassoon", 36, 60),
    ("Clarinet", 52, 76),
    # Pipe
    ("Piccolo", 74, 96), ("Flute", 62, 86), ("Recorder", 62, 84), ("Pan Flute", 60, 84),
    ("Blown Bottle", 60, 79), ("Shakuhachi", 58, 79), ("Whistle", 72, 91), ("Ocarina", 62, 84),
    # Synth lead
    ("Lead 1 (square)", 55, 79), ("Lead 2 (sawtooth)", 55, 79), ("Lead 3 (calliope)", 55, 79),
    ("Lead 4 (chiff)", 55, 79), ("Lead 5 (charang)", 55, 79), ("Lead 6 (voice)", 55, 79),
    ("Lead 7 (fifths)", 55, 79), ("Lead 8 (bass + lead)", 43, 67),
    # Synth pad
    ("Pad 1 (new age)", 48, 72), ("Pad 2 (warm)", 48, 72), ("Pad 3 (polysynth)", 48, 72),
    ("Pad 4 (choir)", 48, 72), ("Pad 5 (bowed)", 48, 72), ("Pad 6 (metallic)", 48, 72),
    ("Pad 7 (halo)", 48, 72), ("Pad 8 (sweep)", 48, 72),
    # Synth effects
    ("FX 1 (rain)", 55, 79), ("FX 2 (soundtrack)", 48, 72), ("FX 3 (crystal)", 60, 84),
    ("FX 4 (atmosphere)", 48, 72), ("FX 5 (brightness)", 55, 79), ("FX 6 (goblins)", 48, 72),
    ("FX 7 (echoes)", 55, 79), ("FX 8 (sci-fi)", 48, 72),
    # Ethnic
    ("Sitar", 48, 72), ("Banjo", 50, 74), ("Shamisen", 50, 74), ("Koto", 55, 79),
    ("Kalimba", 60, 84), ("Bag pipe", 57, 74), ("Fiddle", 55, 79), ("Shanai", 60, 82),
    # Percussive
    ("Tinkle Bell", 72, 91), ("Agogo", 60, 72), ("Steel Drums", 55, 79), ("Woodblock", 60, 72),
    ("Taiko Drum", 36, 48), ("Melodic Tom", 41, 55), ("Synth Drum", 41, 55),
    ("Reverse Cymbal", 55, 67),
    # Sound effects
    ("Guitar Fret Noise", 48, 64), ("Breath Noise", 55, 72), ("Seashore", 55, 67),
    ("Bird Tweet", 67, 84), ("Telephone Ring", 60, 72), ("Helicopter", 48, 60),
    ("Applause", 55, 67), ("Gunshot", 48, 60),
]

PROGRAMS = [Program(i, name, low, high) for i, (name, low, high) in enumerate(_TABLE)]
assert len(PROGRAMS) == 128

# A representative subset for quick checks: one or two of every family of eight.
SUBSET = [0, 4, 6, 11, 12, 16, 19, 24, 29, 33, 34, 38, 40, 45, 48, 52, 56, 57, 61, 65, 68, 71,
          73, 80, 81, 89, 95, 98, 104, 108, 114, 117, 121, 123]


def patch_table(source: str) -> list:
    """The patch each program plays, read from the program table in session/gm_programs.cpp,
    in program order."""
    import os
    import re
    with open(os.path.join(source, 'session', 'gm_programs.cpp')) as file:
        pairs = re.findall(r'\{"([^"]+)", "([^"]+)"\}', file.read())
    return [patch for _, patch in pairs]
