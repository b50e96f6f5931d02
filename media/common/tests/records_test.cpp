// Layouts of the shared records: natural on 64-bit hosts, the fixed word
// layout on the 32-bit target (checked there by static_assert in the
// headers; these checks hold on both).
#include <vornscmn/scmn.h>
#include <vornscmn/scmn_mfal.h>
#include <vornscmn/simgp_img.h>
#include <vornscmn/sthmb_bitb.h>

#include <gtest/gtest.h>

#include <cstddef>

TEST(Records, FieldOrder)
{
    EXPECT_EQ(sizeof(scmn_mfal), 17 * sizeof(void *));
    EXPECT_EQ(offsetof(scmn_mfal, user), 13 * sizeof(void *));
    EXPECT_EQ(offsetof(scmn_mfal, size), 7 * sizeof(void *));

    EXPECT_EQ(offsetof(simgp_img, height), 4 * sizeof(int32_t));
    EXPECT_EQ(offsetof(simgp_img, stride), 8 * sizeof(int32_t));
    EXPECT_EQ(offsetof(simgp_img, buf_height), 12 * sizeof(int32_t));
    EXPECT_EQ(offsetof(simgp_img, plane), 16 * sizeof(int32_t));
    EXPECT_LT(offsetof(simgp_img, plane), offsetof(simgp_img, fmt));
    EXPECT_EQ(offsetof(simgp_img, rsz_mode), offsetof(simgp_img, layout) + 4);
    EXPECT_EQ(offsetof(simgp_img, fmt) - offsetof(simgp_img, reserved20), 16u);
    if (sizeof(void *) == 4) {
        EXPECT_EQ(sizeof(simgp_img), 44u * 4);
        EXPECT_EQ(offsetof(simgp_img, fmt), 24u * 4);
        EXPECT_EQ(sizeof(scmn_bsr), 28u);
    }

    EXPECT_LT(offsetof(sthmb_bitb, buf_size), offsetof(sthmb_bitb, data_size));
    EXPECT_LT(offsetof(sthmb_bitb, data_size), offsetof(sthmb_bitb, mt));
}
