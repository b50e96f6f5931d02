// Slice groups: the macroblock-to-slice-group map of every map type
// (H.264 clause 8.2.2) and the walk to the next macroblock of a slice.
#include <string.h>

#include "s264d_int.h"

namespace {

// Deals out runs of run_length_minus1 + 1 macroblocks to the groups in turn until the picture is
// full. With two groups and run_length_minus1 of 1 and 0, seven macroblocks map to 0 0 1 0 0 1 0.
void map_interleaved(s264d_ctx *c, const s264d_pps *p)
{
    const int n = p->num_slice_groups_minus1 + 1, size = c->mb_count;
    int i = 0;
    do {
        for (int g = 0; g < n && i < size; g++, i++) {
            // The second bound cuts the final run at the picture's end.
            for (int j = 0; j <= p->run_length_minus1[g] && i + j < size; j++)
                c->slice_map[i + j] = static_cast<uint16_t>(g);
            i += p->run_length_minus1[g];
        }
    } while (i < size);
}

// Each row starts n / 2 groups further on than the row above: with four groups, row 0 reads 0 1 2
// 3 and row 1 reads 2 3 0 1.
void map_dispersed(s264d_ctx *c, const s264d_pps *p)
{
    const int n = p->num_slice_groups_minus1 + 1, w = c->mb_w;
    for (int i = 0; i < c->mb_count; i++)
        c->slice_map[i] = static_cast<uint16_t>(((i % w) + (((i / w) * n) / 2)) % n);
}

void map_foreground(s264d_ctx *c, const s264d_pps *p)
{
    const int n = p->num_slice_groups_minus1 + 1, w = c->mb_w;
    for (int i = 0; i < c->mb_count; i++)
        c->slice_map[i] = static_cast<uint16_t>(n - 1);
    // Going down to group 0 lets the lower group number win where rectangles overlap; the last
    // group keeps what no rectangle covers.
    for (int g = n - 2; g >= 0; g--) {
        const int y0 = p->top_left[g] / w, x0 = p->top_left[g] % w;
        const int y1 = p->bottom_right[g] / w, x1 = p->bottom_right[g] % w;
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                c->slice_map[y * w + x] = static_cast<uint16_t>(g);
    }
}

// Spirals out from the centre, giving group 0 the first units0 macroblocks met. On a 4x4 picture
// with direction 0 and units0 = 4 it visits (2,2), (1,2), (1,1), (2,1).
void map_box_out(s264d_ctx *c, const s264d_pps *p, int units0)
{
    const int w = c->mb_w, h = c->mb_h, dir = p->slice_group_change_direction_flag;
    for (int i = 0; i < c->mb_count; i++)
        c->slice_map[i] = 1;
    int x = (w - dir) / 2, y = (h - dir) / 2;
    int left = x, top = y, right = x, bottom = y;
    int xdir = dir - 1, ydir = dir;
    for (int k = 0; k < units0;) {
        const bool vacant = c->slice_map[y * w + x] == 1;
        if (vacant)
            c->slice_map[y * w + x] = 0;
        // At the edge of the visited box the walk widens the box by one and turns. Clamping at the
        // picture's side can land it on macroblocks already taken, which is why k counts vacant
        // ones; units0 must not exceed mb_count or the loop would not end.
        if (xdir == -1 && x == left) {
            left = left > 0 ? left - 1 : 0;
            x = left;
            xdir = 0;
            ydir = 2 * dir - 1;
        } else if (xdir == 1 && x == right) {
            right = right < w - 1 ? right + 1 : w - 1;
            x = right;
            xdir = 0;
            ydir = 1 - 2 * dir;
        } else if (ydir == -1 && y == top) {
            top = top > 0 ? top - 1 : 0;
            y = top;
            xdir = 1 - 2 * dir;
            ydir = 0;
        } else if (ydir == 1 && y == bottom) {
            bottom = bottom < h - 1 ? bottom + 1 : h - 1;
            y = bottom;
            xdir = 2 * dir - 1;
            ydir = 0;
        } else {
            x += xdir;
            y += ydir;
        }
        k += vacant ? 1 : 0;
    }
}

// Group 0 gets units0 macroblocks in either direction: of 100 with units0 = 30, direction 0 gives
// it the first 30, direction 1 the last 30.
void map_raster(s264d_ctx *c, const s264d_pps *p, int units0)
{
    const int dir = p->slice_group_change_direction_flag;
    const int upper = dir ? c->mb_count - units0 : units0;
    for (int i = 0; i < c->mb_count; i++)
        c->slice_map[i] = static_cast<uint16_t>(i < upper ? dir : 1 - dir);
}

// The same split as map_raster, but counted down the columns, so k is the column-order index while
// the map stays in raster order.
void map_wipe(s264d_ctx *c, const s264d_pps *p, int units0)
{
    const int dir = p->slice_group_change_direction_flag, w = c->mb_w, h = c->mb_h;
    const int upper = dir ? c->mb_count - units0 : units0;
    int k = 0;
    for (int x = 0; x < w; x++)
        for (int y = 0; y < h; y++, k++)
            c->slice_map[y * w + x] = static_cast<uint16_t>(k < upper ? dir : 1 - dir);
}

}  // namespace

// Rebuilds slice_map from the PPS and the current slice header, so c->sh must be parsed first.
// Returns -1 with the map untouched when the PPS does not fit the picture.
int s264d_fmo_init(s264d_ctx *c, const s264d_pps *p)
{
    if (p->num_slice_groups_minus1 == 0) {
        memset(c->slice_map, 0, 2 * c->mb_count);
        return 0;
    }
    const int type = p->slice_group_map_type;
    if (type > 6)
        return -1;
    // The copy for type 6 reads mb_count entries of slice_group_id.
    if (type == 6 && p->pic_size_in_map_units_minus1 + 1 != c->mb_count)
        return -1;
    if (type == 0)
        for (int i = 0; i <= p->num_slice_groups_minus1; i++)
            if (p->run_length_minus1[i] >= c->mb_count)
                return -1;
    // Keeps map_foreground's writes inside the map.
    if (type == 2)
        for (int i = 0; i < p->num_slice_groups_minus1; i++)
            if (p->bottom_right[i] >= c->mb_count || p->top_left[i] % c->mb_w > p->bottom_right[i] % c->mb_w)
                return -1;
    // The product can reach 65535 * 65536, beyond 32 bits, so it is formed in 64 and then capped
    // at the picture size.
    const int64_t u = int64_t(c->sh.slice_group_change_cycle) * (p->slice_group_change_rate_minus1 + 1);
    const int units0 = static_cast<int>(u < c->mb_count ? u : c->mb_count);
    switch (type) {
    case 0: map_interleaved(c, p); break;
    case 1: map_dispersed(c, p); break;
    case 2: map_foreground(c, p); break;
    case 3: map_box_out(c, p, units0); break;
    case 4: map_raster(c, p, units0); break;
    case 5: map_wipe(c, p, units0); break;
    default:
        for (int i = 0; i < c->mb_count; i++)
            c->slice_map[i] = p->slice_group_id[i];
        break;
    }
    return 0;
}

// Steps mb to the next macroblock of its slice group and counts the finished one off mbs_left,
// which stops at zero.
void s264d_fmo_next_mb(s264d_ctx *c, s264d_mb *mb)
{
    if (c->mbs_left[c->slot])
        c->mbs_left[c->slot]--;
    // With one group the next address is the next in raster order, and past the last macroblock it
    // equals mb_count.
    if (c->pps->num_slice_groups_minus1 == 0) {
        mb->mb_addr++;
        if (++mb->mb_x == c->mb_w) {
            mb->mb_x = 0;
            mb->mb_y++;
        }
        return;
    }
    const uint16_t g = c->slice_map[mb->mb_addr];
    int a = mb->mb_addr + 1;
    while (a < c->mb_count && c->slice_map[a] != g)
        a++;
    // 65535 means the group has no macroblock left; mb_x and mb_y are then no real position, so
    // test mb_addr before using them.
    mb->mb_addr = a < c->mb_count ? static_cast<uint16_t>(a) : 65535;
    mb->mb_x = static_cast<uint16_t>(mb->mb_addr % c->mb_w);
    mb->mb_y = static_cast<uint16_t>(mb->mb_addr / c->mb_w);
}
