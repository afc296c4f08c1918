#!/usr/bin/env python3
"""Damaged and hostile files through every command that reads an .exe, each
run under a memory limit (512 MiB of address space) and a time limit, as a
safety net: every one must end with a clear message or a correct result,
never a crash, a hang or gigabytes.

    hostile_files.py PACKER STUB WINDOWS_PACKER WORK_FOLDER

The files are made here from the real stub: resource trees that loop, share
subtrees or names, lie about counts and offsets; headers behind the
resource section's data; alignments Windows would not load; sections past
the end; icons whose entries share one image; version texts too long for
the format; and programs that merely carry the stub (the packers)."""
import json
import os
import resource
import shutil
import struct
import subprocess
import sys
import unittest

PACKER, STUB, WINDOWS_PACKER, WORK = (os.path.abspath(a) for a in sys.argv[1:5])
MEMORY_LIMIT = 512 << 20
TIME_LIMIT = 60  # a safety net against a hang, not a measure of speed


class Pe:
    """The stub's headers, read just far enough to damage them on purpose."""

    def __init__(self, data):
        self.data = bytearray(data)
        self.pe = struct.unpack_from("<I", data, 0x3C)[0]
        self.coff = self.pe + 4
        self.count = struct.unpack_from("<H", data, self.coff + 2)[0]
        self.opt = self.coff + 20
        self.table = self.opt + struct.unpack_from("<H", data, self.coff + 16)[0]
        rsrc_rva = struct.unpack_from("<I", data, self.opt + 96 + 2 * 8)[0]
        self.rsrc = next(i for i in range(self.count) if self.section(i)[1] == rsrc_rva)

    def section(self, i):
        """(virtual size, address, raw size, raw offset) of section i."""
        return struct.unpack_from("<IIII", self.data, self.table + 40 * i + 8)

    def set_section(self, i, field, value):  # field: 0 virtual size, 1 address, 2 raw size, 3 raw offset
        struct.pack_into("<I", self.data, self.table + 40 * i + 8 + 4 * field, value)

    def rsrc_bytes(self):
        _, address, raw_size, raw_offset = self.section(self.rsrc)
        return address, raw_offset, raw_size


def stub():
    with open(STUB, "rb") as f:
        return f.read()


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


def pe_end(data):
    """Where the image's sections end in the file: a package starts there."""
    pe = Pe(data)
    return max(pe.section(i)[3] + pe.section(i)[2] for i in range(pe.count))


def with_tree(tree, room=0):
    """The stub with its resource section's bytes replaced by tree (padded).
    A section smaller than the tree (or than room) grows as the packer grows
    it for a large icon, and the relocations behind it move."""
    pe = Pe(stub())
    address, raw_offset, raw_size = pe.rsrc_bytes()
    room = max(room, len(tree))
    if room > raw_size:
        file_alignment, section_alignment = (struct.unpack_from("<I", pe.data, pe.opt + o)[0] for o in (36, 32))
        grown = align(room, file_alignment)
        behind = [i for i in range(pe.count) if pe.section(i)[1] > address]
        assert [bytes(pe.data[pe.table + 40 * i:pe.table + 40 * i + 6]) for i in behind] == [b".reloc"], behind
        reloc = behind[0]
        virtual_size, reloc_address, reloc_raw_size, reloc_offset = pe.section(reloc)
        moved_address = align(address + grown, section_alignment)
        reloc_bytes = bytes(pe.data[reloc_offset:reloc_offset + reloc_raw_size])
        del pe.data[raw_offset + raw_size:]
        pe.data += bytes(grown - raw_size) + reloc_bytes
        pe.set_section(pe.rsrc, 0, grown)
        pe.set_section(pe.rsrc, 2, grown)
        pe.set_section(reloc, 1, moved_address)
        pe.set_section(reloc, 3, raw_offset + grown)
        struct.pack_into("<I", pe.data, pe.opt + 96 + 5 * 8, moved_address)  # the relocation directory
        struct.pack_into("<I", pe.data, pe.opt + 56, align(moved_address + virtual_size, section_alignment))
        raw_size = grown
    pe.data[raw_offset:raw_offset + raw_size] = tree.ljust(raw_size, b"\0")
    return bytes(pe.data)


def directory(entries, named=0):
    """A resource directory: entries are (name or id field, target field)."""
    out = struct.pack("<IIHHHH", 0, 0, 0, 0, named, len(entries) - named)
    return out + b"".join(struct.pack("<II", n, t) for n, t in entries)


SUB = 0x80000000


def shared_subtrees(n):
    """n types -> one directory of n names -> one directory of n languages -> one
    data entry: n**3 resources from about 24 n bytes."""
    root_size = 16 + 8 * n
    names_at = root_size
    languages_at = names_at + 16 + 8 * n
    data_at = languages_at + 16 + 8 * n
    address = Pe(stub()).rsrc_bytes()[0]
    tree = directory([(i + 1, SUB | names_at) for i in range(n)])
    tree += directory([(i + 1, SUB | languages_at) for i in range(n)])
    tree += directory([(i + 1, data_at) for i in range(n)])
    tree += struct.pack("<IIII", address, 16, 0, 0)
    return with_tree(tree)


def shared_long_name(n):
    """n types, each named by the same name of 8,000 characters."""
    name_at = 16 + 8 * n + 16 + 8 + 16 + 8 + 16
    names_at, languages_at, data_at = 16 + 8 * n, 16 + 8 * n + 24, 16 + 8 * n + 48
    address = Pe(stub()).rsrc_bytes()[0]
    tree = directory([(SUB | name_at, SUB | names_at) for _ in range(n)], named=n)
    tree += directory([(1, SUB | languages_at)])
    tree += directory([(1, data_at)])
    tree += struct.pack("<IIII", address, 16, 0, 0)
    tree += struct.pack("<H", 8000) + "名".encode("utf-16-le") * 8000
    return with_tree(tree)


def shared_data(n):
    """n resources whose data entries all name the whole section: pack would copy it n times."""
    pe = Pe(stub())
    address, raw_offset, raw_size = pe.rsrc_bytes()
    names_at = 16 + 8
    languages_at = names_at + 16 + 8 * n
    data_at = languages_at + 16 + 8
    tree = directory([(10, SUB | names_at)])
    tree += directory([(i + 1, SUB | languages_at) for i in range(n)])
    tree += directory([(0, data_at)])
    tree += struct.pack("<IIII", address, pe.section(pe.rsrc)[0], 0, 0)  # the whole section
    # A section with room for that many entries: what is wrong is the data they share.
    return with_tree(tree, room=2 * len(tree))


def loop():
    tree = directory([(1, SUB | 0)])
    return with_tree(tree)


def lying_count():
    tree = struct.pack("<IIHHHH", 0, 0, 0, 0, 0xFFFF, 0xFFFF)
    return with_tree(tree)


def headers_behind_resources():
    """The PE headers moved behind the resource section's raw data."""
    pe = Pe(stub())
    moved = len(pe.data)
    headers = bytes(pe.data[pe.pe:pe.table + 40 * pe.count])
    pe.data += headers
    struct.pack_into("<I", pe.data, 0x3C, moved)
    return bytes(pe.data)


def with_alignment(file_alignment, section_alignment=None):
    pe = Pe(stub())
    struct.pack_into("<I", pe.data, pe.opt + 36, file_alignment)
    if section_alignment is not None:
        struct.pack_into("<I", pe.data, pe.opt + 32, section_alignment)
    return bytes(pe.data)


def section_past_end():
    pe = Pe(stub())
    pe.set_section(pe.rsrc, 3, len(pe.data) - 16)
    return bytes(pe.data)


def many_sections():
    pe = Pe(stub())
    struct.pack_into("<H", pe.data, pe.coff + 2, 0xFFFF)
    return bytes(pe.data)


def resources_past_section():
    """A resource section whose raw size runs far past the end of the file."""
    pe = Pe(stub())
    pe.set_section(pe.rsrc, 2, 0x7FFFFFFF)
    pe.set_section(pe.rsrc, 0, 0x7FFFFFFF)
    return bytes(pe.data)


HOSTILE_STUBS = {
    "shared-subtrees": (lambda: shared_subtrees(700), "share"),
    "shared-long-name": (lambda: shared_long_name(200), "twice the file"),
    "shared-data": (lambda: shared_data(1000), "twice the file"),
    "loop": (loop, "points back up the tree"),
    "lying-count": (lying_count, "entries lie outside the section"),
    "headers-behind-resources": (headers_behind_resources, "inside the headers"),
    "file-alignment-4-gib": (lambda: with_alignment(0x80000000), "FileAlignment is 2147483648"),
    "file-alignment-odd": (lambda: with_alignment(0x300), "FileAlignment is 768"),
    "file-alignment-zero": (lambda: with_alignment(0), "FileAlignment is 0"),
    "section-alignment-small": (lambda: with_alignment(0x1000, 0x200), "SectionAlignment is 512"),
    "section-past-end": (section_past_end, None),
    "many-sections": (many_sections, "sections"),
    "resources-past-section": (resources_past_section, None),
}


def run(*args):
    def limits():
        resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))

    return subprocess.run([PACKER, *args], capture_output=True, text=True, errors="replace", preexec_fn=limits,
                          timeout=TIME_LIMIT, cwd=WORK)


def setup_from(stub_path, folder):
    """Packs the tiny sample with a stub the packer must accept (or refuse)."""
    manifest = os.path.join(folder, "app.toml")
    os.makedirs(os.path.join(folder, "payload", "App"), exist_ok=True)
    with open(os.path.join(folder, "payload", "App", "readme.txt"), "w") as f:
        f.write("hello\n")
    with open(os.path.join(folder, "payload", "App", "App.exe"), "wb") as f:  # the shortcut's target
        f.write(b"MZ")
    with open(manifest, "w", encoding="utf-8") as f:
        f.write('name = "App"\nfiles = "payload"\n[version]\nproduct-version = "1.0"\n')
    return manifest


def write(folder, name, data):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


class HostileFiles(unittest.TestCase):
    def setUp(self):
        self.folder = os.path.join(WORK, self.id().split(".")[-1])
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)

    def assertClear(self, result, label):
        """Ended by itself with 0, or 1 and an error naming what is wrong: no signal, no bare exception."""
        self.assertIn(result.returncode, (0, 1), f"{label}: exit {result.returncode}\n{result.stderr[-2000:]}")
        self.assertNotIn("bad_alloc", result.stderr, label)
        self.assertNotIn("Sanitizer", result.stderr, label)
        if result.returncode == 1:
            self.assertRegex(result.stderr, r"(error|refused): ", label)

    def test_every_command_ends_clearly_on_every_hostile_stub(self):
        manifest = setup_from(STUB, self.folder)
        for name, (make, limit) in HOSTILE_STUBS.items():
            with self.subTest(name):
                path = write(self.folder, name + ".exe", make())
                pack = run("pack", manifest, "--stub", path, "-o", os.path.join(self.folder, name + "-Setup.exe"))
                self.assertClear(pack, name + ": pack --stub")
                self.assertEqual(pack.returncode, 1, name + ": a damaged stub is refused")
                if limit:
                    self.assertIn(limit, pack.stderr, name + ": the message names the limit")
                for command in (["inspect", path], ["inspect", "--json", path], ["verify", path],
                                ["extract", path, os.path.join(self.folder, name + "-out")]):
                    self.assertClear(run(*command), f"{name}: {' '.join(command[:2])}")
                # What inspect says of the resources names the limit too.
                if limit:
                    self.assertIn(limit, run("inspect", path).stdout, name + ": inspect")

    def test_a_package_after_a_hostile_resource_tree_is_read_clearly(self):
        """The same trees in a Setup.exe made from the real stub: the package is still found."""
        manifest = setup_from(STUB, self.folder)
        setup = os.path.join(self.folder, "Setup.exe")
        self.assertEqual(run("pack", manifest, "--stub", STUB, "-o", setup).returncode, 0)
        with open(setup, "rb") as f:
            packed = f.read()
        package = packed[pe_end(packed):]
        for name in ("shared-subtrees", "shared-long-name", "shared-data", "loop"):
            with self.subTest(name):
                hostile = HOSTILE_STUBS[name][0]() + package
                path = write(self.folder, name + "-Setup.exe", hostile)
                inspect = run("inspect", path)
                self.assertClear(inspect, name)
                self.assertIn(HOSTILE_STUBS[name][1], inspect.stdout, name)
                self.assertClear(run("verify", path), name)

    def test_an_icon_of_many_entries_sharing_one_image(self):
        manifest = setup_from(STUB, self.folder)
        side = 256
        image = struct.pack("<IiiHHIIiiII", 40, side, side * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        image += b"\x80" * (side * side * 4) + b"\0" * (side * side // 8)
        for count, accepted in ((20000, False), (200, True)):
            with self.subTest(count):
                directory_size = 6 + 16 * count
                icon = struct.pack("<HHH", 0, 1, count)
                icon += struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(image), directory_size) * count
                ico = write(self.folder, "many.ico", icon + image)
                output = os.path.join(self.folder, f"icon-{count}.exe")
                result = run("pack", manifest, "--stub", STUB, "--icon", ico, "-o", output)
                self.assertClear(result, f"{count} entries")
                self.assertEqual(result.returncode == 0, accepted, result.stderr)
                if accepted:
                    # One image in the resources, not 200: Setup.exe stays near the icon's size.
                    self.assertLess(os.path.getsize(output), len(stub()) + 2 * len(icon + image) + (1 << 20))
                else:
                    self.assertIn("at most 256", result.stderr)

    def test_a_version_text_too_long_for_the_format(self):
        manifest = setup_from(STUB, self.folder)
        for length, accepted in ((4096, True), (40000, False)):
            with self.subTest(length):
                with open(manifest, "w", encoding="utf-8") as f:
                    f.write('name = "App"\nfiles = "payload"\n[version]\ncompany = "%s"\n' % ("公" * length))
                result = run("pack", manifest, "--stub", STUB, "-o", os.path.join(self.folder, "long.exe"))
                self.assertClear(result, f"{length} characters")
                self.assertEqual(result.returncode == 0, accepted, result.stderr)
                if not accepted:
                    self.assertIn("version.company", result.stderr)
                    self.assertIn("at most 4096", result.stderr)
                else:
                    self.assertEqual(run("verify", os.path.join(self.folder, "long.exe")).returncode, 0)

    def test_programs_that_carry_the_stub_are_not_stubs(self):
        manifest = setup_from(STUB, self.folder)
        carriers = {"the Linux packer": PACKER}
        if os.path.exists(WINDOWS_PACKER):
            carriers["the Windows packer"] = WINDOWS_PACKER
        for label, program in carriers.items():
            with self.subTest(label):
                setup = os.path.join(self.folder, "carried-Setup.exe")
                result = run("pack", manifest, "--stub", program, "-o", setup)
                self.assertClear(result, label)
                self.assertEqual(result.returncode, 1, label + " was taken as the stub")
                self.assertFalse(os.path.exists(setup))
                # The same program with a package appended, as the packer wrote it before.
                good = os.path.join(self.folder, "good-Setup.exe")
                self.assertEqual(run("pack", manifest, "--stub", STUB, "-o", good).returncode, 0)
                offset = json.loads(run("inspect", "--json", good).stdout)["package"]["offset"]
                with open(good, "rb") as f:
                    package = f.read()[offset:]
                with open(program, "rb") as f:
                    carrier = f.read()
                made = write(self.folder, "carrier-Setup.exe", carrier + package)
                verify = run("verify", made)
                self.assertEqual(verify.returncode, 1, label + ": " + verify.stdout)
                if label == "the Windows packer":
                    self.assertIn("carries the installer stub's mark only as data", verify.stderr)
                    self.assertIn("installer", run("inspect", made).stdout)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
