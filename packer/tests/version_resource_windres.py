#!/usr/bin/env python3
"""Setup.exe's version resource against the one binutils' windres makes from
the same texts: an independent writer, shipped by Debian with MinGW. Every
length (wLength, and wValueLength, which counts a text's characters, not
its bytes), every padding byte and every text must be the same.

    version_resource_windres.py PACKER STUB WINDRES WORK_FOLDER"""
import os
import shutil
import struct
import subprocess
import sys
import unittest

import pefile

PACKER, STUB, WINDRES, WORK = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3], os.path.abspath(sys.argv[4])
RT_VERSION = 16

# Texts of every length class: ASCII, Chinese, odd and even lengths (the
# padding after a value differs), one long enough to need many blocks of 4.
CASES = {
    "short": {"company": "A", "product-name": "示例", "copyright": "© 2026", "description": "ab"},
    "mixed": {"company": "示例公司 Example Co.", "product-name": "示例软件", "copyright": "© 2026 示例公司",
              "description": "示例软件 安装程序"},
    "long": {"company": "公司" * 700, "product-name": "x" * 1001, "copyright": "c", "description": "长" * 333},
}
VERSION_KEYS = [("company", "CompanyName"), ("description", "FileDescription"), ("file-version", "FileVersion"),
                ("copyright", "LegalCopyright"), ("product-name", "ProductName"), ("product-version", "ProductVersion")]


def rc_string(text):
    return '"' + text.replace('"', '""') + '"'


def windres_version(texts, original_filename, folder):
    """The RT_VERSION resource windres makes from an .rc of the same values."""
    lines = ["1 VERSIONINFO", "FILEVERSION 1,2,3,5", "PRODUCTVERSION 1,2,3,4", "FILEFLAGSMASK 0x3F", "FILEFLAGS 0",
             "FILEOS 0x40004", "FILETYPE 1", "FILESUBTYPE 0", "BEGIN", ' BLOCK "StringFileInfo"', " BEGIN",
             '  BLOCK "080404b0"', "  BEGIN"]
    for key, name in VERSION_KEYS:
        lines.append(f'   VALUE "{name}", {rc_string(texts[key])}')
    lines.append(f'   VALUE "OriginalFilename", {rc_string(original_filename)}')
    lines += ["  END", " END", ' BLOCK "VarFileInfo"', " BEGIN", '  VALUE "Translation", 0x804, 1200', " END", "END"]
    rc = os.path.join(folder, "version.rc")
    with open(rc, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    res = os.path.join(folder, "version.res")
    subprocess.run([WINDRES, "-c", "65001", "-O", "res", rc, res], check=True)
    with open(res, "rb") as f:
        data = f.read()
    # The .res file: entries of a header (sizes, type, name, ...) and data, each 4-aligned.
    at = 0
    while at < len(data):
        data_size, header_size = struct.unpack_from("<II", data, at)
        kind = struct.unpack_from("<HH", data, at + 8)
        if kind == (0xFFFF, RT_VERSION):
            return data[at + header_size:at + header_size + data_size]
        at += (header_size + data_size + 3) & ~3
    raise AssertionError("windres made no version resource")


def packed_version(texts, folder):
    os.makedirs(os.path.join(folder, "payload", "App"))
    with open(os.path.join(folder, "payload", "App", "App.exe"), "w") as f:  # the shortcut's target
        f.write("a")
    table = "".join(f'{key} = "{texts[key]}"\n' for key, _ in VERSION_KEYS)
    with open(os.path.join(folder, "app.toml"), "w", encoding="utf-8") as f:
        f.write('name = "App"\nfiles = "payload"\n[version]\n' + table)
    setup = os.path.join(folder, "AppSetup.exe")
    subprocess.run([PACKER, "pack", "-q", os.path.join(folder, "app.toml"), "--stub", STUB, "-o", setup], check=True)
    pe = pefile.PE(setup)
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id == RT_VERSION:
            entry = kind.directory.entries[0].directory.entries[0].data.struct
            return pe.get_data(entry.OffsetToData, entry.Size), "AppSetup.exe"
    raise AssertionError("Setup.exe has no version resource")


class VersionResourceAsWindresWritesIt(unittest.TestCase):
    def test_the_same_bytes_for_the_same_texts(self):
        for name, values in CASES.items():
            with self.subTest(name):
                folder = os.path.join(WORK, name)
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
                texts = dict(values, **{"file-version": "1.2.3.5", "product-version": "1.2.3.4"})
                ours, filename = packed_version(texts, folder)
                theirs = windres_version(texts, filename, folder)
                self.assertEqual(ours.hex(" ", 2), theirs.hex(" ", 2))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
