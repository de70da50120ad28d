#!/usr/bin/env python3
"""Makes the folders of the stats and report benchmark: COUNT captures of
SAMPLES samples each (a square wave whose phase and level move from one
capture to the next, an edge every 100 samples), in ROOT/bins (index.csv
without figures, as watch without --measure writes it: stats reads each
.bin) and ROOT/measured (the same .bin files, hard links, and an index with
figure columns: stats reads only the index); ROOT/measured-quarter holds a
quarter of them, for the memory comparison, and ROOT/bins-quarter the
same without figures.

usage: make_stats_folders.py ROOT COUNT SAMPLES
"""
import os, struct, sys

OWN = ("sequence,time_utc,size,format,format_name,Label,AtrLen,smpGrid,smpLen,smpTrig,"
       "dT,Delay,Attenuator,AmpRange,AmpMid,DigMode,ChanMode")
FIGS = "samples,min,max,pp,mean,rms,ac_rms,frequency_hz,period_s,duty,rise_s,fall_s"

def main():
    root, count, samples = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    folders = {name: os.path.join(root, name) for name in ("bins", "measured", "measured-quarter", "bins-quarter")}
    for f in folders.values():
        os.makedirs(f, exist_ok=True)
    head = b"CH1WAV" + struct.pack("<bb", 0, 8) + struct.pack(">hh", 1000, 0)
    head += struct.pack("<fffff", 1e-6, 0.0, 10.0, 5.0, 0.25) + struct.pack("<hh", 0, 1)
    period = bytes([30] * 100 + [220] * 100)
    wave = (period * (samples // 200 + 2))
    bare, measured = [OWN + "\r\n"], [OWN + "," + FIGS + "\r\n"]
    for n in range(1, count + 1):
        shift = n % 200
        data = head + wave[shift:shift + samples]
        name = "capture-%06d.bin" % n
        path = os.path.join(folders["bins"], name)
        with open(path, "wb") as f:
            f.write(data)
        os.link(path, os.path.join(folders["measured"], name))
        if n <= count // 4:
            os.link(path, os.path.join(folders["measured-quarter"], name))
            os.link(path, os.path.join(folders["bins-quarter"], name))
        t = "2027-01-04T%02d:%02d:%02d.%03dZ" % (n // 36000 % 24, n // 600 % 60, n // 10 % 60, n % 10 * 100)
        own = "%d,%s,%d,49320,VARNIK Capture Record,CH1WAV,0,8,1000,0,1e-06,0,10,5,0.25,0,1" % (n, t, len(data))
        figs = "%d,30,220,190,%s,%s,95,5000,0.0002,0.5,2.5e-07,2.5e-07" % (samples, 125 + n % 7 * 0.01, 139.3 + n % 5 * 0.01)
        bare.append(own + "\r\n")
        measured.append(own + "," + figs + "\r\n")
    with open(os.path.join(folders["bins"], "index.csv"), "w", newline="") as f:
        f.write("".join(bare))
    with open(os.path.join(folders["measured"], "index.csv"), "w", newline="") as f:
        f.write("".join(measured))
    with open(os.path.join(folders["measured-quarter"], "index.csv"), "w", newline="") as f:
        f.write("".join(measured[: count // 4 + 1]))
    with open(os.path.join(folders["bins-quarter"], "index.csv"), "w", newline="") as f:
        f.write("".join(bare[: count // 4 + 1]))

if __name__ == "__main__":
    main()
