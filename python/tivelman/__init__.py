"""TivelMan for Python: load acoustic scenes and ask what applies where.

    import tivelman
    with tivelman.Manager() as manager:
        manager.load("house.tvl")
        house = manager.find_geometry_set("house")
        environment = manager.locate_listener(house, (2, 8, 1.5))
        heard = manager.evaluate_source(house, (9, 8, 1.5))

Every failure code of the manager raises tivelman.Error, which carries the
code and its name. The batch forms locate_environments and evaluate_sources
take an (N, 3) array of positions and answer NumPy arrays.
"""

from ._errors import Error
from ._records import (
    EnvironmentPreset,
    ListenerFactors,
    MaterialPreset,
    SourceAcoustics,
    SourcePlacement,
    SourcePreset,
)
from ._tivelman import *  # noqa: F401,F403 (Manager, Obstacle and the result codes)
from ._tivelman import Manager, Obstacle

# The classes print and pickle under the package's own name.
for _type in (Error, EnvironmentPreset, ListenerFactors, MaterialPreset, SourceAcoustics,
              SourcePlacement, SourcePreset, Manager, Obstacle):
    _type.__module__ = __name__
del _type
