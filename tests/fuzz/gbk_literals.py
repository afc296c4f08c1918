#!/usr/bin/env python3
"""Copies the source tree for the fuzz build, with every narrow string literal
that holds characters outside ASCII rewritten as GBK byte escapes.

The project's own GBK texts ("安装数据") come from -fexec-charset=GBK, which
clang does not take: clang writes string literals as UTF-8 only. Written as
"\\xB0\\xB2..." escapes they are the same bytes under any compiler. u8, u, U
and L literals and comments stay as they are. Only files whose copy changes
are written, so the fuzz build stays incremental.

usage: gbk_literals.py SOURCE_ROOT COPY_ROOT
"""
import os
import sys

FOLDERS = ["CMakeLists.txt", "cmake", "core", "archive", "pictures", "ui", "install", "app", "packer", "tests",
           "examples", "bench", "packaging", "LICENSE", "THIRD-PARTY-NOTICES.md"]
SUFFIXES = (".cpp", ".h", ".c")


def identifier_before(text, i):
    k = i
    while k > 0 and (text[k - 1].isalnum() or text[k - 1] == "_"):
        k -= 1
    return text[k:i]


def escape_narrow(content, where):
    out = []
    after_escape = False
    for ch in content:
        if ord(ch) < 0x80:
            if after_escape and ch in "0123456789abcdefABCDEF":
                out.append('" "')  # ends the escape: "\xB0" "1"
            out.append(ch)
            after_escape = False
        else:
            try:
                data = ch.encode("gbk")
            except UnicodeEncodeError:
                sys.exit(f"{where}: {ch!r} has no GBK form")
            out.append("".join(f"\\x{b:02X}" for b in data))
            after_escape = True
    return "".join(out)


def convert(text, where):
    out = []
    i = 0
    n = len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif text[i] == "'":
            prefix = identifier_before(text, i)
            if prefix and prefix not in ("u8", "u", "U", "L"):  # a digit separator: 1'000
                out.append("'")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            j += 1
        elif text[i] == '"':
            prefix = identifier_before(text, i)
            raw = prefix.endswith("R")
            encoding = prefix[:-1] if raw else prefix
            narrow = encoding not in ("u8", "u", "U", "L")
            if raw:
                open_paren = text.index("(", i)
                delimiter = text[i + 1:open_paren]
                end = text.index(")" + delimiter + '"', open_paren) + len(delimiter) + 2
                body = text[i:end]
                if narrow and any(ord(c) >= 0x80 for c in body):
                    sys.exit(f"{where}: a narrow raw string with characters outside ASCII")
                out.append(body)
                i = end
                continue
            j = i + 1
            while j < n and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            content = text[i + 1:j]
            if narrow and any(ord(c) >= 0x80 for c in content):
                content = escape_narrow(content, where)
            out.append('"' + content + '"')
            i = j + 1
            continue
        else:
            j = i + 1
        out.append(text[i:j])
        i = j
    return "".join(out)


def copy_file(source, target):
    with open(source, "rb") as f:
        data = f.read()
    if source.endswith(SUFFIXES):
        data = convert(data.decode("utf-8"), source).encode("utf-8")
    try:
        with open(target, "rb") as f:
            if f.read() == data:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        f.write(data)
    os.chmod(target, os.stat(source).st_mode)


def main():
    source_root, copy_root = sys.argv[1], sys.argv[2]
    for name in FOLDERS:
        path = os.path.join(source_root, name)
        if os.path.isfile(path):
            copy_file(path, os.path.join(copy_root, name))
            continue
        for folder, dirs, files in os.walk(path):
            dirs[:] = [d for d in dirs if d != "corpus"]
            for file in files:
                source = os.path.join(folder, file)
                copy_file(source, os.path.join(copy_root, os.path.relpath(source, source_root)))


if __name__ == "__main__":
    main()
