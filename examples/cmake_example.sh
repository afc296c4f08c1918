#!/usr/bin/env bash
# The CMake example as a publisher runs it: configure with the MinGW
# toolchain, build, `cpack` (External generator -> onesetup init and pack),
# then the Setup.exe is checked and installed silently under Wine, where it
# starts the program it installed. Runs inside the Wine session of the tests:
#   cmake_example.sh PACKER WORK
set -euo pipefail
packer=$(realpath "$1") work=$(realpath -m "$2")
here=$(cd "$(dirname "$0")/cmake" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work/bin"
ln -s "$packer" "$work/bin/onesetup"  # as an installed onesetup, found on the PATH
export PATH=$work/bin:$PATH

cmake -S "$here" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64-i686.cmake" >/dev/null
cmake --build "$work/build" >/dev/null
(cd "$work/build" && cpack)
setup=$work/build/HelloSetup-1.2.0.exe
[ -f "$setup" ] || fail "cpack wrote no $setup"
onesetup verify "$setup"

# What init read from the program's version information reached Setup.exe.
onesetup inspect "$setup" --json > "$work/inspect.json"
python3 - "$work/inspect.json" <<'PY'
import json, sys
report = json.load(open(sys.argv[1], encoding="utf-8"))
expected = {
    ("settings", "softwareName"): "Hello",
    ("settings", "runAfterCommand"): "Hello\\Hello.exe",
    ("uninstall", "version"): "1.2.0",
    ("uninstall", "publisher"): "Example Ltd",
}
for (table, key), value in expected.items():
    if report[table][key] != value:
        sys.exit("%s.%s is %r, not %r" % (table, key, report[table][key], value))
if report["resources"]["version"]["productVersion"] != "1.2.0.0":
    sys.exit("Setup.exe's product version is %r" % report["resources"]["version"]["productVersion"])
PY

# Installed silently, it starts the program (/RUN), which writes hello.txt beside itself.
target='C:\onesetup-cmake-example'
rm -rf "$WINEPREFIX/drive_c/onesetup-cmake-example"
wine "$setup" /S /RUN "/D=$target" || fail "the silent install ended with exit code $?"
installed=$WINEPREFIX/drive_c/onesetup-cmake-example/Hello
[ -f "$installed/Hello.exe" ] && [ -f "$installed/uninst.exe" ] || fail "Hello.exe and uninst.exe are not installed"
for _ in $(seq 100); do [ -f "$installed/hello.txt" ] && break; sleep 0.1; done
grep -q "Hello 1.2.0" "$installed/hello.txt" || fail "the installed program did not start"
echo "HelloSetup-1.2.0.exe: made by cpack and onesetup, installed, and the program started"
