// Coding-tree decoding entry points shared by the slice loops.
#pragma once

struct RuxaH265DecState;
struct RuxaH265ThreadCtx;
struct RuxaH265SliceHeader;

// Decodes the coding quadtree of one CTB on the thread's CABAC engine.
int appiDecodeCodingTree_H265Dec(int xCtb, int yCtb, int log2Ctb, int depth, const RuxaH265SliceHeader *hdr,
                                 RuxaH265ThreadCtx *thr);
// z-scan availability of luma position (xN, yN) for the block at (xC, yC).
bool srnAvailableZs(const RuxaH265DecState *st, const RuxaH265ThreadCtx *thr, int xC, int yC, int xN, int yN);
