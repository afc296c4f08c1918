#!/usr/bin/env python3
"""Setup.exe's resources as readers outside our code see them: pefile (the
PE layout, the icon group, the version resource, the checksum) and wrestool
from icoutils (the icon group made back into an icon file).

    resources_independent_reader.py PACKER STUB WORK_FOLDER

Packs a tiny payload with the real stub four ways (an icon of 16, 32, 48
and 256 pixels, the last one PNG-compressed, with a [version] table; a
one-image icon alone; a 256-pixel bitmap icon, which grows the resources by
many pages; neither) and checks each Setup.exe, and the stub's own icon."""
import os
import shutil
import struct
import subprocess
import sys
import unittest
import zlib

import pefile

PACKER, STUB, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def bmp_image(side, colour=None):
    """An icon image as a 32-bit DIB: header, pixels (one colour, or a pattern), the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, side, side * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    if colour is None:
        pixels = b"".join(struct.pack("<I", 0xFF000000 | (i * 2654435761) & 0xFFFFFF) for i in range(side * side))
    else:
        pixels = struct.pack("<I", colour) * (side * side)
    mask = b"\0" * (((side + 31) // 32 * 4) * side)
    return header + pixels + mask


def png_image(side, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\0" + bytes(rgba) * side for _ in range(side))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def icon_file(images):
    """images: (side, bytes). A PNG image's directory entry says 0 x 0 and no depth, as many tools write it."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for side, data in images:
        png = data.startswith(b"\x89PNG")
        byte = 0 if side >= 256 else side
        out += struct.pack("<BBBBHHII", byte, byte, 0, 0, 0 if png else 1, 0 if png else 32, len(data), offset)
        offset += len(data)
        body += data
    return out + body


FOUR = [(16, bmp_image(16, 0xFF2080C0)), (32, bmp_image(32, 0xFFC02020)), (48, bmp_image(48, 0xFF20A020)),
        (256, png_image(256, (0x30, 0x60, 0xC0, 0xFF)))]
ONE = [(32, bmp_image(32, 0xFF808080))]
BIG = [(256, bmp_image(256))]  # 256 KiB of pixels: the resources grow by many pages

VERSION_TABLE = """
[version]
product-name = "示例软件"
product-version = "1.2.3.4"
file-version = "1.2.3.5"
company = "示例公司"
copyright = "© 2026 示例公司"
description = "示例软件 安装程序"
"""


def pack(name, icon_images, extra):
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "payload", "Sample"))
    with open(os.path.join(folder, "payload", "Sample", "readme.txt"), "w") as f:
        f.write("Sample\r\n")
    manifest = 'name = "Sample"\nfiles = "payload"\n[shortcut]\ntarget = \'Sample\\readme.txt\'\n'
    if icon_images:
        with open(os.path.join(folder, "app.ico"), "wb") as f:
            f.write(icon_file(icon_images))
        manifest = 'icon = "app.ico"\n' + manifest
    with open(os.path.join(folder, "setup.toml"), "w", encoding="utf-8") as f:
        f.write(manifest + extra)
    setup = os.path.join(folder, "Setup.exe")
    subprocess.run([PACKER, "pack", os.path.join(folder, "setup.toml"), "--quiet", "--stub", STUB, "-o", setup],
                   check=True)
    return setup


def resources(pe, kind):
    """(name or id, language, data) of every resource of a type."""
    out = []
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id != kind:
            continue
        for n in t.directory.entries:
            for lang in n.directory.entries:
                e = lang.data.struct
                out.append((n.name.string.decode() if n.name else n.id, lang.id,
                            pe.get_data(e.OffsetToData, e.Size)))
    return out


def align(value, alignment):
    return (value + alignment - 1) // alignment * alignment


class SetupResources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stub = pefile.PE(STUB)
        cls.full = pack("full", FOUR, VERSION_TABLE)
        cls.one = pack("one", ONE, "")
        cls.plain = pack("plain", None, "")
        cls.big = pack("big", BIG, "")

    def check_layout(self, path):
        pe = pefile.PE(path)
        oh = pe.OPTIONAL_HEADER
        end = 0
        for s in sorted(pe.sections, key=lambda s: s.VirtualAddress):
            self.assertEqual(s.VirtualAddress % oh.SectionAlignment, 0, s.Name)
            self.assertEqual(s.PointerToRawData % oh.FileAlignment, 0, s.Name)
            self.assertEqual(s.SizeOfRawData % oh.FileAlignment, 0, s.Name)
            self.assertEqual(s.VirtualAddress, align(end, oh.SectionAlignment) if end else s.VirtualAddress, s.Name)
            end = s.VirtualAddress + max(s.Misc_VirtualSize, s.SizeOfRawData)
        self.assertEqual(oh.SizeOfImage, align(end, oh.SectionAlignment))
        self.assertEqual(oh.CheckSum, pe.generate_checksum())
        rsrc = oh.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]]
        section = pe.get_section_by_rva(rsrc.VirtualAddress)
        self.assertEqual(section.VirtualAddress, rsrc.VirtualAddress)
        self.assertEqual(section.Misc_VirtualSize, rsrc.Size)
        # pefile's complaints about the layout; not its guess from how often a byte occurs (icon pixels).
        self.assertEqual([w for w in pe.get_warnings() if " makes up " not in w], [])
        return pe

    def check_code_and_data_unchanged(self, pe):
        """Every section but the resources holds the stub's bytes; the relocations may only move."""
        theirs = {s.Name: s.get_data() for s in self.stub.sections if s.Name.rstrip(b"\0") != b".rsrc"}
        ours = {s.Name: s.get_data() for s in pe.sections if s.Name.rstrip(b"\0") != b".rsrc"}
        self.assertEqual(theirs, ours)
        self.assertEqual(pe.OPTIONAL_HEADER.AddressOfEntryPoint, self.stub.OPTIONAL_HEADER.AddressOfEntryPoint)

    def check_icon(self, pe, images):
        groups = resources(pe, RT_GROUP_ICON)
        self.assertEqual([(g[0], g[1]) for g in groups], [(n, l) for n, l, _ in resources(self.stub, RT_GROUP_ICON)])
        group = groups[0][2]
        self.assertEqual(struct.unpack_from("<HHH", group), (0, 1, len(images)))
        icons = {name: data for name, _, data in resources(pe, RT_ICON)}
        self.assertEqual(len(icons), len(images))
        for i, (side, data) in enumerate(images):
            w, h, colours, _, planes, bits, size, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            self.assertEqual((w or 256, h or 256, planes, bits, size), (side, side, 1, 32, len(data)), i)
            self.assertEqual(icons[ident], data)

    def test_icon_of_four_sizes_with_a_png_image_and_the_version_table(self):
        pe = self.check_layout(self.full)
        self.check_code_and_data_unchanged(pe)
        self.check_icon(pe, FOUR)
        self.assertEqual(resources(pe, RT_MANIFEST), resources(self.stub, RT_MANIFEST))

        [(name, language, _)] = resources(pe, RT_VERSION)
        self.assertEqual((name, language), (1, 0x0804))
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00010002, 0x00030005))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00010002, 0x00030004))
        tables = [t for info in pe.FileInfo[0] if info.Key == b"StringFileInfo" for t in info.StringTable]
        self.assertEqual([t.LangID for t in tables], [b"080404b0"])
        strings = {k.decode(): v.decode("utf-8") for k, v in tables[0].entries.items()}
        self.assertEqual(strings, {
            "CompanyName": "示例公司", "FileDescription": "示例软件 安装程序", "FileVersion": "1.2.3.5",
            "LegalCopyright": "© 2026 示例公司", "ProductName": "示例软件", "ProductVersion": "1.2.3.4",
            "OriginalFilename": "Setup.exe"})
        translations = [v for info in pe.FileInfo[0] if info.Key == b"VarFileInfo" for v in info.Var]
        self.assertEqual([v.entry for v in translations], [{b"Translation": "0x0804 0x04b0"}])

        # wrestool makes the group back into an icon file holding the same images.
        out = os.path.join(WORK, "full", "extracted.ico")
        subprocess.run(["wrestool", "-x", "--type=14", "-o", out, self.full], check=True)
        with open(out, "rb") as f:
            extracted = f.read()
        count = struct.unpack_from("<H", extracted, 4)[0]
        self.assertEqual(count, 4)
        for i, (side, data) in enumerate(FOUR):
            size, offset = struct.unpack_from("<II", extracted, 6 + 16 * i + 8)
            self.assertEqual(extracted[offset:offset + size], data, i)

    def test_one_image_icon_keeps_a_version_resource_from_the_defaults(self):
        pe = self.check_layout(self.one)
        self.check_code_and_data_unchanged(pe)
        self.check_icon(pe, ONE)
        tables = [t for info in pe.FileInfo[0] if info.Key == b"StringFileInfo" for t in info.StringTable]
        strings = {k.decode(): v.decode("utf-8") for k, v in tables[0].entries.items()}
        self.assertEqual(strings["ProductName"], "Sample")
        self.assertEqual(strings["FileDescription"], "Sample 安装程序")

    def test_resources_grown_by_many_pages_move_the_relocations_in_the_address_space(self):
        pe = self.check_layout(self.big)
        self.check_code_and_data_unchanged(pe)
        self.check_icon(pe, BIG)
        reloc = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]
        moved = pe.OPTIONAL_HEADER.DATA_DIRECTORY[reloc].VirtualAddress
        self.assertGreaterEqual(moved, self.stub.OPTIONAL_HEADER.DATA_DIRECTORY[reloc].VirtualAddress + 0x30000)
        self.assertEqual(pe.get_section_by_rva(moved).Name.rstrip(b"\0"), b".reloc")
        self.assertGreater(len(pe.DIRECTORY_ENTRY_BASERELOC), 0)  # pefile reads the moved table

    def test_the_stubs_own_icon_reads_back_as_its_icon_file(self):
        """DEFAULT_ICON, PNG images of 48, 32 and 16 pixels: the group says each
        size with one plane and 32 bits, and wrestool and icotool make it back
        into the icon file the stub was built from."""
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui", "resources",
                              "default_icon.ico")
        with open(source, "rb") as f:
            built_from = f.read()
        [(name, _, group)] = resources(self.stub, RT_GROUP_ICON)
        self.assertEqual(name, "DEFAULT_ICON")
        self.assertEqual(struct.unpack_from("<HHH", group), (0, 1, 3))
        icons = {ident: data for ident, _, data in resources(self.stub, RT_ICON)}
        for i, side in enumerate((48, 32, 16)):
            w, h, _, _, planes, bits, size, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            self.assertEqual((w, h, planes, bits, size), (side, side, 1, 32, len(icons[ident])), i)
            self.assertEqual(icons[ident][:8], b"\x89PNG\r\n\x1a\n", i)
            self.assertEqual(struct.unpack_from(">II", icons[ident], 16), (side, side), i)

        out = os.path.join(WORK, "stub-icon.ico")
        subprocess.run(["wrestool", "-x", "--type=14", "-o", out, STUB], check=True)
        listed = subprocess.run(["icotool", "-l", out], check=True, capture_output=True, text=True).stdout
        self.assertEqual([line.split()[2:5] for line in listed.splitlines()],
                         [["--width=%d" % s, "--height=%d" % s, "--bit-depth=32"] for s in (48, 32, 16)])
        with open(out, "rb") as f:
            extracted = f.read()
        # The same directory and images (wrestool adds padding behind the last).
        self.assertEqual(extracted[:6 + 16 * 3], built_from[:6 + 16 * 3])
        for i in range(3):
            size, offset = struct.unpack_from("<II", built_from, 6 + 16 * i + 8)
            self.assertEqual(extracted[offset:offset + size], built_from[offset:offset + size], i)

    def test_without_icon_and_version_the_stub_is_copied_byte_for_byte(self):
        with open(STUB, "rb") as f:
            stub = f.read()
        with open(self.plain, "rb") as f:
            setup = f.read()
        self.assertEqual(setup[:len(stub)], stub)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
