#!/usr/bin/env python3
"""Checks of the release zips: the entries, the guide's Windows line ends,
and the Microsoft-style import libraries (architecture, member symbols,
imported names, DLL name). Usage: check_release.py <dist folder>"""
import glob
import os
import struct
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_pe import EXPECTED  # noqa: E402

ENTRIES = ["README.txt", "scopeview.exe", "scopeclip.dll", "scopetrig.exe", "scopedrive.dll",
           "substitute/scopesim.exe", "include/scopeclip.h", "include/scopedrive.h",
           "lib/libscopeclip.dll.a", "lib/libscopedrive.dll.a", "lib/scopeclip.lib",
           "lib/scopedrive.lib", "examples/saveclip.c"]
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


def check(dist):
    failures = []
    zips = sorted(glob.glob(os.path.join(dist, "scopetools-*-win*.zip")))
    if len(zips) != 2:
        return ["expected a win32 and a win64 zip in %s, found %s" % (dist, zips)]
    for path in zips:
        arch = path[-9:-4]
        z = zipfile.ZipFile(path)
        top = os.path.basename(path)[:-4] + "/"
        names = [i.filename for i in z.infolist()]
        if names != [top + e for e in ENTRIES]:
            failures.append("%s: entries %s" % (path, names))
            continue
        if len({i.date_time for i in z.infolist()}) != 1:
            failures.append("%s: entries with different times" % path)
        guide = z.read(top + "README.txt")
        if guide.count(b"\n") != guide.count(b"\r\n") or b"\r\n" not in guide:
            failures.append("%s: README.txt without Windows line ends" % path)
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
