"""How much faster the batch forms are than one call a position.

    PYTHONPATH=<build>/python/site python3 python/bench/batch_speed.py house.tvl [count]

Times locate_listener (without commit) and evaluate_source in a Python loop
over `count` positions against locate_environments and evaluate_sources on
the same (count, 3) array, best of five runs each, and prints the time per
position and the ratio.
"""

import sys
import timeit

import numpy as np

import tivelman


def best(function, repeat=5):
    return min(timeit.repeat(function, number=1, repeat=repeat))


def main(path, count):
    with tivelman.Manager() as manager:
        manager.load(path)
        scene_set = 0
        manager.locate_listener(scene_set, (6, 9, 1.5))
        generator = np.random.default_rng(1)
        positions = (generator.random((count, 3)) * [24, 14, 4] - [2, 2, 0.5]).astype(np.float32)
        rows = positions.tolist()

        forms = [
            ("locate", lambda: [manager.locate_listener(scene_set, p, False) for p in rows],
             lambda: manager.locate_environments(scene_set, positions)),
            ("evaluate", lambda: [manager.evaluate_source(scene_set, p) for p in rows],
             lambda: manager.evaluate_sources(scene_set, positions)),
        ]
        print(f"{count} positions, best of 5")
        for name, per_call, batch in forms:
            one, many = best(per_call), best(batch)
            print(f"{name:9s} per call {one / count * 1e9:8.0f} ns/position   "
                  f"batch {many / count * 1e9:6.0f} ns/position   {one / many:5.0f}x")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 200_000)
