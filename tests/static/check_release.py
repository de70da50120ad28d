#!/usr/bin/env python3
"""Checks of the release zips and their self-test kits: the entries, the
texts' Windows line ends, the version where users look, the Microsoft-style
import libraries (architecture, member symbols, imported names, DLL name),
and the guide's MinGW build lines, run as printed from the unpacked folder.
Usage: check_release.py <dist folder>"""
import glob
import os
import re
import shlex
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_pe import EXPECTED, build_version  # noqa: E402

ENTRIES = ["README.txt", "LICENSE.txt", "CHANGELOG.txt", "scopeview.exe", "scopeclip.dll",
           "scopetrig.exe", "scopedrive.dll", "scopectl.exe", "substitute/scopesim.exe",
           "include/scopeclip.h",
           "include/scopedrive.h", "lib/libscopeclip.dll.a", "lib/libscopedrive.dll.a",
           "lib/scopeclip.lib", "lib/scopedrive.lib", "examples/saveclip.c",
           "examples/readcapture.c"]
KIT_ENTRIES = ["selftest/selftest.cmd", "selftest/selftest.exe", "selftest/LICENSE.txt",
               "selftest/saveclip.exe", "selftest/readcapture.exe"] + [
    "selftest/fixtures/%s.dll" % n for n in
    ("noexports", "partialclip", "recclip", "recclip_noopen", "recclip_noread", "recdrive",
     "cbthook")]
TEXTS = ["README.txt", "LICENSE.txt", "CHANGELOG.txt"]
COMPILER = {"win32": "i686-w64-mingw32-gcc", "win64": "x86_64-w64-mingw32-gcc"}
VERSION = build_version("name")        # the zips' names: 1.3.0, or 1.4.0-dev
FULL_VERSION = build_version("full")   # what the guide names: a -dev build's commit too
RELEASED = build_version("release")    # the last release, named by the contract headers
MACHINE = {"win32": 0x14C, "win64": 0x8664}
IMPORT_NAME_UNDECORATE = 3


def short_imports(data):
    """(machine, symbol, dll, name type) of each short import member of an archive."""
    assert data[:8] == b"!<arch>\n", "not an archive"
    o = 8
    while o + 60 <= len(data):
        size = int(data[o + 48:o + 58].decode().strip())
        body = data[o + 60:o + 60 + size]
        if len(body) >= 20 and body[:4] == b"\0\0\xff\xff":
            machine, = struct.unpack_from("<H", body, 6)
            kind, = struct.unpack_from("<H", body, 18)
            symbol, dll = body[20:].split(b"\0")[:2]
            yield machine, symbol.decode(), dll.decode(), (kind >> 2) & 7
        o += 60 + size + (size & 1)


def check_build_lines(z, top, arch, guide):
    """Unpacks the zip and runs each MinGW line of the guide as printed,
    from the unpacked folder's root (gcc: the cross compiler for the arch;
    backslashes: slashes)."""
    failures = []
    lines = [l.strip() for l in guide.split("\r\n") if l.strip().startswith("gcc examples\\")]
    if len(lines) < 2:
        return ["%s: the guide gives %d MinGW build lines, expected 2" % (arch, len(lines))]
    with tempfile.TemporaryDirectory() as tmp:
        z.extractall(tmp)
        root = os.path.join(tmp, top)
        for line in lines:
            words = shlex.split(line.replace("\\", "/"))
            words[0] = COMPILER[arch]
            run = subprocess.run(words, cwd=root, capture_output=True, text=True)
            out = words[words.index("-o") + 1] if "-o" in words else "a.exe"
            made = os.path.join(root, out)
            if run.returncode != 0 or not os.path.exists(made) or open(made, "rb").read(2) != b"MZ":
                failures.append("%s: guide line %r failed: %s" % (arch, line, run.stderr[-500:]))
            else:
                print("built %s with the guide's line: %s" % (out, line))
    return failures


def check(dist):
    failures = []
    zips = sorted(glob.glob(os.path.join(dist, "scopetools-%s-win??.zip" % VERSION)))
    if len(zips) != 2:
        return ["expected a win32 and a win64 zip of %s in %s, found %s" % (VERSION, dist, zips)]
    sums = open(os.path.join(dist, "SHA256SUMS")).read()
    for path in zips:
        arch = path[-9:-4]
        z = zipfile.ZipFile(path)
        top = os.path.basename(path)[:-4] + "/"
        names = [i.filename for i in z.infolist()]
        if names != [top + e for e in ENTRIES]:
            failures.append("%s: entries %s" % (path, names))
            continue
        kit_path = path[:-4] + "-selftest.zip"
        kit_names = [i.filename for i in zipfile.ZipFile(kit_path).infolist()] if os.path.exists(kit_path) else None
        if kit_names != [top + e for e in KIT_ENTRIES]:
            failures.append("%s: entries %s" % (kit_path, kit_names))
        for f in (path, kit_path):
            if " " + os.path.basename(f) + "\n" not in sums:
                failures.append("SHA256SUMS does not list %s" % os.path.basename(f))
        if len({i.date_time for i in z.infolist()}) != 1:
            failures.append("%s: entries with different times" % path)
        for text in TEXTS:
            data = z.read(top + text)
            if data.count(b"\n") != data.count(b"\r\n") or b"\r\n" not in data:
                failures.append("%s: %s without Windows line ends" % (path, text))
        guide = z.read(top + "README.txt").decode("latin-1")
        if ("version " + FULL_VERSION) not in guide[:400]:
            failures.append("%s: README.txt's first lines do not name version %s" % (path, FULL_VERSION))
        # The files the guide names are the ones shipped (zips are named by VERSION).
        if "@NAME@" in guide or "@VERSION@" in guide or ("scopetools-%s-win32.zip" % VERSION) not in guide:
            failures.append("%s: README.txt does not name the zips as they are named (scopetools-%s-...)"
                            % (path, VERSION))
        # A release has its own heading; a -dev build lists its changes as unreleased.
        heading = "## [Unreleased]" if VERSION.endswith("-dev") else "## [%s]" % VERSION
        if heading not in z.read(top + "CHANGELOG.txt").decode("latin-1"):
            failures.append("%s: CHANGELOG.txt has no %s" % (path, heading))
        if "MIT License" not in z.read(top + "LICENSE.txt").decode("latin-1"):
            failures.append("%s: LICENSE.txt is not the MIT licence" % path)
        for header in ("scopeclip", "scopedrive"):
            text = z.read(top + "include/%s.h" % header).decode("latin-1")
            if '#define %s_VERSION "%s"' % (header.upper(), RELEASED) not in text:
                failures.append("%s: %s.h does not name version %s" % (path, header, RELEASED))
        failures += check_build_lines(z, top, arch, guide)
        for lib, dll in (("scopeclip", "scopeclip.dll"), ("scopedrive", "scopedrive.dll")):
            exports = EXPECTED[dll][1]
            members = list(short_imports(z.read(top + "lib/%s.lib" % lib)))
            want = set()
            for name, args in exports.items():
                # 32-bit callers ask for _Name@N and get the export Name.
                symbol = "_%s@%d" % (name, args) if arch == "win32" else name
                want.add((MACHINE[arch], symbol, dll, IMPORT_NAME_UNDECORATE if arch == "win32" else 1))
            got = set(members)
            if got != want:
                failures.append("%s: %s.lib members %s, expected %s" % (path, lib, sorted(got), sorted(want)))
        print("checked %s (%d bytes)" % (os.path.basename(path), os.path.getsize(path)))
    return failures


if __name__ == "__main__":
    failures = check(sys.argv[1])
    for f in failures:
        print("FAIL " + f)
    print("%d failure(s)" % len(failures))
    sys.exit(1 if failures else 0)
