#!/usr/bin/python3
"""Inter prediction against the peers.

x265 streams (every directory given): hevc-dec --decoder thumb --check-hash
passes (each picture's MD5 SEI), its framemd5 lines equal ffmpeg's
(-threads 1, cropped, output order) and its planes equal libde265's. Where
libde265 fails its own MD5 check or reads a reference it lacks (small CTBs
with slices, the CRAs of open GOPs) its planes are not compared; ffmpeg and
the MD5 SEI still are.

hevc-gen streams (P and B pictures of skip, merge and AMVP CUs, vectors far
outside the picture, long-term references, tiles, PCM, weighted tables,
10/12-bit and 4:2:2): ours must equal ffmpeg and libde265 where they agree,
else the named peer. The 0/255 patterns of --h2v2 take the 8-bit 2-D
intermediate to 33150: ffmpeg (SIMD and C differ between themselves) and
libde265 disagree there, and ours keeps it in 16 bits as libde265 does.

usage: hevc_inter_peer.py HEVC-DEC HEVC-GEN WORKDIR FIXTURE-DIR...
"""
import concurrent.futures
import glob
import os
import subprocess
import sys

G = '--size 320x192 --frames 6'
# (name, options, peer): 'both' or the peer ours must equal
FORMS = [
    ('inter', G + ' --inter --ctb 32', 'both'),
    ('inter_refs4', G + ' --inter --refs 4 --seed 3', 'both'),
    ('no_tmvp', G + ' --inter --no-tmvp --seed 5', 'both'),
    ('weighted', G + ' --inter --weighted', 'both'),
    ('long_term', '--size 320x192 --frames 8 --inter --long-term', 'both'),
    ('long_term_weighted', '--size 320x192 --frames 8 --inter --long-term --weighted --seed 7', 'both'),
    ('tiles', G + ' --inter --ctb 32 --tiles 3x2', 'both'),
    ('tiles2', G + ' --inter --ctb 32 --tiles2 2x2', 'both'),
    ('pcm', G + ' --inter --ctb 32 --pcm 5,4', 'both'),
    ('d10', G + ' --inter --bitdepth 10 --weighted', 'both'),
    ('d12_422', G + ' --inter --bitdepth 12 --chroma 422 --weighted', 'both'),
    ('i422', G + ' --inter --chroma 422', 'both'),
    ('d10_pcm_tiles', G + ' --inter --bitdepth 10 --pcm 9,8 --tiles 2x2 --ctb 32', 'both'),
    # the second picture left out: the later ones name a reference that is
    # not there, which ffmpeg and libde265 predict from a grey picture
    ('missing_ref', '--size 192x128 --frames 5 --inter --no-tmvp', 'both', 'drop2'),
    ('missing_ref_tmvp', '--size 192x128 --frames 6 --inter --refs 2 --seed 4', 'both', 'drop2'),
    ('h2v2', '--h2v2', 'de265'),
    ('h2v2_weighted', '--h2v2-weighted', 'de265'),
]


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, **kw)


def md5_lines(text):
    return [l.split(',')[-1].strip() for l in text.splitlines() if l.strip() and not l.startswith('#')]


def x265_case(tool, emu, s, work):
    name = os.path.basename(s)[:-5]
    base = os.path.join(work, name)
    msgs = []
    r = run(emu + [tool, '--decoder', 'thumb', '--check-hash', '--yuv', base + '.yuv', s, base + '.md5'], text=True)
    if r.returncode != 0:
        return False, f'{name}: hevc-dec failed: {r.stderr.strip()[:300]}'
    ours = md5_lines(open(base + '.md5').read())
    ff = run(['ffmpeg', '-v', 'error', '-threads', '1', '-flags', 'unaligned', '-i', s, '-f', 'framemd5', '-'], text=True)
    theirs = md5_lines(ff.stdout)
    ok = True
    if not theirs or ours != theirs:
        msgs.append(f'framemd5 {ours} ffmpeg {theirs}')
        ok = False
    de = run(['libde265-dec265', '-q', '-o', base + '.de.yuv', s], text=True)
    check = run(['libde265-dec265', '-q', '-c', s], text=True)
    de_sound = check.returncode == 0 and 'non-existing' not in de.stderr + check.stderr
    same = de.returncode == 0 and open(base + '.yuv', 'rb').read() == open(base + '.de.yuv', 'rb').read()
    if not same:
        if de_sound:
            msgs.append('planes differ from libde265')
            ok = False
        else:
            msgs.append('libde265 fails its own hash check here: not compared')
    for f in (base + '.yuv', base + '.de.yuv'):
        if os.path.exists(f):
            os.remove(f)
    return ok, f'{name}: {len(ours)} pictures' + ('; ' + '; '.join(msgs) if msgs else '')


def drop_second_picture(path):
    d = open(path, 'rb').read()
    starts = []
    i = d.find(b'\0\0\1')
    while i >= 0:
        starts.append(i)
        i = d.find(b'\0\0\1', i + 3)
    starts.append(len(d))
    out, pic = [], 0
    for a, b in zip(starts, starts[1:]):
        u = d[a:b]
        if (u[3] >> 1) & 63 < 32:
            pic += u[5] >> 7  # first_slice_segment_in_pic_flag
            if pic == 2:
                continue
        out.append(u)
    open(path, 'wb').write(b''.join(out))


def gen_case(tool, gen, emu, form, work):
    name, opts, peer = form[:3]
    base = os.path.join(work, 'gen_' + name)
    r = run(emu + [gen] + opts.split() + [base + '.hevc'])
    if r.returncode != 0:
        return False, f'{name}: hevc-gen failed'
    if len(form) > 3:
        drop_second_picture(base + '.hevc')
    r = run(emu + [tool, '--decoder', 'thumb', '--yuv', base + '.yuv', base + '.hevc', base + '.md5'], text=True)
    if r.returncode != 0:
        return False, f'{name}: hevc-dec failed: {r.stderr.strip()[:300]}'
    run(['ffmpeg', '-v', 'error', '-threads', '1', '-flags', 'unaligned', '-i', base + '.hevc', '-f', 'rawvideo', '-y', base + '.ff.yuv'])
    run(['libde265-dec265', '-q', '-o', base + '.de.yuv', base + '.hevc'])
    data = {}
    for k in ('yuv', 'ff.yuv', 'de.yuv'):
        p = base + '.' + k
        data[k] = open(p, 'rb').read() if os.path.exists(p) else b''
        if os.path.exists(p):
            os.remove(p)
    agree = data['ff.yuv'] == data['de.yuv'] and data['ff.yuv']
    if peer == 'both':
        if not agree:
            return False, f'{name}: the peers disagree (doubtful stream)'
        ok = data['yuv'] == data['ff.yuv']
    else:
        ok = data['yuv'] == data[('de' if peer == 'de265' else 'ff') + '.yuv']
    return ok, f'{name}: ' + ('equal' if ok else 'differs from ' + ('the peers' if peer == 'both' else peer))


def main():
    tool, gen, work = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(work, exist_ok=True)
    emu = os.environ.get('TOOL_EMULATOR', '').split()
    streams = sorted(s for d in sys.argv[4:] for s in glob.glob(os.path.join(d, '*.hevc')))
    if not streams:
        print('no fixtures in', sys.argv[4:])
        return 1
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as ex:
        jobs = [ex.submit(x265_case, tool, emu, s, work) for s in streams]
        jobs += [ex.submit(gen_case, tool, gen, emu, f, work) for f in FORMS]
        results = [j.result() for j in jobs]
    failed = 0
    for ok, msg in results:
        print(('' if ok else 'FAIL ') + msg)
        failed += not ok
    print(f'{len(results) - failed} passed, {failed} failed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
