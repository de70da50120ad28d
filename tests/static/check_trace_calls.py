#!/usr/bin/env python3
"""Fails when a product source writes the debug-string channel itself.

Every trace line must go through the bounded writer in
common/debugchannel.cpp: OutputDebugStringA/W wait 10 s a line for a
listener that does not read and forever for a process holding
"DBWinMutex". Product sources are the C and C++ files of the repository
outside tests/, bench/ and build folders; the writer itself is the one
file allowed to name the function. Comments are ignored; code and string
literals (a GetProcAddress lookup by name) are not.

  check_trace_calls.py <source root>
"""
import pathlib
import re
import sys

EXTENSIONS = {".c", ".cc", ".cpp", ".cxx", ".h", ".hpp", ".inl"}
SKIPPED_TOP = {"tests", "bench", "build", "dist", "out", ".git"}
WRITER = "common/debugchannel.cpp"
NAME = re.compile(r"\bOutputDebugString[AW]?\b")
# A string or character literal, or a comment; comments become spaces (line
# ends kept, so that line numbers stay right), literals stay.
TOKENS = re.compile(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|//[^\n]*|/\*.*?\*/', re.S)


def without_comments(text):
    def keep(m):
        t = m.group(0)
        if t.startswith("//") or t.startswith("/*"):
            return re.sub(r"[^\n]", " ", t)
        return t
    return TOKENS.sub(keep, text)


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    found = []
    for path in sorted(root.rglob("*")):
        rel = path.relative_to(root).as_posix()
        if path.suffix not in EXTENSIONS or not path.is_file():
            continue
        if rel.split("/")[0] in SKIPPED_TOP or rel == WRITER:
            continue
        code = without_comments(path.read_text(encoding="latin-1"))
        for number, line in enumerate(code.splitlines(), 1):
            if NAME.search(line):
                found.append(f"{rel}:{number}: {line.strip()}")
    if found:
        print("trace written around the bounded writer (use DebugChannelWrite from "
              f"{WRITER}):")
        print("\n".join(found))
        return 1
    print("every trace line goes through the bounded writer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
