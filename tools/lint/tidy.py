#!/usr/bin/env python3
"""Runs clang-tidy (the checks in .clang-tidy) over the C++ sources of one build.

usage: tidy.py BUILD_DIR SOURCE_DIR [FILE ...]

Without FILE arguments every source of the program's layers and tools that the build compiles is
checked (the platform's own files; the window's when the build has it).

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

from tidy_inputs import CleanCache, cache_folder, result_key, source_deps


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
    picked = sorted(deps)
    common, cache = common_inputs(), CleanCache(cache_folder())
    keys = {p: result_key(common, p, by_file[p], deps[p], build, source)
            for p in picked if deps[p] is not None}
    todo = [p for p in picked if not (keys.get(p) and cache.known_clean(keys[p]))]
    failed = run_checks(tidy_dir, todo, keys, cache, source)
    print(f"tidy: {len(by_file)} sources: {len(todo)} checked, {len(picked) - len(todo)} known "
          f"clean (cache); {failed} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
