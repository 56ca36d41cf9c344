"""The reference renders, made once per MIDI file's contents."""
import hashlib
import os

from . import render


def reference_wav(midi: str, cache: str) -> str:
    with open(midi, 'rb') as file:
        key = hashlib.sha1(file.read() + str(render.FLUID_GAIN).encode()).hexdigest()[:16]
    wav = os.path.join(cache, f'ref-{key}.wav')
    if not os.path.exists(wav):
        os.makedirs(cache, exist_ok=True)
        render.render_reference(midi, wav + '.part')
        os.replace(wav + '.part', wav)
    return wav
