"""scripts/render-corpus: a small generated corpus, serial and on a local cluster of 2 workers."""

import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

import vorn
from fixtures import TUNE, read_float_wav, write_midi

SOURCE = os.environ.get("VORN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(SOURCE, "scripts", "render-corpus")


def run(*args):
    done = subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"render-corpus failed:\n{done.stderr}")
    return done.stderr


def manifest(folder):
    with open(os.path.join(folder, "manifest.jsonl"), encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip().endswith("}")]


class RenderCorpus(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name
        self.corpus = os.path.join(self.dir, "corpus")
        os.makedirs(os.path.join(self.corpus, "more"))
        self.files = []
        for i in range(6):
            path = os.path.join(self.corpus, "more" if i % 2 else "", f"tune{i}.mid")
            write_midi(path, [(c, k + i, v, s, l + 8 * i) for c, k, v, s, l in TUNE])
            self.files.append(os.path.abspath(path))
        self.broken = os.path.abspath(os.path.join(self.corpus, "broken.mid"))
        with open(self.broken, "wb") as f:
            f.write(b"MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk\x00\x00\x00\x09\x00\x90")

    def tearDown(self):
        self.folder.cleanup()

    def by_source(self, folder):
        records = manifest(folder)
        self.assertEqual(len(records), len({r["source"] for r in records}), "a file twice")
        return {r["source"]: r for r in records}

    def test_serial_renders_are_the_module_bits_and_a_bad_file_is_reported(self):
        out = os.path.join(self.dir, "serial")
        run(self.corpus, "-o", out, "--serial", "--rate", "44100")
        records = self.by_source(out)
        self.assertEqual(set(records), set(self.files) | {self.broken})
        self.assertEqual(records[self.broken]["status"], "error")
        self.assertIn("broken.mid", records[self.broken]["error"])
        for path in self.files:
            record = records[path]
            self.assertEqual(record["status"], "ok", record)
            with open(record["output"], "rb") as f:
                self.assertEqual(hashlib.sha256(f.read()).hexdigest(), record["sha256"])
            written = read_float_wav(record["output"])
            self.assertTrue(np.array_equal(written, vorn.render_midi(path, rate=44100)), path)

    def test_a_cluster_gives_the_serial_sha256_and_resumes_an_interrupted_run(self):
        serial = os.path.join(self.dir, "serial")
        run(self.corpus, "-o", serial, "--serial")
        cluster = os.path.join(self.dir, "cluster")
        # The interrupted run: three files done, then a manifest line cut short.
        listing = os.path.join(self.dir, "first.txt")
        with open(listing, "w") as f:
            f.write("\n".join(self.files[:3]) + "\n")
        run("--list", listing, "-o", cluster, "--workers", "2")
        first = {s: os.stat(r["output"]).st_mtime_ns for s, r in self.by_source(cluster).items()}
        with open(os.path.join(cluster, "manifest.jsonl"), "a") as f:
            f.write('{"source": "' + self.files[3] + '", "sta')
        log = run(self.corpus, "-o", cluster, "--workers", "2")
        self.assertIn("7 files, 3 already done, 4 to render", log)
        records = self.by_source(cluster)
        for source, mtime in first.items():
            self.assertEqual(os.stat(records[source]["output"]).st_mtime_ns, mtime, source)
        expected = self.by_source(serial)
        self.assertEqual({s: r.get("sha256") for s, r in records.items()},
                         {s: r.get("sha256") for s, r in expected.items()})
        self.assertEqual(records[self.broken]["status"], "error")

    def test_other_options_render_again(self):
        out = os.path.join(self.dir, "out")
        run(self.files[0], "-o", out, "--serial")
        log = run(self.files[0], "-o", out, "--serial", "--format", "npy", "--channels", "1")
        self.assertIn("1 files, 0 already done, 1 to render", log)
        record = manifest(out)[-1]
        array = np.load(record["output"])
        self.assertTrue(np.array_equal(array, vorn.render_midi(self.files[0], channels=1)))

    def test_the_thread_count_is_no_option_and_changes_no_bit(self):
        out, other = os.path.join(self.dir, "out"), os.path.join(self.dir, "other")
        run(self.files[0], "-o", out, "--serial")
        log = run(self.files[0], "-o", out, "--serial", "--threads", "3")
        self.assertIn("1 files, 1 already done, 0 to render", log)
        run(self.files[0], "-o", other, "--serial", "--threads", "1")
        self.assertEqual(manifest(out)[0]["sha256"], manifest(other)[0]["sha256"])


if __name__ == "__main__":
    unittest.main()
