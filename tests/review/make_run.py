#!/usr/bin/env python3
"""Makes watch folders whose statistics are known, for the stats and
report checks: DIR/measured (index.csv with the figures, as a run with
--measure writes it; events.ndjson; .bin files and some .svg), DIR/bins
(.bin files only). Prints the answers as JSON."""
import json, os, struct, sys

HEADER = ("sequence,time_utc,size,format,format_name,Label,AtrLen,smpGrid,smpLen,smpTrig,"
          "dT,Delay,Attenuator,AmpRange,AmpMid,DigMode,ChanMode,samples,min,max,pp,mean,rms,"
          "ac_rms,frequency_hz,period_s,duty,rise_s,fall_s\r\n")

def record(label, samples, dT=1e-6):
    head = label.encode()[:6].ljust(6, b"\0") + struct.pack("<bb", 0, 8) + struct.pack(">hh", len(samples), 0)
    head += struct.pack("<fffff", dT, 0.0, 1.0, 5.0, 0.0) + struct.pack("<hh", 0, 0)
    assert len(head) == 36
    return head + bytes(samples)

def level_figures(samples):
    n = len(samples)
    mean = sum(samples) / n
    rms = (sum(s * s for s in samples) / n) ** 0.5
    ac = (sum((s - mean) ** 2 for s in samples) / n) ** 0.5
    return [n, min(samples), max(samples), max(samples) - min(samples), mean, rms, ac]

def num(v):
    return repr(float(v)) if isinstance(v, float) else str(v)

def main(root):
    answers = {}
    m = os.path.join(root, "measured")
    os.makedirs(m, exist_ok=True)
    # Six captures: constant levels (pp 0), one with a spike (the maximum of
    # max), and the last with another dT (a second settings group).
    levels = [100, 102, 98, 101, 99, 100]
    rows, events = [], []
    run, station = "20270104T100000000Z-0001", "LAB-1"
    def ev(event, t, **fields):
        line = {"schema": 1, "event": event, "time_utc": t, "station": station, "run": run}
        line.update(fields)
        events.append(json.dumps(line, separators=(",", ":")))
    ev("start", "2027-01-04T10:00:00.000Z", folder=m, options={"measure": True}, version="1.4.0-test")
    for i, level in enumerate(levels, 1):
        samples = [level] * 1000
        if i == 4:
            samples[500] = 200  # the spike
        dT = 2e-6 if i == 6 else 1e-6
        data = record("CH1WAV", samples, dT)
        name = "capture-%06d" % i
        with open(os.path.join(m, name + ".bin"), "wb") as f:
            f.write(data)
        if i % 2 == 0:
            with open(os.path.join(m, name + ".svg"), "w") as f:
                f.write("<svg xmlns='http://www.w3.org/2000/svg'/>")
        t = "2027-01-04T10:%02d:00.000Z" % i
        figs = level_figures(samples)
        dt_text = "2e-06" if i == 6 else "1e-06"  # as watch writes a float: its shortest text
        row = [str(i), t, str(len(data)), "49320", "VARNIK Capture Record", "CH1WAV", "0", "8", "1000", "0",
               dt_text, "0", "1", "5", "0", "0", "0"] + [num(v) for v in figs] + ["", "", "", "", ""]
        rows.append(",".join(row) + "\r\n")
        ev("capture", t, sequence=i)
        if i == 3:
            ev("missed", "2027-01-04T10:03:30.000Z", count=2, after_sequence=3, before_sequence=4)
            ev("application", "2027-01-04T10:03:40.000Z", state="gone")
            ev("application", "2027-01-04T10:03:50.000Z", state="back")
    ev("end", "2027-01-04T10:07:00.000Z", stored=6, missed=2, reason="count", reasons=["count"], exit_code=0)
    with open(os.path.join(m, "index.csv"), "w", newline="") as f:
        f.write(HEADER + "".join(rows))
    with open(os.path.join(m, "events.ndjson"), "w", newline="") as f:
        f.write("\n".join(events) + "\n")
    # Group 1 holds captures 1-5: min of min is 98 (capture 3), max of max
    # 200 (capture 4); with --limits max=:150, capture 4 fails.
    answers["measured"] = {"stored": 6, "missed": 2, "groups": 2, "min_min": 98, "min_min_capture": "capture-000003.bin",
                           "max_max": 200, "max_max_capture": "capture-000004.bin", "failed_max150": 1,
                           "passed_max150": 5}
    b = os.path.join(root, "bins")
    os.makedirs(b, exist_ok=True)
    for i, level in enumerate([50, 60, 40], 1):
        with open(os.path.join(b, "capture-%06d.bin" % i), "wb") as f:
            f.write(record("CH1WAV", [level] * 500))
    answers["bins"] = {"stored": 3, "min_mean": 40, "min_mean_capture": "capture-000003.bin", "max_mean": 60,
                       "max_mean_capture": "capture-000002.bin"}
    print(json.dumps(answers))

if __name__ == "__main__":
    main(sys.argv[1])
