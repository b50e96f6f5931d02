// Anaglyph packing against a per-pixel model; geometry refusals.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vornscmn/simgp_fpa.h"

namespace {

struct Pics {
    std::vector<uint8_t> s, d;
    simgp_img src = {}, dst = {};
    Pics(int dw, int h, std::mt19937 &rng)
    {
        s.resize(static_cast<size_t>(6) * dw * h);
        for (auto &b : s)
            b = static_cast<uint8_t>(rng());
        d.assign(static_cast<size_t>(3) * dw * h + 64, 0xA5);
        src.fmt = dst.fmt = SIMGP_FMT_RGB888;
        src.width[0] = 2 * dw;
        dst.width[0] = dw;
        src.height[0] = dst.height[0] = h;
        src.stride[0] = 6 * dw;
        dst.stride[0] = 3 * dw;
        src.plane[0] = s.data();
        dst.plane[0] = d.data() + 32;
    }
    bool guards() const
    {
        for (int k = 0; k < 32; ++k)
            if (d[k] != 0xA5 || d[d.size() - 1 - k] != 0xA5)
                return false;
        return true;
    }
};

TEST(Fpa, MatchesModelBothOrders)
{
    std::mt19937 rng(1);
    const int sizes[][2] = {{1, 1}, {7, 3}, {8, 1}, {9, 2}, {15, 5}, {16, 4}, {33, 7}, {640, 360}};
    for (const auto &sz : sizes)
        for (int order : {1, 2}) {
            const int dw = sz[0], h = sz[1];
            Pics p(dw, h, rng);
            ASSERT_EQ(simgp_fpa(&p.src, &p.dst, order), 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < dw; ++x) {
                    const uint8_t *l = &p.s[static_cast<size_t>(y) * 6 * dw + 3 * x];
                    const uint8_t *r = l + 3 * dw;
                    const uint8_t *red = order == 1 ? l : r, *gb = order == 1 ? r : l;
                    const uint8_t *o = p.dst.plane[0] + static_cast<size_t>(y) * 3 * dw + 3 * x;
                    ASSERT_EQ(o[0], red[0]) << dw << "x" << h << " " << x << "," << y;
                    ASSERT_EQ(o[1], gb[1]);
                    ASSERT_EQ(o[2], gb[2]);
                }
            EXPECT_TRUE(p.guards());
        }
}

TEST(Fpa, RefusedGeometry)
{
    std::mt19937 rng(2);
    struct Case {
        const char *what;
        void (*mod)(simgp_img &, simgp_img &, int &);
    } cases[] = {
        {"order 0", [](simgp_img &, simgp_img &, int &o) { o = 0; }},
        {"order 3", [](simgp_img &, simgp_img &, int &o) { o = 3; }},
        {"spare bytes", [](simgp_img &s, simgp_img &d, int &) { s.stride[0] += 8; d.stride[0] += 4; }},
        {"src stride", [](simgp_img &s, simgp_img &, int &) { s.stride[0] += 6; }},
        {"rgba", [](simgp_img &s, simgp_img &d, int &) { s.fmt = d.fmt = SIMGP_FMT_RGBA8888; }},
        {"bgr", [](simgp_img &s, simgp_img &d, int &) { s.fmt = d.fmt = SIMGP_FMT_BGR888; }},
        {"width", [](simgp_img &s, simgp_img &, int &) { s.width[0] -= 1; }},
        {"height", [](simgp_img &s, simgp_img &, int &) { s.height[0] += 1; }},
        {"zero", [](simgp_img &s, simgp_img &d, int &) { s.width[0] = d.width[0] = 0; s.stride[0] = d.stride[0] = 0; }},
        {"null", [](simgp_img &s, simgp_img &, int &) { s.plane[0] = nullptr; }},
    };
    for (const Case &c : cases) {
        Pics p(16, 4, rng);
        int order = 1;
        c.mod(p.src, p.dst, order);
        EXPECT_EQ(simgp_fpa(&p.src, &p.dst, order), -1) << c.what;
        for (uint8_t b : p.d)
            ASSERT_EQ(b, 0xA5) << c.what;
    }
}

} // namespace
