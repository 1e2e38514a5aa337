#!/usr/bin/env python3
"""Runs clang-tidy (the checks in .clang-tidy) over the C++ sources of one build.

usage: tidy.py [--all] BUILD_DIR SOURCE_DIR [FILE ...]

The sources are those of the program's layers and tools that the build compiles (the platform's
own files; the window's when the build has it), or the FILEs given. Without --all or FILEs only
what can have changed since the commit in tools/lint/tidy-clean is checked: the sources changed
since (committed or not, and new ones) and every source whose recorded dependencies (ninja's,
from the build) hold a changed file; a changed CMake file counts as a change of the headers the
build folder generates, and a source without a recorded list counts as changed. Everything is checked when that commit is not an ancestor of HEAD, when
.clang-tidy or these scripts changed since it, or without git. After a clean --all run at a
commit the line for tools/lint/tidy-clean is printed.

A clean result is kept in $XDG_CACHE_HOME/tolvaren/tidy (~/.cache/tolvaren/tidy) under the
SHA-256 of all it depends on (clang-tidy's version, .clang-tidy, the compile commands, the bytes
of the source and of each file it includes), and the source is not checked again while those
stay the same. A source with findings is always checked again, so they print each time.

The build's compile_commands.json names GCC's precompiled headers, which clang cannot read: a
copy without them goes to BUILD_DIR/tidy/. Exit status 1 when any check fails.
"""
import argparse
import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

sys.dont_write_bytecode = True  # a __pycache__ in tools/lint/ would count as a change to the rules
from tidy_inputs import CleanCache, cache_folder, result_key, source_deps

MARKER = os.path.join("tools", "lint", "tidy-clean")
# A change in any of these makes every earlier result doubtful.
RULES = (".clang-tidy", os.path.join("tools", "lint") + os.sep)
# The build folder's generated headers come from these.
CMAKE_INPUTS = ("CMakeLists.txt", "CMakePresets.json")
CMAKE_SUFFIXES = (".cmake", ".in")


def without_pch(command):
    words = command.split()
    out, skip = [], False
    for w in words:
        if skip:
            skip = False
            continue
        if w == "-include":
            skip = True  # "-include .../cmake_pch.hxx"
            continue
        if w == "-Winvalid-pch":
            continue
        out.append(w)
    return " ".join(out)


def git(folder, *args):
    try:
        run = subprocess.run(["git", "-C", folder, *args], capture_output=True, text=True)
    except OSError:
        return None
    return run.stdout if run.returncode == 0 else None


def marker_commit(source):
    try:
        with open(os.path.join(source, MARKER)) as f:
            lines = [l.strip() for l in f if l.strip() and not l.startswith("#")]
    except OSError:
        return None
    return lines[0] if lines else None


def changes_since_marker(source):
    """(commit, changed paths) or (None, why everything is checked)."""
    base = marker_commit(source)
    top = git(source, "rev-parse", "--show-toplevel")
    if base is None or top is None:
        return None, "no git checkout" if top is None else f"no commit in {MARKER}"
    top = top.strip()
    if git(top, "merge-base", "--is-ancestor", base, "HEAD") is None:
        return None, f"{base[:12]} from {MARKER} is not an ancestor of HEAD"
    diff = git(top, "diff", "--name-only", base, "--")
    new = git(top, "ls-files", "--others", "--exclude-standard")
    if diff is None or new is None:
        return None, "git cannot compare with " + base[:12]
    changed = {os.path.realpath(os.path.join(top, p)) for p in (diff + new).splitlines() if p}
    for path in changed:
        rel = os.path.relpath(path, source)
        if rel != MARKER and (os.path.basename(rel) == ".clang-tidy" or rel.startswith(RULES)):
            return None, f"{rel} changed since {base[:12]}"
    return base, changed


def pick_changed(deps, changed, build):
    """The sources that can have changed: a source without a known dependency list counts."""
    generated = any(os.path.basename(p) in CMAKE_INPUTS or p.endswith(CMAKE_SUFFIXES)
                    for p in changed)
    inside_build = os.path.join(build, "")

    def touched(path):
        found = deps[path]
        if found is None:
            return True
        return bool(found & changed) or (generated and any(p.startswith(inside_build)
                                                             for p in found))

    return [p for p in sorted(deps) if touched(p)]


def choose(args, deps, build, source):
    """(sources to check, the line that says why, the commit they were compared with)."""
    if args.files:
        return sorted(deps), "the files named", None
    if args.all:
        return sorted(deps), "every source (--all)", None
    base, changed = changes_since_marker(source)
    if base is None:
        return sorted(deps), f"every source: {changed}", None
    return (pick_changed(deps, changed, build),
            f"what changed since {base[:12]} and what includes it", base)


def check(tidy_dir, path):
    """(path, passed, silent, what to show)."""
    run = subprocess.run(["clang-tidy", "--quiet", "-p", tidy_dir, path], capture_output=True,
                         text=True)
    return path, run.returncode == 0, not run.stdout.strip(), run.stdout or run.stderr


def common_inputs():
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True, text=True).stdout
    parts = [version.encode()]
    here = os.path.dirname(os.path.abspath(__file__))
    for name in ("tidy.py", "tidy_inputs.py"):
        with open(os.path.join(here, name), "rb") as f:
            parts.append(f.read())
    return b"\0".join(parts)


def marker_line(source):
    """The commit a clean --all run vouches for, when the tracked files are as committed."""
    head = git(source, "rev-parse", "HEAD")
    dirty = git(source, "status", "--porcelain", "--untracked-files=no")
    if head is None or dirty is None:
        return None
    if dirty.strip():
        return ("tidy: every source is clean, but the tracked files differ from HEAD: commit and "
                "run again for the line for " + MARKER)
    return (f"tidy: every source is clean at HEAD; this line in {MARKER} vouches for it:\n"
            + head.strip())


def load_entries(build, tidy_dir):
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    os.makedirs(tidy_dir, exist_ok=True)
    kept = [dict(e, command=without_pch(e["command"])) for e in entries]
    with open(os.path.join(tidy_dir, "compile_commands.json"), "w") as f:
        json.dump(kept, f)
    for e in entries:
        e["file"] = os.path.realpath(os.path.join(e["directory"], e["file"]))
    return entries


def sources(entries, source, files):
    """{source: its compile commands}: the FILEs, or the program's layers and tools."""
    wanted = {os.path.realpath(p) for p in files}
    roots = tuple(os.path.join(source, d) + os.sep for d in ("launcher", "tools"))
    by_file = {}
    for e in entries:
        if (e["file"] in wanted) if wanted else e["file"].startswith(roots):
            by_file.setdefault(e["file"], []).append(e)
    return by_file


def run_checks(tidy_dir, todo, keys, cache, source):
    """Checks the sources, prints their findings and caches the silent ones; the count failed."""
    failed = 0
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for path, passed, silent, out in pool.map(lambda p: check(tidy_dir, p), todo):
            if not passed:
                failed += 1
                sys.stdout.write(out)
            elif silent and keys.get(path):
                cache.record_clean(keys[path], os.path.relpath(path, source))
    cache.prune()
    return failed


def main():
    parser = argparse.ArgumentParser(description="clang-tidy over one build's C++ sources")
    parser.add_argument("--all", action="store_true", help="check every source")
    parser.add_argument("build")
    parser.add_argument("source")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    build, source = os.path.realpath(args.build), os.path.realpath(args.source)
    tidy_dir = os.path.join(build, "tidy")
    by_file = sources(load_entries(build, tidy_dir), source, args.files)
    if not by_file:
        print("tidy: no sources to check", file=sys.stderr)
        return 1

    deps = source_deps(build, by_file)
    picked, why, base = choose(args, deps, build, source)
    print(f"tidy: {why}")
    common, cache = common_inputs(), CleanCache(cache_folder())
    keys = {p: result_key(common, p, by_file[p], deps[p], build, source)
            for p in picked if deps[p] is not None}
    todo = [p for p in picked if not (keys.get(p) and cache.known_clean(keys[p]))]
    failed = run_checks(tidy_dir, todo, keys, cache, source)
    unchanged = f", {len(by_file) - len(picked)} unchanged since {base[:12]}" if base else ""
    print(f"tidy: {len(by_file)} sources: {len(todo)} checked, {len(picked) - len(todo)} known "
          f"clean (cache){unchanged}; {failed} with findings")
    line = marker_line(source) if args.all and not failed else None
    if line:
        print(line)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
