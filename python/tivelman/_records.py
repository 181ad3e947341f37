"""The records that the manager's queries answer.

Each is a frozen dataclass: it compares by value, prints its fields, and
``dataclasses.asdict`` or ``dataclasses.replace`` work on it. Positions are
``(x, y, z)`` tuples of floats. Presets name their words (integer words as
int, float words as float, flag words as unsigned int); ``words`` gives them
back as the scene file holds them.
"""

import struct
from dataclasses import dataclass, fields
from typing import ClassVar, Sequence, Tuple

Position = Tuple[float, float, float]


@dataclass(frozen=True)
class ListenerFactors:
    factor1: float
    factor2: float
    factor3: float


class _WordRecord:
    """Decodes and encodes the words of a preset by its ``_WORDS`` format:
    one struct code a word, in word order ("i" int32, "f" float32, "I" bits)."""

    _WORDS: ClassVar[str]

    @classmethod
    def from_words(cls, index: int, words: Sequence[int]):
        """The preset whose 32-bit words (unsigned integers) are ``words``."""
        count = len(cls._WORDS)
        if len(words) != count:
            raise ValueError(f"{cls.__name__} has {count} words, not {len(words)}")
        raw = struct.pack(f"<{count}I", *words)
        return cls(index, *struct.unpack("<" + cls._WORDS, raw))

    @property
    def words(self) -> Tuple[int, ...]:
        """The 32-bit words as the scene file holds them, as unsigned integers."""
        values = [getattr(self, f.name) for f in fields(self)[1:]]
        raw = struct.pack("<" + self._WORDS, *values)
        return struct.unpack(f"<{len(self._WORDS)}I", raw)


@dataclass(frozen=True)
class EnvironmentPreset(_WordRecord):
    """An environment preset (``index`` -1: the default preset); the words by
    their names in docs/integration.md, in snake case."""

    _WORDS: ClassVar[str] = "iifffifififffI"

    index: int
    room_level: int
    room_hf_level: int
    room_rolloff_factor: float
    decay_time: float
    decay_hf_ratio: float
    reflections_level: int
    reflections_delay: float
    reverb_level: int
    reverb_delay: float
    family: int
    size: float
    diffusion: float
    air_absorption_hf_level: float
    flags: int


@dataclass(frozen=True)
class SourcePreset(_WordRecord):
    """A source preset (``index`` -1: the default preset); the words by their
    names in docs/integration.md, in snake case."""

    _WORDS: ClassVar[str] = "iiiifififfifIiiifffffii"

    index: int
    direct_level: int
    direct_hf_level: int
    room_level: int
    room_hf_level: int
    room_rolloff_factor: float
    obstruction_level: int
    obstruction_lf_ratio: float
    occlusion_level: int
    occlusion_lf_ratio: float
    occlusion_room_ratio: float
    outside_hf_level: int
    air_absorption_factor: float
    flags: int
    cone_inside_angle: int
    cone_outside_angle: int
    cone_outside_level: int
    direction_x: float
    direction_y: float
    direction_z: float
    min_distance: float
    max_distance: float
    mode: int
    group: int


@dataclass(frozen=True)
class MaterialPreset:
    """A material preset: ``index`` is -1 for the default preset."""

    index: int
    level: int
    ratio: float
    second_ratio: float
    kind: int

    @property
    def obstructs(self) -> bool:
        """Kind 1 obstructs; every other kind occludes."""
        return self.kind == 1


@dataclass(frozen=True)
class SourcePlacement:
    """Placement number ``ordinal`` of source preset ``source`` (-1: the default source)."""

    source: int
    ordinal: int
    position: Position


@dataclass(frozen=True)
class SourceAcoustics:
    """How a source reaches the committed listener."""

    obstruction_level: int
    obstruction_ratio: float
    occlusion_level: int
    occlusion_ratio: float
    occlusion_second_ratio: float
