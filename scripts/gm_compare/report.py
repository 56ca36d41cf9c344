"""The comparison's verdicts and its markdown table."""
import math
import statistics
from typing import Dict, List

CENTROID_NEAR = 1.5     # the ratio most programs keep to
CENTROID_FAR = 2.5      # the ratio none may pass
SHARE_NEAR = 0.90       # the share of programs within CENTROID_NEAR
ATTACK_FACTOR = 3.0
ATTACK_FLOOR = 0.010    # s: attacks this short count as this long (a click, whichever player)
DECAYS_DB = 10.0        # a held note this far under its peak after 2 s dies away
KIND_MARGIN_DB = 4.0    # drops this close to each other agree whatever side of DECAYS_DB
LEVEL_DB = 4.0          # relative loudness within this of the reference's


def ratio(a: float, b: float) -> float:
    return a / b if b > 0 else math.inf


def far(r: float) -> float:
    """How far a ratio is from 1, as a factor >= 1."""
    return max(r, 1 / r) if r > 0 else math.inf


def kind(drop: float) -> str:
    return 'decays' if drop >= DECAYS_DB else 'holds'


def judge(rows: List[Dict]) -> Dict:
    """Adds each row's verdicts (centroid, kind, attack, level) and returns the summary."""
    median_v = statistics.median(r['vorn']['loudness'] for r in rows)
    median_r = statistics.median(r['ref']['loudness'] for r in rows)
    for r in rows:
        v, f = r['vorn'], r['ref']
        r['centroid_ratio'] = ratio(v['centroid'], f['centroid'])
        r['centroid_ok'] = far(r['centroid_ratio']) <= CENTROID_NEAR
        r['centroid_far'] = far(r['centroid_ratio']) > CENTROID_FAR
        r['kind_ok'] = (kind(v['drop']) == kind(f['drop']) or
                        abs(v['drop'] - f['drop']) <= KIND_MARGIN_DB)
        r['attack_ok'] = far(ratio(max(v['attack'], ATTACK_FLOOR),
                                   max(f['attack'], ATTACK_FLOOR))) <= ATTACK_FACTOR
        r['level_v'] = v['loudness'] - median_v
        r['level_r'] = f['loudness'] - median_r
        r['level_ok'] = abs(r['level_v'] - r['level_r']) <= LEVEL_DB
    near = sum(r['centroid_ok'] for r in rows) / len(rows)
    failures = []
    if near < SHARE_NEAR:
        failures.append(f'centroid within {CENTROID_NEAR}x on {near:.0%} of the programs '
                        f'(goal {SHARE_NEAR:.0%})')
    for r in rows:
        what = [name for name, bad in (
            (f'centroid off by more than {CENTROID_FAR}x', r['centroid_far']),
            ('decays where the reference holds' if kind(r['vorn']['drop']) == 'decays'
             else 'holds where the reference decays', not r['kind_ok']),
            (f'attack off by more than {ATTACK_FACTOR}x', not r['attack_ok']),
            (f'level off by more than {LEVEL_DB} dB', not r['level_ok'])) if bad]
        failures += [f"program {r['program']} ({r['name']}, {r['patch']}): {w}" for w in what]
    return {'near_share': near, 'failures': failures}


def _flag(ok: bool) -> str:
    return '' if ok else ' ✗'


def table(rows: List[Dict]) -> str:
    """One markdown row per program: vorn's figure against the reference's."""
    lines = ['| program | instrument | patch | centroid Hz vorn / ref | slope dB/oct vorn / ref '
             '| attack ms vorn / ref | held 2 s: drop dB vorn / ref | level dB vorn / ref |',
             '|---|---|---|---|---|---|---|---|']
    for r in rows:
        v, f = r['vorn'], r['ref']
        lines.append(
            f"| {r['program']} | {r['name']} | {r['patch']} "
            f"| {v['centroid']:.0f} / {f['centroid']:.0f} ({r['centroid_ratio']:.2f}x)"
            f"{_flag(r['centroid_ok'])} "
            f"| {v['slope']:.1f} / {f['slope']:.1f} "
            f"| {v['attack'] * 1000:.0f} / {f['attack'] * 1000:.0f}{_flag(r['attack_ok'])} "
            f"| {v['drop']:.0f} / {f['drop']:.0f}{_flag(r['kind_ok'])} "
            f"| {r['level_v']:+.1f} / {r['level_r']:+.1f}{_flag(r['level_ok'])} |")
    return '\n'.join(lines) + '\n'


def summary(rows: List[Dict], verdict: Dict) -> str:
    n = len(rows)
    count = lambda key: sum(r[key] for r in rows)
    return (f"{n} programs: centroid within {CENTROID_NEAR}x on {count('centroid_ok')} "
            f"({verdict['near_share']:.0%}), beyond {CENTROID_FAR}x on {count('centroid_far')}; "
            f"envelope kind agrees on {count('kind_ok')}, attack within {ATTACK_FACTOR}x on "
            f"{count('attack_ok')}, level within {LEVEL_DB} dB on {count('level_ok')}\n")
