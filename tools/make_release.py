#!/usr/bin/env python3
"""Assembles the release zips and the self-test kits from the Windows builds,
reproducibly: entries in a fixed order, every entry with the same time stamp
and permissions, no extra fields, and the texts with Windows line ends.
Usage: make_release.py <source root> <build folder> <version> <unix time> <output folder> [full version]
The zips are named by the version; the guide names the full version (a -dev
build's commit too)."""
import os
import sys
import time
import zipfile


def read(*path):
    with open(os.path.join(*path), "rb") as f:
        return f.read()


def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def entries(root, build, arch, version, full):
    """(name in the zip, bytes) of the release, in the order they are stored.
    The guide's @VERSION@ is the full version (what the build is), @NAME@ the
    version the zips and folders are named by."""
    b = os.path.join(build, arch)
    guide = read(root, "docs", "guide.txt").replace(b"@VERSION@", full.encode()).replace(
        b"@NAME@", version.encode())
    out = [("README.txt", crlf(guide)),
           ("LICENSE.txt", crlf(read(root, "LICENSE"))),
           ("CHANGELOG.txt", crlf(read(root, "CHANGELOG.md")))]
    for name in ("scopeview.exe", "scopeclip.dll", "scopetrig.exe", "scopedrive.dll"):
        out.append((name, read(b, name)))
    out.append(("scopectl.exe", read(b, "scopectl.exe")))
    out.append(("substitute/scopesim.exe", read(b, "scopesim.exe")))
    for name in ("scopeclip.h", "scopedrive.h"):
        out.append(("include/" + name, read(root, "include", name)))
    for name in ("libscopeclip.dll.a", "libscopedrive.dll.a", "scopeclip.lib", "scopedrive.lib"):
        out.append(("lib/" + name, read(b, name)))
    for name in EXAMPLES:
        out.append(("examples/%s.c" % name, read(root, "examples", name + ".c")))
    return out


EXAMPLES = ("saveclip", "readcapture")
FIXTURES = ("noexports", "partialclip", "recclip", "recclip_noopen", "recclip_noread", "recdrive",
            "cbthook")


def kit_entries(root, build, arch):
    """(name in the zip, bytes) of the self-test kit: selftest\\ only."""
    b = os.path.join(build, arch)
    out = [("selftest/selftest.cmd", crlf(read(root, "tests", "e2e", "selftest.cmd"))),
           ("selftest/selftest.exe", read(b, "e2e", "selftest.exe")),
           ("selftest/LICENSE.txt", crlf(read(root, "LICENSE")))]
    for name in EXAMPLES:
        out.append(("selftest/%s.exe" % name, read(b, name + ".exe")))
    for name in FIXTURES:
        out.append(("selftest/fixtures/%s.dll" % name, read(b, "e2e", name + ".dll")))
    return out


def write_zip(path, top, items, when):
    with zipfile.ZipFile(path, "w") as z:
        for name, data in items:
            info = zipfile.ZipInfo(top + name, date_time=when)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0  # MS-DOS: no Unix owner or mode bits
            info.external_attr = 0
            z.writestr(info, data, compresslevel=9)
    print("%s %d bytes" % (path, os.path.getsize(path)))


def main():
    root, build, version, stamp, outdir = sys.argv[1:6]
    full = sys.argv[6] if len(sys.argv) > 6 else version
    when = time.gmtime(max(int(stamp), 315532800))[:6]  # zip times start in 1980
    for arch in ("win32", "win64"):
        top = "scopetools-%s-%s/" % (version, arch)
        name = "scopetools-%s-%s" % (version, arch)
        write_zip(os.path.join(outdir, name + ".zip"), top, entries(root, build, arch, version, full), when)
        write_zip(os.path.join(outdir, name + "-selftest.zip"), top, kit_entries(root, build, arch),
                  when)


if __name__ == "__main__":
    main()
