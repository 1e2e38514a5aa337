"""What a source's clang-tidy result depends on, as the build recorded it, and a cache of clean
results keyed by the SHA-256 of all of it (tidy.py's helpers)."""
import functools
import hashlib
import os
import re
import subprocess
import time

CACHE_DAYS = 30


def pch_of(command):
    """The header GCC's precompiled header was made from, as named by `-include`, or None."""
    words = command.split()
    for i, w in enumerate(words[:-1]):
        if w == "-include":
            return os.path.realpath(words[i + 1])
    return None


def object_of(entry):
    if "output" in entry:
        out = entry["output"]
    else:
        words = entry["command"].split()
        out = words[words.index("-o") + 1] if "-o" in words else None
    return os.path.realpath(os.path.join(entry["directory"], out)) if out else None


def ninja_program(build):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            found = re.search(r"^CMAKE_MAKE_PROGRAM:\w+=(.*)$", f.read(), re.M)
    except OSError:
        return None
    return found.group(1) if found and "ninja" in os.path.basename(found.group(1)) else None


def recorded_deps(build, objects):
    """{object: [inputs]} for the objects whose dependencies ninja recorded; others are absent."""
    ninja = ninja_program(build)
    if not ninja or not objects:
        return {}
    targets = sorted(os.path.relpath(o, build) for o in objects)
    try:
        run = subprocess.run([ninja, "-C", build, "-t", "deps", *targets], capture_output=True,
                             text=True)
    except OSError:
        return {}
    if run.returncode != 0:
        return {}
    deps, current = {}, None
    for line in run.stdout.splitlines():
        if line.startswith("    ") and current:
            deps[current].append(os.path.realpath(os.path.join(build, line.strip())))
        elif line and not line[0].isspace():
            target, _, state = line.rpartition(": ")
            current = os.path.realpath(os.path.join(build, target)) if "(VALID)" in state else None
            if current:
                deps[current] = []
    return deps


@functools.lru_cache(maxsize=None)
def mtime(path):
    try:
        return os.stat(path).st_mtime_ns
    except OSError:
        return None


def current(obj, inputs):
    """Whether the object was built after every input changed last: otherwise the list may lack a
    header the source includes by now."""
    made = mtime(obj)
    return made is not None and all(mtime(p) is not None and mtime(p) <= made for p in inputs)


def source_deps(build, by_file):
    """{source: set of every file its compilations read}, None for a source whose list is not
    known or not current. GCC leaves out of an object's list what came from the precompiled
    header, so the header's own list is added (without its wrapper files in the build folder,
    which tidy's commands do not read)."""
    objects, pchs = {}, {}
    for path, entries in by_file.items():
        objects[path] = [object_of(e) for e in entries]
        pchs[path] = {pch_of(e["command"]) for e in entries} - {None}
    every = {o for objs in objects.values() for o in objs if o}
    every |= {p + ".gch" for ps in pchs.values() for p in ps}
    deps = recorded_deps(build, every)
    inside_build = os.path.join(build, "")
    out = {}
    for path in by_file:
        found = set()
        for obj in objects[path] + [p + ".gch" for p in pchs[path]]:
            inputs = deps.get(obj)
            if inputs is None or not current(obj, inputs):
                found = None
                break
            own = obj.endswith(".gch")
            found |= {p for p in inputs if not (own and p.startswith(inside_build))}
        out[path] = found | {path} if found is not None else None
    return out


@functools.lru_cache(maxsize=None)
def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def configs(path, source):
    """The .clang-tidy files clang-tidy may read for the source, from its folder up."""
    found, folder = [], os.path.dirname(path)
    while folder.startswith(source):
        candidate = os.path.join(folder, ".clang-tidy")
        if os.path.exists(candidate):
            found.append(candidate)
        folder = os.path.dirname(folder)
    return found


def result_key(common, path, entries, deps, build, source):
    """SHA-256 of what the result depends on, with the build and source folders replaced so that
    another clone of the same commit finds it; None when a file cannot be read."""
    def place(text):
        return text.replace(build, "@BUILD@").replace(source, "@SOURCE@").encode()

    h = hashlib.sha256(common)
    for e in sorted(entries, key=lambda e: e["command"]):
        h.update(place(e["directory"] + "\0" + e["command"] + "\n"))
    try:
        for p in sorted(set(deps) | set(configs(path, source))):
            h.update(place(p) + b"\0" + digest(p).encode() + b"\n")
    except OSError:
        return None
    return h.hexdigest()


def cache_folder():
    base = os.environ.get("XDG_CACHE_HOME", "")
    if not os.path.isabs(base):
        base = os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "tolvaren", "tidy")


class CleanCache:
    """Keys of clean results, one empty file each; a cache that cannot be written is no error."""

    def __init__(self, folder):
        self.folder = folder
        self.wrote = False

    def known_clean(self, key):
        path = os.path.join(self.folder, key)
        if not os.path.exists(path):
            return False
        try:
            os.utime(path)  # kept by the pruning while in use
        except OSError:
            pass
        return True

    def record_clean(self, key, label):
        try:
            os.makedirs(self.folder, exist_ok=True)
            temp = os.path.join(self.folder, f".{key}.{os.getpid()}")
            with open(temp, "w") as f:
                f.write(label + "\n")
            os.replace(temp, os.path.join(self.folder, key))
            self.wrote = True
        except OSError:
            pass

    def prune(self):
        if not self.wrote:
            return
        oldest = time.time() - CACHE_DAYS * 86400
        try:
            with os.scandir(self.folder) as found:
                for entry in found:
                    if entry.stat().st_mtime < oldest:
                        os.unlink(entry.path)
        except OSError:
            pass
