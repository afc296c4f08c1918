"""The table and the JSON of bench/peers.sh.

    python3 bench/peers_report.py SAMPLES_TSV OUT_JSON [--rounds N] [--wine V] ...

SAMPLES_TSV holds one measurement a line: phase, program, round, measure,
value. Prints the medians side by side with the ratio ours / peer and the
target, and writes the machine, every sample and the medians as JSON.
"""
import argparse
import json
import os
import platform
import statistics
import subprocess
from collections import defaultdict

parser = argparse.ArgumentParser()
parser.add_argument("samples")
parser.add_argument("out")
parser.add_argument("--rounds", type=int)
parser.add_argument("--wall-seconds", type=int)
parser.add_argument("--load", help="load averages before / after the run")
parser.add_argument("--payload")
parser.add_argument("--startup-payload")
parser.add_argument("--wine")
parser.add_argument("--makensis")
parser.add_argument("--zip")
parser.add_argument("--i386-emulator", default="",
                    help="what ran the 32-bit code, when it was not the processor itself")
args = parser.parse_args()

samples = []
values = defaultdict(list)
with open(args.samples) as f:
    for line in f:
        phase, program, rnd, measure, value = line.rstrip("\n").split("\t")
        samples.append({"phase": phase, "program": program, "round": int(rnd), "measure": measure,
                        "value": float(value)})
        if phase != "warmup":
            values[(phase, program, measure)].append(float(value))
medians = {key: statistics.median(v) for key, v in values.items()}


def median(phase, program, measure):
    return medians.get((phase, program, measure))


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return platform.processor()


def git_commit():
    try:
        here = os.path.dirname(os.path.abspath(__file__))
        return subprocess.run(["git", "-C", here, "rev-parse", "--short", "HEAD"], capture_output=True, text=True,
                              check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return None


MiB = 1024 * 1024


def scaled(value, divisor):
    """A median in other units, or None when its phase was not run."""
    return None if value is None else value / divisor


def pair(phase, measure, divisor, peer="nsis", ours="ours", peer_measure=None):
    """Ours and the peer's medians of one phase, in the same units."""
    return (scaled(median(phase, ours, measure), divisor),
            scaled(median(phase, peer, peer_measure or measure), divisor))


def alone(phase, measure, divisor):
    """A measure of ours that has no counterpart."""
    return scaled(median(phase, "ours", measure), divisor), None


def ratio_at_most(limit):
    return lambda o, p: o / p <= limit


ours_stub = median("stub", "ours", "stub_bytes")
nsis_overhead = median("stub", "nsis", "one_byte_installer_bytes") - 1

# measure, unit, peer name, (ours, peer), target as text, target test on (ours, peer) or None
rows = [
    ("install work, ~300 MB", "s", "NSIS zlib", pair("install", "install_work_ms", 1000), "ratio <= 0.7",
     ratio_at_most(0.7)),
    ("  ours: click to unpacked, wait included", "s", "", alone("install", "click_to_unpacked_ms", 1000), "", None),
    ("  ours: writing the temporary archive", "s", "", alone("install", "archive_write_ms", 1000), "", None),
    ("  ours: unpacking it", "s", "", alone("install", "unpack_ms", 1000), "", None),
    ("start-up 1 GiB, to the first page", "s", "NSIS", pair("startup", "first_page_ms", 1000), "ratio <= 0.5",
     ratio_at_most(0.5)),
    ("start-up 1 GiB, one core busy", "s", "NSIS", pair("startup_busy", "first_page_ms", 1000), "ratio <= 0.5",
     ratio_at_most(0.5)),
    ("start-up 1 GiB, to any first window", "s", "NSIS", pair("startup", "first_window_ms", 1000), "", None),
    ("small program, window: click to done", "s", "NSIS /S",
     pair("small", "click_to_done_ms", 1000, ours="ours-window", peer_measure="install_work_ms"), "", None),
    # A silent install waits only after it has ended a process; this one ends none.
    ("small program, /S /D=", "s", "NSIS /S", pair("small", "install_work_ms", 1000, ours="ours-silent"), "", None),
    ("peak private memory, start-up 1 GiB", "MiB", "NSIS", pair("startup", "peak_private_kib", 1024),
     "ours < 64 MiB", lambda o, p: o < 64),
    ("peak private memory, install ~300 MB", "MiB", "NSIS", pair("install", "peak_private_kib", 1024),
     "ours < 64 MiB", lambda o, p: o < 64),
    ("packing time", "s", "makensis zlib", pair("pack", "time_ms", 1000), "ratio <= 0.5", ratio_at_most(0.5)),
    ("packed size", "MB", "makensis zlib", pair("pack", "output_bytes", 1e6), "ratio <= 1.05", ratio_at_most(1.05)),
    ("packing time", "s", "zip -r -6", pair("pack", "time_ms", 1000, peer="zip"), "", None),
    ("packed size", "MB", "zip -r -6", pair("pack", "output_bytes", 1e6, peer="zip"), "", None),
    ("stub size / NSIS overhead", "KiB", "NSIS", (ours_stub / 1024, nsis_overhead / 1024), "ours <= 448 KiB",
     lambda o, p: o <= 448),
]

table = []
for name, unit, peer_name, (ours, peer), target, test in rows:
    if ours is None or (peer_name and peer is None):
        continue  # a phase left out of this run (PEERS_PHASES)
    ratio = ours / peer if peer else None
    verdict = "" if test is None else ("met" if test(ours, peer) else "MISSED")
    table.append({"measure": name, "unit": unit, "ours": ours, "peer": peer_name, "peer_value": peer,
                  "ratio": ratio, "target": target, "verdict": verdict})

machine = {
    "cpu": cpu_model(),
    "cores": os.cpu_count(),
    "memory_gib": round(os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 1024 ** 3, 1),
    "kernel": platform.release(),
    "wine": args.wine,
    "makensis": args.makensis,
    "zip": args.zip,
    # Emulated 32-bit code is several times slower: such timings cannot be set beside native ones.
    "i386_emulated": bool(args.i386_emulator),
    "i386_emulator": args.i386_emulator or None,
    "load_before_after": args.load,
}

header = f"{'measure':<42} {'unit':>4} {'ours':>9}  {'peer':<14} {'peer':>9} {'ours/peer':>9}  {'target':<15} result"
print()
print(f"onesetup against NSIS, median of {args.rounds} rounds each, alternating; {machine['cpu']}, "
      f"{machine['cores']} cores, {args.wine}, makensis {args.makensis}")
if args.i386_emulator:
    print(f"EMULATED: the 32-bit code (both installers, Wine's 32-bit side) ran under {args.i386_emulator}; "
          "the times are not comparable with a host that runs it natively")
print(header)
print("-" * len(header))
for row in table:
    peer = "" if row["peer_value"] is None else f"{row['peer_value']:9.2f}"
    ratio = "" if row["ratio"] is None else f"{row['ratio']:9.3f}"
    print(f"{row['measure']:<42} {row['unit']:>4} {row['ours']:9.2f}  {row['peer']:<14} {peer:>9} {ratio:>9}  "
          f"{row['target']:<15} {row['verdict']}")
print()
print(f"install payload: {args.payload}; start-up payload: {args.startup_payload}")
print(f"NSIS overhead = size of an NSIS installer of a 1-byte file - 1 byte; ours of the same file: "
      f"{median('stub', 'ours', 'one_byte_installer_bytes') - 1:.0f} bytes over the payload")
phases = sorted({k[0] for k in values if k[2] == "load_1min"})
print("load average (1 min) at the measurements, median by phase: " +
      ", ".join(f"{p} {q} {statistics.median(values[(p, q, 'load_1min')]):.2f}"
                for p in phases for q in sorted({k[1] for k in values if k[0] == p and k[2] == "load_1min"})))
print(f"whole run: {args.wall_seconds} s; load average (1, 5, 15 min) before / after: {args.load}")
print(f"written to {args.out}")

with open(args.out, "w") as f:
    json.dump({"machine": machine, "commit": git_commit(), "rounds": args.rounds,
               "wall_seconds": args.wall_seconds,
               "payloads": {"install": args.payload, "startup": args.startup_payload},
               "table": table,
               "notes": {
                   "install work": "ours: click on 安 装 to 正在解压完毕！ in the log, less the 3 s wait; "
                                   "NSIS: EXE /S /D=TARGET, process start to exit",
                   "start-up": "process start to the first visible top-level window of any kind, and to the "
                               "first page (ours: the main window; NSIS: its dialog with Next and Cancel)",
                   "memory": "peak RssAnon of the installer's Wine process, read every ~10 ms; where 32-bit "
                             "code is emulated, the emulator's process, which holds its own code cache too",
                   "NSIS overhead": "size of an NSIS zlib installer of a 1-byte file, less 1 byte",
                   "one core busy": "the same start-up while a shell loop keeps one core busy",
                   "small program": "6 files, ~1.5 MB; ours through the window: click on 安 装 to the "
                                    "installer's exit, less its fixed waits (3 s before unpacking, 1 s before it goes); ours and NSIS with /S /D=TARGET: "
                                    "process start to exit",
                   "load_1min": "each sample's 1-minute load average, taken as it ended",
               },
               "medians": [{"phase": k[0], "program": k[1], "measure": k[2], "value": v}
                           for k, v in sorted(medians.items())],
               "samples": samples}, f, indent=1, ensure_ascii=False)
