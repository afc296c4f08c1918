"""Peak private memory of a Windows program under Wine, for bench/peers.sh.

    python3 bench/peers_memory.py EXE_NAME &   ...   kill -TERM $!

Watches every Linux process whose program has the file name EXE_NAME, reads RssAnon
from /proc/PID/status about every 10 ms and, when told to stop, prints the
largest value seen in KiB (`peak_kib=N samples=N`). RssAnon is the resident
private memory: the heap, stacks and copies, but not the pages of a file
mapping, so a package read through its mapping does not count, and one copied
into memory does.

Wine sets argv[0] to the Windows path of the executable. Where the 32-bit
code runs under an emulator (qemu-user through binfmt_misc), the Linux
process is the emulator's: its command line is the emulator, Wine's loader
and then the Windows path, and Wine's change of argv[0] happens in the
emulated memory only. So the first argument that names an .exe counts.
"""
import os
import signal
import sys
import time

name = sys.argv[1].lower()
peak = 0
samples = 0


def stop(*_):
    print(f"peak_kib={peak} samples={samples}", flush=True)
    sys.exit(0)


signal.signal(signal.SIGTERM, stop)


def program_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            argv = f.read().split(b"\0")
    except OSError:
        return ""
    for arg in argv:
        name = arg.decode("utf-8", "replace").replace("\\", "/").rsplit("/", 1)[-1].lower()
        if name.endswith(".exe"):
            return name
    return ""


def rss_anon_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


watched = []
while True:
    if not watched:
        watched = [pid for pid in os.listdir("/proc") if pid.isdigit() and program_of(pid) == name]
    alive = []
    for pid in watched:
        kib = rss_anon_kib(pid)
        if kib is not None and program_of(pid) == name:
            alive.append(pid)
            peak = max(peak, kib)
            samples += 1
    watched = alive
    time.sleep(0.01)
