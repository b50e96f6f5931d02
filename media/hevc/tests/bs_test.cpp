// Boundary strengths between two inter blocks from their motion (H.265
// 8.7.2.4): reference pictures compared as pictures whatever list or index
// names them, vectors 4 quarter samples apart, bi-prediction pairs in both
// orders.
#include <gtest/gtest.h>

#include "srn_internal.h"

namespace {

RuxaH265PicBuf picA, picB;

// L0 = {A, B, A}, L1 = {B, A}: A and B each sit at several indices.
RuxaH265SliceRefLists lists()
{
    RuxaH265SliceRefLists l{};
    l.list[0].count = 3;
    l.list[0].pic[0] = &picA;
    l.list[0].pic[1] = &picB;
    l.list[0].pic[2] = &picA;
    l.list[1].count = 2;
    l.list[1].pic[0] = &picB;
    l.list[1].pic[1] = &picA;
    return l;
}

// One list's motion, refIdx < 0 for none.
RuxaH265MvField mf(int r0, int x0, int y0, int r1 = -1, int x1 = 0, int y1 = 0)
{
    RuxaH265MvField f{};
    f.refIdx[0] = (int8_t)r0;
    f.refIdx[1] = (int8_t)r1;
    f.predFlag[0] = r0 >= 0;
    f.predFlag[1] = r1 >= 0;
    f.mv[0][0] = (int16_t)x0;
    f.mv[0][1] = (int16_t)y0;
    f.mv[1][0] = (int16_t)x1;
    f.mv[1][1] = (int16_t)y1;
    return f;
}

} // namespace

TEST(SornetBs, MotionRule)
{
    const RuxaH265SliceRefLists l = lists();
    struct Case {
        const char *what;
        RuxaH265MvField p, q;
        int bs;
    } cases[] = {
        {"same picture and vector", mf(0, 5, -3), mf(0, 5, -3), 0},
        {"vectors 3 apart", mf(0, 5, -3), mf(0, 8, 0), 0},
        {"x 4 apart", mf(0, 5, -3), mf(0, 9, -3), 1},
        {"y 4 apart", mf(0, 5, -3), mf(0, 5, 1), 1},
        {"y -4 apart", mf(0, 5, -3), mf(0, 5, -7), 1},
        {"other picture", mf(0, 0, 0), mf(1, 0, 0), 1},
        {"A through L0[2]", mf(0, 0, 0), mf(2, 1, 1), 0},
        {"A through L1[1]", mf(0, 0, 0), mf(-1, 0, 0, 1, 2, -2), 0},
        {"B through L1[0]", mf(1, 0, 0), mf(-1, 0, 0, 0, 4, 0), 1},
        {"one vector against two", mf(0, 0, 0), mf(0, 0, 0, 0, 0, 0), 1},
        {"bi A,B both", mf(0, 0, 0, 0, 8, 8), mf(2, 3, 3, 0, 5, 5), 0},
        {"bi A,B second far", mf(0, 0, 0, 0, 8, 8), mf(0, 0, 0, 0, 12, 8), 1},
        {"bi A,B crossed", mf(0, 0, 0, 0, 8, 8), mf(1, 8, 8, 1, 0, 0), 0},
        {"bi A,B crossed far", mf(0, 0, 0, 0, 8, 8), mf(1, 8, 8, 1, 0, 4), 1},
        {"bi A,B against A,A", mf(0, 0, 0, 0, 0, 0), mf(0, 0, 0, 1, 0, 0), 1},
        {"bi A,A same", mf(0, 1, 1, 1, 9, 9), mf(2, 1, 1, 1, 9, 9), 0},
        {"bi A,A swapped", mf(0, 1, 1, 1, 9, 9), mf(2, 9, 9, 1, 1, 1), 0},
        {"bi A,A straight far, crossed near", mf(0, 0, 0, 1, 8, 0), mf(0, 8, 0, 1, 0, 0), 0},
        {"bi A,A both orders far", mf(0, 0, 0, 1, 8, 0), mf(0, 0, 4, 1, 8, 0), 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(srnMotionBs_H265Dec(c.p, &l, c.q, &l), c.bs) << c.what;
        EXPECT_EQ(srnMotionBs_H265Dec(c.q, &l, c.p, &l), c.bs) << c.what << " (P and Q swapped)";
    }
}

// P and Q in different slices: the same picture at different indices.
TEST(SornetBs, ListsOfTwoSlices)
{
    const RuxaH265SliceRefLists lp = lists();
    RuxaH265SliceRefLists lq{};
    lq.list[0].count = 1;
    lq.list[0].pic[0] = &picB;
    EXPECT_EQ(srnMotionBs_H265Dec(mf(1, 0, 0), &lp, mf(0, 0, 0), &lq), 0);
    EXPECT_EQ(srnMotionBs_H265Dec(mf(0, 0, 0), &lp, mf(0, 0, 0), &lq), 1);
    // An index past the list names no picture: never the same.
    EXPECT_EQ(srnMotionBs_H265Dec(mf(5, 0, 0), &lp, mf(5, 0, 0), &lp), 1);
    EXPECT_EQ(srnMotionBs_H265Dec(mf(0, 0, 0), nullptr, mf(0, 0, 0), nullptr), 1);
}
