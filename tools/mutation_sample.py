#!/usr/bin/env python3
"""A reproducible sample of one-step changes, each run against its subsystem's tests.

For each subsystem the script lists every line of its sources that carries a number, a
text, a comparison, a condition, a plain statement or a table row, draws a sample with a
fixed seed, and for each drawn change: applies it, builds the subsystem's test
binaries, runs them (stopping at the first failure, with a time-out that names the
test still running), and restores the file. A change that does not build is skipped
and another is drawn, until the sample holds --count changes that built. The tally
says per subsystem how many the tests caught (killed) and which they did not
(survived).

  tools/mutation_sample.py                       # every subsystem, 20 changes each
  tools/mutation_sample.py --only game --count 5
  tools/mutation_sample.py --list                # the draw only, nothing built
  tools/mutation_sample.py --again build/mut/sample-seed51.json   # only what survived there

Every outcome goes to <build>/sample-seed<N>.json; --again runs the survivors of such a file
once more (after new tests) and tallies them with the changes that were killed there.
The figures (seed, commit, per subsystem caught of run, and every survivor with its
file:line and change) go to <build>/figures-seed<N>.txt, written after each subsystem;
the script prints the name. --again writes sample-again.json and figures-again.txt.

A subsystem's tests are every test binary that its folder under tests/ declares in its
CMakeLists.txt; the script will not start while a folder under tests/ declares test
binaries and is neither a subsystem's nor named as not sampled. The test runs are killed
with every process they started on any way out: a failure, the time-out, Ctrl-C, a
termination or an error.

The build is its own (default build/mut: Debug, no sanitizers, no -Werror) so that a
change builds quickly; source the compiler cache's environment first when there is one.

The tree is never left changed: the script does not start while a file under the
folders it samples differs from the commit (the figures would not be the commit's, and
the work is safer committed), each changed file gets back exactly the bytes read before
the change, also when the run is interrupted, and a file edited by someone else while
its change was being built is left as they left it, the run stopping to say so.
"""
import argparse
import json
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# name: (source folders, file names left out). Each subsystem's tests are every test
# binary its folder under tests/ declares (test_binaries), so a binary added there is run
# without being named here.
SUBSYSTEMS = {
    "game": (["game"], []),
    "netclient": (["netclient"], []),
    "service": (["service/src"], []),
    "cabinet": (["cabinet"], []),
}
# Folders under tests/ whose binaries no subsystem runs: the engine and platform layers are
# not sampled, and the whole-cabinet run starts every program at once (minutes a change).
NOT_SAMPLED = {"engine", "platform", "e2e"}

TEST_BINARY = re.compile(r"^\s*quillon_add_test\(\s*(\w+)", re.MULTILINE)


def declared_tests():
    """{folder under tests/: [test binary names]} as the CMake files declare them."""
    found = {}
    for cmake in sorted((ROOT / "tests").glob("*/CMakeLists.txt")):
        names = TEST_BINARY.findall(cmake.read_text(encoding="utf-8"))
        if names:
            found[cmake.parent.name] = names
    return found


def test_binaries(subsystem):
    """(targets, binaries relative to the build) of the subsystem's tests."""
    names = declared_tests().get(subsystem, [])
    return names, [f"tests/{subsystem}/{name}" for name in names]


def unsampled_tests():
    """Test binaries in a folder that is neither a subsystem's nor named as not sampled:
    the tally would leave them out without saying so."""
    return [f"tests/{folder}/{name}" for folder, names in declared_tests().items()
            if folder not in SUBSYSTEMS and folder not in NOT_SAMPLED for name in names]


# Lines that only log or trace: what they write is not what the tests watch.
LOGGING = re.compile(r"GetSystemLog\(\)|\blog\.Write|\bLog[A-Z]\w*\(|\bLogging\(|\bTrace\w*\(|\bTRACE")
SKIP = re.compile(r"^\s*(#|//|\*|/\*)|static_assert|\bnamespace\b|\btemplate\b|\)\s*(const\s*)?= 0;")

NUMBER = re.compile(r"(?<![\w.])(0[xX][0-9a-fA-F]+|\d+\.\d+f?|\d+)([uU]?[lL]{0,2})(?![\w.])")
STRING = re.compile(r'"((?:[^"\\]|\\.)+)"')
COMPARE = {" < ": " <= ", " <= ": " < ", " > ": " >= ", " >= ": " > ", " == ": " != ", " != ": " == "}
LOGIC = {" && ": " || ", " || ": " && "}
STATEMENT = re.compile(r"^\s*(\+\+|--)?[\w.:\[\]>\-]+(\(.*\)|\s*[-+*/|&]?=\s.*|\+\+|--);\s*$")
TABLE_ROW = re.compile(r"^\s*\{.*\},\s*(//.*)?$")


@dataclass
class Mutant:
    path: str  # relative to ROOT
    line: int  # 1-based
    kind: str
    before: list = field(default_factory=list)
    after: list = field(default_factory=list)

    def label(self):
        return f"{self.path}:{self.line} [{self.kind}] {self.before[0].strip()[:70]!r} -> {self.after[0].strip()[:70]!r}"


def code_part(line):
    """The line without a trailing // comment (outside of texts)."""
    in_text = False
    i = 0
    while i < len(line):
        c = line[i]
        if c == "\\" and in_text:
            i += 2
            continue
        if c == '"':
            in_text = not in_text
        elif not in_text and line.startswith("//", i):
            return line[:i]
        i += 1
    return line


def matching_paren(text, open_at):
    depth = 0
    for i in range(open_at, len(text)):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                return i
    return -1


def bump_number(token):
    if token.lower().startswith("0x"):
        return hex(int(token, 16) + 1)
    if "." in token:
        suffix = "f" if token.endswith("f") else ""
        return repr(float(token.rstrip("f")) + 1.0) + suffix
    return str(int(token) + 1)


def mutants_of_line(path, number, line, next_line):
    code = code_part(line)
    if SKIP.search(code) or LOGGING.search(code) or not code.strip():
        return []
    rest = line[len(code):]
    found = []

    def add(kind, new_code, extra_before=None, extra_after=None):
        before = [line] + ([extra_before] if extra_before is not None else [])
        after = [new_code + rest] + ([extra_after] if extra_after is not None else [])
        found.append(Mutant(path, number, kind, before, after))

    if "#include" not in code:
        for m in STRING.finditer(code):
            text = m.group(1)
            first = text[0]
            swapped = first.swapcase()
            # A letter without case (kana, kanji), an escape or any other character
            # becomes a plain letter: the change must change something.
            if first == "\\" or swapped == first:
                swapped = "x" if first != "x" else "y"
            add("text", code[:m.start(1)] + swapped + code[m.start(1) + 1:])
            break
    without_texts = STRING.sub(lambda m: " " * len(m.group(0)), code)
    for m in NUMBER.finditer(without_texts):
        add("number", code[:m.start(1)] + bump_number(m.group(1)) + code[m.end(1):])
        break
    for old, new in COMPARE.items():
        at = without_texts.find(old)
        if at >= 0:
            add("compare", code[:at] + new + code[at + len(old):])
            break
    for old, new in LOGIC.items():
        at = without_texts.find(old)
        if at >= 0:
            add("logic", code[:at] + new + code[at + len(old):])
            break
    at = without_texts.find("if (")
    if at >= 0:
        close = matching_paren(without_texts, at + 3)
        if close > 0:
            add("negate", code[:at + 4] + "!(" + code[at + 4:close] + ")" + code[close:])
    if STATEMENT.match(code) and not code.strip().startswith(("return", "const ", "auto ", "using ")):
        indent = code[:len(code) - len(code.lstrip())]
        add("remove", indent + ";")
    if next_line is not None and TABLE_ROW.match(line) and TABLE_ROW.match(next_line) and line != next_line:
        found.append(Mutant(path, number, "order", [line, next_line], [next_line, line]))
    return found


def candidates(subsystem):
    folders, left_out = SUBSYSTEMS[subsystem]
    files = []
    for folder in folders:
        for p in sorted((ROOT / folder).rglob("*")):
            if p.suffix in (".cpp", ".h") and p.name not in left_out:
                files.append(p)
    found = []
    for p in files:
        lines = p.read_text(encoding="utf-8", errors="surrogateescape").split("\n")
        rel = str(p.relative_to(ROOT))
        for i, line in enumerate(lines):
            nxt = lines[i + 1] if i + 1 < len(lines) else None
            found.extend(mutants_of_line(rel, i + 1, line, nxt))
    return found


def apply(mutant):
    """Writes the change; (the bytes before, the bytes written)."""
    p = ROOT / mutant.path
    original = p.read_bytes()
    lines = original.decode("utf-8", errors="surrogateescape").split("\n")
    i = mutant.line - 1
    if lines[i:i + len(mutant.before)] != mutant.before:
        raise SampleError(f"{mutant.path}:{mutant.line} is no longer the line drawn; nothing was changed")
    lines[i:i + len(mutant.before)] = mutant.after
    changed = "\n".join(lines).encode("utf-8", errors="surrogateescape")
    p.write_bytes(changed)
    return original, changed


def restore(mutant, saved):
    """Puts back exactly the bytes read before the change, unless the file no longer holds
    the change: then someone edited it meanwhile, and their bytes stay."""
    original, changed = saved
    p = ROOT / mutant.path
    if p.read_bytes() != changed:
        raise SampleError(f"{mutant.path} was edited while its change was built: left as it is now; "
                          f"line {mutant.line} may still read {mutant.after[0].strip()!r} "
                          f"where it read {mutant.before[0].strip()!r}")
    p.write_bytes(original)


class SampleError(Exception):
    pass


def git(*args):
    return subprocess.run(["git", "-C", str(ROOT), *args], check=True, stdout=subprocess.PIPE,
                          text=True).stdout


def uncommitted(subsystems):
    """The files under the subsystems' folders that differ from the commit (staged,
    unstaged or untracked), as git status lists them."""
    folders = [folder for s in subsystems for folder in SUBSYSTEMS[s][0]]
    out = git("status", "--porcelain", "--untracked-files=all", "--", *folders)
    return [line for line in out.splitlines() if line.strip()]


def configure(build):
    if (build / "build.ninja").exists():
        return
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug",
                    "-DQUILLON_SANITIZE=OFF", "-DQUILLON_WERROR=OFF"], check=True, stdout=subprocess.DEVNULL)


def build_targets(build, targets, jobs):
    run = subprocess.run(["cmake", "--build", str(build), "--parallel", str(jobs), "--target", *targets],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return run.returncode == 0, run.stdout


def run_tests(build, binaries, timeout, exclude, shards=1):
    """'pass', or what failed first. Each binary runs as `shards` processes at once; the
    first failure stops the others."""
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", QUILLON_SOURCE_DIR=str(ROOT))
    for binary in binaries:
        exe = build / binary
        # Not brief: the start of each test is what names the one that ran past the bound.
        args = [str(exe), "--gtest_fail_fast"]
        if exclude:
            args.append("--gtest_filter=-" + ":".join(exclude))
        runs = []
        failure = None
        # Each run is a session of its own, so that it and every helper it started can be
        # killed at once; the kill is in the finally so that no way out (a failure, the
        # time-out, Ctrl-C, a termination, an error here) leaves them running.
        try:
            for i in range(shards):
                out = tempfile.TemporaryFile(mode="w+", errors="replace")
                shard = dict(env, GTEST_TOTAL_SHARDS=str(shards), GTEST_SHARD_INDEX=str(i))
                try:
                    runs.append((subprocess.Popen(args, cwd=exe.parent, stdout=out, stderr=subprocess.STDOUT,
                                                  env=shard, start_new_session=True), out))
                except BaseException:
                    out.close()
                    raise
            deadline = time.monotonic() + timeout
            while failure is None and any(run.poll() is None for run, _ in runs):
                if time.monotonic() > deadline:
                    failure = f"{Path(binary).name}: {timed_out_tests(runs, timeout)}"
                time.sleep(0.2)
                for run, out in runs:
                    if failure is None and run.poll() not in (None, 0):
                        out.seek(0)
                        failed = re.findall(r"\[  FAILED  \] (\S+)", out.read())
                        failure = f"{Path(binary).name}: {failed[0] if failed else 'exit ' + str(run.returncode)}"
        finally:
            # A second Ctrl-C or termination must not cut the clean-up short.
            held = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM})
            try:
                for run, out in runs:
                    if failure is None and run.poll() not in (None, 0):
                        failure = f"{Path(binary).name}: exit {run.returncode}"
                    end_session(run)
                    out.close()
            finally:
                signal.pthread_sigmask(signal.SIG_SETMASK, held)
        if failure:
            return failure
    return "pass"


def running_test(output):
    """The test a GoogleTest run's output shows started and not ended, or None."""
    running = None
    for line in output.splitlines():
        started = re.match(r"\[ RUN      \] (\S+)", line)
        if started:
            running = started.group(1)
        elif running and re.match(r"\[ +(OK|FAILED|SKIPPED) +\] " + re.escape(running) + r"\b", line):
            running = None
    return running


def timed_out_tests(runs, timeout):
    """What a time-out of the runs says: the tests still running, by name."""
    names = []
    for run, out in runs:
        if run.poll() is None:
            # Read without moving the offset the run still writes at.
            size = os.fstat(out.fileno()).st_size
            name = running_test(os.pread(out.fileno(), size, 0).decode(errors="replace"))
            if name:
                names.append(name)
    what = ", ".join(names) if names else "a test"
    return f"{what} ran past the {timeout} s bound (time-out)"


def end_session(run):
    """Kills the process group of a run started in a session of its own (a helper it left
    behind included, also when the run itself has ended), and reaps the run. The group's
    number is not given to a new process while a member lives, so the kill reaches no
    stranger."""
    try:
        os.killpg(run.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    run.wait()


def run_sample(subsystem, sample, args, build):
    """Runs the changes until --count of them built; a list of (mutant, outcome)."""
    targets, binaries = test_binaries(subsystem)
    if not targets:
        sys.exit(f"tests/{subsystem}/CMakeLists.txt declares no test binary")
    configure(build)
    ok, log = build_targets(build, targets, args.jobs)
    if not ok:
        sys.exit(f"the unchanged tree does not build:\n{log[-3000:]}")
    baseline = run_tests(build, binaries, args.timeout, args.exclude, args.shards)
    if baseline != "pass":
        sys.exit(f"the unchanged tree fails its tests ({baseline}); leave such tests out with --exclude")
    results = []
    for m in sample:
        if len(results) >= args.count:
            break
        try:
            saved = apply(m)
        except SampleError as moved:
            # Only --again meets this: its changes were drawn from an earlier commit.
            print(f"  moved    {moved}", flush=True)
            continue
        started = time.monotonic()
        try:
            ok, _ = build_targets(build, targets, args.jobs)
            outcome = run_tests(build, binaries, args.timeout, args.exclude, args.shards) if ok else None
        finally:
            restore(m, saved)
        if outcome is None:
            print(f"  unbuilt  {m.label()}", flush=True)
            continue
        results.append((m, outcome))
        mark = "survived" if outcome == "pass" else "killed"
        print(f"  {mark:8} {time.monotonic() - started:5.0f}s {m.label()}"
              + ("" if outcome == "pass" else f"  <- {outcome}"), flush=True)
    # The build matches the tree again.
    build_targets(build, targets, args.jobs)
    return results


def write_figures(path, header, record):
    """The figures of the run so far, as text: a header, caught of run per subsystem, and
    every survivor with its place and change."""
    lines = header + ["", "subsystem  caught/run"]
    for subsystem, rows in record.items():
        killed = sum(1 for r in rows if r["outcome"] != "pass")
        lines.append(f"{subsystem:10} {killed}/{len(rows)}")
    lines += ["", "survivors (no test failed):"]
    survivors = [Mutant(**r["mutant"]) for rows in record.values() for r in rows if r["outcome"] == "pass"]
    lines += [f"  {m.label()}" for m in survivors] or ["  none"]
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seed", type=int, default=51)
    parser.add_argument("--count", type=int, default=20, help="changes that build, per subsystem")
    parser.add_argument("--only", action="append", choices=sorted(SUBSYSTEMS), help="a subsystem (repeatable)")
    parser.add_argument("--build", default=str(ROOT / "build" / "mut"))
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--timeout", type=int, default=900, help="seconds per test binary")
    parser.add_argument("--shards", type=int, default=1, help="processes per test binary, each a share of its tests")
    parser.add_argument("--exclude", action="append", default=[],
                        help="a gtest pattern left out of every run (e.g. tests that need root)")
    parser.add_argument("--list", action="store_true", help="print the draw and stop")
    parser.add_argument("--again", help="a sample.json: run only the changes that survived there")
    args = parser.parse_args()
    # A termination unwinds like Ctrl-C, so the file being changed is put back.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    # The tests run in their binaries' folders, so the build's name must not depend on where
    # the script was started.
    build = Path(args.build).resolve()
    chosen = args.only or list(SUBSYSTEMS)
    unlisted = unsampled_tests()
    if unlisted:
        sys.exit("test binaries no subsystem runs (name their folder in SUBSYSTEMS or NOT_SAMPLED):\n  "
                 + "\n  ".join(unlisted))
    if not args.list:
        dirty = uncommitted(chosen)
        if dirty:
            sys.exit("uncommitted changes under the folders to be sampled; commit or stash them first:\n  "
                     + "\n  ".join(dirty))
    commit = git("rev-parse", "HEAD").strip()
    earlier = json.loads(Path(args.again).read_text()) if args.again else {}
    if args.again:
        header = [f"Mutation sample: the survivors of {args.again} (seed {earlier['seed']}, "
                  f"commit {earlier['commit']}) run again at commit {commit}"]
        figures = build / "figures-again.txt"
    else:
        header = [f"Mutation sample: seed {args.seed}, commit {commit}, {args.count} changes that build per subsystem"]
        figures = build / f"figures-seed{args.seed}.txt"
    record = {}
    try:
        for subsystem in chosen:
            if args.again:
                if subsystem not in earlier["subsystems"]:
                    continue
                rows = earlier["subsystems"][subsystem]
                sample = [Mutant(**r["mutant"]) for r in rows if r["outcome"] == "pass"]
                kept = [r for r in rows if r["outcome"] != "pass"]
                args.count = len(sample)
                print(f"== {subsystem}: {len(sample)} survivors of {len(rows)} run again", flush=True)
            else:
                pool = candidates(subsystem)
                sample = random.Random(f"{args.seed}:{subsystem}").sample(pool, len(pool))
                kept = []
                print(f"== {subsystem}: {len(pool)} candidate changes", flush=True)
                if args.list:
                    for m in sample[:args.count]:
                        print("  " + m.label())
                    continue
            results = run_sample(subsystem, sample, args, build)
            record[subsystem] = kept + [{"mutant": vars(m), "outcome": outcome} for m, outcome in results]
            killed = sum(1 for r in record[subsystem] if r["outcome"] != "pass")
            print(f"-- {subsystem}: {killed} of {len(record[subsystem])} killed", flush=True)
            out = build / ("sample-again.json" if args.again else f"sample-seed{args.seed}.json")
            out.parent.mkdir(parents=True, exist_ok=True)
            seed = earlier["seed"] if args.again else args.seed
            out.write_text(json.dumps({"seed": seed, "commit": commit, "subsystems": record}, indent=1,
                                      ensure_ascii=False))
            write_figures(figures, header, record)
    except SampleError as e:
        sys.exit(f"stopped: {e}")
    if record:
        print("\nsubsystem  killed/run")
        for subsystem, rows in record.items():
            killed = sum(1 for r in rows if r["outcome"] != "pass")
            print(f"{subsystem:10} {killed}/{len(rows)}")
        print(f"figures: {figures}")


if __name__ == "__main__":
    main()
