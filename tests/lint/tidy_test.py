#!/usr/bin/env python3
"""tools/lint/tidy.py on a small project of its own (git, CMake, Ninja, clang-tidy): a cached
clean result never hides a finding that a changed header brings, the "changed only" mode checks
the sources that include a changed header, and another clone of the same commit hits the cache.

usage: tidy_test.py TIDY_PY CMAKE CXX
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

TIDY, CMAKE, CXX = sys.argv[1:4]
FILES = {
    ".clang-tidy": "Checks: '-*,misc-redundant-expression'\nWarningsAsErrors: '*'\n"
                   "HeaderFilterRegex: 'launcher/'\n",
    "CMakeLists.txt": "cmake_minimum_required(VERSION 3.25)\nproject(t CXX)\n"
                      "set(CMAKE_EXPORT_COMPILE_COMMANDS ON)\n"
                      "add_library(t OBJECT launcher/a.cpp launcher/b.cpp)\n",
    "launcher/h.h": "#pragma once\ninline int twice(int v) { return v + v; }\n",
    "launcher/a.cpp": '#include "h.h"\nint a(int v) { return twice(v); }\n',
    "launcher/b.cpp": "int b(int v) { return v * 3; }\n",
}
FINDING = "#pragma once\ninline int twice(int v) { return v - v; }\n"


def run(*args, cwd=None, check=True):
    done = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    if check and done.returncode != 0:
        sys.exit(f"{' '.join(args)} failed:\n{done.stdout}{done.stderr}")
    return done


def write(root, name, text):
    os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
    with open(os.path.join(root, name), "w") as f:
        f.write(text)


def build(src):
    out = os.path.join(src, "out")
    if not os.path.exists(out):
        run(CMAKE, "-S", src, "-B", out, "-G", "Ninja", f"-DCMAKE_CXX_COMPILER={CXX}")
    run(CMAKE, "--build", out)
    return out


def tidy(src, *mode):
    done = run(sys.executable, TIDY, *mode, os.path.join(src, "out"), src, check=False)
    summary = re.search(r"(\d+) checked, (\d+) known clean \(cache\)(?:, (\d+) unchanged)?",
                        done.stdout)
    if not summary:
        sys.exit(f"tidy printed no summary:\n{done.stdout}{done.stderr}")
    counts = tuple(int(n or 0) for n in summary.groups())
    return done.returncode, counts, done.stdout


def expect(what, got, want):
    if got[:2] != want:
        sys.exit(f"{what}: got {got[:2]}, want {want}\n{got[2]}")


def main():
    work = tempfile.mkdtemp(prefix="tidy-test-")
    try:
        scenarios(work)
    finally:
        shutil.rmtree(work)
    print("tidy.py: cache and changed-only selection as expected")


def scenarios(work):
    os.environ["XDG_CACHE_HOME"] = os.path.join(work, "cache")
    git = ["git", "-c", "user.name=t", "-c", "user.email=t@invalid"]
    src = os.path.join(work, "one")
    for name, text in FILES.items():
        write(src, name, text)
    write(src, ".gitignore", "out/\n")
    run("git", "init", "-q", src)
    run(*git, "-C", src, "add", ".")
    run(*git, "-C", src, "commit", "-qm", "clean")
    head = run("git", "-C", src, "rev-parse", "HEAD").stdout.strip()
    build(src)

    code, counts, out = tidy(src, "--all")
    expect("first full run", (code, counts, out), (0, (2, 0, 0)))
    if head not in out:
        sys.exit(f"a clean full run names no commit for the marker:\n{out}")
    expect("second full run", tidy(src, "--all"), (0, (0, 2, 0)))

    write(src, "launcher/h.h", FINDING)
    build(src)
    expect("a header with a finding", tidy(src, "--all"), (1, (1, 1, 0)))
    write(src, "tools/lint/tidy-clean", head + "\n")
    code, counts, out = tidy(src)
    expect("changed only, the header changed", (code, counts, out), (1, (1, 0, 1)))
    if "h.h" not in out:
        sys.exit(f"the finding is not printed:\n{out}")

    write(src, "launcher/h.h", FILES["launcher/h.h"])
    build(src)
    expect("changed only, nothing changed", tidy(src), (0, (0, 0, 2)))

    other = os.path.join(work, "two")
    run("git", "clone", "-q", src, other)
    build(other)
    expect("another clone, same commit", tidy(other, "--all"), (0, (0, 2, 0)))

    write(other, ".clang-tidy", FILES[".clang-tidy"] + "# changed\n")
    write(other, "tools/lint/tidy-clean", head + "\n")
    code, counts, out = tidy(other)
    expect("changed rules", (code, counts, out), (0, (2, 0, 0)))
    if "every source" not in out:
        sys.exit(f"changed rules did not check everything:\n{out}")


if __name__ == "__main__":
    main()
