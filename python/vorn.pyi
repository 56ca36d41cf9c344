from collections.abc import Mapping, Sequence

import numpy
import numpy.typing

class Parameter:
    @property
    def name(self) -> str: ...
    @property
    def display_name(self) -> str: ...
    @property
    def min(self) -> int: ...
    @property
    def max(self) -> int: ...
    @property
    def default(self) -> int: ...

def patches() -> list[str]: ...
def parameters() -> list[Parameter]: ...
def render_notes(
    notes: Sequence[tuple[int, int, float, float]],
    *,
    patch: str = "Init",
    params: Mapping[str, int] | None = None,
    rate: int = 48000,
    seconds: float | None = None,
    channels: int = 1,
) -> numpy.typing.NDArray[numpy.float32]: ...
def render_song(
    path: str,
    *,
    rate: int | None = None,
    channels: int | None = None,
    gain: float | None = None,
    normalize: float | None = None,
    tail: float = 10.0,
    preroll: float | None = None,
    block: int = 256,
    threads: int | None = None,
    patch: str | None = None,
    drums: bool = True,
    gm: bool = True,
    map: str | None = None,
    effects: bool = True,
) -> numpy.typing.NDArray[numpy.float32]: ...
def render_midi(
    path: str,
    *,
    rate: int = 48000,
    channels: int = 2,
    gain: float | None = None,
    normalize: float | None = None,
    tail: float = 10.0,
    preroll: float | None = None,
    block: int = 256,
    threads: int | None = None,
    patch: str | None = None,
    drums: bool = True,
    gm: bool = True,
    map: str | None = None,
    effects: bool = True,
) -> numpy.typing.NDArray[numpy.float32]: ...
def random_patch(seed: int, *, family: str | None = None) -> dict[str, int]: ...
def families() -> list[str]: ...
