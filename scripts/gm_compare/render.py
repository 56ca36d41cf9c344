"""Renders a MIDI file with vorn and with fluidsynth on FluidR3_GM, both dry (no reverb, no
chorus) and at one fixed gain, so that levels compare across programs; mono, 48 kHz.
"""
import functools
import os
import shutil
import subprocess
from typing import Optional

RATE = 48000
SOUND_FONT = '/usr/share/sounds/sf2/FluidR3_GM.sf2'
# fluidsynth's master gain: its default of 0.2 leaves a single note near -20 dBFS; 0.5 keeps
# the loudest programs below full scale in float output either way.
FLUID_GAIN = 0.5


def repo_root() -> str:
    return os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def find_vorn(build: Optional[str] = None) -> str:
    """The vorn binary of a build folder (default: `build` in the source tree)."""
    folder = build or os.path.join(repo_root(), 'build')
    return os.path.join(folder, 'cli', 'vorn')


def missing_reference() -> Optional[str]:
    """Why the reference cannot render (None when it can)."""
    if shutil.which('fluidsynth') is None:
        return 'fluidsynth is not installed (apt-get install fluidsynth)'
    if not os.path.isfile(SOUND_FONT):
        return f'{SOUND_FONT} is missing (apt-get install fluid-soundfont-gm)'
    return None


@functools.lru_cache(maxsize=None)
def vorn_has_effects_switch(vorn: str) -> bool:
    """Whether `vorn render` has reverb and chorus to switch off (--effects off)."""
    help_text = subprocess.run([vorn, 'render', '--help'], capture_output=True, text=True).stdout
    return '--effects' in help_text


def render_vorn(midi: str, wav: str, vorn: str, tail: float = 2.0,
                map_file: Optional[str] = None) -> None:
    """vorn's render at a fixed gain of 0 dB (a MIDI render is otherwise normalized), mono;
    map_file, a program map, plays other patches for the programs it names."""
    command = [vorn, 'render', midi, '-o', wav, '--rate', str(RATE), '--gain', '0',
               '--channels', '1', '--threads', '1', '--tail', str(tail)]
    if map_file:
        command += ['--map', map_file]
    if vorn_has_effects_switch(vorn):
        command += ['--effects', 'off']
    subprocess.run(command, check=True, capture_output=True)


def render_reference(midi: str, wav: str, sound_font: str = SOUND_FONT) -> None:
    """fluidsynth's render, reverb and chorus off, float samples (the mix is made mono when read)."""
    command = ['fluidsynth', '-ni', '-q', '-R', '0', '-C', '0', '-g', str(FLUID_GAIN),
               '-r', str(RATE), '-O', 'float', '-T', 'wav', '-F', wav, sound_font, midi]
    subprocess.run(command, check=True, capture_output=True)
