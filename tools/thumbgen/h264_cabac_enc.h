// CABAC arithmetic encoder of thumbgen (H.264 clause 9.3.4.2 to 9.3.4.5),
// appending bits MSB first to a bit vector.
#ifndef TOOLS_THUMBGEN_H264_CABAC_ENC_H
#define TOOLS_THUMBGEN_H264_CABAC_ENC_H

#include <stdint.h>

#include <algorithm>
#include <vector>

// The bins of I_PCM and residual-free Intra 16x16 macroblocks: mb_type,
// intra_chroma_pred_mode, mb_qp_delta, the luma DC coded_block_flag and
// the terminate bins. Contexts are addressed by ctxIdx.
class CabacEnc {
public:
    explicit CabacEnc(std::vector<int> &bits) : out(bits) {}
    // Context states at SliceQPY qp from the (m, n) pairs of I slices
    // (Tables 9-12, 9-17, 9-18 and 9-24) of the contexts used here.
    void init(int qp)
    {
        static const int mn[][3] = {{3, 20, -15},  {4, 2, 54},    {5, 3, 74},    {6, -28, 127}, {7, -23, 104},
                                    {8, -6, 53},   {9, -1, 54},   {10, 7, 51},   {60, 0, 41},   {61, 0, 63},
                                    {62, 0, 63},   {63, 0, 63},   {64, -9, 83},  {65, 4, 86},   {66, 0, 97},
                                    {67, -7, 72},  {85, -17, 123}, {86, -12, 115}, {87, -16, 122}, {88, -11, 115}};
        for (const auto &c : mn) {
            int pre = ((c[1] * qp) >> 4) + c[2];
            pre = std::min(126, std::max(1, pre));
            if (pre <= 63) {
                state[c[0]] = 63 - pre;
                mps[c[0]] = 0;
            } else {
                state[c[0]] = pre - 64;
                mps[c[0]] = 1;
            }
        }
        start();
    }
    void start()
    {
        low = 0;
        range = 510;
        outstanding = 0;
        first = true;
    }
    void decision(int ctx, int bin)  // ctxIdx ctx
    {
        static const uint8_t lps[64][4] = {
            {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205}, {116, 142, 169, 195},
            {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166}, {95, 116, 137, 158},  {90, 110, 130, 150},
            {85, 104, 123, 142},  {81, 99, 117, 135},   {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},
            {66, 80, 95, 110},    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
            {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},     {41, 50, 59, 69},
            {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},     {33, 41, 48, 56},     {32, 39, 46, 53},
            {30, 37, 43, 50},     {29, 35, 41, 48},     {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},
            {23, 28, 33, 39},     {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
            {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},     {14, 18, 21, 24},
            {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},     {12, 14, 17, 20},     {11, 14, 16, 19},
            {11, 13, 15, 18},     {10, 12, 15, 17},     {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},
            {8, 10, 12, 14},      {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
            {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2}};
        static const uint8_t next_lps[64] = {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
                                             13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
                                             24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
                                             33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};
        const int r = lps[state[ctx]][(range >> 6) & 3];
        range -= r;
        if (bin != mps[ctx]) {
            low += range;
            range = r;
            if (state[ctx] == 0)
                mps[ctx] = 1 - mps[ctx];
            state[ctx] = next_lps[state[ctx]];
        } else if (state[ctx] < 62) {
            state[ctx]++;
        }
        renorm();
    }
    // A terminate bin; 1 flushes the code word, its last bit being the stop bit.
    void terminate(int bin)
    {
        range -= 2;
        if (!bin) {
            renorm();
            return;
        }
        low += range;
        range = 2;
        renorm();
        put((low >> 9) & 1);
        out.push_back((low >> 8) & 1);
        out.push_back(1);
    }

private:
    void renorm()
    {
        while (range < 256) {
            if (low < 256) {
                put(0);
            } else if (low >= 512) {
                low -= 512;
                put(1);
            } else {
                low -= 256;
                outstanding++;
            }
            range <<= 1;
            low <<= 1;
        }
    }
    void put(int b)
    {
        if (first)
            first = false;
        else
            out.push_back(b);
        for (; outstanding > 0; outstanding--)
            out.push_back(1 - b);
    }
    std::vector<int> &out;
    int state[460] = {}, mps[460] = {};
    uint32_t low = 0, range = 510;
    int outstanding = 0;
    bool first = true;
};

#endif
