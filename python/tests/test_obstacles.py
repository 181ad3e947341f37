"""Client obstacles, and handles that are refused once stale."""

import pytest

import tivelman

LISTENER, SOURCE = (6, 9, 1.5), (6, 5, 1.5)  # down the open hall
ACROSS_THE_HALL = ((5.2, 6.9, 0), (6.8, 7.1, 3))
ASIDE = ((0.2, 0.2, 0), (0.4, 0.4, 1))


def obstruction(manager, house_set):
    manager.locate_listener(house_set, LISTENER)
    return manager.evaluate_source(house_set, SOURCE).obstruction_level


def test_obstacles_obstruct_move_and_go(house):
    manager, house_set = house
    assert obstruction(manager, house_set) == 0
    door = manager.add_obstacle(house_set, *ACROSS_THE_HALL)
    assert door.live and door.set == house_set
    assert obstruction(manager, house_set) < 0
    assert manager.evaluate_source(house_set, SOURCE, obstacles=False).obstruction_level == 0
    door.update(*ASIDE)
    assert door.min_corner == pytest.approx(ASIDE[0])
    assert obstruction(manager, house_set) == 0
    door.update(*ACROSS_THE_HALL)
    door.remove()
    assert not door.live
    assert obstruction(manager, house_set) == 0


def stale_message(call):
    with pytest.raises(tivelman.Error) as raised:
        call()
    assert raised.value.code == tivelman.MGR_E_OBSTACLE
    return str(raised.value)


def test_a_removed_obstacle_never_reaches_a_later_one(house):
    manager, house_set = house
    first = manager.add_obstacle(house_set, *ASIDE)
    first.remove()
    assert "removed" in stale_message(first.remove)
    # A later obstacle may take the storage of the first one: the stale
    # object must not move it.
    second = manager.add_obstacle(house_set, *ACROSS_THE_HALL)
    assert "removed" in stale_message(lambda: first.update(*ASIDE))
    assert obstruction(manager, house_set) < 0
    assert second.live


@pytest.mark.parametrize("drop_scene", [
    lambda manager, path: manager.unload(),
    lambda manager, path: manager.load(path),
    lambda manager, path: manager.load(b"RIFF\x04\x00\x00\x00junk"),
])
def test_obstacles_go_with_their_scene(house, house_path, drop_scene):
    manager, house_set = house
    door = manager.add_obstacle(-1, *ACROSS_THE_HALL)
    try:
        drop_scene(manager, house_path)
    except tivelman.Error:
        pass  # a failed load unloads too
    assert not door.live
    assert "went with the scene" in stale_message(lambda: door.update(*ASIDE))
    assert "went with the scene" in stale_message(door.remove)


def test_an_image_refused_before_loading_keeps_the_scene_and_its_obstacles(house):
    manager, house_set = house
    door = manager.add_obstacle(house_set, *ACROSS_THE_HALL)
    with pytest.raises(tivelman.Error, match="cut short") as raised:
        manager.load(b"RIFF\xff\x00\x00\x00tvl ")
    assert raised.value.code == tivelman.MGR_E_OPEN
    assert door.live
    assert obstruction(manager, house_set) < 0


def test_closing_the_manager_makes_its_obstacles_stale(house):
    manager, house_set = house
    door = manager.add_obstacle(house_set, *ACROSS_THE_HALL)
    manager.close()
    assert not door.live
    assert "stale" in repr(door)
    with pytest.raises(ValueError, match="closed"):
        door.remove()
