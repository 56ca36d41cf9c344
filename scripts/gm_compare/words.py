"""The measurable words of a patch description and the figures that bear them out, used both to
write the fitted patches' descriptions and to check every program patch's description."""
from typing import Dict, List

DIES_AWAY_DB = 10.0    # the held note's drop over 2 s for "dies away" (as the comparison's kind)
HOLDS_DB = 6.0         # at most this for "holds"
SLOW_ATTACK = 0.060    # s, 10 % to 90 %, for "swelling"
BRIGHT = 6.0           # centroid over the held note's fundamental for "bright"
DARK = 3.0             # at most this for "dark", "mellow", "round"


def fundamental(key: int) -> float:
    return 440.0 * 2 ** ((key - 69) / 12)


def brightness_word(centroid: float, key: int) -> str:
    ratio = centroid / fundamental(key)
    if ratio >= BRIGHT:
        return 'bright'
    if ratio <= DARK:
        return 'mellow'
    return 'warm'


def describe(what: str, figures: Dict, key: int) -> str:
    words = [brightness_word(figures['centroid'], key)]
    if figures['attack'] >= SLOW_ATTACK:
        words.append('swelling')
    body = 'that dies away' if figures['drop'] >= DIES_AWAY_DB else (
        'that holds while the key is down' if figures['drop'] <= HOLDS_DB else
        'that fades slowly')
    article = 'An' if words[0][0] in 'aeiou' else 'A'
    text = f"{article} {', '.join(words)} {what} {body}"
    if ';' in what:  # "grand piano; the General MIDI default": the remark goes last
        head, remark = what.split(';', 1)
        text = f"{article} {', '.join(words)} {head} {body};{remark}"
    return text + '.'


CLAIMS = {
    # word in the description: the check of the figures, and what it says when it fails
    'bright': (lambda f, k: f['centroid'] / fundamental(k) >= BRIGHT * 0.8, 'not bright'),
    'mellow': (lambda f, k: f['centroid'] / fundamental(k) <= DARK * 1.25, 'not mellow'),
    'dark': (lambda f, k: f['centroid'] / fundamental(k) <= DARK * 1.25, 'not dark'),
    'dies away': (lambda f, k: f['drop'] >= DIES_AWAY_DB - 2, 'does not die away'),
    'no sustain': (lambda f, k: f['drop'] >= DIES_AWAY_DB - 2, 'sustains'),
    'holds': (lambda f, k: f['drop'] <= HOLDS_DB + 2, 'does not hold'),
    'no decay': (lambda f, k: f['drop'] <= HOLDS_DB + 2, 'decays'),
    'swelling': (lambda f, k: f['attack'] >= SLOW_ATTACK * 0.7, 'does not swell in'),
}


def check(description: str, figures: Dict, key: int) -> List[str]:
    """What a description claims that the figures do not bear out (empty when all hold)."""
    text = description.lower()
    return [why for word, (holds, why) in CLAIMS.items() if word in text and not holds(figures, key)]

