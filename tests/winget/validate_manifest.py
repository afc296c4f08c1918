#!/usr/bin/env python3
"""Validates the winget manifest set in a folder against winget's published
1.6.0 JSON schemas (vendored beside this script), and checks that the three
files describe the same package version.

    validate_manifest.py FOLDER IDENTIFIER [--set KIND FIELD JSON]...

Prints one line per file; exits 1 with the reasons when anything fails.
--set replaces a field of one file (version, installer or defaultLocale)
with a JSON value before validating: what the schemas alone say of a value
that onesetup refuses to write."""
import json
import os
import sys

import jsonschema
import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMAS = os.path.join(HERE, "schemas-1.6.0")


def schema(kind):
    with open(os.path.join(SCHEMAS, "manifest.%s.1.6.0.json" % kind), encoding="utf-8") as f:
        return json.load(f)


def main():
    folder, identifier = sys.argv[1], sys.argv[2]
    changes = sys.argv[3:]
    replaced = {}
    while changes:
        if changes[0] != "--set" or len(changes) < 4:
            print("usage: validate_manifest.py FOLDER IDENTIFIER [--set KIND FIELD JSON]...", file=sys.stderr)
            return 2
        replaced.setdefault(changes[1], {})[changes[2]] = json.loads(changes[3])
        changes = changes[4:]
    files = {
        "version": identifier + ".yaml",
        "installer": identifier + ".installer.yaml",
        "defaultLocale": identifier + ".locale.zh-CN.yaml",
    }
    failures = []
    loaded = {}
    for kind, name in files.items():
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            document = yaml.safe_load(f)
        document.update(replaced.get(kind, {}))
        loaded[kind] = document
        rules = schema(kind)
        # The version schema is draft-07, the others 2020-12; each is checked by its own draft.
        draft = jsonschema.Draft7Validator if "draft-07" in rules["$schema"] else jsonschema.Draft202012Validator
        checker = draft(rules)
        errors = sorted(checker.iter_errors(document), key=lambda e: list(e.path))
        for e in errors:
            failures.append("%s: %s: %s" % (name, "/".join(str(p) for p in e.path) or "(top)", e.message))
        print("%s: %s" % (name, "valid" if not errors else "%d error(s)" % len(errors)))
    for key in ("PackageIdentifier", "PackageVersion"):
        values = {kind: doc.get(key) for kind, doc in loaded.items()}
        if len(set(values.values())) != 1:
            failures.append("%s differs between the files: %s" % (key, values))
    if loaded["version"].get("DefaultLocale") != loaded["defaultLocale"].get("PackageLocale"):
        failures.append("DefaultLocale does not name the default locale file's PackageLocale")
    for line in failures:
        print(line, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
