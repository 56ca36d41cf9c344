"""The test phrase per program: a long held note in the middle of the program's range (attack,
whether it holds or dies away, timbre), three short notes low, middle and high, and a held note at
the top, written as a Standard MIDI File with python3-mido.

Every note has the same velocity, so that level differences come from the sounds alone.
"""
from typing import List, NamedTuple, Optional

import mido

TICKS_PER_BEAT = 480
TEMPO = 500000       # microseconds per beat: 120 bpm, so one beat is 0.5 s
VELOCITY = 100


class Note(NamedTuple):
    key: int
    start: float     # seconds
    length: float    # seconds between note on and note off
    velocity: int = VELOCITY


# The held note's length, in seconds: long enough to tell a piano's decay from an organ's hold.
HELD = 2.0


def phrase(low: int, high: int) -> List[Note]:
    """The phrase over a range of keys low..high."""
    mid = (low + high) // 2
    notes = [Note(mid, 0.0, HELD)]
    t = HELD + 0.5
    for key in (low, mid, high):
        notes.append(Note(key, t, 0.2))
        t += 0.5
    notes.append(Note(high, t, 1.0))
    return notes


def held_note(notes: List[Note]) -> Note:
    """The phrase's first, longest note: the one its envelope figures are read from."""
    return notes[0]


def end_time(notes: List[Note], tail: float = 1.5) -> float:
    return max(n.start + n.length for n in notes) + tail


def _ticks(seconds: float) -> int:
    return int(round(seconds * 1e6 / TEMPO * TICKS_PER_BEAT))


def write_midi(path: str, notes: List[Note], program: Optional[int] = None, channel: int = 0,
               tail: float = 1.5) -> None:
    """A type-0 file: tempo, an optional program change, the notes, and a last controller event
    `tail` seconds after the last note off so that every player renders the release."""
    events = []
    for n in notes:
        events.append((_ticks(n.start), 1, mido.Message('note_on', channel=channel, note=n.key,
                                                        velocity=n.velocity)))
        events.append((_ticks(n.start + n.length), 0,
                       mido.Message('note_off', channel=channel, note=n.key, velocity=0)))
    events.append((_ticks(end_time(notes, tail)), 2,
                   mido.Message('control_change', channel=channel, control=7, value=100)))
    events.sort(key=lambda e: (e[0], e[1]))
    track = mido.MidiTrack()
    track.append(mido.MetaMessage('set_tempo', tempo=TEMPO, time=0))
    track.append(mido.Message('control_change', channel=channel, control=7, value=100, time=0))
    if program is not None:
        track.append(mido.Message('program_change', channel=channel, program=program, time=0))
    now = 0
    for tick, _, message in events:
        track.append(message.copy(time=tick - now))
        now = tick
    track.append(mido.MetaMessage('end_of_track', time=0))
    song = mido.MidiFile(type=0, ticks_per_beat=TICKS_PER_BEAT)
    song.tracks.append(track)
    song.save(path)


def program_phrase(number: int) -> List[Note]:
    """The phrase of General MIDI program `number` (0..127) over its usual range."""
    from .programs import PROGRAMS
    p = PROGRAMS[number]
    return phrase(p.low, p.high)
