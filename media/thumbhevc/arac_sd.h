// Per-picture state the slice decoder shares with the loop filters.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>

#include "arac_cabac.h"

struct arac_sao_rec {
    uint8_t type[3];  // 0 off, 1 band, 2 edge
    uint8_t band[3];  // band position or edge class
    int8_t offset[3][4];
};

// loop-filter parameters of the slice holding a CTB
struct arac_lf_ctb {
    int32_t slice_addr;   // SliceAddrRs
    int8_t beta_offset;   // slice_beta_offset_div2 * 2
    int8_t tc_offset;     // slice_tc_offset_div2 * 2
    uint8_t lf_across;    // slice_loop_filter_across_slices_enabled_flag
    uint8_t pad;
};

// what the loop filters need of the SPS and PPS of the picture in lf_pic,
// taken while its slices are decoded (a later unit may replace the sets
// before the filters run)
struct arac_lf_pic {
    uint8_t cfi, bd_y, bd_c;
    uint8_t pcm_nf;          // pcm_loop_filter_disabled_flag
    uint8_t bypass;          // transquant_bypass_enabled_flag
    uint8_t across_tiles;    // loop_filter_across_tiles_enabled_flag
};

struct aracd_pred_weight;

// Records of the threaded mode: the parse of a picture writes, per CTB, the
// sample operations of its CUs (intra prediction, residuals, PCM samples,
// inter prediction, availability marks) into an arena of fixed blocks; row
// tasks replay them while the parse goes on.
constexpr int ARAC_REC_BLOCK_LOG2 = 20;
constexpr int32_t ARAC_REC_STOP = 1 << 30; // progress word: no more in this call
// a row task asleep on a progress word until it reaches target
struct arac_rec_waiter {
    int32_t *word;
    int32_t target;
};
struct arac_rec {
    // read by the row tasks, written between calls
    int on;                // this picture is parsed into records
    const void *pic;       // the picture they belong to
    uint8_t **blk;         // blocks; offset 0 means none
    uint32_t *head, *tail; // per CTB: first and last segment
    int32_t *row_done;     // per CTB row: CTBs replayed (progress words)
    void *proto;           // replay state of the picture (kernels, planes)
    int proto_wide;        // proto holds 16-bit samples
    aracd_pred_weight (*wt)[2][16]; // per slice number: its weights
    uint8_t weighted[128];
    // the parse's own, on cache lines of their own (the parse writes them
    // for every operation), then the words the threads exchange, each
    // kind apart
    char gap0[64];
    int nblk, blk_max;
    size_t used, cap, max; // max: bound from the picture size
    size_t peak;           // most a picture used
    int fail;              // an append found the arena at its bound
    char gap1[64];
    int32_t parsed; // CTBs parsed, in tile scan (progress word)
    char gap2[64];
    int32_t next_row;  // next row a task claims
    int32_t replaying; // row tasks that may still finish a row (atomic)
    int32_t epoch;     // bumped when a row or filter job is finished (atomic)
    char gap3[64];
    arac_rec_waiter waiter[8]; // one per row task
    char gap4[64];
};

// something an idle row task waits for has happened
inline void arac_rec_bump(arac_rec *r)
{
    std::atomic_ref<int32_t> e(r->epoch);
    e.fetch_add(1, std::memory_order_release);
    e.notify_all();
}

// The loop filters of a picture as its CTB rows are finished, as jobs per
// CTB row r: vertical edges of its lines but the last four once row r is
// reconstructed, of the last four once row r + 1 is too (it predicts from
// row r's last line unfiltered); H (horizontal edges, then the lines on
// both sides of the boundary above r saved) after the vertical edges of the
// lines it filters; S (SAO) after H of rows r and r + 1. The jobs of one
// kind touch disjoint samples, so any ready job may run on any thread; a
// job is claimed and marked done under the lock. Whatever is left runs when
// the picture is post-processed.
enum : uint8_t { ARAC_LF_SDONE = 1 };
constexpr int ARAC_LF_SLOTS = 8; // SAO scratch blocks, one per row task
// Each job covers a range of CTB columns of its row (up to four parts);
// a part waits only for the parts next to it, so a row's jobs follow its
// reconstruction and several threads share the last rows.
constexpr int ARAC_LF_PARTS = 4;
struct arac_lf_chain {
    const void *pic;   // the picture it filters; null: none
    uint8_t *state;    // per CTB row: ARAC_LF_SDONE once every part is done
    uint8_t *part;     // per CTB row and job kind: parts claimed (bits 0-3), done (bits 4-7)
    uint8_t *cols;     // per CTB row: bit p, the columns at the start of part p saved for SAO
    int parts;         // column parts per row
    int rows;          // rows state holds
    int32_t lo;        // rows below it are done
    int32_t lock;      // (atomic)
    int32_t running;   // jobs claimed and not done (atomic)
    void *buf;         // per component: saved lines above, below, scratch
    size_t buf_size;
    size_t line_len[3], task_len[3];
    void *above[3], *below[3], *scratch[3];
    void *colbuf[3];   // per component, row and part start: the two columns there before SAO
};

// n CTBs of a row make the first parts' vertical edges ready
inline bool arac_lf_part_edge(const arac_lf_chain &c, int wctb, int n)
{
    for (int p = 1; p < c.parts; p++)
        if (p * wctb / c.parts + 1 == n)
            return true;
    return false;
}

struct arac_sd {
    int w4, h4;
    int32_t *cu_slice;  // slice address of the CU parsed there, -1 none
    int32_t *rec_slice; // slice address once reconstructed, -1 none
    uint8_t *depth;     // coding quadtree depth
    uint8_t *ipm;       // luma intra mode
    int8_t *qp;         // QpY
    uint8_t *flags;     // 1: PCM, 2: transquant bypass
    uint16_t *ctb_tile;
    uint32_t *rs2ts, *ts2rs;
    arac_sao_rec *sao;
    arac_lf_ctb *lf;    // per CTB
    uint8_t *slice_no;  // per 4x4: slice number (index of h->slice_refs)
    uint8_t *bs;        // per 4x4: bS of the left edge (bits 0-1), of the top edge (bits 2-3)
    const void *lf_pic; // picture the maps describe (loop filters run only on it)
    arac_lf_pic lfp;
    void *sao_copy;     // deblocked planes SAO reads from
    size_t sao_copy_size;
    uint8_t *rbsp;      // slice data without emulation prevention
    size_t rbsp_cap;
    uint8_t wpp_ctx[C_COUNT];
    uint8_t ds_ctx[C_COUNT];
    int ds_valid;
    const void *tile_pps; // PPS whose tile scan rs2ts holds
    uint32_t tile_key;
    arac_rec rec;
    arac_lf_chain chain;
};

