#!/usr/bin/env python3
"""What a build of this tree is called, from VERSION, CHANGELOG.md and git.

  version.py name      1.3.0 for a released tree; 1.4.0-dev when the change
                       log's [Unreleased] section lists changes (the next
                       minor version when it adds something, else the next
                       patch), so a build of main never carries a released
                       version's name
  version.py full      the name, and for a -dev build the commit it was
                       built from: 1.4.0-dev+3760a8a1b2c3 (without git:
                       1.4.0-dev)
  version.py numbers   the name's three numbers, comma-separated (Windows
                       version resources)
  version.py release   VERSION itself: the last release, which the contract
                       headers name
"""
import os
import re
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def released():
    with open(os.path.join(ROOT, "VERSION")) as f:
        return f.read().split()[0]


def unreleased_sections():
    """The '### ...' headings under '## [Unreleased]' that hold entries."""
    with open(os.path.join(ROOT, "CHANGELOG.md"), encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"^## \[Unreleased\][^\n]*\n(.*?)(?=^## \[|\Z)", text, re.M | re.S)
    if not m:
        return []
    sections, current = [], None
    for line in m.group(1).splitlines():
        if line.startswith("### "):
            current = line[4:].strip()
        elif line.strip().startswith("- ") and current not in sections:
            sections.append(current)
    return sections


def name():
    base = released()
    sections = unreleased_sections()
    if not sections:
        return base
    major, minor, patch = (int(x) for x in base.split("."))
    if "Added" in sections:
        minor, patch = minor + 1, 0
    else:
        patch += 1
    return "%d.%d.%d-dev" % (major, minor, patch)


def commit():
    try:
        out = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short=12", "HEAD"],
                             capture_output=True, text=True, check=True)
        return out.stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return ""


def full():
    n = name()
    if n.endswith("-dev"):
        c = commit()
        if c:
            return n + "+" + c
    return n


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else "name"
    if what == "name":
        print(name())
    elif what == "full":
        print(full())
    elif what == "numbers":
        print(",".join(name().split("-")[0].split(".")))
    elif what == "release":
        print(released())
    else:
        sys.exit("version.py: name, full, numbers or release")


if __name__ == "__main__":
    main()
