#!/usr/bin/env python3
"""Swaps two folder entries atomically once a file appears, from outside Wine.

    exchange_when.py WATCHED A B RESULT [SECONDS]

Waits until WATCHED exists, then exchanges the names A and B with
renameat2(RENAME_EXCHANGE): each now names what the other did, in one step.
Writes "exchanged" or "timeout" or the error to RESULT. A Unix process passes
every share mode and descriptor Wine keeps, as an attacker with another way in
would.
"""
import ctypes
import os
import sys
import time

RENAME_EXCHANGE = 2
AT_FDCWD = -100


def main():
    watched, a, b, result = sys.argv[1:5]
    seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 60
    libc = ctypes.CDLL(None, use_errno=True)
    deadline = time.monotonic() + seconds
    while not os.path.exists(watched):
        if time.monotonic() > deadline:
            open(result, "w").write("timeout")
            return
        time.sleep(0.0005)
    status = libc.renameat2(AT_FDCWD, a.encode(), AT_FDCWD, b.encode(), RENAME_EXCHANGE)
    open(result, "w").write("exchanged" if status == 0 else "error %d" % ctypes.get_errno())


main()
