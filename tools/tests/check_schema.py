#!/usr/bin/env python3
"""The description schema against the shipped descriptions.

Usage: check_schema.py SCHEMA DESCRIPTION_PAGE EXAMPLES_DIR

Every example description and every whole description on the page must
pass; so must the page's room and preset fragments against their parts of
the schema. A few broken descriptions must fail, so that a schema which
accepts anything does not pass unnoticed.
"""
import copy
import json
import pathlib
import re
import sys

import jsonschema


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def errors(validator, document):
    return sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))


def main():
    schema_path, page_path, examples_dir = map(pathlib.Path, sys.argv[1:4])
    schema = json.loads(schema_path.read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    whole = jsonschema.Draft202012Validator(schema)

    def part(name):
        return jsonschema.Draft202012Validator({"$ref": "#/$defs/" + name, "$defs": schema["$defs"]})

    descriptions = {str(p): json.loads(p.read_text()) for p in sorted(examples_dir.glob("*.json"))}
    fragments = []
    page = page_path.read_text()
    for number, block in enumerate(re.findall(r"```json\n(.*?)```", page, re.S)):
        try:
            value = json.loads(block)
        except json.JSONDecodeError:
            continue  # an excerpt with "..." in it
        place = f"{page_path.name} block {number + 1}"
        if isinstance(value, dict) and "geometry" in value:
            descriptions[place] = value
        elif isinstance(value, dict) and ("box" in value or "planes" in value):
            fragments.append((place, value, ["room"]))
        elif isinstance(value, dict) and "min" in value and "max" in value:
            # A static box or a client obstacle, checked as the only entry of a set's list.
            fragments.append((place, value, ["boxes", "clientObstacles"]))
        elif isinstance(value, dict) and "name" in value and "level" not in value:
            fragments.append((place, value, ["environmentPreset", "sourcePreset"]))
    if not any("block" in place for place in descriptions):
        fail(f"{page_path}: no whole description found")

    for place, description in descriptions.items():
        for error in errors(whole, description):
            fail(f"{place}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
    def fragment_errors(name, value):
        if name in ("boxes", "clientObstacles"):
            return errors(part("geometrySet"), {"name": "set", name: [value]})
        return errors(part(name), value)

    for place, value, names in fragments:
        if all(fragment_errors(name, value) for name in names):
            first = fragment_errors(names[0], value)[0].message
            fail(f"{place}: not a valid {' or '.join(names)}: {first}")

    base = next(iter(descriptions.values()))
    broken = {
        "an unknown field": lambda d: d.update(colour="red"),
        "a misspelt room field": lambda d: d["geometry"][0]["rooms"][0].update(parnet=None),
        "a room with box and planes": lambda d: d["geometry"][0]["rooms"][0].update(
            planes=[{"point": [0, 0, 0], "normal": [1, 0, 0]}]),
        "a box without max": lambda d: d["geometry"][0]["rooms"][0]["box"].pop("max"),
        "a name of 33 characters": lambda d: d["geometry"][0].update(name="x" * 33),
        "a preset field that is no number": lambda d: d["environments"][0].update(size="big"),
        "two numbers for a point": lambda d: d["geometry"][0]["placements"][0].update(position=[1, 2]),
        "version 3": lambda d: d.update(version="3.0"),
    }
    for fault, edit in broken.items():
        description = copy.deepcopy(base)
        edit(description)
        if not errors(whole, description):
            fail(f"the schema accepts {fault}")
    print(f"{len(descriptions)} descriptions and {len(fragments)} fragments pass; "
          f"{len(broken)} broken descriptions fail")


if __name__ == "__main__":
    main()
