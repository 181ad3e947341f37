"""Per-call queries against the answers the C++ tests expect of the house."""

import dataclasses

import numpy as np
import pytest

import tivelman

f32 = np.float32


def test_rooms_and_materials_answer_as_the_description_says(house):
    manager, house_set = house
    kitchen = manager.find_environment("kitchen")
    assert manager.locate_listener(house_set, (2, 8, 1.5)) == kitchen
    # "interior wall" lies between the kitchen and the living room, and the
    # kitchen's east wall is in the way.
    heard = manager.evaluate_source(house_set, (9, 8, 1.5))
    assert heard.occlusion_level == -1800
    assert heard.occlusion_ratio == f32(0.35)
    assert heard.occlusion_second_ratio == f32(0.6)
    assert heard.obstruction_level < 0

    assert manager.locate_listener(house_set, [6, 5, 1.5]) == manager.find_environment("hallway")
    assert manager.evaluate_source(house_set, np.array([16, 5, 0.5])) == tivelman.SourceAcoustics(
        obstruction_level=0, obstruction_ratio=0.0, occlusion_level=-3200,
        occlusion_ratio=float(f32(0.25)), occlusion_second_ratio=0.5)


def test_probing_leaves_the_committed_listener(house):
    manager, house_set = house
    manager.locate_listener(house_set, (6, 5, 1.5))
    before = manager.evaluate_source(house_set, (16, 5, 0.5))
    assert manager.locate_listener(house_set, (2, 8, 1.5), commit=False) == \
        manager.find_environment("kitchen")
    assert manager.evaluate_source(house_set, (16, 5, 0.5)) == before
    assert manager.locate_listener(house_set, (100, 100, 100)) == -1, "in no room"


def test_presets_name_their_words(house):
    manager, _ = house
    hallway = manager.environment_preset(manager.find_environment("HallWay"))
    assert (hallway.room_level, hallway.room_hf_level, hallway.reflections_level,
            hallway.reverb_level, hallway.flags) == (-1000, -300, -1219, 441, 63)
    assert hallway.decay_time == f32(1.49)
    assert hallway.air_absorption_hf_level == -5.0
    radio = manager.source_preset(manager.find_source("radio"))
    assert (radio.flags, radio.cone_inside_angle, radio.direction_z, radio.mode) == (7, 180, -1, 1)
    assert radio.max_distance == f32(1e9)
    assert tivelman.SourcePreset.from_words(radio.index, radio.words) == radio

    wall = manager.material_preset(manager.find_material("interior wall"))
    assert (wall.level, wall.ratio, wall.second_ratio, wall.obstructs) == \
        (-1800, f32(0.35), f32(0.6), False)
    assert manager.material_preset(manager.find_material("open doorway")).obstructs


def test_default_presets_are_the_documented_built_in_records():
    with tivelman.Manager() as manager:
        environment = dataclasses.astuple(manager.environment_preset())
        source = dataclasses.astuple(manager.source_preset(-1))
    assert environment == pytest.approx(
        (-1, -1000, -100, 0.0, 1.49, 0.83, -2602, 0.007, 200, 0.011, 0, 7.5, 1.0, -5.0, 0x3F))
    assert source == pytest.approx(
        (-1, 0, 0, 0, 0, 0.0, 0, 0.0, 0, 0.25, 0.5, 0, 1.0, 7, 360, 360, 0, 0, 0, -1, 1.0, 1e9,
         1, 0))


def test_placements_come_as_records(house):
    manager, _ = house
    radio = manager.find_source("radio")
    assert manager.count_source_placements(radio) == 1
    [placement] = manager.source_placements(radio)
    assert placement == manager.source_placement(radio, 0)
    assert (placement.source, placement.ordinal) == (radio, 0)
    assert placement.position == (1.0, float(f32(9.3)), float(f32(1.2)))
    assert manager.source_placements(-1) == []


def test_scene_loads_alike_from_a_path_and_from_bytes(rich_path):
    with tivelman.Manager() as from_path, tivelman.Manager() as from_bytes:
        from_path.load(str(rich_path))
        from_bytes.load(memoryview(rich_path.read_bytes()))
        assert from_path.scene_size() == from_bytes.scene_size() > 0
        assert from_path.listener_factors() == from_bytes.listener_factors()
        for index in (-1, 0, 1):
            assert from_path.environment_preset(index) == from_bytes.environment_preset(index)


@pytest.mark.parametrize("call, code, text", [
    (lambda m, s: m.environment_preset(99), tivelman.MGR_E_INDEX, "environment_preset(99)"),
    (lambda m, s: m.find_environment("cellar"), tivelman.MGR_E_NAME, "find_environment('cellar')"),
    (lambda m, s: m.find_geometry_set("nowhere"), tivelman.MGR_E_NAME, "nowhere"),
    (lambda m, s: m.source_placement(m.find_source("radio"), 1), tivelman.MGR_E_PLACEMENT,
     "source_placement(0, 1)"),
    (lambda m, s: m.count_source_placements(50), tivelman.MGR_E_INDEX, "(50)"),
    (lambda m, s: m.locate_listener(s + 1, (1, 1, 1)), tivelman.MGR_E_INDEX, "locate_listener(1)"),
    (lambda m, s: m.evaluate_source(-1, (1, 1, 1)), tivelman.MGR_E_INDEX, "evaluate_source(-1)"),
    (lambda m, s: m.add_obstacle(7, (0, 0, 0), (1, 1, 1)), tivelman.MGR_E_OBSTACLE,
     "add_obstacle(7)"),
])
def test_failure_codes_raise_the_one_error_class(house, call, code, text):
    manager, house_set = house
    with pytest.raises(tivelman.Error) as raised:
        call(manager, house_set)
    assert raised.value.code == code
    assert getattr(tivelman, raised.value.name) == code
    assert text in str(raised.value)
    assert f"{code:#010X}".replace("0X", "0x") in str(raised.value)
