"""Spectrograms of renders side by side (PNG, matplotlib): the same stretch of a song by each
render, on one frequency scale and one colour scale, so that darker and brighter parts compare.

Usage: python3 -m gm_compare.sonogram OUT.png START SECONDS TITLE=FILE.wav ...
"""
import sys

import numpy as np

from . import measure


def draw(out: str, start: float, seconds: float, renders) -> None:
    import matplotlib
    matplotlib.use('Agg')
    import matplotlib.pyplot as plt
    figure, axes = plt.subplots(len(renders), 1, figsize=(9, 2.4 * len(renders)), sharex=True)
    for axis, (title, path) in zip(np.atleast_1d(axes), renders):
        x, rate = measure.load(path)
        x = x[int(start * rate):int((start + seconds) * rate)]
        x = x / max(np.abs(x).max(), 1e-9)  # each render at its own peak: shapes, not levels
        axis.specgram(x, NFFT=2048, Fs=rate, noverlap=1536, cmap='magma', vmin=-120, vmax=-20)
        axis.set_ylim(0, 8000)
        axis.set_ylabel('Hz')
        axis.set_title(title, fontsize=9)
    np.atleast_1d(axes)[-1].set_xlabel(f's from {start:g} s')
    figure.tight_layout()
    figure.savefig(out, dpi=80)


if __name__ == '__main__':
    pairs = [a.split('=', 1) for a in sys.argv[4:]]
    draw(sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), pairs)
