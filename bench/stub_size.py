"""What the installer stub is made of: the bytes each library (and each
folder of our own code) puts into the stub, from the GNU ld link map.

    python3 bench/stub_size.py STUB.exe STUB.map [--json OUT] [--largest N]

Counts the input sections the link kept (code, data, unwind tables; .bss
takes no room in the file), grouped by where they came from: an archive
member counts for its library (libpng.a, libstdc++.a), an object file of
ours for its folder (core, archive, ui, ...). The padding between sections
and the file's headers and alignment make up the difference to the file's
size, shown as the last rows. --largest N lists the N largest sections
(mostly single functions) with their owners.

Our code reaches the stub through the link-time optimiser, which inlines
across files and folders and hands the link one object: it counts as "ours:
optimised whole"."""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
# An input section line: " .text.name  0xADDRESS  0xSIZE  FILE", the name
# alone on the line before when it is long.
SECTION = re.compile(r"^ (\.\S+|COMMON)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
FILL = re.compile(r"^ \*fill\*\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)")
ARCHIVE_MEMBER = re.compile(r"^(.*\.a)\((.*)\)$")
# Sections that take no room in the file.
NOT_IN_FILE = (".bss", "COMMON", ".tls$ZZZ")


SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def source_folders():
    """Our source files by name ("startup.cpp.obj" -> "app"): an archive
    member names only its object file."""
    folders = {}
    for folder in sorted(os.listdir(SOURCE_ROOT)):
        if folder in ("build", "tests", "bench") or folder.startswith("."):
            continue
        for where, _, files in os.walk(os.path.join(SOURCE_ROOT, folder)):
            for name in files:
                folders.setdefault(name, folder)
    return folders


FOLDERS = source_folders()


# Our code, optimised as one whole at the link, comes as one object of the
# compiler's making (/tmp/ccXXXX.ltrans0.ltrans.o).
LTRANS = re.compile(r"\.ltrans\d+\.ltrans\.o$")


def owner(path):
    member = ARCHIVE_MEMBER.match(path)
    if member:
        library = os.path.basename(member.group(1))
        if library.startswith("libonesetup"):  # our own static libraries
            folder = folder_of(member.group(2))
            # A library of another's code that our build compiles keeps its name.
            return "ours: " + folder if folder != "(other)" else library
        return library
    name = os.path.basename(path)
    if LTRANS.search(name):
        return "ours: optimised whole"
    if name.endswith(".res"):
        return "resources (icon, manifest)"
    if name == "dll stuff":
        return "import tables"
    if "CMakeFiles" in path:
        return "ours: " + folder_of(name)
    return name  # the C runtime's start-up objects (crt2.o, crtbegin.o), the resources


def folder_of(object_name):
    source = re.sub(r"\.(obj|o)$", "", object_name)
    return FOLDERS.get(source, "(other)")


def read_map(map_path):
    """The bytes of each owner, the padding, and every section kept as
    (size, section, owner)."""
    sizes = {}
    sections = []
    fill = 0
    pending = None
    in_memory_map = False
    with open(map_path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("Linker script and memory map"):
                in_memory_map = True
                continue
            if not in_memory_map:
                continue  # the discarded sections come first
            if line.startswith(" ") and not line.startswith("  ") and len(line.split()) == 1 and line.strip().startswith("."):
                pending = line.strip()  # a long section name; its figures follow
                continue
            filled = FILL.match(line)
            if filled:
                fill += int(filled.group(2), 16)
                pending = None
                continue
            match = SECTION.match(line)
            if not match:
                pending = None
                continue
            name = match.group(1) or pending or ""
            pending = None
            size = int(match.group(3), 16)
            if size == 0 or not name or name.startswith(NOT_IN_FILE) or name.startswith(".debug"):
                continue
            path = match.group(4).strip()
            if path.startswith("load address"):
                continue
            whose = owner(path)
            sizes[whose] = sizes.get(whose, 0) + size
            sections.append((size, name, whose))
    return sizes, fill, sections


def readable(section):
    """A section's name with the C++ name in it demangled."""
    filt = shutil.which("i686-w64-mingw32-c++filt") or shutil.which("c++filt")
    match = re.match(r"^(\.[a-z_]+[$.])(_Z\S+?)((?:\.[a-z_]+\.\d+)*)$", section)
    if not filt or not match:
        return section
    name = subprocess.run([filt, match.group(2)], capture_output=True, text=True).stdout.strip()
    return match.group(1) + name + match.group(3)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("stub")
    parser.add_argument("map")
    parser.add_argument("--json")
    parser.add_argument("--largest", type=int, default=0, metavar="N")
    args = parser.parse_args()
    sizes, fill, sections = read_map(args.map)
    file_size = os.path.getsize(args.stub)
    counted = sum(sizes.values())
    rows = sorted(sizes.items(), key=lambda item: -item[1])
    print(f"{'from':<28} {'bytes':>9} {'KiB':>7}")
    for name, size in rows:
        print(f"{name:<28} {size:>9,} {size / 1024:>7.1f}")
    print(f"{'padding between sections':<28} {fill:>9,} {fill / 1024:>7.1f}")
    rest = file_size - counted - fill
    print(f"{'headers, resources, alignment':<28} {rest:>9,} {rest / 1024:>7.1f}")
    print(f"{'the stub':<28} {file_size:>9,} {file_size / 1024:>7.1f}")
    if args.largest:
        print(f"\nthe {args.largest} largest sections")
        for size, name, whose in sorted(sections, reverse=True)[:args.largest]:
            print(f"{size:>9,}  {whose:<28} {readable(name)[:100]}")
    limit = 448 * 1024
    print(f"limit {limit:,} bytes (448 KiB): {'met' if file_size <= limit else 'NOT MET'}, {limit - file_size:+,} bytes")
    if args.json:
        with open(args.json, "w") as out:
            json.dump({"stub_bytes": file_size, "by_origin": dict(rows), "padding": fill, "rest": rest}, out, indent=1)
    return 0 if file_size <= limit else 1


if __name__ == "__main__":
    sys.exit(main())
