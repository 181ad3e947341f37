# Type stubs of the tivelman package (installed as tivelman/__init__.pyi).
import os
from dataclasses import dataclass
from types import TracebackType
from typing import Final, List, Optional, Sequence, Tuple, Type, Union

import numpy as np
import numpy.typing as npt

Position = Tuple[float, float, float]
PositionLike = Union[Tuple[float, float, float], List[float], npt.ArrayLike]

class Error(Exception):
    code: int
    name: str
    def __init__(self, message: str, code: int, name: str) -> None: ...

@dataclass(frozen=True)
class ListenerFactors:
    factor1: float
    factor2: float
    factor3: float

@dataclass(frozen=True)
class EnvironmentPreset:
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
    @classmethod
    def from_words(cls, index: int, words: Sequence[int]) -> "EnvironmentPreset": ...
    @property
    def words(self) -> Tuple[int, ...]: ...

@dataclass(frozen=True)
class SourcePreset:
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
    @classmethod
    def from_words(cls, index: int, words: Sequence[int]) -> "SourcePreset": ...
    @property
    def words(self) -> Tuple[int, ...]: ...

@dataclass(frozen=True)
class MaterialPreset:
    index: int
    level: int
    ratio: float
    second_ratio: float
    kind: int
    @property
    def obstructs(self) -> bool: ...

@dataclass(frozen=True)
class SourcePlacement:
    source: int
    ordinal: int
    position: Position

@dataclass(frozen=True)
class SourceAcoustics:
    obstruction_level: int
    obstruction_ratio: float
    occlusion_level: int
    occlusion_ratio: float
    occlusion_second_ratio: float

MGR_E_INDEX: Final[int]
MGR_E_NAME: Final[int]
MGR_E_OPEN: Final[int]
MGR_E_FORMAT: Final[int]
MGR_E_VERSION: Final[int]
MGR_E_PLACEMENT: Final[int]
MGR_E_OBSTACLE: Final[int]
E_OUTOFMEMORY: Final[int]
E_NOINTERFACE: Final[int]
E_NOTIMPL: Final[int]
E_POINTER: Final[int]
CLASS_E_NOAGGREGATION: Final[int]
CLASS_E_CLASSNOTAVAILABLE: Final[int]

# Fields obstruction_level (int32), obstruction_ratio, occlusion_level (int32),
# occlusion_ratio and occlusion_second_ratio (float32).
SOURCE_ACOUSTICS_DTYPE: Final[np.dtype]

class Obstacle:
    @property
    def live(self) -> bool: ...
    @property
    def set(self) -> int: ...
    @property
    def min_corner(self) -> Position: ...
    @property
    def max_corner(self) -> Position: ...
    def update(self, min_corner: PositionLike, max_corner: PositionLike) -> None: ...
    def remove(self) -> None: ...

class Manager:
    def __init__(self) -> None: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    def __enter__(self) -> "Manager": ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> bool: ...
    def load(self, source: Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview]) -> None: ...
    def unload(self) -> None: ...
    def scene_size(self) -> int: ...
    def listener_factors(self) -> ListenerFactors: ...
    def find_source(self, name: str) -> int: ...
    def find_environment(self, name: str) -> int: ...
    def find_material(self, name: str) -> int: ...
    def find_geometry_set(self, name: str) -> int: ...
    def source_preset(self, index: int = -1) -> SourcePreset: ...
    def environment_preset(self, index: int = -1) -> EnvironmentPreset: ...
    def material_preset(self, index: int = -1) -> MaterialPreset: ...
    def count_source_placements(self, source: int) -> int: ...
    def source_placement(self, source: int, ordinal: int) -> SourcePlacement: ...
    def source_placements(self, source: int) -> List[SourcePlacement]: ...
    def locate_listener(self, set: int, position: PositionLike, commit: bool = True) -> int: ...
    def evaluate_source(self, set: int, position: PositionLike, obstacles: bool = True) -> SourceAcoustics: ...
    def set_obstruction_model(self, floor_level: int, ratio: float, angle: int) -> None: ...
    def add_obstacle(self, set: int, min_corner: PositionLike, max_corner: PositionLike) -> Obstacle: ...
    def locate_environments(self, set: int, positions: npt.ArrayLike) -> npt.NDArray[np.int32]: ...
    def evaluate_sources(self, set: int, positions: npt.ArrayLike, obstacles: bool = True) -> npt.NDArray[np.void]: ...
