#!/usr/bin/env python3
"""Generates a folder tree for the duplicate-scan benchmark.

The mix imitates a user's disk: many small unique files (so many equal sizes
with different content), sets of copies of the same content spread over
several folders, medium files of equal size but different content, large
files whose first and last 64 KiB agree while their middles differ, a few big
duplicated videos, and some empty files. Content is sliced from one random
pool and stamped with a unique number, so it is repeatable from the seed and
cheap to make.

Usage: dupes_gen.py DEST [--scale 1.0] [--seed 1]
Prints the counts and the total size when done.
"""
import argparse
import os
import random
import sys

KiB = 1024
MiB = 1024 * KiB


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dest")
    ap.add_argument("--scale", type=float, default=1.0, help="multiplies every file count")
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    rnd = random.Random(a.seed)
    n = lambda k: max(1, int(k * a.scale))

    pool = rnd.randbytes(80 * MiB)
    stamp_no = [0]

    def content(size, variant=None):
        """size bytes from the pool, unique by a stamp at the start (or, with
        variant, equal ends and a stamp in the middle)."""
        if size == 0:
            return b""
        off = rnd.randrange(0, len(pool) - size) if size < len(pool) else 0
        data = bytearray(pool[off:off + size]) if size <= len(pool) else bytearray((pool * (size // len(pool) + 1))[:size])
        stamp_no[0] += 1
        s = b"#%012d#" % stamp_no[0]
        at = 0 if variant is None else size // 2
        data[at:at + len(s)] = s[: max(0, min(len(s), size - at))]
        return bytes(data)

    # Folders: a few top-level areas, each with nested subfolders.
    folders = []
    for top in ["Documents", "Pictures", "Music", "Videos", "Downloads", "Desktop", "Projects", "Backup old"]:
        for i in range(n(45)):
            d = os.path.join(top, "folder %03d" % i)
            folders.append(d)
            for j in range(rnd.randrange(0, 6)):
                folders.append(os.path.join(d, "sub%02d" % j, "deeper" if rnd.random() < 0.3 else ""))
    folders = [f.rstrip("/") for f in folders]
    exts = ["txt", "pdf", "docx", "jpg", "png", "mp3", "zip", "xlsx", "html", "json", "c", "py"]

    files = 0
    total = 0
    names = set()

    def write(data, ext, mtime=None):
        nonlocal files, total
        while True:
            p = os.path.join(a.dest, rnd.choice(folders), "file %07d.%s" % (rnd.randrange(10**7), ext))
            if p not in names:
                names.add(p)
                break
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
        t = mtime if mtime is not None else rnd.randrange(1_300_000_000, 1_700_000_000)
        os.utime(p, (t, t))
        files += 1
        total += len(data)

    def logsize(lo, hi):
        import math
        return int(math.exp(rnd.uniform(math.log(lo), math.log(hi))))

    # A. Small unique files: many share a size by chance.
    for _ in range(n(75000)):
        write(content(logsize(100, 100 * KiB)), rnd.choice(exts))
    # B. Sets of 2 to 4 copies of one content in different folders.
    for _ in range(n(9000)):
        data = content(logsize(1 * KiB, 256 * KiB))
        ext = rnd.choice(exts)
        for _ in range(rnd.choice([2, 2, 2, 3, 3, 4])):
            write(data, ext)
    # C. Equal sizes, other content (differs in the head).
    for _ in range(n(1200)):
        size = rnd.randrange(150 * KiB, 400 * KiB)
        for _ in range(rnd.randrange(2, 6)):
            write(content(size), "jpg")
    # D. Large files with equal first and last 64 KiB, other middles.
    for _ in range(n(40)):
        size = rnd.randrange(2 * MiB, 8 * MiB)
        base = content(size)
        for k in range(2):
            data = bytearray(base)
            s = b"middle%08d" % (stamp_no[0] + k)
            data[size // 2:size // 2 + len(s)] = s
            write(bytes(data), "mov")
        stamp_no[0] += 2
    # E. Big duplicated videos.
    for _ in range(n(10)):
        data = content(rnd.randrange(20 * MiB, 60 * MiB))
        write(data, "mp4")
        write(data, "mp4")
    # F. Empty files: no tool compares them here.
    for _ in range(n(300)):
        write(b"", "txt")

    print("files %d, bytes %d (%.2f GiB), folders %d" % (files, total, total / (1 << 30), len(set(folders))))


if __name__ == "__main__":
    sys.exit(main())
