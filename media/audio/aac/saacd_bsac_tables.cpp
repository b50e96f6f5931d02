// BSAC models and probability tables (ISO/IEC 14496-3, Tables 4.A.31 to 4.A.65).
#include "saacd_bsac_tables.h"

namespace saacd {

// Holds the constant data behind the arithmetic decoding of a BSAC unit and does no work itself. A
// row of bsac_si_types names, through its model field, the entry of bsac_cband_model that codes
// the bands after the 0th, while the 0th band has a single model of its own. The cband_si decoded
// there indexes bsac_msb_plane, and bsac_prob supplies the probabilities of the sliced bits. The
// raw arrays are private and leave the file as plain pointers, so the counts written beside them
// must be changed together with the arrays.
const bsac_si_type bsac_si_types[32] = {
    {6, 6, 4, 0},    {5, 6, 6, 1},    {6, 8, 4, 0},    {5, 8, 6, 1},    {6, 8, 8, 2},    {6, 10, 4, 0},
    {5, 10, 6, 1},   {6, 10, 8, 2},   {5, 10, 10, 3},  {6, 12, 4, 0},   {5, 12, 6, 1},   {6, 12, 8, 2},
    {8, 12, 12, 4},  {6, 14, 4, 0},   {5, 14, 6, 1},   {6, 14, 8, 2},   {8, 14, 12, 4},  {9, 14, 14, 5},
    {6, 15, 4, 0},   {5, 15, 6, 1},   {6, 15, 8, 2},   {8, 15, 12, 4},  {10, 15, 15, 6}, {8, 16, 12, 4},
    {10, 16, 16, 6}, {9, 17, 14, 5},  {10, 17, 17, 6}, {10, 18, 18, 6}, {12, 19, 19, 6}, {12, 20, 20, 6},
    {12, 21, 21, 6}, {12, 22, 22, 6},
};

namespace {

// Entries are lower bounds on a scale of 0x4000, so a symbol's share is the gap to the entry
// before it, with 0x4000 standing before the first. Here the gaps are 14510, 901, 640 and 333,
// which gives the first symbol about 89 percent.
const uint16_t kScf1[4] = {0x0752, 0x03cd, 0x014d, 0x0000};
const uint16_t kScf2[8] = {0x112f, 0x0de7, 0x0a8b, 0x07c1, 0x047a, 0x023a, 0x00d4, 0x0000};
// Has as many symbols as kScf4 but more weight at the front: the first gap is 8345 here and 6897
// there. Swapping the two would still decode, but to wrong symbols.
const uint16_t kScf3[16] = {0x1f67, 0x1c5f, 0x18d8, 0x1555, 0x1215, 0x0eb4, 0x0adc, 0x0742,
                            0x0408, 0x01e6, 0x00df, 0x0052, 0x0032, 0x0023, 0x000c, 0x0000};
const uint16_t kScf4[16] = {0x250f, 0x22b8, 0x2053, 0x1deb, 0x1b05, 0x186d, 0x15df, 0x12d9,
                            0x0f77, 0x0c01, 0x0833, 0x050d, 0x0245, 0x008c, 0x0033, 0x0000};
// Entries must fall strictly. The last two, 1 and 0, leave the final symbol the smallest possible
// share of one count; two equal neighbours would give a symbol an empty interval that no bit
// pattern can select.
const uint16_t kScf5[32] = {0x08a8, 0x074e, 0x0639, 0x0588, 0x048c, 0x03cf, 0x032e, 0x0272, 0x01bc, 0x013e, 0x00e4,
                            0x0097, 0x0069, 0x0043, 0x002f, 0x0029, 0x0020, 0x001b, 0x0018, 0x0015, 0x0012, 0x000f,
                            0x000d, 0x000c, 0x000a, 0x0009, 0x0007, 0x0006, 0x0004, 0x0003, 0x0001, 0x0000};
// Flatter than kScf5 over the same 32 symbols: the first one gets 13270 counts of 16384 instead of
// 14168.
const uint16_t kScf6[32] = {0x0c2a, 0x099f, 0x0809, 0x06ec, 0x0603, 0x053d, 0x0491, 0x040e, 0x0394, 0x030a, 0x02a5,
                            0x0259, 0x0202, 0x01bc, 0x0170, 0x0133, 0x0102, 0x00c9, 0x0097, 0x0073, 0x004f, 0x0037,
                            0x0022, 0x0016, 0x000f, 0x000b, 0x0009, 0x0007, 0x0005, 0x0003, 0x0001, 0x0000};
// The flattest of the scalefactor models. The first symbol is still the likeliest, but with only
// 1186 counts, and the tail falls in steps of 17 or 18, about a thousandth of the scale for each
// symbol.
const uint16_t kScf7[64] = {
    0x3b5e, 0x3a90, 0x39d3, 0x387c, 0x3702, 0x3566, 0x33a7, 0x321c, 0x2f90, 0x2cf2, 0x29fe, 0x26fa, 0x23e4,
    0x20df, 0x1e0d, 0x1ac4, 0x1804, 0x159a, 0x131e, 0x10e7, 0x0e5b, 0x0c9c, 0x0b78, 0x0a21, 0x08fd, 0x07b7,
    0x06b5, 0x062c, 0x055d, 0x04f6, 0x04d4, 0x044b, 0x038e, 0x02e2, 0x029d, 0x0236, 0x0225, 0x01f2, 0x01cf,
    0x01ad, 0x019c, 0x0179, 0x0168, 0x0157, 0x0146, 0x0135, 0x0123, 0x0112, 0x0101, 0x00f0, 0x00df, 0x00ce,
    0x00bc, 0x00ab, 0x009a, 0x0089, 0x0078, 0x0067, 0x0055, 0x0044, 0x0033, 0x0022, 0x0011, 0x0000};

// Five symbols cover cband_si 0 to 4, which is the largest value in the rows of bsac_si_types that
// select model 0. kCb1 to kCb5 pair with the limits 6, 8, 10, 12 and 14 in the same way, so these
// models cannot produce a value above the limit of their row.
const uint16_t kCb0[5] = {0x3ef6, 0x3b59, 0x1b12, 0x12a3, 0x0000};
const uint16_t kCb1[7] = {0x3d51, 0x33ae, 0x1cff, 0x0fb7, 0x07e4, 0x022b, 0x0000};
const uint16_t kCb2[9] = {0x3a47, 0x2aec, 0x1e05, 0x1336, 0x0e7d, 0x0860, 0x05e0, 0x044a, 0x0000};
const uint16_t kCb3[11] = {0x36be, 0x27ae, 0x20f4, 0x1749, 0x14d5, 0x0d46, 0x0ad3, 0x0888, 0x0519, 0x020b, 0x0000};
const uint16_t kCb4[13] = {0x3983, 0x2e77, 0x2b03, 0x1ee8, 0x1df9, 0x1307, 0x11e4,
                           0x0b4d, 0x094c, 0x0497, 0x0445, 0x0040, 0x0000};
const uint16_t kCb5[15] = {0x306f, 0x249e, 0x1f56, 0x1843, 0x161a, 0x102d, 0x0f6c, 0x0c81,
                           0x0af2, 0x07a8, 0x071a, 0x0454, 0x0413, 0x0016, 0x0000};
// Shared by rows whose limit runs from 15 to 22, so the model alone does not bound the result. In
// a row with limit 15, symbol 20 is still decodable, with 4 counts of 16384, and only a comparison
// with the row's largest field can reject it.
const uint16_t kCb6[23] = {0x31af, 0x2001, 0x162d, 0x127e, 0x0f05, 0x0c34, 0x0b8f, 0x0a61, 0x0955, 0x0825, 0x07dd, 0x06a9,
                           0x0688, 0x055b, 0x054b, 0x02f7, 0x0198, 0x0077, 0x0010, 0x000c, 0x0008, 0x0004, 0x0000};
// Serves the 0th band for every row, although largest0 varies from 6 to 22, so here too a symbol
// may exceed the limit of its row. Symbol 11 has the widest gap, 0x231b - 0x13db = 3904 counts or
// about 24 percent; symbols 0 to 3 have 8 counts each.
const uint16_t kCband0[23] = {0x3ff8, 0x3ff0, 0x3fe8, 0x3fe0, 0x3fd7, 0x3f31, 0x3cd7, 0x3bc9,
                              0x3074, 0x2bcf, 0x231b, 0x13db, 0x0d51, 0x0603, 0x044c, 0x0080,
                              0x0030, 0x0028, 0x0020, 0x0018, 0x0010, 0x0008, 0x0000};
const uint16_t kMsUsed[2] = {0x2ccd, 0x0000};
// The gaps are 2458, 9830, 2458 and 1638, so the second symbol takes 60 percent of the scale.
const uint16_t kStereoInfo[4] = {0x3666, 0x1000, 0x0666, 0x0000};
// Half of 0x4000, so both outcomes are equally likely.
const uint16_t kNoiseFlag[2] = {0x2000, 0x0000};

// Takes two bare hex digits and makes them the high byte: X(39) is 0x3900, or 57/64 of the scale.
// Digits have to stay below 40, since a p of 0x4000 would leave no room for a 1.
#define X(v) uint16_t(0x##v##00)

// The suffixes follow the fields of bsac_prob: m lists go to msb, z lists to zero and n lists to
// nz. The digit after T is the row counted from one, and the last digit is the slot, also counted
// from one.
const uint16_t kT1m[15] = {X(39), X(3a), X(2f), X(3b), X(2f), X(37), X(2c), X(3b),
                           X(30), X(36), X(2d), X(39), X(2f), X(37), X(2c)};
const uint16_t kT2m[15] = {X(28), X(28), X(25), X(29), X(26), X(27), X(23), X(2a),
                           X(27), X(28), X(24), X(28), X(25), X(26), X(22)};
const uint16_t kT3m[15] = {X(3d), X(3d), X(33), X(3d), X(33), X(3b), X(33), X(3d),
                           X(32), X(3b), X(31), X(3e), X(37), X(3c), X(33)};
// All 65 context positions must be present. The list is handed on as a bare pointer, so a shorter
// one would compile and be read past its end.
const uint16_t kT3z1[65] = {
    X(37), X(3a), X(28), X(3b), X(26), X(2c), X(24), X(3a), X(25), X(2b), X(24), X(31), X(23), X(29), X(23), X(30),
    X(2c), X(1d), X(22), X(1a), X(1c), X(16), X(27), X(22), X(1a), X(1d), X(19), X(1c), X(1e), X(2c), X(24), X(19),
    X(1e), X(1f), X(1c), X(2b), X(24), X(29), X(27), X(24), X(13), X(1a), X(20), X(18), X(23), X(25), X(1f), X(2c),
    X(23), X(36), X(28), X(31), X(25), X(14), X(12), X(18), X(14), X(21), X(22), X(10), X(1e), X(30), X(26), X(12),
    X(22)};
// One plane below the MSB, the higher bits can only be 1 if they are not zero, so a single
// probability is enough.
const uint16_t kT3n1[1] = {X(31)};
const uint16_t kT4m[15] = {X(39), X(3a), X(2e), X(3a), X(2f), X(34), X(2a), X(3a),
                           X(30), X(35), X(2c), X(36), X(2b), X(31), X(25)};
const uint16_t kT4z1[65] = {
    X(1e), X(1d), X(1c), X(1d), X(1c), X(1d), X(1b), X(1d), X(1e), X(1e), X(1a), X(1e), X(1c), X(1d), X(1b), X(1a),
    X(1a), X(18), X(18), X(18), X(17), X(17), X(18), X(1a), X(17), X(17), X(19), X(18), X(16), X(17), X(16), X(15),
    X(17), X(18), X(16), X(1c), X(17), X(19), X(17), X(15), X(1c), X(15), X(16), X(0f), X(18), X(14), X(17), X(1a),
    X(1a), X(1e), X(18), X(1c), X(1b), X(15), X(13), X(15), X(14), X(16), X(15), X(17), X(16), X(1b), X(18), X(14),
    X(14)};
const uint16_t kT4n1[1] = {X(36)};
const uint16_t kT5m[15] = {X(3d), X(3d), X(32), X(3d), X(33), X(3d), X(36), X(3d),
                           X(35), X(3c), X(35), X(3f), X(3b), X(3f), X(3d)};
const uint16_t kT5z1[65] = {
    X(3c), X(3d), X(2b), X(3d), X(29), X(35), X(2c), X(3d), X(2b), X(34), X(2b), X(38), X(2b), X(37), X(2a), X(39),
    X(34), X(24), X(2a), X(1c), X(1f), X(16), X(35), X(25), X(1a), X(2a), X(22), X(2b), X(2a), X(35), X(26), X(1a),
    X(26), X(25), X(27), X(35), X(2d), X(38), X(32), X(2e), X(18), X(16), X(29), X(25), X(31), X(2c), X(23), X(36),
    X(30), X(3c), X(33), X(3b), X(34), X(17), X(1a), X(1c), X(19), X(29), X(2a), X(24), X(27), X(3c), X(36), X(1d),
    X(31)};
const uint16_t kT5n1[1] = {X(31)};
const uint16_t kT5z2[65] = {
    X(34), X(38), X(27), X(39), X(27), X(2f), X(22), X(38), X(25), X(2d), X(20), X(33), X(20), X(29), X(1e), X(2b),
    X(23), X(1a), X(1a), X(1b), X(18), X(17), X(1e), X(1c), X(1b), X(1c), X(1b), X(1a), X(18), X(1d), X(1b), X(18),
    X(19), X(1b), X(1a), X(1d), X(1e), X(1f), X(1b), X(1e), X(12), X(14), X(1a), X(13), X(1c), X(1b), X(19), X(20),
    X(1e), X(30), X(29), X(2d), X(25), X(13), X(17), X(14), X(13), X(1e), X(1f), X(11), X(19), X(21), X(1e), X(15),
    X(1a)};
// Two decoded planes leave three non-zero patterns, 1 to 3, hence three entries.
const uint16_t kT5n2[3] = {X(2a), X(2b), X(28)};
const uint16_t kT6m[15] = {X(38), X(3a), X(2d), X(3a), X(2d), X(36), X(2d), X(3a),
                           X(2d), X(36), X(2b), X(3a), X(28), X(36), X(27)};
const uint16_t kT6z1[65] = {
    X(2b), X(30), X(25), X(2f), X(26), X(2d), X(24), X(30), X(25), X(2b), X(24), X(2d), X(25), X(28), X(25), X(2a),
    X(29), X(23), X(22), X(1e), X(1b), X(19), X(26), X(23), X(1f), X(1d), X(22), X(1b), X(18), X(21), X(21), X(1d),
    X(1d), X(1f), X(1f), X(29), X(26), X(2a), X(21), X(23), X(18), X(1a), X(1d), X(20), X(1c), X(1a), X(1e), X(29),
    X(28), X(2f), X(23), X(2f), X(26), X(1d), X(17), X(1d), X(1c), X(1e), X(21), X(17), X(22), X(23), X(23), X(14),
    X(1a)};
const uint16_t kT6n1[1] = {X(30)};
const uint16_t kT6z2[65] = {
    X(19), X(19), X(19), X(1b), X(17), X(1b), X(1a), X(10), X(19), X(16), X(18), X(1e), X(19), X(1a), X(17), X(1b),
    X(17), X(15), X(15), X(15), X(17), X(14), X(19), X(17), X(16), X(16), X(12), X(13), X(12), X(16), X(15), X(15),
    X(13), X(16), X(16), X(1c), X(14), X(17), X(16), X(14), X(14), X(14), X(15), X(14), X(13), X(13), X(15), X(18),
    X(16), X(1f), X(1a), X(1e), X(18), X(17), X(16), X(16), X(13), X(14), X(13), X(11), X(15), X(16), X(15), X(12),
    X(13)};
const uint16_t kT6n2[3] = {X(2b), X(28), X(27)};
const uint16_t kT7m[15] = {X(3d), X(3d), X(35), X(3e), X(35), X(3f), X(3b), X(3e),
                           X(32), X(3f), X(3a), X(3f), X(3d), X(3f), X(3b)};
// This list and the other two z lists of table 7 appear in two rows of bsac_prob, the seventh and
// the ninth, so an edit changes both.
const uint16_t kT7z1[65] = {
    X(3f), X(3f), X(32), X(3f), X(35), X(3e), X(37), X(3f), X(2d), X(3c), X(30), X(3f), X(37), X(3e), X(34), X(3f),
    X(39), X(26), X(2f), X(1e), X(24), X(15), X(37), X(31), X(1b), X(26), X(23), X(3a), X(39), X(3e), X(2b), X(22),
    X(28), X(2f), X(25), X(3e), X(37), X(3e), X(3d), X(39), X(1a), X(33), X(25), X(28), X(3c), X(38), X(2c), X(3d),
    X(38), X(3f), X(3b), X(3f), X(3a), X(1e), X(1b), X(18), X(18), X(3b), X(3a), X(12), X(2f), X(3f), X(3b), X(1b),
    X(35)};
const uint16_t kT7n1[1] = {X(2f)};
const uint16_t kT7z2[65] = {
    X(3c), X(3e), X(30), X(3e), X(31), X(3a), X(31), X(3d), X(2c), X(39), X(2e), X(3c), X(2d), X(3c), X(31), X(3d),
    X(31), X(21), X(2c), X(26), X(28), X(1d), X(2b), X(28), X(28), X(24), X(22), X(21), X(23), X(2d), X(25), X(1f),
    X(21), X(2b), X(27), X(32), X(2d), X(34), X(2a), X(35), X(18), X(18), X(1f), X(1e), X(2e), X(2a), X(24), X(30),
    X(2b), X(3e), X(3d), X(3d), X(3a), X(1e), X(2b), X(26), X(19), X(34), X(35), X(1c), X(26), X(33), X(2a), X(1c),
    X(2b)};
const uint16_t kT7n2[3] = {X(28), X(29), X(24)};
const uint16_t kT7z3[65] = {
    X(35), X(3b), X(29), X(3b), X(2a), X(31), X(27), X(3b), X(26), X(2f), X(24), X(34), X(23), X(2d), X(20), X(33),
    X(27), X(1c), X(24), X(1c), X(1c), X(19), X(27), X(28), X(1b), X(1d), X(20), X(1b), X(1a), X(23), X(1d), X(17),
    X(1e), X(24), X(21), X(2b), X(21), X(28), X(20), X(23), X(1b), X(15), X(1b), X(14), X(1a), X(1a), X(20), X(2a),
    X(22), X(37), X(2f), X(32), X(2a), X(17), X(17), X(16), X(19), X(25), X(23), X(15), X(19), X(25), X(22), X(14),
    X(1b)};
// Three decoded planes leave the patterns 1 to 7, hence seven entries.
const uint16_t kT7n3[7] = {X(2d), X(25), X(23), X(25), X(25), X(26), X(24)};
const uint16_t kT8m[15] = {X(3b), X(3c), X(34), X(3c), X(34), X(3a), X(30), X(3c),
                           X(32), X(3a), X(31), X(3c), X(30), X(39), X(2f)};
// Shared like the z lists of table 7, here by the eighth and the tenth row of bsac_prob.
const uint16_t kT8z1[65] = {
    X(35), X(38), X(2c), X(39), X(2c), X(34), X(2b), X(38), X(2e), X(34), X(2d), X(36), X(2a), X(33), X(28), X(31),
    X(31), X(26), X(29), X(20), X(23), X(1f), X(2d), X(26), X(20), X(26), X(23), X(25), X(21), X(2c), X(24), X(1d),
    X(25), X(24), X(24), X(30), X(28), X(30), X(29), X(22), X(1e), X(1c), X(25), X(1d), X(23), X(23), X(25), X(33),
    X(2c), X(37), X(2b), X(34), X(2c), X(1e), X(1c), X(21), X(1b), X(29), X(2a), X(1d), X(26), X(32), X(2a), X(20),
    X(24)};
const uint16_t kT8n1[1] = {X(32)};
const uint16_t kT8z2[65] = {
    X(29), X(2e), X(26), X(2f), X(26), X(2d), X(26), X(2e), X(25), X(2b), X(26), X(2f), X(23), X(2a), X(23), X(28),
    X(28), X(21), X(24), X(20), X(20), X(1b), X(24), X(1f), X(1c), X(21), X(22), X(1d), X(1c), X(1f), X(1c), X(19),
    X(1e), X(21), X(21), X(29), X(22), X(23), X(21), X(1c), X(1a), X(1a), X(21), X(21), X(1c), X(1c), X(1f), X(27),
    X(25), X(2d), X(27), X(2a), X(23), X(1c), X(1d), X(1a), X(1a), X(1b), X(1d), X(18), X(20), X(23), X(1f), X(19),
    X(1c)};
const uint16_t kT8n2[3] = {X(2b), X(29), X(28)};
const uint16_t kT8z3[65] = {
    X(1c), X(1e), X(1b), X(1e), X(1c), X(1e), X(19), X(1a), X(1f), X(1f), X(19), X(20), X(1a), X(1f), X(17), X(1b),
    X(1a), X(19), X(18), X(19), X(18), X(16), X(19), X(1a), X(19), X(17), X(18), X(17), X(18), X(16), X(17), X(14),
    X(16), X(18), X(1a), X(1c), X(1c), X(1c), X(17), X(17), X(15), X(15), X(16), X(16), X(15), X(14), X(17), X(1b),
    X(1a), X(23), X(1c), X(1d), X(1a), X(16), X(16), X(15), X(14), X(18), X(15), X(13), X(17), X(19), X(16), X(14),
    X(14)};
const uint16_t kT8n3[7] = {X(28), X(25), X(25), X(27), X(25), X(26), X(25)};
const uint16_t kT9m[15] = {X(3d), X(3e), X(33), X(3e), X(35), X(3e), X(37), X(3e),
                           X(34), X(3e), X(35), X(3f), X(3d), X(3f), X(3c)};
const uint16_t kT9n1[1] = {X(2e)};
const uint16_t kT9n2[3] = {X(29), X(2a), X(27)};
const uint16_t kT9n3[7] = {X(2d), X(25), X(24), X(25), X(24), X(25), X(23)};
// Breaks the 2^d - 1 pattern of the shorter lists: four planes would give 15 entries, but there
// are 16. An index computed for those lists does not carry over without checking.
const uint16_t kT9n4[16] = {X(28), X(25), X(23), X(23), X(22), X(22), X(22), X(22),
                            X(22), X(22), X(22), X(21), X(20), X(22), X(21), X(20)};
const uint16_t kT10m[15] = {X(3b), X(3c), X(34), X(3c), X(32), X(39), X(2e), X(3d),
                            X(34), X(39), X(2f), X(3c), X(2d), X(37), X(2d)};
const uint16_t kT10n1[1] = {X(31)};
const uint16_t kT10n2[3] = {X(2b), X(2a), X(29)};
const uint16_t kT10n3[7] = {X(27), X(26), X(25), X(25), X(25), X(22), X(22)};
const uint16_t kT10n4[16] = {X(22), X(23), X(23), X(23), X(22), X(23), X(22), X(23),
                             X(22), X(22), X(22), X(22), X(22), X(20), X(21), X(22)};

#undef X

}  // namespace

// The order is fixed by the model field of bsac_si_types. Each count is the highest symbol plus
// one.
const bsac_model bsac_cband_model[7] = {{kCb0, 5}, {kCb1, 7}, {kCb2, 9}, {kCb3, 11},
                                        {kCb4, 13}, {kCb5, 15}, {kCb6, 23}};
const bsac_model bsac_cband0_model = {kCband0, 23};
// Entry 0 has a null pointer and no symbols, so index 0 has to be handled before a symbol is
// decoded.
const bsac_model bsac_scf_model[8] = {{nullptr, 0}, {kScf1, 4}, {kScf2, 8}, {kScf3, 16},
                                      {kScf4, 16}, {kScf5, 32}, {kScf6, 32}, {kScf7, 64}};
const bsac_model bsac_ms_used_model = {kMsUsed, 2};
const bsac_model bsac_stereo_info_model = {kStereoInfo, 4};
const bsac_model bsac_noise_flag_model = {kNoiseFlag, 2};

// Up to 14 two neighbouring values share a plane, so 5 and 6 both give 3; from 15 on each value
// has its own, 15 giving 8 and 22 giving 15. In bsac_prob, nnz of row i equals entry i + 1 here
// minus one: row 6 has 3 because entry 7 is 4. Unfilled slots there are null, and zero has one
// slot fewer than nz, so nzero and nnz must each limit their own index.
const uint8_t bsac_msb_plane[23] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Tables 9 and 10 take the planes below the MSB with zero higher bits from 7 and 8.
const bsac_prob_table bsac_prob[10] = {
    {kT1m, {}, {}, 0, 0},
    {kT2m, {}, {}, 0, 0},
    {kT3m, {kT3z1}, {kT3n1}, 1, 1},
    {kT4m, {kT4z1}, {kT4n1}, 1, 1},
    {kT5m, {kT5z1, kT5z2}, {kT5n1, kT5n2}, 2, 2},
    {kT6m, {kT6z1, kT6z2}, {kT6n1, kT6n2}, 2, 2},
    {kT7m, {kT7z1, kT7z2, kT7z3}, {kT7n1, kT7n2, kT7n3}, 3, 3},
    {kT8m, {kT8z1, kT8z2, kT8z3}, {kT8n1, kT8n2, kT8n3}, 3, 3},
    {kT9m, {kT7z1, kT7z2, kT7z3}, {kT9n1, kT9n2, kT9n3, kT9n4}, 3, 4},
    {kT10m, {kT8z1, kT8z2, kT8z3}, {kT10n1, kT10n2, kT10n3, kT10n4}, 3, 4},
};

}  // namespace saacd
