#!/usr/bin/env python3
"""recording_checks.py FILE SECONDS [LONGEST]: the checks of a call
recording (as in check_callrec.sh): ffprobe reads exactly one stream,
amr_nb, 8000 Hz, mono, lasting SECONDS within 0.2 s (or, given LONGEST,
the seconds the caller measured around the recording's start and stop,
between SECONDS - 0.2 and LONGEST + 0.2: a loaded machine stops it
late); ffmpeg decodes it and the 1 kHz tone of the microphone is there.
Prints each failure; exits 1 on any."""
import json
import subprocess
import sys

import numpy


def failures(path, seconds, longest=None):
    out = []
    j = json.loads(subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path],
                                  stdout=subprocess.PIPE, text=True).stdout or "{}")
    s = j.get("streams", [])
    if len(s) != 1 or (s[0].get("codec_name"), s[0].get("sample_rate"), s[0].get("channels")) != ("amr_nb", "8000", 1):
        out.append(f"streams: {[(x.get('codec_name'), x.get('sample_rate'), x.get('channels')) for x in s]}")
    d = float(j.get("format", {}).get("duration", "nan"))
    top = max(seconds, longest if longest is not None else seconds)
    if not seconds - 0.2 <= d <= top + 0.2:
        out.append(f"duration {d}, want {seconds}" + ("" if top == seconds else f" to {top:.2f}"))
    pcm = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", "8000", "-"],
                         stdout=subprocess.PIPE).stdout
    x = numpy.frombuffer(pcm, dtype="<i2").astype(float)
    x = x[1600:len(x) - 800]  # the codec start-up and the last frames
    if len(x) < 800:
        return out + [f"{len(pcm) // 2} samples decoded"]
    p = numpy.abs(numpy.fft.rfft(x * numpy.hanning(len(x)))) ** 2
    f = numpy.fft.rfftfreq(len(x), 1 / 8000)
    band = (f > 950) & (f < 1050)
    if not p[band].sum() > 20 * p[~band].sum():
        out.append("no tone at 1 kHz: %g" % (p[band].sum() / p[~band].sum()))
    return out


if __name__ == "__main__":
    bad = failures(sys.argv[1], float(sys.argv[2]), float(sys.argv[3]) if len(sys.argv) > 3 else None)
    for b in bad:
        print("FAIL", b)
    sys.exit(1 if bad else 0)
