"""The batch forms answer what the per-call forms answer, row by row."""

import threading

import numpy as np
import pytest

import tivelman

FIELDS = ("obstruction_level", "obstruction_ratio", "occlusion_level", "occlusion_ratio",
          "occlusion_second_ratio")


def points(count, seed=7):
    """Positions in and around the house and its garden, some in no room."""
    generator = np.random.default_rng(seed)
    return (generator.random((count, 3)) * [24, 14, 4] - [2, 2, 0.5]).astype(np.float32)


@pytest.mark.parametrize("obstacles", [True, False])
def test_batch_answers_equal_the_per_call_answers(house, obstacles):
    manager, house_set = house
    manager.add_obstacle(house_set, (5.2, 6.9, 0), (6.8, 7.1, 3))
    manager.locate_listener(house_set, (6, 9, 1.5))
    positions = points(400)
    environments = manager.locate_environments(house_set, positions)
    heard = manager.evaluate_sources(house_set, positions, obstacles=obstacles)
    assert environments.dtype == np.int32 and environments.shape == (400,)
    assert heard.dtype == tivelman.SOURCE_ACOUSTICS_DTYPE and heard.shape == (400,)
    for row, position in enumerate(positions):
        assert environments[row] == manager.locate_listener(house_set, position, commit=False)
        one = manager.evaluate_source(house_set, position, obstacles=obstacles)
        assert tuple(heard[row][name] for name in FIELDS) == \
            tuple(getattr(one, name) for name in FIELDS)
    # The sample reaches rooms, no room and obstructed sources alike.
    assert {-1, 0} <= set(environments.tolist())
    if obstacles:
        assert (heard["obstruction_level"] < 0).any()


def test_batch_locating_commits_nothing(house):
    manager, house_set = house
    manager.locate_listener(house_set, (6, 5, 1.5))
    before = manager.evaluate_source(house_set, (16, 5, 0.5))
    manager.locate_environments(house_set, [[2, 8, 1.5], [16, 5, 0.5]])
    assert manager.evaluate_source(house_set, (16, 5, 0.5)) == before


@pytest.mark.parametrize("positions", [
    points(9).astype(np.float64),            # converted
    points(18)[::2],                         # not contiguous
    np.asfortranarray(points(9)),            # column order
    points(9).astype(np.int64),              # whole numbers
    points(9).tolist(),                      # a nested list
], ids=["float64", "strided", "fortran", "int64", "list"])
def test_any_real_array_of_shape_n_by_3_is_taken(house, positions):
    manager, house_set = house
    expected = manager.locate_environments(
        house_set, np.ascontiguousarray(positions, dtype=np.float32))
    assert np.array_equal(manager.locate_environments(house_set, positions), expected)


def test_an_empty_batch_answers_empty_arrays(house):
    manager, house_set = house
    empty = np.empty((0, 3), np.float32)
    assert manager.locate_environments(house_set, empty).shape == (0,)
    assert manager.evaluate_sources(house_set, empty).shape == (0,)


@pytest.mark.parametrize("call", ["locate_environments", "evaluate_sources"])
def test_a_bad_set_raises_from_a_batch(house, call):
    manager, house_set = house
    with pytest.raises(tivelman.Error, match=rf"{call}\(5\) at row 0") as raised:
        getattr(manager, call)(5, points(3))
    assert raised.value.code == tivelman.MGR_E_INDEX


def test_threads_sharing_a_manager_take_turns(house):
    manager, house_set = house
    manager.locate_listener(house_set, (6, 9, 1.5))
    positions = points(20000)
    expected = manager.evaluate_sources(house_set, positions)
    answers, failures = [], []

    def work():
        try:
            for _ in range(3):
                answers.append(manager.evaluate_sources(house_set, positions))
                manager.evaluate_source(house_set, (6, 5, 1.5))
        except Exception as error:  # reported below
            failures.append(error)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures
    assert len(answers) == 12 and all(np.array_equal(a, expected) for a in answers)
