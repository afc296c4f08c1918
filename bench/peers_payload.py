"""Reproducible payload folders for bench/peers.sh.

    python3 bench/peers_payload.py install FOLDER   # ~300 MB in 3,000 files
    python3 bench/peers_payload.py startup FOLDER   # 1 GiB, mostly noise
    python3 bench/peers_payload.py small FOLDER     # a small program: 6 files, ~1.5 MB

The same seed gives the same bytes on every machine. Text-like files are
lines drawn from a pool of generated words (they deflate to about a third,
like source code or documents); noise files are random bytes that no
compressor shrinks, like media or already-compressed data.
"""
import os
import random
import sys

MiB = 1 << 20


def line_pool(rng, count):
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(4000)]
    # Word frequencies fall off as in natural text (Zipf), so the files deflate
    # about as well as documents or source code.
    weights = [1 / (rank + 1) for rank in range(len(words))]
    return [b" ".join(rng.choices(words, weights, k=rng.randint(4, 14))) + b"\r\n"
            for _ in range(count)]


def write_text(rng, lines, path, size):
    with open(path, "wb") as out:
        written = 0
        while written < size:
            chunk = b"".join(rng.choices(lines, k=2000))[: size - written]
            out.write(chunk)
            written += len(chunk)


def write_noise(rng, path, size):
    with open(path, "wb") as out:
        for start in range(0, size, 16 * MiB):
            out.write(rng.randbytes(min(16 * MiB, size - start)))


def install_payload(root):
    """3,000 files under PeersBench/: 2,700 text files (about 190 MB) and 300
    noise files (about 110 MB), three folder levels deep."""
    rng = random.Random(20240301)
    lines = line_pool(rng, 50000)
    for n in range(3000):
        folder = f"{root}/PeersBench/mod{n % 12:02}/part{n // 12 % 5}/set{n // 60 % 5}"
        os.makedirs(folder, exist_ok=True)
        if n % 10 == 9:
            write_noise(rng, f"{folder}/blob{n:04}.bin", rng.randint(100_000, 640_000))
        else:
            write_text(rng, lines, f"{folder}/file{n:04}.txt", rng.randint(2_000, 138_000))
    write_text(rng, lines, f"{root}/PeersBench/readme.txt", 4_000)


def startup_payload(root):
    """1 GiB under PeersBig/: four files of 256 MiB of noise (stored by every
    packer) and a few small text files."""
    rng = random.Random(20240302)
    lines = line_pool(rng, 2000)
    os.makedirs(f"{root}/PeersBig/docs")
    for n in range(4):
        write_noise(rng, f"{root}/PeersBig/media{n}.bin", 256 * MiB)
    for n in range(8):
        write_text(rng, lines, f"{root}/PeersBig/docs/doc{n}.txt", 20_000)
    write_text(rng, lines, f"{root}/PeersBig/readme.txt", 4_000)


def small_payload(root):
    """A small program under PeersSmall/: an executable and two libraries
    (noise: compiled code deflates little), a configuration
    file, a licence and a readme."""
    rng = random.Random(20240303)
    lines = line_pool(rng, 2000)
    os.makedirs(f"{root}/PeersSmall/lib")
    write_noise(rng, f"{root}/PeersSmall/program.exe", 600_000)
    write_noise(rng, f"{root}/PeersSmall/lib/core.dll", 400_000)
    write_noise(rng, f"{root}/PeersSmall/lib/ui.dll", 250_000)
    write_text(rng, lines, f"{root}/PeersSmall/settings.ini", 3_000)
    write_text(rng, lines, f"{root}/PeersSmall/licence.txt", 30_000)
    write_text(rng, lines, f"{root}/PeersSmall/readme.txt", 4_000)


if __name__ == "__main__":
    kind, folder = sys.argv[1], sys.argv[2]
    {"install": install_payload, "startup": startup_payload, "small": small_payload}[kind](folder)
