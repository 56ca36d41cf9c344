"""Reads and writes .vpatch files as an ordered header (comment lines, name, family,
description) and a dict of parameter values."""
import re
from typing import Dict, List, Tuple


def read(path: str) -> Tuple[List[str], Dict[str, str], Dict[str, int]]:
    """(comment lines, {name, family, description}, {parameter: value}) of a patch file."""
    comments, header, values = [], {}, {}
    with open(path) as file:
        for line in file:
            line = line.rstrip('\n')
            if line.startswith('#'):
                if not values and not header:
                    comments.append(line)
                continue
            body = re.sub(r'\s+#.*$', '', line).strip()
            if not body:
                continue
            word, _, rest = body.partition(' ')
            if word in ('name', 'family', 'description'):
                header[word] = line.partition(' ')[2].strip() if word == 'description' else rest
            else:
                values[word] = int(rest)
    return comments, header, values


def write(path: str, comments: List[str], header: Dict[str, str], values: Dict[str, int]) -> None:
    lines = list(comments)
    lines += [f"name {header['name']}", f"family {header['family']}",
              f"description {header['description']}"]
    lines += [f'{k} {v}' for k, v in values.items()]
    with open(path, 'w') as file:
        file.write('\n'.join(lines) + '\n')
