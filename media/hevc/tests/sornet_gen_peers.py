#!/usr/bin/python3
"""sornet_gen_peers.py HEVC-GEN HEVC-DEC WORK [FIRST-SEED [SEEDS]]
hevc-gen streams with explicit (non-uniform) tile columns and rows,
several slices, deblocking and SAO, all intra and with P and B pictures:
ffmpeg (-threads 1), libde265 and the thumbnail decoder decode each, and
every picture two of them agree on must be libsornet's in every filter
mode at 1 and 8 threads. Pictures all three decode differently are listed
(with which of them libsornet equals) and not compared: there slices whose
slice_loop_filter_across_slices_enabled_flag differ meet, and SAO reads a
neighbour in another slice as the flag of the later one in decoding order
allows (H.265 8.7.3.2), as libsornet and the thumbnail decoder do, where
ffmpeg and libde265 take the current sample's slice flag (and ffmpeg
differs elsewhere too). Seeds FIRST-SEED
.. FIRST-SEED + SEEDS - 1 (default 1, 2) of every form."""
import concurrent.futures
import hashlib
import os
import subprocess
import sys

FORMS = [
    ('two_slices_at_tile_column', '--size 200x136 --ctb 32 --tiles 3x2 --tile-cols 2,3 --tile-rows 1 --slices 2'),
    ('three_slices_3x3', '--size 320x192 --ctb 32 --tiles 3x3 --tile-cols 2,5 --tile-rows 1,3 --slices 3'),
    ('four_slices_ctb16', '--size 208x120 --ctb 16 --tiles 4x2 --tile-cols 1,2,5 --tile-rows 3 --slices 4'),
    ('slices_in_tiles', '--size 256x160 --ctb 32 --tiles 3x2 --tile-cols 1,4 --tile-rows 2 --slices 7'),
    ('apart', '--size 200x136 --ctb 32 --tiles 3x2 --tile-cols 3,1 --tile-rows 2 --slices 3 --no-filter-across-tiles'),
]
# Both filters; deblocking alone (no SAO across slices with other flags:
# there the peers agree on every picture).
FILTERS = [('', '--deblock --sao'), ('_dbk', '--deblock')]
VARIANTS = [('intra', ''), ('inter', ' --inter --frames 3')]
MODES = [(t, m) for t in (1, 8) for m in range(8)]
# Always run: a second slice with SAO luma off and no filtering across
# slices meeting the first at a tile column edge (libsornet took the CTBs
# below the slice's first row beside the edge for the slice's own).
FIXED = [('slice_at_tile_column_99', '--size 200x136 --ctb 32 --tiles 3x2 --tile-cols 2,3 --tile-rows 1 --slices 2 '
          '--deblock --sao --inter --frames 3', 99)]


def planes(path, w, h):
    data = open(path, 'rb').read() if os.path.exists(path) else b''
    size = w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)
    return [hashlib.md5(data[i:i + size]).hexdigest() for i in range(0, len(data) - size + 1, size)]


def run(gen, dec, work, name, opts, seed):
    """(report lines, failure count, agreed pictures, three-way pictures) of one stream."""
    base = os.path.join(work, f'{name}_{seed}')
    s = base + '.hevc'
    subprocess.run([gen] + opts.split() + ['--seed', str(seed), s], check=True)
    size = opts.split('--size ')[1].split()[0]
    w, h = map(int, size.split('x'))
    subprocess.run(['ffmpeg', '-nostdin', '-v', 'quiet', '-threads', '1', '-i', s, '-f', 'rawvideo', '-pix_fmt',
                    'yuv420p', '-y', base + '.ff.yuv'])
    subprocess.run(['libde265-dec265', '-q', '-o', base + '.de.yuv', s], capture_output=True)
    subprocess.run([dec, '--decoder', 'thumb', '--yuv', base + '.th.yuv', s, base + '.md5'], capture_output=True)
    peers = {k: planes(f'{base}.{k}.yuv', w, h) for k in ('ff', 'de', 'th')}
    n = max(len(v) for v in peers.values())
    want = []
    lines, failed, agreed, three = [], 0, 0, 0
    for i in range(n):
        got = [peers[k][i] if i < len(peers[k]) else None for k in ('ff', 'de', 'th')]
        vote = next((g for g in got if g and got.count(g) >= 2), None)
        want.append((vote, got))
        if vote:
            agreed += 1
        else:
            three += 1
    for threads, mode in MODES:
        yuv = f'{base}.s{threads}_{mode}.yuv'
        r = subprocess.run([dec, '--decoder', 'sornet', '--threads', str(threads), '--filter-mode', str(mode),
                            '--yuv', yuv, s, base + '.md5'], capture_output=True, text=True)
        ours = planes(yuv, w, h)
        os.remove(yuv)
        if r.returncode != 0 or len(ours) != n:
            lines.append(f'{name} seed {seed} threads {threads} mode {mode}: {len(ours)} pictures, peers {n}; '
                         f'{r.stderr.strip()[:120]}')
            failed += 1
            continue
        for i, (vote, got) in enumerate(want):
            if vote and ours[i] != vote:
                who = [k for k, g in zip(('ffmpeg', 'libde265', 'thumbnail'), got) if g == vote]
                lines.append(f'{name} seed {seed} picture {i} threads {threads} mode {mode}: differs from '
                             f'{" and ".join(who)}')
                failed += 1
            elif not vote and threads == 1 and mode == 0:
                same = [k for k, g in zip(('ffmpeg', 'libde265', 'thumbnail'), got) if g == ours[i]]
                lines.append(f'{name} seed {seed} picture {i}: ffmpeg, libde265 and the thumbnail decoder all differ; '
                             f'libsornet equals {same or "none"}')
    for f in (s, base + '.ff.yuv', base + '.de.yuv', base + '.th.yuv', base + '.md5'):
        if os.path.exists(f):
            os.remove(f)
    return lines, failed, agreed, three


def main():
    gen, dec, work = sys.argv[1:4]
    first = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    seeds = int(sys.argv[5]) if len(sys.argv) > 5 else 2
    os.makedirs(work, exist_ok=True)
    jobs = [(f'{name}{fn}_{vn}', f'{opts} {fo}{vo}', seed) for name, opts in FORMS for fn, fo in FILTERS
            for vn, vo in VARIANTS for seed in range(first, first + seeds)] + FIXED
    failed = agreed = three = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(6, os.cpu_count() or 1)) as pool:
        for lines, f, a, t in pool.map(lambda j: run(gen, dec, work, *j), jobs):
            for l in lines:
                print(l)
            failed += f
            agreed += a
            three += t
    print(f'{len(jobs)} streams, {agreed} pictures two peers agree on, {three} on which all three differ; '
          f'{len(MODES)} libsornet runs each: {failed} failures')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
