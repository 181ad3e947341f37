"""Fixtures: the shipped example house built with the tool of this build,
and the scene files of tests/data."""

import os
import pathlib
import subprocess

import pytest

import tivelman

SOURCE_DIR = pathlib.Path(
    os.environ.get("TIVELMAN_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))


@pytest.fixture(scope="session")
def house_path(tmp_path_factory):
    """examples/house.json compiled by `tivel build`."""
    tool = os.environ.get("TIVEL_TOOL")
    if not tool:
        pytest.skip("TIVEL_TOOL names no tivel tool to build examples/house.json with")
    path = tmp_path_factory.mktemp("scenes") / "house.tvl"
    subprocess.run([tool, "build", str(SOURCE_DIR / "examples" / "house.json"), "-o", str(path)],
                   check=True, capture_output=True)
    return path


@pytest.fixture
def house(house_path):
    """A manager with the house loaded, and the house's geometry set."""
    with tivelman.Manager() as manager:
        manager.load(house_path)
        yield manager, manager.find_geometry_set("house")


@pytest.fixture
def rich_path():
    """A scene with several sets, boxes and presets, from tests/data."""
    return SOURCE_DIR / "tests" / "data" / "golden_rich.tvl"
