#include "ctl/help.h"

namespace ctl {
namespace {

#define SCOPECTL_EXIT_CODES                                                          \
  "  0   done\n"                                                                     \
  "  1   no capture on the clipboard (after --wait SECONDS; default: no wait)\n"     \
  "  2   usage: the command line is wrong\n"                                         \
  "  3   scopeclip.dll missing, or not a usable library\n"                           \
  "  4   could not store the capture (stderr says where the capture is now)\n"       \
  "  5   interrupted (Ctrl+C, Ctrl+Break, console closed) before anything was done\n"     \
  "  6   measure, watch, stats, report: a figure outside its --limits, or not\n"        \
  "      defined (stderr names it); measure, watch: a capture outside its\n"         \
  "      --mask; watch --stop-on-fail ends at the first such capture\n"              \
  "  7   watch --idle: no capture came for SECONDS\n"                                \
  "  8   watch: a budget limit was reached (--max-captures, --max-bytes, --min-free)\n" \
  "  10  level/front/status: the oscilloscope application is not running\n"         \
  "      (watch --stop-when-gone: its main window went away)\n"                    \
  "  11  level/status: its settings dialog \"Device Ch1 setting\" is closed\n"     \
  "  12  a control is missing (stderr names it)\n"                                 \
  "  13  the application is not responding (hung), or took more than 5 s\n"        \
  "  14  access denied: the application runs as administrator; start scopectl\n"   \
  "      as administrator too\n"                                                  \
  "  15  front: the front button does not show the wanted front after pressing\n"   \
  "watch, when a run ends for several reasons, gives the first of: 4 (3 for\n"    \
  "the library), 8, 6, 10, 7, then 5 or 0; a failure to store before failing\n"   \
  "captures, before the alarms, before an end as asked. Its end event names\n"   \
  "every reason that applied.\n"

const char kHelp[] =
    "scopectl - the scopetools' console program for scripts\n"
    "\n"
    "Usage: scopectl COMMAND [ARGUMENTS]\n"
    "\n"
    "Capture commands (captures are taken through scopeclip.dll, beside scopectl.exe):\n"
    "  show [FILE] [--as report|csv|json] [--from-trigger] [--keep] [--wait SECONDS]\n"
    "      Print the capture on the clipboard (or the record stored in FILE) on\n"
    "      stdout: report = the viewer's report text (default), csv = one row a\n"
    "      sample (index,time_s,value), json = one object with every field.\n"
    "      --from-trigger: time_s is 0 at the trigger sample (smpTrig).\n"
    "  save FILE [--keep] [--wait SECONDS]\n"
    "      Store the capture as it is (the raw record) in FILE.\n"
    "  measure [FILE] [--as text|csv|json] [--limits SPEC] [--scale A,B [--unit U]]\n"
    "          [--mask FILE] [--keep] [--wait SECONDS]\n"
    "      Print the capture's figures: samples, min, max, pp, mean, rms, ac_rms\n"
    "      (raw counts 0-255), frequency_hz, period_s, duty, rise_s, fall_s\n"
    "      (seconds from dT); \"not defined\" (null, empty) where they have none.\n"
    "      --limits name=low:high,... (either bound may be left out) judges\n"
    "      them: exit code 6 when one is outside or not defined. --scale A,B\n"
    "      adds the levels as A x raw + B in the unit U (limits then apply\n"
    "      to the scaled levels). --mask FILE (made by mask make) counts the\n"
    "      samples outside its band (mask_hits, mask_first_hit): exit code 6\n"
    "      when any is, or when the capture's settings differ from the mask's.\n"
    "  mask make GOLDEN... --out FILE [--tolerance LEVEL[,SAMPLES]]\n"
    "          [--scale A,B [--unit U]]\n"
    "      Make a mask from golden captures (files, or a folder's *.bin): for\n"
    "      each sample the lowest and highest of them, widened by LEVEL\n"
    "      (raw counts, or the unit of --scale) and over SAMPLES neighbours\n"
    "      either side; a text file (JSON: a header line, then a line a\n"
    "      sample). Goldens of differing settings are refused (exit code 2).\n"
    "  watch DIR [--count N] [--as bin,csv,json,svg] [--keep] [--ndjson] [--quiet]\n"
    "        [--idle SECONDS] [--stop-when-gone] [--max-captures N] [--max-bytes SIZE]\n"
    "        [--min-free SIZE] [--when-full stop|rotate] [--measure] [--limits SPEC]\n"
    "        [--scale A,B [--unit U]] [--mask FILE] [--stop-on-fail] [--from-trigger]\n"
    "      Store every capture that appears on the clipboard as\n"
    "      DIR\\capture-NNNNNN.bin (and the other forms asked for), append a\n"
    "      line to DIR\\index.csv (with the trigger front and level the\n"
    "      application had) and print it, and an event line to\n"
    "      DIR\\events.ndjson (--ndjson: print the event lines instead); until N\n"
    "      captures are taken or Ctrl+C / Ctrl+Break / the console closes.\n"
    "      Captures are taken at once into DIR\\watch.spool (on disk before\n"
    "      they count as taken) and stored from there; a watch started on DIR\n"
    "      stores what a killed one left in it first. Those missed (overwritten\n"
    "      or taken by another program first) are counted: \"stored N\n"
    "      captures, missed M in DIR\". After the last take, what is still to\n"
    "      be stored is counted and stored with the heartbeat; Ctrl+C again\n"
    "      stops at once and leaves it in the spool. One watch per Windows\n"
    "      logon (a second one exits with 2).\n"
    "      --idle: end (7) when no capture came for SECONDS. --stop-when-gone:\n"
    "      end (10) when the application's main window goes. SIZE: bytes, or\n"
    "      with K, M, G (1024-based). A full budget ends watch (8), or with\n"
    "      --when-full rotate removes the oldest captures' files. --quiet: only\n"
    "      warnings and errors on stderr, no heartbeat.\n"
    "      --measure adds each capture's figures to its index line and event;\n"
    "      --limits judges them (a verdict per capture; exit code 6 at the end\n"
    "      when one failed; --stop-on-fail: at the first). --from-trigger: the\n"
    "      csv form's time_s is 0 at the trigger sample.\n"
    "      --mask FILE judges each capture against a mask too (mask_hits and\n"
    "      mask_first_hit in its index line and event; both must pass).\n"
    "  plot [FILE] --svg OUT [--from-trigger] [--limits SPEC] [--mask FILE] [--keep]\n"
    "          [--wait SECONDS]\n"
    "  plot FILE FILE... | DIR --svg OUT [--from-trigger] [--limits SPEC] [--mask FILE]\n"
    "      Draw the waveform (samples against time, the trigger position,\n"
    "      the header fields) as an SVG picture in OUT; a long capture as the\n"
    "      min and max of each picture column. Several files, or DIR's *.bin,\n"
    "      are overlaid, each faint (more than 20: as a grid of hit counts,\n"
    "      the picture under about 2 MB); limits of min, max and mean are drawn\n"
    "      as bands, and captures outside the limits in red; a mask's band is\n"
    "      drawn behind the samples, each sample outside it a red dot.\n"
    "\n"
    "After a run (DIR: a watch folder; FILE: a .bin capture):\n"
    "  stats DIR|FILE... [--as text|csv|json] [--limits SPEC] [--scale A,B [--unit U]]\n"
    "        [--since TIME] [--until TIME]\n"
    "      Statistics of every figure over the captures: n, mean, min, max,\n"
    "      sd, and the capture that holds the min and the max; a group for each\n"
    "      set of settings (dT, smpLen, Attenuator, AmpRange, AmpMid, DigMode,\n"
    "      ChanMode, trigger front and level), never mixed. Figures from index.csv where the run\n"
    "      measured, else from the .bin files; missed, stations and runs from\n"
    "      events.ndjson; --limits judges every capture now (exit code 6 when\n"
    "      one fails). TIME: UTC, YYYY-MM-DD[THH:MM[:SS[.mmm]]].\n"
    "  report DIR|FILE... --html FILE [--limits SPEC] [--scale A,B [--unit U]]\n"
    "        [--title TEXT] [--since TIME] [--until TIME]\n"
    "      One HTML file that opens in any browser, offline, with nothing\n"
    "      else: the verdict, the statistics with links to the captures behind\n"
    "      each extreme, a trend and a histogram a figure, the run overlaid,\n"
    "      the failing captures and the events. Exit codes as stats.\n"
    "\n"
    "Trigger commands (channel 1 of the running oscilloscope application):\n"
    "  level N\n"
    "      Write the trigger level N (0 to 255) into the settings dialog's level\n"
    "      box and press its \"Upd\" button. A level cannot be read back: it is\n"
    "      kept for watch, which records it with every capture.\n"
    "  front / | \\ | X   (or rising | falling | both)\n"
    "      Press the front button until it shows the front, then read its\n"
    "      caption back: / rising, \\ falling, X both.\n"
    "  status [--json]\n"
    "      Send nothing; report the main window and its process, the CH1 frame\n"
    "      and front button, the settings dialog, its \"Upd\" button and level\n"
    "      box. Exit code 0 when a level and a front can be set now, else the\n"
    "      code of the first thing missing.\n"
    "\n"
    "Options:\n"
    "  --keep          leave the capture on the clipboard, byte for byte, under\n"
    "                  its format (by default it is taken off, as the viewer does)\n"
    "  --wait SECONDS  wait up to SECONDS for a capture to appear (0 to 86400)\n"
    "  --help          this text (also: scopectl help)\n"
    "  --version       the build's version\n"
    "\n"
    "Exit codes:\n" SCOPECTL_EXIT_CODES
    "A FILE that cannot be read, or an empty one, gives 1.\n"
    "\n"
    "Machine output goes to stdout, messages to stderr.\n";

}  // namespace

// The pointer is to a static array: it stays valid for the program's whole life, and the caller
// must neither free it nor write through it.
const char* HelpText() { return kHelp; }

// The macro expands here to a literal of its own, with the same lifetime as the help text. It has
// the same characters as the table inside kHelp but is no pointer into it, so find the one in the
// other by comparing text, not addresses.
const char* ExitCodeTable() { return SCOPECTL_EXIT_CODES; }

}  // namespace ctl
