#!/usr/bin/env python3
"""tools/mutation_sample.py against a scratch git tree of one small subsystem: it will not
start over uncommitted work, puts back exactly the bytes it read (an edit that is not
committed included) when a run ends or is interrupted, leaves a file edited meanwhile as
it was left, writes its figures to the file it names, runs every test binary a
subsystem's test folder declares (and will not start while a folder's binaries are in
no list), ends its test runs and every process they started on any way out, and takes
a build folder relative to where it was started. Builds are stood in for, and test
binaries by small scripts; nothing here builds.

  mutation_sample_test.py <path of tools/mutation_sample.py>
"""
import importlib.util
import os
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

SAMPLER = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "tools" /
               "mutation_sample.py")

SOURCE = (b"// a rule\n"
          b"int Limit(int x) {\n"
          b"  if (x > 3) return 3;\n"
          b"  return x + 1;\n"
          b"}\n")


# A stand-in for a test binary: it starts a helper (as a test starts a simulator),
# writes both process ids to the file it is given, and waits.
LINGERING_TEST = """#!/bin/sh
sleep 600 &
echo "$$ $!" > "$PIDS"
wait
"""


def alive(pid):
    """True while the process exists and is not a zombie waiting for its reaper."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False


def load_sampler(root):
    spec = importlib.util.spec_from_file_location("mutation_sample_under_test", SAMPLER)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    module.ROOT = root
    return module


def git(root, *args):
    return subprocess.run(["git", "-C", str(root), *args], check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True).stdout


class SamplerKeepsWork(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.root = Path(self.scratch.name)
        (self.root / "game").mkdir()
        (self.root / "game" / "rule.cpp").write_bytes(SOURCE)
        (self.root / "tests" / "game").mkdir(parents=True)
        (self.root / "tests" / "game" / "CMakeLists.txt").write_text(
            "quillon_add_test(game_tests\n  SOURCES a.cpp)\nquillon_add_test(rule_tests SOURCES b.cpp)\n")
        git(self.root, "init", "-q")
        git(self.root, "add", ".")
        git(self.root, "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "rule")
        self.sampler = load_sampler(self.root)
        self.real_run_tests = self.sampler.run_tests
        self.build = self.root / "build"
        self.outcomes = []  # what the stand-in test run answers, in turn
        self.sampler.configure = lambda build: None
        self.sampler.build_targets = lambda build, targets, jobs: (True, "")
        self.sampler.run_tests = lambda *args, **kwargs: self.outcomes.pop(0) if self.outcomes else "pass"

    def tearDown(self):
        self.scratch.cleanup()

    def run_main(self, *argv):
        saved = sys.argv
        sys.argv = ["mutation_sample.py", "--only", "game", "--build", str(self.build), *argv]
        try:
            self.sampler.main()
        finally:
            sys.argv = saved

    def test_refuses_a_tree_with_uncommitted_work(self):
        for what, path, content in [("an edit", "game/rule.cpp", SOURCE + b"// mine, not committed\n"),
                                    ("a new file", "game/new.h", b"#pragma once\n")]:
            with self.subTest(what):
                (self.root / path).write_bytes(content)
                with self.assertRaises(SystemExit) as stop:
                    self.run_main("--count", "1")
                self.assertIn("uncommitted", str(stop.exception.code))
                self.assertIn(path, str(stop.exception.code))
                self.assertEqual((self.root / path).read_bytes(), content)
                self.assertFalse(self.build.exists())
                git(self.root, "checkout", "--", ".")
                git(self.root, "clean", "-fdq")

    def test_puts_back_exactly_the_bytes_it_read(self):
        # Bytes git would give otherwise: an uncommitted edit, CR LF and a byte that is not
        # UTF-8. The run is interrupted while the second change is being built.
        mine = SOURCE.replace(b"return x + 1;\n", b"return x + 1;  // mine \xff\r\n")
        (self.root / "game" / "rule.cpp").write_bytes(mine)
        sample = self.sampler.candidates("game")
        self.assertGreaterEqual(len(sample), 2)
        args = type("Args", (), {"count": 5, "jobs": 1, "timeout": 1, "exclude": [], "shards": 1})()
        seen = []

        def tests_then_interrupt(*_args, **_kwargs):
            seen.append((self.root / "game" / "rule.cpp").read_bytes())
            if len(seen) == 3:  # the baseline, the first change, the second
                raise KeyboardInterrupt
            return "pass"

        self.sampler.run_tests = tests_then_interrupt
        with self.assertRaises(KeyboardInterrupt):
            self.sampler.run_sample("game", sample, args, self.build)
        self.assertNotEqual(seen[1], mine)
        self.assertNotEqual(seen[2], mine)
        self.assertEqual((self.root / "game" / "rule.cpp").read_bytes(), mine)

    def test_a_file_edited_while_its_change_is_built_is_left_as_edited(self):
        sample = self.sampler.candidates("game")
        args = type("Args", (), {"count": 1, "jobs": 1, "timeout": 1, "exclude": [], "shards": 1})()
        edited = SOURCE + b"// typed while the sample ran\n"
        calls = []

        def edit_during_the_change(*_args, **_kwargs):
            calls.append(1)
            if len(calls) == 2:
                (self.root / "game" / "rule.cpp").write_bytes(edited)
            return "pass"

        self.sampler.run_tests = edit_during_the_change
        with self.assertRaises(self.sampler.SampleError) as stop:
            self.sampler.run_sample("game", sample, args, self.build)
        self.assertIn("game/rule.cpp", str(stop.exception))
        self.assertEqual((self.root / "game" / "rule.cpp").read_bytes(), edited)

    def test_every_change_changes_its_line(self):
        # A text's first character without case (kana, kanji), a digit or an escape.
        lines = ['  {0x20000007, "\u53d7\u4fe1\u30c7\u30fc\u30bf"},', '  Write("9 lives");', '  Write("\\n");',
                 '  Write("x");', '  if (a < 3 && b) Run("Go");']
        for line in lines:
            for m in self.sampler.mutants_of_line("game/rule.cpp", 1, line, None):
                with self.subTest(line=line, kind=m.kind):
                    self.assertNotEqual(m.after, m.before)

    def test_writes_its_figures_to_the_file_it_names(self):
        count = len(self.sampler.candidates("game"))
        self.outcomes = ["pass", "game_tests: Limit.Caps"]  # the baseline passes, one change is caught
        self.run_main("--seed", "7", "--count", str(count))
        commit = git(self.root, "rev-parse", "HEAD").strip()
        text = (self.build / "figures-seed7.txt").read_text()
        self.assertIn(f"seed 7, commit {commit}", text)
        self.assertIn(f"game       1/{count}", text)
        survivors = text.split("survivors (no test failed):\n")[1].splitlines()
        self.assertEqual(len(survivors), count - 1)
        for line in survivors:
            self.assertRegex(line, r"^  game/rule\.cpp:[2-4] \[\w+\] '.*' -> '.*'$")
        self.assertEqual(git(self.root, "status", "--porcelain", "--ignored", "game"), "")
        self.assertEqual((self.root / "game" / "rule.cpp").read_bytes(), SOURCE)


    def test_runs_every_test_binary_its_folder_declares(self):
        self.assertEqual(self.sampler.test_binaries("game"),
                         (["game_tests", "rule_tests"], ["tests/game/game_tests", "tests/game/rule_tests"]))
        # A folder of test binaries that is neither a subsystem's nor named as not sampled.
        (self.root / "tests" / "newpart").mkdir()
        (self.root / "tests" / "newpart" / "CMakeLists.txt").write_text("quillon_add_test(newpart_tests SOURCES x.cpp)\n")
        git(self.root, "add", ".")
        git(self.root, "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "new part")
        with self.assertRaises(SystemExit) as stop:
            self.run_main("--count", "1")
        self.assertIn("tests/newpart/newpart_tests", str(stop.exception.code))

    def test_the_projects_test_binaries_are_all_in_a_list(self):
        real = load_sampler(Path(__file__).resolve().parents[2])
        self.assertEqual(real.unsampled_tests(), [])
        for subsystem in real.SUBSYSTEMS:
            with self.subTest(subsystem):
                self.assertTrue(real.test_binaries(subsystem)[0])

    def write_test_binaries(self, build, script):
        folder = build / "tests" / "game"
        folder.mkdir(parents=True, exist_ok=True)
        for name in ("game_tests", "rule_tests"):
            (folder / name).write_text(script)
            (folder / name).chmod(0o755)

    def test_a_relative_build_folder(self):
        self.write_test_binaries(self.build, "#!/bin/sh\nexit 0\n")
        self.sampler.run_tests = self.real_run_tests
        saved = os.getcwd()
        os.chdir(self.root)
        try:
            self.run_main("--seed", "3", "--count", "1", "--build", "build")
        finally:
            os.chdir(saved)
        self.assertIn("game       0/1", (self.build / "figures-seed3.txt").read_text())

    def test_the_test_runs_end_on_every_way_out(self):
        self.write_test_binaries(self.build, LINGERING_TEST)
        pids = self.root / "pids"
        os.environ["PIDS"] = str(pids)
        self.addCleanup(os.environ.pop, "PIDS", None)

        class Clock:
            """time for the sampler: its wait between looks raises `way_out` once the test
            binary has said it runs."""
            way_out = None

            @staticmethod
            def monotonic():
                return time.monotonic()

            @staticmethod
            def sleep(seconds):
                time.sleep(seconds)
                if pids.exists() and pids.read_text().endswith("\n"):
                    raise Clock.way_out

        self.sampler.time = Clock
        for way_out in [KeyboardInterrupt(), SystemExit(143), RuntimeError("a fault of the script")]:
            with self.subTest(type(way_out).__name__):
                pids.unlink(missing_ok=True)
                Clock.way_out = way_out
                with self.assertRaises(type(way_out)):
                    self.real_run_tests(self.build, ["tests/game/game_tests"], 60, [], 1)
                started = [int(p) for p in pids.read_text().split()]
                self.assertEqual(len(started), 2)
                deadline = time.monotonic() + 10
                while any(alive(p) for p in started) and time.monotonic() < deadline:
                    time.sleep(0.05)
                left = [p for p in started if alive(p)]
                for p in left:
                    os.kill(p, 9)
                self.assertEqual(left, [], "still running")

    def test_a_time_out_names_the_test_still_running(self):
        # The first test ends, the second hangs (the helper it started holds the output
        # open, as a simulator would).
        self.write_test_binaries(self.build, "#!/bin/sh\n"
                                 "echo '[ RUN      ] Quick.Passes'\n"
                                 "echo '[       OK ] Quick.Passes (1 ms)'\n"
                                 "echo '[ RUN      ] Slow.Hangs'\n"
                                 "sleep 600 &\nwait\n")
        outcome = self.real_run_tests(self.build, ["tests/game/game_tests"], 1, [], 1)
        self.assertEqual(outcome, "game_tests: Slow.Hangs ran past the 1 s bound (time-out)")


if __name__ == "__main__":
    unittest.main()
