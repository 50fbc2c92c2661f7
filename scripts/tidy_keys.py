#!/usr/bin/env python3
"""Prints the clang-tidy cache key of each source named on standard input.

    tidy_keys.py <build folder> <source root> <salt file>  < sources

One line per source, "<key> <source>"; the key is "-" when the build has not
compiled the source yet (no dependency list), so it cannot be cached.

A key covers everything clang-tidy's verdict on a source depends on: the
salt (clang-tidy's version, .clang-tidy, the header filter), the compile
command with the checkout's own folder left out, and the contents of every
file the compiler read for that source (ninja's dependency list: the project's
headers, the generated ones and the system's). Paths are not part of the key,
so that another checkout of the same sources finds the same keys.
"""
import hashlib
import json
import os
import shlex
import subprocess
import sys


def dependencies(build):
    """The files each object of the build was compiled from, by object path."""
    listing = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True, capture_output=True,
                             text=True).stdout
    deps = {}
    current = None
    for line in listing.splitlines():
        if not line.strip():
            current = None
        elif not line.startswith(" "):
            current = line.split(":", 1)[0]
            deps[current] = [] if "(VALID)" in line else None
        elif current is not None and deps[current] is not None:
            deps[current].append(line.strip())
    return deps


def main():
    build, root, salt_file = sys.argv[1:4]
    build = os.path.realpath(build)
    root = os.path.realpath(root)
    with open(salt_file, "rb") as salt_input:
        salt = salt_input.read()
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as database:
        commands = {entry["file"]: entry for entry in json.load(database)}
    deps = dependencies(build)
    digests = {}

    def digest(path):
        full = os.path.join(build, path)
        if full not in digests:
            try:
                with open(full, "rb") as content:
                    digests[full] = hashlib.sha256(content.read()).digest()
            except OSError:
                digests[full] = b"missing"
        return digests[full]

    for source in sys.stdin.read().splitlines():
        entry = commands.get(source)
        words = shlex.split(entry["command"]) if entry else []
        obj = words[words.index("-o") + 1] if "-o" in words else None
        files = deps.get(obj) if obj else None
        if not files:
            print(f"- {source}")
            continue
        key = hashlib.sha256(salt)
        key.update(entry["command"].replace(root, "").encode())
        for path in files:
            key.update(digest(path))
        print(f"{key.hexdigest()} {source}")


if __name__ == "__main__":
    main()
