// Prediction units of inter coding units: motion vector prediction
// (merge, AMVP, temporal) and motion-compensated prediction.
#pragma once

#include <cstdint>

struct RuxaH265ThreadCtx;
struct RuxaH265SliceHeader;

enum : int { kPart2Nx2N, kPart2NxN, kPartNx2N, kPartNxN, kPart2NxnU, kPart2NxnD, kPartnLx2N, kPartnRx2N };

// Parses one prediction unit (merge only when skip), derives and stores its
// motion and predicts its samples into the current picture. mergeFlag
// receives merge_flag.
int srnDecodePredictionUnit(RuxaH265ThreadCtx *thr, const RuxaH265SliceHeader *hdr, int xCb, int yCb, int nCbS,
                            int xPb, int yPb, int nPbW, int nPbH, int partIdx, int partMode, int ctDepth, bool skip,
                            int *mergeFlag);
// True when the luma sample (x, y) of the current picture lies in an intra block.
bool srnIsIntraAt(const RuxaH265ThreadCtx *thr, int x, int y);
