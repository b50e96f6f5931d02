#!/usr/bin/python3
"""peer.py ENC DEC FIXTURES WORKDIR: encodes the fixture WAVs with
audcodec-enc and checks the streams in ffmpeg, faad and audcodec-dec: no
decoder errors, the decodes agree, the payload bit rate is within 10 % of
the request, and the SNR against the source is within 2 dB of ffmpeg's own
encoder at 32 kbit/s mono 16 kHz and 128 kbit/s stereo 44.1 kHz."""
import os
import subprocess
import sys
import wave

import numpy as np

ENC, DEC, FIX, WORK = sys.argv[1:5]
os.makedirs(WORK, exist_ok=True)
fails = []


def run(args):
    r = subprocess.run(args, capture_output=True, text=True)
    return r.returncode, r.stderr


def wav_pcm(path):
    with wave.open(path) as w:
        ch = w.getnchannels()
        d = np.frombuffer(w.readframes(w.getnframes()), '<i2').reshape(-1, ch)
        return d.astype(np.float64), w.getframerate()


def raw(path, ch):
    return np.fromfile(path, '<i2').astype(np.float64).reshape(-1, ch)


def lag_of(src, dec, maxlag=4096):
    a, b = src[:, 0], dec[:, 0]
    size = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    xc = np.fft.irfft(np.fft.rfft(b, size) * np.conj(np.fft.rfft(a, size)), size)
    return int(np.argmax(xc[:maxlag + 1]))


def snr(src, dec):
    lag = lag_of(src, dec)
    seg = dec[lag:lag + len(src)]
    m = min(len(seg), len(src))
    s, e = src[1024:m - 1024], src[1024:m - 1024] - seg[1024:m - 1024]
    return 10 * np.log10(np.sum(s ** 2) / max(np.sum(e ** 2), 1e-9))


def adts_payload_bits(path):
    d = open(path, 'rb').read()
    p, bits, n = 0, 0, 0
    while p + 7 <= len(d):
        if d[p] != 0xFF or (d[p + 1] & 0xF6) != 0xF0:
            return None, 0
        ln = ((d[p + 3] & 3) << 11) | (d[p + 4] << 3) | (d[p + 5] >> 5)
        bits += 8 * (ln - 7)
        n += 1
        p += ln
    return bits, n


CASES = [  # source, kbit/s
    ('m16', 32), ('s16', 64), ('m22', 48), ('s32', 96), ('m44', 64), ('s44', 128),
    ('s44', 32), ('m48', 256), ('s48', 256), ('s48', 96), ('noise', 128), ('silence', 64),
]
REF = {('m16', 32): 'ref_m16.raw', ('s44', 128): 'ref_s44.raw'}

for name, kb in CASES:
    tag = f'{name}@{kb}'
    src, rate = wav_pcm(f'{FIX}/{name}.wav')
    ch = src.shape[1]
    aac = f'{WORK}/{name}_{kb}.aac'
    rc, err = run([ENC, f'{FIX}/{name}.wav', aac, '--bitrate', str(kb)])
    if rc:
        fails.append(f'{tag}: encoder failed: {err}')
        continue
    bits, frames = adts_payload_bits(aac)
    if bits is None:
        fails.append(f'{tag}: ADTS framing broken')
        continue
    kbps = bits / (frames * 1024 / rate) / 1000
    if name != 'silence' and abs(kbps - kb) > 0.1 * kb:
        fails.append(f'{tag}: {kbps:.1f} kbit/s')
    rc, err = run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-i', aac, '-f', 's16le', f'{aac}.ff.raw'])
    if rc or err.strip():
        fails.append(f'{tag}: ffmpeg: {err}')
        continue
    rc, err = run(['faad', '-q', '-b', '1', '-f', '2', '-o', f'{aac}.faad.raw', aac])
    if rc or 'rror' in err:
        fails.append(f'{tag}: faad: {err}')
    rc, err = run([DEC, aac, f'{aac}.our.wav', '--format', 'aac'])
    if rc:
        fails.append(f'{tag}: audcodec-dec: {err}')
        continue
    ff = raw(f'{aac}.ff.raw', ch)
    ours, _ = wav_pcm(f'{aac}.our.wav')
    m = min(len(ff), len(ours))
    diff = np.abs(ff[:m] - ours[:m]).max() if m else 0
    if abs(len(ff) - len(ours)) > 1024 or diff > 8:
        fails.append(f'{tag}: ffmpeg and our decode differ ({len(ff)} vs {len(ours)} frames, max {diff})')
    fdiff = -1
    if rate > 24000:  # below, faad decodes as implicit SBR at twice the rate
        fa = np.fromfile(f'{aac}.faad.raw', '<i2').astype(np.float64)
        if ch == 1 and len(fa) >= 2 * (len(ff) - 1024) - 16:
            fa = fa.reshape(-1, 2)[:, :1]  # faad writes mono as two channels
        else:
            fa = fa.reshape(-1, ch)
        # faad leaves out the first unit
        k = min(len(fa), len(ff) - 1024)
        fdiff = np.abs(fa[:k] - ff[1024:1024 + k]).max() if k > 0 else 1e9
        if fdiff > 8:
            fails.append(f'{tag}: faad and ffmpeg decodes differ (max {fdiff})')
    line = f'{tag}: {kbps:.1f} kbit/s, ffmpeg/ours max diff {diff:.0f}, faad {fdiff:.0f}'
    if name not in ('silence',):
        q = snr(src, ff)
        line += f', SNR {q:.2f} dB'
        if (name, kb) in REF:
            r = snr(src, raw(f'{FIX}/{REF[(name, kb)]}', ch))
            line += f' (ffmpeg aac {r:.2f} dB)'
            if q < r - 2:
                fails.append(f'{tag}: SNR {q:.2f} dB against ffmpeg aac {r:.2f} dB')
    print(line)

for f in fails:
    print('FAIL', f)
sys.exit(1 if fails else 0)
