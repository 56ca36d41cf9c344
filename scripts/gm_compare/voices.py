"""The patch each General MIDI program plays: its name, family, the library patch it was made
from (the starting point of the fit) and what it is, in words, for its description. A program
whose name is its starting patch's refits that patch in place; the sounds of the shipped songs
(Glass Pad, Glide Bass, Band Lead, Acid Bass, Slow Strings) stay as the songs have them, and the
programs get copies of their own. The pitched drums are Mallets: the Drums family is the kit's."""
from typing import NamedTuple


class Voice(NamedTuple):
    name: str
    family: str
    base: str     # file stem in patches/
    what: str     # the instrument, for the description ("grand piano")


V = Voice
VOICES = [
    # Piano
    V('Soft Piano', 'Keys', 'soft-piano', 'grand piano; the General MIDI default'),
    V('Bright Piano', 'Keys', 'soft-piano', 'acoustic piano with a hard hammer'),
    V('Electric Grand', 'Keys', 'electric-piano', 'electric grand piano'),
    V('Honky-tonk Piano', 'Keys', 'harpsichord', 'detuned bar-room piano'),
    V('Electric Piano', 'Keys', 'electric-piano', 'tine electric piano'),
    V('FM Piano', 'Keys', 'electric-piano', 'glassy FM electric piano'),
    V('Harpsichord', 'Keys', 'harpsichord', 'plucked baroque keyboard'),
    V('Clavinet', 'Keys', 'clavinet', 'funky clav'),
    # Chromatic percussion
    V('Celesta', 'Mallets', 'electric-piano', 'celesta'),
    V('Glocken Bell', 'Mallets', 'glocken-bell', 'glockenspiel bell'),
    V('Music Box', 'Mallets', 'glocken-bell', 'music box'),
    V('Vibraphone', 'Mallets', 'vibraphone', 'vibraphone with motor tremolo'),
    V('Marimba', 'Mallets', 'marimba', 'wooden marimba'),
    V('Xylophone', 'Mallets', 'marimba', 'xylophone'),
    V('Tubular Bells', 'Mallets', 'crystal', 'tubular bell'),
    V('Dulcimer', 'Mallets', 'steel-pluck', 'hammered dulcimer'),
    # Organ
    V('Drawbar Organ', 'Organ', 'drawbar-organ', 'tonewheel organ'),
    V('Percussive Organ', 'Organ', 'drawbar-organ', 'organ with a percussion click'),
    V('Rock Organ', 'Organ', 'rock-organ', 'rock organ'),
    V('Pipe Organ', 'Organ', 'pipe-organ', 'church organ'),
    V('Reed Organ', 'Organ', 'pipe-organ', 'reed organ'),
    V('Accordion', 'Organ', 'oboe', 'accordion'),
    V('Harmonica', 'Reeds', 'oboe', 'harmonica'),
    V('Tango Accordion', 'Organ', 'oboe', 'bandoneon'),
    # Guitar
    V('Nylon Pluck', 'Plucks', 'nylon-pluck', 'nylon-string guitar'),
    V('Steel Pluck', 'Plucks', 'steel-pluck', 'steel-string guitar'),
    V('Jazz Guitar', 'Plucks', 'nylon-pluck', 'jazz guitar'),
    V('Clean Guitar', 'Plucks', 'steel-pluck', 'clean electric guitar'),
    V('Muted Pluck', 'Plucks', 'muted-pluck', 'palm-muted guitar'),
    V('Overdrive Guitar', 'Plucks', 'overdrive-guitar', 'overdriven guitar'),
    V('Distortion Guitar', 'Plucks', 'overdrive-guitar', 'distorted guitar'),
    V('Guitar Harmonics', 'Plucks', 'glocken-bell', 'guitar harmonic'),
    # Bass
    V('Acoustic Bass', 'Bass', 'finger-bass', 'upright bass'),
    V('Finger Bass', 'Bass', 'finger-bass', 'fingered electric bass'),
    V('Picked Bass', 'Bass', 'picked-bass', 'picked electric bass'),
    V('Fretless Bass', 'Bass', 'finger-bass', 'fretless bass'),
    V('Slap Bass', 'Bass', 'picked-bass', 'slap bass'),
    V('Pop Bass', 'Bass', 'picked-bass', 'popped slap bass'),
    V('Synth Bass', 'Bass', 'acid-bass', 'resonant synth bass'),
    V('Sub Bass', 'Bass', 'sub-bass', 'deep synth bass'),
    # Strings
    V('Solo Violin', 'Strings', 'solo-violin', 'bowed violin'),
    V('Viola', 'Strings', 'solo-violin', 'bowed viola'),
    V('Cello', 'Strings', 'solo-violin', 'bowed cello'),
    V('Contrabass', 'Strings', 'solo-violin', 'bowed double bass'),
    V('Tremolo Strings', 'Strings', 'string-ensemble', 'tremolo string section'),
    V('Pizzicato', 'Strings', 'pizzicato', 'pizzicato string section'),
    V('Orchestral Harp', 'Plucks', 'nylon-pluck', 'concert harp'),
    V('Timpani', 'Mallets', 'synth-tom', 'tuned kettle drum'),
    # Ensemble
    V('String Ensemble', 'Strings', 'string-ensemble', 'bowed string section'),
    V('Strings 2', 'Strings', 'slow-strings', 'slow-bowed string section'),
    V('Synth Strings', 'Strings', 'string-ensemble', 'analogue string machine'),
    V('Synth Strings 2', 'Strings', 'slow-strings', 'slow analogue string machine'),
    V('Choir', 'Strings', 'choir', '"aah" choir'),
    V('Voice Oohs', 'Strings', 'choir', '"ooh" choir'),
    V('Synth Voice', 'Pads', 'halo-pad', 'synthetic voice'),
    V('Orchestra Hit', 'Brass', 'brass-section', 'orchestra hit'),
    # Brass
    V('Solo Trumpet', 'Brass', 'solo-trumpet', 'trumpet with a lip scoop'),
    V('Trombone', 'Brass', 'solo-trumpet', 'slide trombone'),
    V('Tuba', 'Brass', 'solo-trumpet', 'tuba'),
    V('Muted Trumpet', 'Brass', 'solo-trumpet', 'muted trumpet'),
    V('French Horn', 'Brass', 'brass-section', 'French horn'),
    V('Brass Section', 'Brass', 'brass-section', 'brass section'),
    V('Synth Brass', 'Brass', 'synth-brass', 'resonant synth brass'),
    V('Synth Brass 2', 'Brass', 'synth-brass', 'soft synth brass'),
    # Reed
    V('Soprano Sax', 'Reeds', 'saxophone', 'soprano saxophone'),
    V('Saxophone', 'Reeds', 'saxophone', 'alto saxophone'),
    V('Tenor Sax', 'Reeds', 'saxophone', 'tenor saxophone'),
    V('Baritone Sax', 'Reeds', 'saxophone', 'baritone saxophone'),
    V('Oboe', 'Reeds', 'oboe', 'oboe'),
    V('English Horn', 'Reeds', 'oboe', 'English horn'),
    V('Bassoon', 'Reeds', 'oboe', 'bassoon'),
    V('Clarinet', 'Reeds', 'clarinet', 'clarinet'),
    # Pipe
    V('Piccolo', 'Reeds', 'flute', 'piccolo'),
    V('Flute', 'Reeds', 'flute', 'flute with breath and vibrato'),
    V('Recorder', 'Reeds', 'flute', 'recorder'),
    V('Pan Flute', 'Reeds', 'flute', 'pan pipe'),
    V('Blown Bottle', 'Reeds', 'flute', 'blown bottle'),
    V('Shakuhachi', 'Reeds', 'flute', 'shakuhachi'),
    V('Whistle', 'Reeds', 'flute', 'whistle'),
    V('Ocarina', 'Reeds', 'square-lead', 'ocarina'),
    # Synth lead
    V('Square Lead', 'Leads', 'square-lead', 'square-wave lead'),
    V('Saw Lead', 'Leads', 'saw-lead', 'saw lead'),
    V('Calliope Lead', 'Leads', 'flute', 'calliope lead'),
    V('Chiff Lead', 'Leads', 'flute', 'chiffy lead'),
    V('Sync Lead', 'Leads', 'sync-lead', 'sync lead'),
    V('Voice Lead', 'Leads', 'saw-lead', 'vocal synth lead'),
    V('Fifths Lead', 'Leads', 'saw-lead', 'saw lead in fifths'),
    V('Bass and Lead', 'Leads', 'sync-lead', 'bass and lead'),
    # Synth pad
    V('New Age Pad', 'Pads', 'glass-pad', 'new-age chorus pad'),
    V('Warm Pad', 'Pads', 'warm-pad', 'analogue pad'),
    V('Polysynth Pad', 'Pads', 'synth-brass', 'polysynth'),
    V('Choir Pad', 'Pads', 'halo-pad', 'choir pad'),
    V('Bowed Pad', 'Pads', 'slow-strings', 'bowed-glass pad'),
    V('Metallic Pad', 'Pads', 'glass-pad', 'metallic pad'),
    V('Halo Pad', 'Pads', 'halo-pad', 'halo pad'),
    V('Sweep Pad', 'Pads', 'sweep-pad', 'filter-sweep pad'),
    # Synth effects
    V('Rain', 'Soundtrack', 'crystal', 'rain of chiming drops'),
    V('Dark Drone', 'Soundtrack', 'dark-drone', 'soundtrack drone'),
    V('Crystal', 'Soundtrack', 'crystal', 'glassy chime'),
    V('Atmosphere', 'Soundtrack', 'halo-pad', 'atmosphere pad'),
    V('Brightness', 'Soundtrack', 'glass-pad', 'shimmering pad'),
    V('Goblins', 'Soundtrack', 'dark-drone', 'eerie drone'),
    V('Echoes', 'Soundtrack', 'crystal', 'echoing chime'),
    V('Laser Zap', 'Effects', 'laser-zap', 'sci-fi zap'),
    # Ethnic
    V('Sitar', 'Plucks', 'steel-pluck', 'sitar'),
    V('Banjo', 'Plucks', 'steel-pluck', 'banjo'),
    V('Shamisen', 'Plucks', 'muted-pluck', 'shamisen'),
    V('Koto', 'Plucks', 'nylon-pluck', 'koto'),
    V('Kalimba', 'Mallets', 'marimba', 'kalimba'),
    V('Bagpipe', 'Reeds', 'oboe', 'bagpipe chanter'),
    V('Fiddle', 'Strings', 'solo-violin', 'folk fiddle'),
    V('Shanai', 'Reeds', 'oboe', 'shehnai'),
    # Percussive
    V('Tinkle Bell', 'Mallets', 'glocken-bell', 'tinkling bell'),
    V('Pitched Agogo', 'Mallets', 'cowbell', 'agogo bell'),
    V('Steel Drums', 'Mallets', 'marimba', 'steel pan'),
    V('Pitched Woodblock', 'Mallets', 'rim-shot', 'wood block'),
    V('Taiko', 'Mallets', 'synth-tom', 'taiko drum'),
    V('Melodic Tom', 'Mallets', 'synth-tom', 'melodic tom'),
    V('Synth Drum', 'Mallets', 'synth-tom', 'electronic drum'),
    V('Reverse Cymbal', 'Effects', 'wind-noise', 'reversed cymbal'),
    # Sound effects
    V('Guitar Fret Noise', 'Effects', 'muted-pluck', 'string squeak'),
    V('Breath Noise', 'Effects', 'wind-noise', 'breath'),
    V('Wind Noise', 'Effects', 'wind-noise', 'seashore and wind'),
    V('Bird Chirp', 'Effects', 'bird-chirp', 'bird tweet'),
    V('Telephone Ring', 'Effects', 'bird-chirp', 'telephone ring'),
    V('Helicopter', 'Effects', 'wind-noise', 'helicopter'),
    V('Applause', 'Effects', 'wind-noise', 'applause'),
    V('Gunshot', 'Effects', 'laser-zap', 'gunshot'),
]
assert len(VOICES) == 128


def file_name(name: str) -> str:
    """The patch file of a name: lower case, words joined by hyphens."""
    return '-'.join(''.join(c for c in w if c.isalnum()) for w in name.lower().split()) + '.vpatch'
