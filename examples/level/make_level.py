"""Builds the example level in Blender and exports it as glTF (level.gltf).

Run headless:  blender -b --factory-startup --python make_level.py

A small flat, exported z up as Blender models it (the importer takes the
axes as the file gives them): a hall, a kitchen and an L-shaped living room,
walls of concrete with door gaps, a wooden door, a sofa (rotated, so it
takes several boxes) and a radio. Each object carries its mark as a custom
property "tivel", which the exporter writes into the node's extras.
"""
import math
import os

import bpy

bpy.ops.wm.read_factory_settings(use_empty=True)


def material(name):
    found = bpy.data.materials.get(name)
    return found if found else bpy.data.materials.new(name)


def box(name, lo, hi, mark, material_name=None, rotation_z=0.0):
    """An axis-aligned box object from lo to hi (rotated about its centre)."""
    centre = [(a + b) / 2 for a, b in zip(lo, hi)]
    bpy.ops.mesh.primitive_cube_add(size=1, location=centre)
    obj = bpy.context.active_object
    obj.name = name
    obj.scale = [b - a for a, b in zip(lo, hi)]
    obj.rotation_euler[2] = rotation_z
    obj["tivel"] = mark
    if material_name:
        obj.data.materials.append(material(material_name))
    return obj


def l_room(name, outline, height, mark):
    """A prism over a 2-D outline (counter-clockwise), as one closed mesh."""
    mesh = bpy.data.meshes.new(name)
    n = len(outline)
    verts = [(x, y, 0.0) for x, y in outline] + [(x, y, height) for x, y in outline]
    faces = [list(reversed(range(n))), list(range(n, 2 * n))]
    faces += [[i, (i + 1) % n, n + (i + 1) % n, n + i] for i in range(n)]
    mesh.from_pydata(verts, [], faces)
    obj = bpy.data.objects.new(name, mesh)
    bpy.context.collection.objects.link(obj)
    obj["tivel"] = mark
    return obj


H = 2.6  # storey height
box("Hall", (0, 0, 0), (3, 6, H), {"room": "hall", "environment": "hallway"})
box("Kitchen", (3, 0, 0), (7, 3, H), {"room": "kitchen", "environment": "kitchen"})
l_room("Living", [(3, 3), (7, 3), (7, 0), (11, 0), (11, 8), (3, 8)], H,
       {"room": "living room", "environment": "living room"})
# Wall between the hall and the kitchen and living room, door gap at y 1..2 into the kitchen.
box("Wall hall south", (2.9, 0, 0), (3.1, 1, H), {"obstacle": "static"}, "Concrete")
box("Wall hall north", (2.9, 2, 0), (3.1, 6, H), {"obstacle": "static"}, "Concrete")
# Wall between kitchen and living room, door gap at x 5..6.
box("Wall kitchen west", (3, 2.9, 0), (5, 3.1, H), {"obstacle": "static"}, "Concrete")
box("Wall kitchen east", (6, 2.9, 0), (7.1, 3.1, H), {"obstacle": "static"}, "Concrete")
box("Wall kitchen side", (6.9, 0, 0), (7.1, 2.9, H), {"obstacle": "static"}, "Concrete")
box("Kitchen door", (2.95, 1, 0), (3.05, 2, 2.1), {"obstacle": "door", "name": "kitchen door"},
    "Wood")
box("Sofa", (7.5, 5, 0), (9.5, 6, 0.8), {"obstacle": "static"}, "Fabric",
    rotation_z=math.radians(20))
radio = bpy.data.objects.new("Radio", None)
radio.location = (10, 7, 1)
radio["tivel"] = {"source": "radio"}
bpy.context.collection.objects.link(radio)

here = os.path.dirname(os.path.abspath(__file__))
bpy.ops.export_scene.gltf(filepath=os.path.join(here, "level.gltf"),
                          export_format="GLTF_EMBEDDED", export_extras=True,
                          export_yup=False, export_apply=True)
