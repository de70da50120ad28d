#!/bin/bash
# stats and report as a user runs them, and the report read in a real
# browser: folders whose answers are known (make_run.py), scopectl.exe
# from the release zip under Wine, then Debian's Chromium, headless, opens
# report.html from file:// with no network at all (its own network
# namespace) and writes the document it rendered and every request it
# made; the checks read the numbers, the links and the requests from that.
#   check_report.sh <dist folder> <source folder> [screenshot.png]
set -u
here=$(cd "$(dirname "$0")" && pwd)
dist=$(realpath "$1"); src=$(realpath "$2"); shot=${3:-}
work=$(mktemp -d /tmp/scope-report.XXXXXX)
source "$src/scripts/lib.sh"
need_packages chromium
source "$src/tests/e2e/wine_session.sh"
trap 'wine_session_stop; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
status=0
check() {  # check <what> <condition...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; status=1; fi
}

zip="$dist/scopetools-$(python3 "$src/tools/version.py" name)-win64.zip"
[ -f "$zip" ] || { echo "FAIL: no release zip in $dist"; exit 1; }
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work/unpacked"
ctl=$(find "$work/unpacked" -name scopectl.exe | head -n1)
answers=$(python3 "$here/make_run.py" "$work/run")
wine_session_start "$work/prefix"

# stats: the numbers a script reads, from the index and from .bin files.
"$WINE" "$ctl" stats "$(winpath "$work/run/measured")" --as json --limits max=:150 >"$work/stats.json" 2>"$work/stats.err"
check "stats with a failing capture exits 6" [ $? -eq 6 ]
"$WINE" "$ctl" stats "$(winpath "$work/run/bins")" --as json >"$work/bins.json" 2>"$work/bins.err"
check "stats of .bin files exits 0" [ $? -eq 0 ]
"$WINE" "$ctl" stats "$(winpath "$work/run/measured")" --since 2027-01-04T10:02 --until 2027-01-04T10:03 --as json \
  >"$work/window.json" 2>/dev/null
"$WINE" "$ctl" stats "$(winpath "$work/run/nothing")" >/dev/null 2>"$work/nothing.err"
check "stats of a folder that is not there exits 1" [ $? -eq 1 ]
python3 - "$work" "$answers" <<'PY' || status=1
import json, sys
work, answers = sys.argv[1], json.loads(sys.argv[2])
s = json.load(open(work + "/stats.json")); a = answers["measured"]
g = s["groups"][0]["figures"]
checks = [
    ("captures", s["captures"], a["stored"]), ("missed", s["missed"], a["missed"]),
    ("groups", len(s["groups"]), a["groups"]), ("failed", s["failed"], a["failed_max150"]),
    ("passed", s["passed"], a["passed_max150"]), ("min of min", g["min"]["min"], a["min_min"]),
    ("its capture", g["min"]["min_capture"]["file"], a["min_min_capture"]),
    ("max of max", g["max"]["max"], a["max_max"]), ("its capture", g["max"]["max_capture"]["file"], a["max_max_capture"]),
    ("the stations", s["stations"], ["LAB-1"]),
]
b = json.load(open(work + "/bins.json")); ab = answers["bins"]; gb = b["groups"][0]["figures"]["mean"]
checks += [("bins: captures", b["captures"], ab["stored"]), ("bins: min mean", gb["min"], ab["min_mean"]),
           ("bins: its capture", gb["min_capture"]["file"], ab["min_mean_capture"]),
           ("bins: max mean", gb["max"], ab["max_mean"]), ("bins: missed unknown", b["missed"], None),
           ("window: captures 2 and 3", json.load(open(work + "/window.json"))["captures"], 2)]
bad = [c for c in checks if c[1] != c[2]]
for name, got, want in checks:
    print(("ok" if got == want else "FAIL") + ": stats %s: %r (want %r)" % (name, got, want))
sys.exit(1 if bad else 0)
PY

# report: one file beside the folders, read in the browser.
"$WINE" "$ctl" report "$(winpath "$work/run/measured")" --html "$(winpath "$work/run")\\report.html" \
  --limits max=:150 --title "Night run" 2>"$work/report.err"
check "report with a failing capture exits 6" [ $? -eq 6 ]
check "report.html written" [ -s "$work/run/report.html" ]
check "report.html within 5 MB" [ "$(stat -c %s "$work/run/report.html" 2>/dev/null || echo 0)" -lt 5242880 ]

chromium=$(command -v chromium || command -v chromium-browser || true)
[ -n "$chromium" ] || { echo "FAIL: no chromium on PATH"; exit 1; }
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --user-data-dir="$work/profile"
       --log-net-log="$work/netlog.json" --net-log-capture-mode=Everything)
[ "$(id -u)" = 0 ] && flags+=(--no-sandbox)  # Chromium refuses to start as root without it
offline=()
if unshare -n true 2>/dev/null; then offline=(unshare -n); elif unshare -rn true 2>/dev/null; then offline=(unshare -rn); fi
check "the browser runs with no network (a namespace of its own)" [ ${#offline[@]} -gt 0 ]
url="file://$work/run/report.html"
timeout 120 "${offline[@]}" "$chromium" "${flags[@]}" --dump-dom "$url" >"$work/dom.html" 2>"$work/chromium.err"
check "chromium rendered the report" [ -s "$work/dom.html" ]
if [ -n "$shot" ]; then
  timeout 120 "${offline[@]}" "$chromium" "${flags[@]/--log-net-log=*/--log-net-log=$work/netlog2.json}" \
    --hide-scrollbars --window-size=1200,2400 --screenshot="$shot" "$url" >/dev/null 2>&1
  check "screenshot of the report" [ -s "$shot" ]
fi
python3 - "$work" "$answers" <<'PY' || status=1
import html.parser, json, os, sys, urllib.parse
work, answers = sys.argv[1], json.loads(sys.argv[2])
a = answers["measured"]
class Dom(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(); self.ids = {}; self.links = []; self.stack = []; self.cells = []; self.row = None
        self.group = None; self.scripts = 0
    def handle_starttag(self, tag, attrs):
        d = dict(attrs)
        if tag == "script": self.scripts += 1
        if tag == "table" and d.get("class") == "stats": self.group = d.get("data-group")
        if tag == "tr" and "data-figure" in d: self.row = (self.group, d["data-figure"])
        if tag == "td" and self.row: self.cells.append([self.row, d.get("class", ""), d, "", []])
        if tag == "a" and "href" in d:
            self.links.append(d["href"])
            if self.cells: self.cells[-1][4].append(d["href"])
        self.stack.append((tag, d.get("id")))
    def handle_endtag(self, tag):
        while self.stack:
            t, _ = self.stack.pop()
            if t == tag: break
        if tag == "tr": self.row = None
    def handle_data(self, data):
        for _, i in self.stack:
            if i: self.ids[i] = self.ids.get(i, "") + data
        if self.cells and self.row: self.cells[-1][3] += data
dom = Dom(); dom.feed(open(work + "/dom.html", encoding="utf-8").read())
def cell(group, figure, cls):
    for row, c, attrs, text, links in dom.cells:
        if row == (group, figure) and cls in c.split(): return attrs, text, links
    return {}, "", []
checks = [("stored", dom.ids.get("stored", "").strip(), str(a["stored"])),
          ("missed", dom.ids.get("missed", "").strip(), str(a["missed"])),
          ("passed", dom.ids.get("passed", "").strip(), str(a["passed_max150"])),
          ("failed", dom.ids.get("failed", "").strip(), str(a["failed_max150"])),
          ("verdict", dom.ids.get("verdict-text", "").strip(), "FAIL"),
          ("min of min", cell("1", "min", "min")[0].get("data-exact"), str(a["min_min"])),
          ("its capture", [l for l in cell("1", "min", "min-at")[2] if l.endswith(".bin")], ["measured/" + a["min_min_capture"]]),
          ("max of max", cell("1", "max", "max")[0].get("data-exact"), str(a["max_max"])),
          ("its capture and picture", cell("1", "max", "max-at")[2],
           ["measured/" + a["max_max_capture"], "measured/" + a["max_max_capture"].replace(".bin", ".svg")]),
          ("no script", dom.scripts, 0)]
for name, got, want in checks:
    print(("ok" if got == want else "FAIL") + ": report %s: %r (want %r)" % (name, got, want))
bad = sum(1 for c in checks if c[1] != c[2])
# Every link resolves to a file beside the report.
for href in sorted(set(dom.links)):
    path = os.path.normpath(os.path.join(work, "run", urllib.parse.unquote(href)))
    ok = not urllib.parse.urlparse(href).scheme and os.path.isfile(path)
    print(("ok" if ok else "FAIL") + ": link %s resolves to a file in the run's folder" % href)
    bad += not ok
print(("ok" if dom.links else "FAIL") + ": the report links to its captures (%d links)" % len(set(dom.links)))
bad += not dom.links
# Nothing was asked of any address but the report itself: every request a
# document made (its initiator an origin: "null" for a file:// page), as
# against the browser's own (component updates, its clock: "not an
# origin"), which the missing network refuses anyway.
try:
    log = json.load(open(work + "/netlog.json"))
except ValueError:  # a log Chromium did not close: its events up to the end
    text = open(work + "/netlog.json").read().rstrip().rstrip(",")
    log = json.loads(text + "]}")
types = {v: k for k, v in log["constants"]["logEventTypes"].items()}
asked, own = [], []
for e in log.get("events", []):
    p = e.get("params") or {}
    if types.get(e.get("type")) == "URL_REQUEST_START_JOB" and isinstance(p.get("url"), str):
        (own if p.get("initiator") == "not an origin" else asked).append(p["url"])
outside = sorted(u for u in asked if not u.startswith(("file:", "data:", "about:")))
print(("ok" if not outside else "FAIL") + ": nothing fetched from anywhere by the report (%s; the browser's own: %d)" %
      (", ".join(outside) or "no request", len(own)))
bad += bool(outside)
sys.exit(1 if bad else 0)
PY
[ $status -eq 0 ] && echo "report check: all passed" || echo "report check: FAILED"
exit $status
