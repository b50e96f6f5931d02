#!/usr/bin/python3
"""velotra-codec h264-enc at 512 kbit/s CIF: ffmpeg decodes every frame
at >= 30 dB luma PSNR, every slice NAL unit fits the slice size, and the
stream's bit rate stays near the target. Usage: TOOL WORKDIR"""
import os
import re
import subprocess
import sys

tool, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
src, out, dec = (os.path.join(work, n) for n in ("cif.yuv", "cif.264", "dec.yuv"))
frames, fps = 45, 15
subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                f"testsrc2=size=352x288:rate={fps}", "-frames:v", str(frames), "-pix_fmt", "yuv420p",
                "-f", "rawvideo", src], check=True)
fail = False
for slice_size in (1200, 500, 0):
    subprocess.run([tool, "h264-enc", "--size", "352x288", "--fps", str(fps), "--bitrate", "512000",
                    "--slice-size", str(slice_size), src, out], check=True, stderr=subprocess.DEVNULL)
    data = open(out, "rb").read()
    starts = [m.start() for m in re.finditer(b"\x00\x00\x00\x01", data)]
    sizes = []
    for i, a in enumerate(starts):
        b = starts[i + 1] if i + 1 < len(starts) else len(data)
        if data[a + 4] & 0x1F in (1, 5):
            sizes.append(b - a - 4)
    if slice_size and max(sizes) > slice_size:
        print(f"FAIL slice {slice_size}: largest slice {max(sizes)} bytes")
        fail = True
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "h264", "-i", out,
                    "-f", "rawvideo", "-pix_fmt", "yuv420p", dec], check=True)
    stats = os.path.join(work, "psnr.txt")
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt",
                    "yuv420p", "-s", "352x288", "-i", dec, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                    "352x288", "-i", src, "-lavfi", f"psnr=stats_file={stats}", "-f", "null", "-"], check=True)
    ys = [float(re.search(r"psnr_y:([0-9.inf]+)", l).group(1)) for l in open(stats)]
    kbps = len(data) * 8 * fps / frames / 1000
    print(f"slice {slice_size}: {len(ys)} frames, min Y PSNR {min(ys):.2f} dB, {kbps:.0f} kbit/s, "
          f"{len(sizes)} slices, largest {max(sizes)} bytes")
    if len(ys) != frames or min(ys) < 30 or not 300 < kbps < 700:
        print("FAIL")
        fail = True
sys.exit(1 if fail else 0)
