"""Measurements of a phrase's render (numpy and scipy only): spectral centroid and slope,
attack and decay of the held note, loudness; plus spectral flatness and band shares for drums.

Times are found in the signal itself (each note's onset is where it first rises above a tenth of
its peak), so a player's latency does not enter the figures.
"""
import warnings
from typing import Dict, Sequence, Tuple

import numpy as np
from scipy.io import wavfile
from scipy.signal import lfilter

# fluidsynth's files carry a LIST chunk that scipy skips with a warning.
warnings.filterwarnings('ignore', category=wavfile.WavFileWarning)

FRAME = 2048          # analysis frame, samples (43 ms at 48 kHz)
HOP = 512
ENVELOPE_MS = 5.0     # RMS envelope step
SILENCE_DB = -60.0    # frames this far under the loudest are left out of the spectra


def load(path: str) -> Tuple[np.ndarray, int]:
    """A WAV file as mono float64 (channels averaged) and its rate."""
    rate, x = wavfile.read(path)
    if x.dtype.kind == 'i':
        x = x / float(np.iinfo(x.dtype).max)
    x = x.astype(np.float64)
    if x.ndim > 1:
        x = x.mean(axis=1)
    return x, rate


def db(value: float) -> float:
    return 20.0 * np.log10(max(float(value), 1e-12))


def _frames(x: np.ndarray) -> np.ndarray:
    if len(x) < FRAME:
        x = np.pad(x, (0, FRAME - len(x)))
    count = 1 + (len(x) - FRAME) // HOP
    index = np.arange(FRAME)[None, :] + HOP * np.arange(count)[:, None]
    return x[index] * np.hanning(FRAME)[None, :]


def _power_spectra(x: np.ndarray, rate: int) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    """Power spectra of the frames that sound (within SILENCE_DB of the loudest), their
    frequencies and each frame's energy."""
    spectra = np.abs(np.fft.rfft(_frames(x), axis=1)) ** 2
    energy = spectra.sum(axis=1)
    keep = energy >= energy.max() * 10 ** (SILENCE_DB / 10) if energy.max() > 0 else energy > 0
    return spectra[keep], np.fft.rfftfreq(FRAME, 1.0 / rate), energy[keep]


def centroid(x: np.ndarray, rate: int) -> float:
    """Spectral centroid in Hz: each sounding frame's magnitude-weighted mean frequency,
    averaged with the frames' energies as weights (loud parts count more)."""
    spectra, f, energy = _power_spectra(x, rate)
    if len(energy) == 0:
        return 0.0
    magnitude = np.sqrt(spectra)
    per_frame = (magnitude * f[None, :]).sum(axis=1) / np.maximum(magnitude.sum(axis=1), 1e-30)
    return float((per_frame * energy).sum() / energy.sum())


def slope(x: np.ndarray, rate: int, low: float = 200.0, high: float = 8000.0) -> float:
    """Spectral slope in dB per octave: the least-squares line through the long-term power
    spectrum in dB against log2 frequency, low..high Hz."""
    spectra, f, _ = _power_spectra(x, rate)
    if len(spectra) == 0:
        return 0.0
    band = (f >= low) & (f <= high)
    level = 10 * np.log10(np.maximum(spectra.mean(axis=0)[band], 1e-30))
    return float(np.polyfit(np.log2(f[band]), level, 1)[0])


def flatness(x: np.ndarray, rate: int, low: float = 200.0, high: float = 16000.0) -> float:
    """Spectral flatness (geometric over arithmetic mean of power, 0..1: 1 is white noise, near
    0 a few partials), averaged over the sounding frames, low..high Hz."""
    spectra, f, energy = _power_spectra(x, rate)
    if len(energy) == 0:
        return 0.0
    band = spectra[:, (f >= low) & (f <= high)] + 1e-30
    per_frame = np.exp(np.log(band).mean(axis=1)) / band.mean(axis=1)
    return float((per_frame * energy).sum() / energy.sum())


def band_share(x: np.ndarray, rate: int, low: float, high: float) -> float:
    """The share of the energy between low and high Hz (0..1)."""
    spectrum = np.abs(np.fft.rfft(x)) ** 2
    f = np.fft.rfftfreq(len(x), 1.0 / rate)
    total = spectrum.sum()
    return float(spectrum[(f >= low) & (f < high)].sum() / total) if total > 0 else 0.0


# ITU-R BS.1770 K-weighting at 48 kHz: a +4 dB shelf above ~1.5 kHz, then a 38 Hz high-pass.
_SHELF = ([1.53512485958697, -2.69169618940638, 1.19839281085285],
          [1.0, -1.69065929318241, 0.73248077421585])
_HIGHPASS = ([1.0, -2.0, 1.0], [1.0, -1.99004745483398, 0.99007225036621])


def loudness(x: np.ndarray, rate: int) -> float:
    """Gated loudness in LUFS as BS.1770 measures a mono signal: K-weighted mean square over
    400 ms blocks (75 % overlap), blocks under -70 LUFS and then under 10 LU below the mean
    left out. The filters are the 48 kHz ones: render at 48 kHz."""
    if rate != 48000:
        raise ValueError('loudness needs 48 kHz renders')
    y = lfilter(*_HIGHPASS, lfilter(*_SHELF, x))
    block, step = int(0.4 * rate), int(0.1 * rate)
    if len(y) < block:
        y = np.pad(y, (0, block - len(y)))
    power = np.array([np.mean(y[i:i + block] ** 2) for i in range(0, len(y) - block + 1, step)])
    level = -0.691 + 10 * np.log10(np.maximum(power, 1e-30))
    gated = power[level > -70.0]
    if len(gated) == 0:
        return -70.0
    relative = -0.691 + 10 * np.log10(gated.mean()) - 10.0
    gated = gated[-0.691 + 10 * np.log10(gated) > relative]
    return float(-0.691 + 10 * np.log10(gated.mean()))


def envelope(x: np.ndarray, rate: int, ms: float = ENVELOPE_MS) -> Tuple[np.ndarray, float]:
    """RMS envelope in steps of `ms` and the step in seconds."""
    w = max(1, int(rate * ms / 1000))
    n = len(x) // w
    return np.sqrt((x[:n * w].reshape(n, w) ** 2).mean(axis=1)), w / rate


def note_envelope(x: np.ndarray, rate: int, start: float, length: float) -> Dict[str, float]:
    """The envelope figures of one note nominally at start..start+length s (the window reaches a
    little before and after for latency): attack (s from a tenth of the note's peak to half of it:
    the rise, which tremolo, beating and chorus on the held level do not blur), drop (dB
    from the peak to the last 100 ms before the note off: near 0 for a sound that holds) and t20
    (s from the peak until 20 dB under it, inf when it never gets there while held)."""
    e, dt = envelope(x, rate)
    first = max(0, int((start - 0.02) / dt))
    last = min(len(e), int((start + length + 0.03) / dt))
    seg = e[first:last]
    if len(seg) == 0 or seg.max() <= 1e-9:
        return {'attack': float('nan'), 'drop': float('nan'), 't20': float('nan')}
    top = seg.max()
    onset = int(np.argmax(seg >= 0.1 * top))
    peak = onset + int(np.argmax(seg[onset:] >= 0.5 * top))
    summit = onset + int(np.argmax(seg[onset:]))
    end_window = seg[max(summit + 1, len(seg) - int(0.1 / dt) - int(0.03 / dt)):
                     len(seg) - int(0.03 / dt)]
    tail_level = np.sqrt(np.mean(end_window ** 2)) if len(end_window) else seg[-1]
    under = np.nonzero(seg[summit:] < top * 0.1)[0]
    return {'attack': (peak - onset) * dt, 'drop': db(top) - db(tail_level),
            't20': under[0] * dt if len(under) else float('inf')}


def measure_phrase(x: np.ndarray, rate: int, notes: Sequence) -> Dict[str, float]:
    """Every figure of a phrase render: centroid, slope, loudness over the whole render, and the
    held note's (the first note's) attack, drop and t20."""
    held = notes[0]
    figures = {'centroid': centroid(x, rate), 'slope': slope(x, rate),
               'loudness': loudness(x, rate)}
    figures.update(note_envelope(x, rate, held.start, held.length))
    return figures
