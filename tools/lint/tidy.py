#!/usr/bin/env python3
"""Runs clang-tidy (the checks in .clang-tidy) over the C++ sources of one build.

usage: tidy.py BUILD_DIR SOURCE_DIR [FILE ...]

The build's compile_commands.json names GCC's precompiled headers, which clang cannot read: a
copy without them goes to BUILD_DIR/tidy/. Without FILE arguments every source of the program's
layers and tools that the build compiles is checked (the platform's own files; the window's when
the build has it). Exit status 1 when any check fails.
"""
import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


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


def main():
    build, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    tidy_dir = os.path.join(build, "tidy")
    os.makedirs(tidy_dir, exist_ok=True)
    for e in entries:
        e["command"] = without_pch(e["command"])
    with open(os.path.join(tidy_dir, "compile_commands.json"), "w") as f:
        json.dump(entries, f)
    wanted = [os.path.abspath(p) for p in sys.argv[3:]]
    roots = [os.path.join(source, d) + os.sep for d in ("launcher", "tools")]
    def chosen(path):
        return path in wanted if wanted else any(path.startswith(r) for r in roots)

    files = sorted({e["file"] for e in entries if chosen(e["file"])})
    if not files:
        print("tidy: no sources to check", file=sys.stderr)
        return 1

    def check(path):
        run = subprocess.run(["clang-tidy", "--quiet", "-p", tidy_dir, path],
                             capture_output=True, text=True)
        return path, run.returncode, run.stdout

    failed = 0
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for path, code, out in pool.map(check, files):
            if code != 0:
                failed += 1
                sys.stdout.write(out)
    print(f"tidy: {len(files)} sources, {failed} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
