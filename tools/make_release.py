#!/usr/bin/env python3
"""Assembles the release zips from the Windows builds, reproducibly: entries
in a fixed order, every entry with the same time stamp and permissions, no
extra fields, and the user guide with Windows line ends.
Usage: make_release.py <source root> <build folder> <version> <unix time> <output folder>"""
import os
import sys
import time
import zipfile


def entries(root, build, arch):
    """(name in the zip, bytes) in the order they are stored."""
    b = os.path.join(build, arch)

    def read(*path):
        with open(os.path.join(*path), "rb") as f:
            return f.read()

    guide = read(root, "docs", "guide.txt").replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    out = [("README.txt", guide)]
    for name in ("scopeview.exe", "scopeclip.dll", "scopetrig.exe", "scopedrive.dll"):
        out.append((name, read(b, name)))
    out.append(("substitute/scopesim.exe", read(b, "scopesim.exe")))
    for name in ("scopeclip.h", "scopedrive.h"):
        out.append(("include/" + name, read(root, "include", name)))
    for name in ("libscopeclip.dll.a", "libscopedrive.dll.a", "scopeclip.lib", "scopedrive.lib"):
        out.append(("lib/" + name, read(b, name)))
    out.append(("examples/saveclip.c", read(root, "examples", "saveclip.c")))
    return out


def main():
    root, build, version, stamp, outdir = sys.argv[1:6]
    when = time.gmtime(max(int(stamp), 315532800))[:6]  # zip times start in 1980
    for arch in ("win32", "win64"):
        top = "scopetools-%s-%s/" % (version, arch)
        path = os.path.join(outdir, "scopetools-%s-%s.zip" % (version, arch))
        with zipfile.ZipFile(path, "w") as z:
            for name, data in entries(root, build, arch):
                info = zipfile.ZipInfo(top + name, date_time=when)
                info.compress_type = zipfile.ZIP_DEFLATED
                info.create_system = 0  # MS-DOS: no Unix owner or mode bits
                info.external_attr = 0
                z.writestr(info, data, compresslevel=9)
        print("%s %d bytes" % (path, os.path.getsize(path)))


if __name__ == "__main__":
    main()
