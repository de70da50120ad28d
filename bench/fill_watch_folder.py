#!/usr/bin/env python3
"""Fills a folder, from the Linux side, as if `scopectl watch` had stored
COUNT captures there: capture-000001.<form> ... for each form, index.csv
with a line for each, events.ndjson with a capture event for each, all made
from capture 1 of TEMPLATE (a folder a short watch run stored into with the
same --as). Every capture's files are hard links to a copy of capture 1's
(a new copy every 50 000 links, below ext4's limit), so a folder of 30 000
captures costs little disk and takes seconds; under Wine, making them one by
one would take hours. A watch started in the folder then has nothing to
finish: every capture has its forms, its index line and its event.

usage: fill_watch_folder.py TEMPLATE TARGET COUNT FORMS (e.g. bin,csv,json,svg)
"""
import os
import re
import sys


def main():
    template, target, count, forms = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4].split(",")
    os.makedirs(target, exist_ok=True)
    pool = os.path.join(target + ".links")
    os.makedirs(pool, exist_ok=True)
    sources = {}
    for n in range(1, count + 1):
        copy = (n - 1) // 50000
        for form in forms:
            key = (form, copy)
            if key not in sources:
                src = os.path.join(pool, "%d.%s" % (copy, form))
                with open(os.path.join(template, "capture-000001." + form), "rb") as f:
                    data = f.read()
                with open(src, "wb") as f:
                    f.write(data)
                sources[key] = src
            os.link(sources[key], os.path.join(target, "capture-%06d.%s" % (n, form)))

    with open(os.path.join(template, "index.csv"), "rb") as f:
        rows = f.read().split(b"\r\n")
    header, first = rows[0], rows[1]
    rest = first[first.index(b","):]
    with open(os.path.join(target, "index.csv"), "wb") as f:
        f.write(header + b"\r\n")
        f.write(b"".join(b"%d%s\r\n" % (n, rest) for n in range(1, count + 1)))

    with open(os.path.join(template, "events.ndjson"), "rb") as f:
        events = f.read().splitlines(keepends=True)
    start = [e for e in events if b'"event":"start"' in e][:1]
    capture = next(e for e in events if b'"event":"capture"' in e and b'"sequence":1,' in e)
    name = re.compile(rb"capture-000001\.")
    with open(os.path.join(target, "events.ndjson"), "wb") as f:
        f.writelines(start)
        for n in range(1, count + 1):
            line = capture.replace(b'"sequence":1,', b'"sequence":%d,' % n)
            f.write(name.sub(b"capture-%06d." % n, line))


if __name__ == "__main__":
    main()
