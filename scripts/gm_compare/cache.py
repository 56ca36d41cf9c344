"""The reference renders, made once per MIDI file's contents."""
import hashlib
import os
import threading

from . import render


def reference_wav(midi: str, cache: str) -> str:
    with open(midi, 'rb') as file:
        key = hashlib.sha1(file.read() + str(render.FLUID_GAIN).encode()).hexdigest()[:16]
    wav = os.path.join(cache, f'ref-{key}.wav')
    if not os.path.exists(wav):
        os.makedirs(cache, exist_ok=True)
        part = f'{wav}.{os.getpid()}.{threading.get_ident()}.part'  # runs side by side
        render.render_reference(midi, part)
        os.replace(part, wav)
    return wav
