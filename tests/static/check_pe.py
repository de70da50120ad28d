#!/usr/bin/env python3
"""Static checks of the 32-bit release binaries: PE32/i386, subsystem,
exports (names, DLL name, stdcall argument bytes), imported DLLs and the
pinned list of imported functions (imports-win32.txt), and resources.
The self-test kit's programs (selftest.exe and its stand-in libraries, from
the win32 kit zip beside the folder) get the same checks of machine,
subsystem and imports: the kit must start wherever the tools do.
Usage: check_pe.py <dist/win32 folder> [objdump]
       check_pe.py --write-imports <dist/win32 folder>   (after adding an
       import on purpose: rewrites the pinned list)"""
import os
import re
import struct
import subprocess
import sys
import zipfile

PINNED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "imports-win32.txt")

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "msvcrt.dll",
               "advapi32.dll"}
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
def build_version(what):
    """What tools/version.py says this tree's build is called."""
    tool = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "version.py")
    return subprocess.run([sys.executable, tool, what], capture_output=True, text=True,
                          check=True).stdout.strip()


VERSION = build_version("name")          # 1.3.0, or 1.4.0-dev between releases
FULL_VERSION = build_version("full")     # a -dev build's commit too
NUMBERS = build_version("numbers").replace(",", ".")

# name -> (is_dll, exports {name: argument bytes}, resources check)
EXPECTED = {
    "saveclip.exe": (False, None, None),
    "readcapture.exe": (False, None, None),
    "scopeview.exe": (False, None, "manifest"),
    "scopeclip.dll": (True, {"OpenClipBoard": 4, "ClipBoardFormatName": 8,
                             "ReadClipBoard": 8, "CloseClipBoard": 0}, "version"),
    "scopedrive.dll": (True, {"SetTriggerFront": 4, "SetTriggerLevel": 4}, "version"),
    "scopetrig.exe": (False, None, "icon"),
    "scopesim.exe": (False, None, None),
    "scopectl.exe": (False, None, "none"),
}


# The kit's programs also use psapi.dll (it ships with Windows XP on).
KIT_DLLS = SYSTEM_DLLS | {"psapi.dll"}


def kit_binaries(folder):
    """{name: bytes} of selftest.exe and fixtures/*.dll from the win32 kit
    zip beside the folder; None when the zip is missing."""
    path = os.path.join(folder, "..", "scopetools-%s-win32-selftest.zip" % VERSION)
    if not os.path.exists(path):
        return None
    out = {}
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            rest = name.split("/selftest/", 1)[-1]
            if rest == "selftest.exe" or (rest.startswith("fixtures/") and rest.endswith(".dll")):
                out[rest] = z.read(name)
    return out


class PE:
    def __init__(self, path, data=None):
        self.data = open(path, "rb").read() if data is None else data
        d = self.data
        assert d[:2] == b"MZ", "no MZ header"
        self.pe = struct.unpack_from("<I", d, 0x3C)[0]
        assert d[self.pe:self.pe + 4] == b"PE\0\0", "no PE signature"
        self.machine, nsec, _, _, _, optsize, self.chars = struct.unpack_from("<HHIIIHH", d, self.pe + 4)
        opt = self.pe + 24
        self.magic = struct.unpack_from("<H", d, opt)[0]
        self.image_base = struct.unpack_from("<I", d, opt + 28)[0]
        self.subsystem = struct.unpack_from("<H", d, opt + 68)[0]
        ndirs = struct.unpack_from("<I", d, opt + 92)[0]
        self.dirs = [struct.unpack_from("<II", d, opt + 96 + 8 * i) for i in range(ndirs)]
        self.sections = []
        sec = opt + optsize
        for i in range(nsec):
            name, vsize, va, rsize, rptr = struct.unpack_from("<8sIIII", d, sec + 40 * i)
            self.sections.append((va, max(vsize, rsize), rptr))

    def off(self, rva):
        for va, size, ptr in self.sections:
            if va <= rva < va + size:
                return rva - va + ptr
        raise ValueError("rva %x outside sections" % rva)

    def cstr(self, rva):
        o = self.off(rva)
        return self.data[o:self.data.index(b"\0", o)].decode("latin-1")

    def exports(self):
        rva, size = self.dirs[0]
        if not rva:
            return None, {}
        o = self.off(rva)
        name_rva, base, nfuncs, nnames, funcs, names, ords = struct.unpack_from("<IIIIIII", self.data, o + 12)
        result = {}
        for i in range(nnames):
            n = self.cstr(struct.unpack_from("<I", self.data, self.off(names) + 4 * i)[0])
            ordinal = struct.unpack_from("<H", self.data, self.off(ords) + 2 * i)[0]
            result[n] = struct.unpack_from("<I", self.data, self.off(funcs) + 4 * ordinal)[0]
        return self.cstr(name_rva), result

    def imports(self):
        return sorted(self.imported_functions())

    def imported_functions(self):
        """{dll (lower case): sorted function names ("#n" for an ordinal)}"""
        rva, _ = self.dirs[1]
        out = {}
        o = self.off(rva)
        while True:
            desc = struct.unpack_from("<IIIII", self.data, o)
            if not any(desc):
                return out
            names = []
            p = self.off(desc[0] or desc[4])
            while True:
                entry = struct.unpack_from("<I", self.data, p)[0]
                if entry == 0:
                    break
                names.append("#%d" % (entry & 0xFFFF) if entry & 0x80000000 else self.cstr(entry + 2))
                p += 4
            out[self.cstr(desc[3]).lower()] = sorted(names)
            o += 20

    def resources(self):
        """{type: {id: [data bytes per language]}} for ID-named entries."""
        rva, _ = self.dirs[2] if len(self.dirs) > 2 else (0, 0)
        if not rva:
            return {}
        base = self.off(rva)

        def entries(off):
            named, ids = struct.unpack_from("<HH", self.data, base + off + 12)
            for i in range(named + ids):
                name, value = struct.unpack_from("<II", self.data, base + off + 16 + 8 * i)
                yield name, value

        tree = {}
        for t, tv in entries(0):
            for n, nv in entries(tv & 0x7FFFFFFF):
                for _, lv in entries(nv & 0x7FFFFFFF):
                    drva, dsize = struct.unpack_from("<II", self.data, base + lv)
                    o = self.off(drva)
                    tree.setdefault(t, {}).setdefault(n, []).append(self.data[o:o + dsize])
        return tree


def ret_bytes(objdump, path, address):
    """Operand of the first ret of the function at address (0 for a plain ret)."""
    out = subprocess.run([objdump, "-d", "--no-show-raw-insn", "--start-address=0x%x" % address,
                          "--stop-address=0x%x" % (address + 512), path],
                         capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) >= 2 and parts[1].strip().startswith("ret"):
            ins = parts[1].split()
            return int(ins[1].lstrip("$"), 16) if len(ins) > 1 else 0
    return None


def import_lines(name, pe):
    return ["%s!%s" % (dll, f) for dll, fs in pe.imported_functions().items() for f in fs]


def read_pinned():
    pinned = {}
    for line in open(PINNED):
        line = line.strip()
        if line and not line.startswith("#"):
            binary, imp = line.split(None, 1)
            pinned.setdefault(binary, []).append(imp)
    return pinned


def write_pinned(folder):
    with open(PINNED, "w") as f:
        f.write("# Functions each 32-bit release binary imports, pinned: a new import (and\n"
                "# so a newer Windows requirement) must be added here on purpose, with\n"
                "# tests/static/check_pe.py --write-imports <dist/win32>.\n")
        for name in sorted(EXPECTED):
            for line in sorted(import_lines(name, PE(os.path.join(folder, name)))):
                f.write("%s %s\n" % (name, line))
        for name, data in sorted((kit_binaries(folder) or {}).items()):
            for line in sorted(import_lines(name, PE(name, data))):
                f.write("%s %s\n" % (name, line))


def check(folder, objdump):
    failures = []
    pinned = read_pinned()

    def fail(binary, what):
        failures.append("%s: %s" % (binary, what))

    todo = dict(EXPECTED)
    for name, (is_dll, exports, res) in sorted(todo.items()):
        path = os.path.join(folder, name)
        try:
            pe = PE(path)
        except (OSError, AssertionError) as e:
            fail(name, "cannot read: %s" % e)
            continue
        if pe.machine != 0x14C or pe.magic != 0x10B:
            fail(name, "not PE32/i386 (machine %x, magic %x)" % (pe.machine, pe.magic))
            continue
        if bool(pe.chars & 0x2000) != is_dll:
            fail(name, "DLL flag is %s" % bool(pe.chars & 0x2000))
        # The examples and scopectl are console programs; everything else is GUI.
        subsystem = 3 if name in ("saveclip.exe", "readcapture.exe", "scopectl.exe") else 2
        if not is_dll and pe.subsystem != subsystem:
            fail(name, "subsystem %d, expected %d" % (pe.subsystem, subsystem))
        dll_name, exported = pe.exports()
        if is_dll:
            if dll_name != name:
                fail(name, "export table names %r" % dll_name)
            if set(exported) != set(exports):
                fail(name, "exports %s, expected %s" % (sorted(exported), sorted(exports)))
            for export, args in exports.items():
                if export in exported:
                    popped = ret_bytes(objdump, path, pe.image_base + exported[export])
                    if popped != args:
                        fail(name, "%s returns with ret %s, expected ret $0x%x (stdcall)" % (export, popped, args))
        elif exported:
            fail(name, "exports %s" % sorted(exported))
        # The example links scopeclip.dll through its import library.
        allowed = SYSTEM_DLLS | ({"scopeclip.dll"} if name == "saveclip.exe" else set())
        bad = [d for d in pe.imports() if d.lower() not in allowed]
        if bad:
            fail(name, "imports non-system DLLs %s" % bad)
        have, want = set(import_lines(name, pe)), set(pinned.get(name, []))
        for line in sorted(have - want):
            fail(name, "new import %s: add it to imports-win32.txt on purpose" % line)
        for line in sorted(want - have):
            fail(name, "import %s is pinned but gone: update imports-win32.txt" % line)
        tree = pe.resources()
        if res == "none" and tree:
            fail(name, "has resources %s" % sorted(tree))
        elif res == "manifest":
            if set(tree) != {RT_MANIFEST} or list(tree[RT_MANIFEST]) != [1]:
                fail(name, "resources %s, expected only manifest 1" % {t: list(v) for t, v in tree.items()})
            else:
                text = tree[RT_MANIFEST][1][0].decode("utf-8")
                for needle in ('name="Microsoft.Windows.Common-Controls"', 'version="6.0.0.0"',
                               'processorArchitecture="x86"',
                               'name="Scope.Tools.ScopeView" version="%s.0"' % NUMBERS):
                    if needle not in text:
                        fail(name, "manifest lacks %s" % needle)
        elif res == "version":
            if set(tree) != {RT_VERSION} or list(tree[RT_VERSION]) != [1]:
                fail(name, "resources %s, expected only version block 1" % {t: list(v) for t, v in tree.items()})
            else:
                block = tree[RT_VERSION][1][0].decode("utf-16-le", "replace")
                want = {"FileVersion": FULL_VERSION, "ProductVersion": FULL_VERSION,
                        "OriginalFilename": name, "ProductName": "scopetools"}
                for key, value in want.items():
                    m = re.search(key + "\x00+([^\x00]+)", block)
                    if not m or m.group(1) != value:
                        fail(name, "version block %s = %r, expected %r" % (key, m and m.group(1), value))
                if not re.search("FileDescription\x00+[^\x00]{8,}", block):
                    fail(name, "version block without a FileDescription")
        elif res == "icon":
            if set(tree) != {RT_ICON, RT_GROUP_ICON} or len(tree[RT_ICON]) != 1 or len(tree[RT_GROUP_ICON]) != 1:
                fail(name, "resources %s, expected one icon" % {t: list(v) for t, v in tree.items()})
            else:
                group = list(tree[RT_GROUP_ICON].values())[0][0]
                _, _, count = struct.unpack_from("<HHH", group, 0)
                w, h, colors, _, planes, bits = struct.unpack_from("<BBBBHH", group, 6)
                if count != 1 or (w, h, colors, bits) != (32, 32, 0, 8):
                    fail(name, "icon group: %d image(s), %dx%d, %d colours, %d bpp" % (count, w, h, colors, bits))
                image = list(tree[RT_ICON].values())[0][0]
                bw, bh2, bbits = struct.unpack_from("<ii", image, 4) + (struct.unpack_from("<H", image, 14)[0],)
                if (bw, bh2, bbits) != (32, 64, 8):
                    fail(name, "icon image %dx%d/2, %d bpp" % (bw, bh2, bbits))
        print("checked %-15s %7d bytes" % (name, len(pe.data)))
    kit = kit_binaries(folder)
    if kit is None:
        fail("kit", "the win32 self-test zip is missing beside %s" % folder)
    for name, data in sorted((kit or {}).items()):
        try:
            pe = PE(name, data)
        except (AssertionError, struct.error) as e:
            fail(name, "cannot read: %s" % e)
            continue
        if pe.machine != 0x14C or pe.magic != 0x10B:
            fail(name, "not PE32/i386 (machine %x, magic %x)" % (pe.machine, pe.magic))
            continue
        if bool(pe.chars & 0x2000) != name.endswith(".dll"):
            fail(name, "DLL flag is %s" % bool(pe.chars & 0x2000))
        if name == "selftest.exe" and pe.subsystem != 3:
            fail(name, "subsystem %d, expected 3 (console)" % pe.subsystem)
        bad = [d for d in pe.imports() if d.lower() not in KIT_DLLS]
        if bad:
            fail(name, "imports non-system DLLs %s" % bad)
        have, want = set(import_lines(name, pe)), set(pinned.get(name, []))
        for line in sorted(have - want):
            fail(name, "new import %s: add it to imports-win32.txt on purpose" % line)
        for line in sorted(want - have):
            fail(name, "import %s is pinned but gone: update imports-win32.txt" % line)
        print("checked %-15s %7d bytes" % (name, len(pe.data)))
    return failures


if __name__ == "__main__":
    if sys.argv[1] == "--write-imports":
        write_pinned(sys.argv[2])
        sys.exit(0)
    failures = check(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "i686-w64-mingw32-objdump")
    for f in failures:
        print("FAIL " + f)
    print("%d failure(s)" % len(failures))
    sys.exit(1 if failures else 0)
