#!/usr/bin/env python3
"""Generates a client tree and its update manifest for the updater benchmark.

make_tree.py small|large|files:N|one:MIB OUT_DIR [ORIGIN]
  files:N makes N small files (1 to 8 KiB) for the latency benchmark, one:MIB one file of MIB
  MiB for the download rate benchmark; ORIGIN (default none) is
  the server the curl and aria2c lists address.
  OUT_DIR/www/client/files/...   the files, served by nginx
  OUT_DIR/www/client/manifest.php  the manifest
  OUT_DIR/SHA256SUMS              the same digests for sha256sum -c (paths relative to an install)
  OUT_DIR/aria2.txt               an aria2c input file with the same addresses and digests
"""
import hashlib
import json
import os
import random
import sys

SHAPES = {
    # about 300 files / 64 MiB
    "small": {"count": 300, "big": [16 << 20], "total": 64 << 20},
    # about 2,000 files / 1 GiB, a few of them hundreds of MiB
    "large": {"count": 2000, "big": [300 << 20, 200 << 20, 120 << 20], "total": 1 << 30},
}


def sizes(kind, rng):
    if kind.startswith("files:"):
        return [rng.randint(1 << 10, 8 << 10) for _ in range(int(kind[6:]))]
    if kind.startswith("one:"):
        return [int(kind[4:]) << 20]
    shape = SHAPES[kind]
    big = list(shape["big"])
    rest_count = shape["count"] - len(big)
    rest_total = shape["total"] - sum(big)
    weights = [rng.paretovariate(1.2) for _ in range(rest_count)]
    scale = rest_total / sum(weights)
    out = [max(0, int(w * scale)) for w in weights]
    out[0] += rest_total - sum(out)
    return big + out


def main():
    kind, out = sys.argv[1], sys.argv[2]
    origin = sys.argv[3] if len(sys.argv) > 3 else ""
    rng = random.Random(kind)
    files_root = os.path.join(out, "www", "client", "files")
    entries, sums, aria = [], [], []
    block = os.urandom(1 << 20)
    for i, size in enumerate(sizes(kind, rng)):
        path = f"data/d{i % 37:02d}/f{i:04d}.bin" if i >= 3 else f"Tolvaren{i}.pak"
        if i == 3:
            path = "Tolvaren.exe"
        full = os.path.join(files_root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        digest = hashlib.sha256()
        salt = i.to_bytes(4, "little")
        with open(full, "wb") as f:
            left = size
            while left > 0:
                chunk = (salt + block)[: min(left, len(block) + 4)]
                f.write(chunk)
                digest.update(chunk)
                left -= len(chunk)
        hexd = digest.hexdigest()
        entries.append({"path": path, "size": size, "sha256": hexd})
        sums.append(f"{hexd}  {path}\n")
        aria.append(f"{origin}/client/files/{path}\n  out={path}\n  checksum=sha-256={hexd}\n")
    manifest = {"app": "Tolvaren", "version": "bench", "base_url": "", "files": entries}
    with open(os.path.join(out, "www", "client", "manifest.php"), "w") as f:
        json.dump(manifest, f)
    with open(os.path.join(out, "SHA256SUMS"), "w") as f:
        f.writelines(sums)
    with open(os.path.join(out, "aria2.txt"), "w") as f:
        f.writelines(aria)
    with open(os.path.join(out, "curl.cfg"), "w") as f:
        for e in entries:
            f.write(f'url = "{origin}/client/files/{e["path"]}"\noutput = "{e["path"]}"\n')
    print(f"{kind}: {len(entries)} files, {sum(e['size'] for e in entries) / (1 << 20):.1f} MiB")


if __name__ == "__main__":
    main()
