#!/usr/bin/python3
"""Speed of the vorn module, for docs/python.md: the module against the command on one MIDI
file, threads against one after another, and dataset throughput of random patches.

    PYTHONPATH=BUILD/python python/bench_module.py --vorn BUILD/cli/vorn [--cores 4]
        [--engine BUILD/bench/note_engine_bench]

Each figure is the best of a few runs; it prints one line per figure.
"""

import argparse
import json
import multiprocessing
import os
import resource
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "tests"))
import vorn  # noqa: E402
from fixtures import write_midi  # noqa: E402


def song_notes(bars, shift):
    """A busy MIDI tune: chords, a bass line, a melody and drums, bars of 4 beats at 120 bpm."""
    notes = []
    for bar in range(bars):
        t = bar * 384
        root = 48 + (bar * 5 + shift) % 12
        for k in (0, 4, 7, 11):
            notes.append((0, root + 12 + k, 80, t, 384))
        for beat in range(4):
            notes.append((1, root - 12, 100, t + beat * 96, 90))
            notes.append((2, root + 24 + (beat * 3) % 7, 90, t + beat * 96 + 48, 40))
            notes.append((9, 36 if beat % 2 == 0 else 38, 110, t + beat * 96, 20))
    return notes


def best(runs, f):
    return min(f() for _ in range(runs))


def cpu_of_command(args):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(args, check=True, capture_output=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def cpu_of_call(f):
    start = time.process_time()
    f()
    return time.process_time() - start


def wall(f):
    start = time.perf_counter()
    f()
    return time.perf_counter() - start


def in_threads(calls):
    threads = [threading.Thread(target=c) for c in calls]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.perf_counter() - start


def engine_note_seconds(program):
    """The fastest of the engine benchmark's repetitions, in seconds."""
    out = subprocess.run([program, "--benchmark_repetitions=20", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
    return min(b["real_time"] for b in runs) / 1000.0  # the benchmark reports milliseconds


def dataset_worker(args):
    first, count = args
    start = time.perf_counter()
    for seed in range(first, first + count):
        vorn.render_notes([(60, 100, 0.0, 3.0)], params=vorn.random_patch(seed), rate=44100,
                          seconds=4.0)
    return time.perf_counter() - start


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--vorn", required=True, help="the built vorn command")
    p.add_argument("--cores", type=int, default=4, help="processors for the parallel figures")
    p.add_argument("--sounds", type=int, default=100, help="random-patch sounds per core")
    p.add_argument("--engine", help="bench/note_engine_bench of the same build: the machine's "
                   "own share of the note render, for the module's overhead")
    args = p.parse_args()
    folder = tempfile.TemporaryDirectory()
    files = []
    for i in range(4):
        path = os.path.join(folder.name, f"tune{i}.mid")
        write_midi(path, song_notes(16, i))
        files.append(path)
    seconds = vorn.render_midi(files[0]).shape[0] / 48000

    command = best(5, lambda: cpu_of_command(
        [args.vorn, "render", files[0], "-o", "/dev/null", "--format", "wav", "--sample", "float",
         "--rate", "48000", "--channels", "2", "--threads", "1"]))
    module = best(5, lambda: cpu_of_call(lambda: vorn.render_midi(files[0], threads=1)))
    print(f"midi file ({seconds:.1f} s of audio): command {command * 1000:.1f} ms CPU, "
          f"module {module * 1000:.1f} ms CPU, ratio {module / command:.3f}")

    note = best(20, lambda: wall(lambda: vorn.render_notes([(69, 100, 0.0, 3.0)], seconds=4.0)))
    line = f"4 s note render_notes: {note * 1000:.2f} ms wall"
    if args.engine:
        engine = engine_note_seconds(args.engine)
        line += f"; the machine alone {engine * 1000:.2f} ms: overhead {(note - engine) * 1000:.2f} ms"
    print(line)

    serial = best(3, lambda: wall(lambda: [vorn.render_midi(f, threads=1) for f in files]))
    calls = [lambda f=f: vorn.render_midi(f, threads=1) for f in files]
    together = best(3, lambda: in_threads(calls))
    print(f"4 files: one after another {serial:.3f} s; 4 threads {together:.3f} s "
          f"({together / serial:.2f}x)")

    commands = [[args.vorn, "render", f, "-o", "/dev/null", "--format", "wav", "--sample", "float",
                 "--rate", "48000", "--channels", "2", "--threads", "1"] for f in files]
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    one_by_one = best(3, lambda: wall(lambda: [subprocess.run(c, check=True, **quiet)
                                               for c in commands]))
    at_once = best(3, lambda: wall(lambda: [p.wait() for p in
                                             [subprocess.Popen(c, **quiet) for c in commands]]))
    print(f"4 vorn render processes: one after another {one_by_one:.3f} s; at once "
          f"{at_once:.3f} s ({at_once / one_by_one:.2f}x)")

    cores = min(args.cores, len(os.sched_getaffinity(0)))
    n = args.sounds
    with multiprocessing.get_context("fork").Pool(cores) as pool:
        one = pool.map(dataset_worker, [(0, n)])[0]
        many = pool.map(dataset_worker, [(i * n, n) for i in range(cores)])
    audio = 4.0 * n
    print(f"random-patch sounds (4 s, 44.1 kHz, one note): one core {audio / one:.0f}x real time; "
          f"{cores} cores busy {audio / max(many):.0f}x per core, "
          f"{audio * cores / max(many):.0f}x in total")


if __name__ == "__main__":
    main()
