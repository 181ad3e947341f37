"""Wrong types, shapes and values, bad files and closed managers raise
Python exceptions that say what was wrong."""

import pickle

import numpy as np
import pytest

import tivelman

NAN, INF = float("nan"), float("inf")


@pytest.mark.parametrize("position, error, message", [
    ("abc", TypeError, "position must be a sequence of 3 numbers"),
    (None, TypeError, "not NoneType"),
    ((1, 2), ValueError, "3 coordinates (x, y, z), not 2"),
    ((1, "2", 3), TypeError, "position.y must be a real number, not str"),
    ((1, 2, NAN), ValueError, "position.z is nan"),
    ((1e39, 0, 0), ValueError, "position.x is inf as a float32"),
    (np.array([0, -INF, 0]), ValueError, "position.y is -inf"),
])
def test_bad_positions_are_refused(house, position, error, message):
    manager, house_set = house
    for call in (manager.locate_listener, manager.evaluate_source):
        with pytest.raises(error) as raised:
            call(house_set, position)
        assert message in str(raised.value)
    with pytest.raises(error):
        manager.add_obstacle(house_set, position, (1, 1, 1))


@pytest.mark.parametrize("positions, error, message", [
    (np.zeros((4, 2)), ValueError, "positions must have shape (N, 3), not (4, 2)"),
    (np.zeros(3), ValueError, "not (3,)"),
    (np.zeros((2, 3, 1)), ValueError, "not (2, 3, 1)"),
    ([["a", "b", "c"]], TypeError, "positions must hold real numbers, not elements of dtype <U1"),
    (np.array([[1, 2, None]]), TypeError, "dtype object"),
    (np.ones((3, 3), bool), TypeError, "dtype bool"),
    (np.array([[0, 0, 0], [1, NAN, 1]]), ValueError, "positions[1, 1] is nan"),
    pytest.param(np.array([[0, 0, 1e300]]), ValueError, "positions[0, 2] is inf as a float32",
                 marks=pytest.mark.filterwarnings("ignore:overflow encountered in cast")),
])
def test_bad_position_arrays_are_refused(house, positions, error, message):
    manager, house_set = house
    for call in (manager.locate_environments, manager.evaluate_sources):
        with pytest.raises(error) as raised:
            call(house_set, positions)
        assert message in str(raised.value)


@pytest.mark.parametrize("source, error, message", [
    (42, TypeError, "load() takes a scene file path (str or os.PathLike) or a scene image"),
    ("house\0.tvl", ValueError, "NUL character"),
    (memoryview(b"RIFF\x04\x00\x00\x00tvl x")[::2], ValueError, "one contiguous block"),
])
def test_bad_load_arguments_are_refused(source, error, message):
    with tivelman.Manager() as manager, pytest.raises(error) as raised:
        manager.load(source)
    assert message in str(raised.value)


def test_bad_files_raise_with_their_code(tmp_path):
    missing = tmp_path / "missing.tvl"
    with tivelman.Manager() as manager:
        with pytest.raises(tivelman.Error) as raised:
            manager.load(missing)
        assert raised.value.code == tivelman.MGR_E_OPEN
        assert str(missing) in str(raised.value)
        with pytest.raises(tivelman.Error) as raised:
            manager.load(b"RIFF\x08\x00\x00\x00WAVEfmt ")
        assert raised.value.name == "MGR_E_FORMAT"


def test_names_and_indexes_of_the_wrong_type_are_refused(house):
    manager, _ = house
    with pytest.raises(ValueError, match="NUL character"):
        manager.find_source("radio\0")
    with pytest.raises(TypeError):
        manager.find_source(3)
    with pytest.raises(TypeError):
        manager.locate_listener("house", (1, 1, 1))
    with pytest.raises(TypeError):
        manager.environment_preset(2 ** 40)
    with pytest.raises(ValueError, match="ratio is nan"):
        manager.set_obstruction_model(-6000, NAN, 90)


CALLS = {
    "load": lambda m: m.load(b""),
    "unload": lambda m: m.unload(),
    "scene_size": lambda m: m.scene_size(),
    "listener_factors": lambda m: m.listener_factors(),
    "find_source": lambda m: m.find_source("radio"),
    "environment_preset": lambda m: m.environment_preset(),
    "source_placements": lambda m: m.source_placements(-1),
    "locate_listener": lambda m: m.locate_listener(0, (1, 1, 1)),
    "evaluate_source": lambda m: m.evaluate_source(0, (1, 1, 1)),
    "set_obstruction_model": lambda m: m.set_obstruction_model(-6000, 0.25, 90),
    "add_obstacle": lambda m: m.add_obstacle(-1, (0, 0, 0), (1, 1, 1)),
    "locate_environments": lambda m: m.locate_environments(0, np.zeros((2, 3))),
    "evaluate_sources": lambda m: m.evaluate_sources(0, np.zeros((2, 3))),
    "enter": lambda m: m.__enter__(),
}


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
def test_a_closed_manager_refuses_every_call(call):
    manager = tivelman.Manager()
    with manager:
        pass
    assert manager.closed
    manager.close()  # closing again is harmless
    with pytest.raises(ValueError, match="the manager is closed"):
        call(manager)


def test_errors_carry_their_code_through_pickling():
    error = tivelman.Error("find_source('x'): name not found", tivelman.MGR_E_NAME, "MGR_E_NAME")
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), str(copy), copy.code, copy.name) == \
        (tivelman.Error, str(error), error.code, error.name)
