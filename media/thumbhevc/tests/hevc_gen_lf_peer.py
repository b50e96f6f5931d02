#!/usr/bin/python3
"""Loop filters on generated streams: for every form, hevc-gen writes a
stream, ffmpeg (-threads 1) and libde265 decode it, and the thumbnail
decoder's planes must equal both. Forms on which the peers disagree name
the peer that follows H.265 there, and ours must equal that one; a 'both'
form whose peers disagree fails (the generator wrote something doubtful).
Every form runs in 8-bit 4:2:0 (two seeds), 10-bit 4:2:0 and 8-bit 4:2:2.

Tiles with wavefronts: libde265 refuses the PPS and ffmpeg 5.1 starts its
wavefront rows at picture-wide rows of the tile scan, not at the rows of
each tile. Such a stream holds the same pictures as the one hevc-gen writes
with the same seed without --wpp (only the entropy coding differs), so
ours must equal both peers on that one ('nowpp').

usage: hevc_gen_lf_peer.py HEVC-GEN HEVC-DEC WORKDIR"""
import concurrent.futures
import os
import subprocess
import sys

F = '--deblock --sao --ctb 32 --size 320x192'
# (name, options, peer): peer 'both', 'de265', 'ffmpeg' or 'none' (decoded only)
FORMS = [
    ('deblock', '--deblock --ctb 32', 'both'),
    ('sao', '--sao --ctb 32', 'both'),
    ('both', F, 'both'),
    ('ctb64', '--deblock --sao --ctb 64 --size 256x128', 'both'),
    # one CTB wide; a last CTB column and row cut by the picture's edge
    ('one_ctb_wide', '--deblock --sao --ctb 32 --size 24x96', 'both'),
    ('partial_ctbs', '--deblock --sao --ctb 64 --size 200x136', 'both'),
    ('tiles', F + ' --tiles 3x2', 'both'),
    ('tiles_nofilter', F + ' --tiles 3x2 --no-filter-across-tiles', 'both'),
    ('tiles_explicit', F + ' --tiles 3x3 --tile-cols 2,5 --tile-rows 1,3', 'both'),
    ('tiles_explicit_nofilter', F + ' --tiles 3x3 --tile-cols 2,5 --tile-rows 1,3 --no-filter-across-tiles', 'both'),
    ('wpp', F + ' --wpp', 'both'),
    ('wpp_dependent', F + ' --wpp --unit-segments 2 --dependent', 'both'),
    ('dependent', F + ' --piece-segments 3 --dependent', 'both'),
    ('tiles_dependent', F + ' --tiles 2x2 --piece-segments 4 --dependent', 'both'),
    ('pcm', F + ' --pcm 5,4', 'both'),
    ('d12_422', F + ' --bitdepth 12 --chroma 422', 'both'),
    ('pcm_d12', F + ' --bitdepth 12 --pcm 10,9', 'both'),
    ('slices_in_tiles', '--ctb 32 --size 320x192 --tiles 2x2 --slices 7', 'both'),
    ('slices_whole_tiles', '--deblock --ctb 32 --size 320x192 --tiles 3x2 --slices 2', 'both'),
    ('tiles_wpp', F + ' --tiles 3x2 --wpp', 'nowpp'),
    ('tiles_wpp_nofilter', F + ' --tiles 3x3 --tile-cols 2,5 --tile-rows 1,3 --wpp --no-filter-across-tiles',
     'nowpp'),
    ('tiles_wpp_dependent', F + ' --tiles 2x2 --wpp --piece-segments 3 --dependent', 'nowpp'),
    ('qp_delta', F + ' --qp-delta random', 'both'),
    # ffmpeg 5.1 deblocks slices differently (per-slice offsets, disabled
    # slices) and with CTBs of 16 and 8 runs SAO on samples it has not
    # deblocked yet; it filters PCM samples that pcm_loop_filter_disabled_flag
    # exempts; ffmpeg 5.1 has no CTBs of 8.
    ('slices_deblock', '--deblock --ctb 32 --size 320x192 --piece-segments 3', 'de265'),
    ('slices_tiles_deblock', '--deblock --ctb 32 --size 320x192 --tiles 2x2 --unit-segments 1', 'de265'),
    ('slices_in_tiles_deblock', '--deblock --ctb 32 --size 320x192 --tiles 2x2 --slices 7', 'de265'),
    ('wpp_slices_deblock', '--deblock --ctb 32 --size 320x192 --wpp --slices 4', 'de265'),
    # Listed, not compared: slices that filter across their borders next to
    # slices that do not. SAO then may read a neighbour only as the later
    # slice's flag allows (the reference decoder's rule, ours); ffmpeg uses
    # the current CTB's flag both ways, libde265 differs again.
    ('slices_sao', '--sao --ctb 32 --size 320x192 --piece-segments 3', 'none'),
    ('wpp_slices_sao', '--sao --ctb 32 --size 320x192 --wpp --unit-segments 1', 'none'),
    ('ctb16', '--deblock --sao --ctb 16', 'de265'),
    # 12-bit with cu_qp_delta: ffmpeg 5.1 differs from libde265 also with
    # both loop filters off (reconstruction, not filtering)
    ('qp_delta_d12', F + ' --bitdepth 12 --qp-delta random', 'de265'),
    ('ctb8', '--deblock --sao --ctb 8', 'de265'),
    ('pcm_nofilter', F + ' --pcm 5,4 --pcm-no-filter', 'de265'),
    ('pcm8_nofilter_tiles', F + ' --pcm 8,8 --pcm-no-filter --tiles 2x2', 'de265'),
]


# (suffix, extra options, seed) of each form's runs
RUNS = [('', '', 1), ('', '', 2), ('_10', ' --bitdepth 10', 3), ('_422', ' --chroma 422', 4)]


def run_form(gen, dec, work, emu, name, opts, peer, seed):
    """One stream: None when it passes, else the reason."""
    base = os.path.join(work, f'{name}_{seed}')
    s = base + '.hevc'
    subprocess.run(emu + [gen] + opts.split() + ['--seed', str(seed), s], check=True)
    ref = s
    if peer == 'nowpp':
        ref = base + '.ref.hevc'
        subprocess.run(emu + [gen] + opts.replace('--wpp', '').split() + ['--seed', str(seed), ref], check=True)
    ff = subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-threads', '1', '-i', ref, '-f', 'rawvideo',
                         '-'], capture_output=True).stdout
    subprocess.run(['libde265-dec265', '-q', '-o', base + '.de.yuv', ref], capture_output=True)
    de = open(base + '.de.yuv', 'rb').read() if os.path.exists(base + '.de.yuv') else b''
    r = subprocess.run(emu + [dec, '--decoder', 'thumb', '--yuv', base + '.yuv', s, base + '.md5'],
                       capture_output=True, text=True)
    ours = open(base + '.yuv', 'rb').read() if os.path.exists(base + '.yuv') else b''
    for f in (s, ref, base + '.de.yuv', base + '.yuv', base + '.md5'):
        if os.path.exists(f):
            os.remove(f)
    if r.returncode != 0:
        return f'hevc-dec failed: {r.stderr.strip()[:200]}'
    if peer == 'none':
        return None
    if (not ff and peer != 'de265') or not de:
        return 'a peer decoded nothing'
    if peer in ('both', 'nowpp') and ff != de:
        return 'peers disagree'
    want = de if peer == 'de265' else ff
    if ours != want:
        return f'differs from {"libde265" if peer == "de265" else "ffmpeg"}'
    return None


def main():
    gen, dec, work = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(work, exist_ok=True)
    emu = os.environ.get('TOOL_EMULATOR', '').split()
    jobs = [(name + sfx, opts + extra, peer, seed) for name, opts, peer in FORMS for sfx, extra, seed in RUNS]
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
        futs = [pool.submit(run_form, gen, dec, work, emu, *j) for j in jobs]
        for (name, _, _, seed), fut in zip(jobs, futs):
            why = fut.result()
            if why:
                print(f'{name} seed {seed}: {why}')
                failed += 1
    print(f'{len(jobs) - failed} passed, {failed} failed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
