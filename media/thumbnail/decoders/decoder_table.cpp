// Media type -> thumbnail decoder. Each decoder adds its row here.
#include "decoder_table.h"

#include <mediathumb/svp8td.h>
#include <mediathumb/s263td.h>
#include <mediathumb/s264td.h>
#include <mediathumb/smp4vtd.h>
#include <mediathumb/smp43td.h>
#include <mediathumb/swmv7td.h>
#include <mediathumb/swmv8td.h>
#include <mediathumb/svc1td.h>

#include <mediathumb/srvxxtd.h>

namespace {

const sthmbc_dec_row kRows[] = {
    {119, 2, svp8td_create, svp8td_decode, svp8td_delete}, // VP8 key frames
    {103, 0, s263td_create, s263td_decode, s263td_delete}, // H.263, Sorenson Spark
    {104, 0, s264td_create, s264td_decode, s264td_delete}, // H.264 intra pictures
    {102, 0, smp4vtd_create, smp4vtd_decode, smp4vtd_delete}, // MPEG-4 Visual I-VOPs
    {110, 3, smp43td_create, smp43td_decode, smp43td_delete}, // MS-MPEG4 version 3 (DIV3)
    {117, 3, smp43td_create, smp43td_decode, smp43td_delete}, // MS-MPEG4 version 3 (MP43)
    {105, 3, swmv7td_create, swmv7td_decode, swmv7td_delete}, // WMV7
    {106, 4, swmv8td_create, swmv8td_decode, swmv8td_delete}, // WMV8
    {107, 0, svc1td_create, svc1td_decode, svc1td_delete}, // VC-1 simple and main (WMV3)
    {118, 0, svc1td_create, svc1td_decode, svc1td_delete}, // VC-1 advanced profile

    {113, 2, srvxxtd_create, srvxxtd_decode, srvxxtd_delete}, // RealVideo (RV10 .. RV40 media types)
    {114, 2, srvxxtd_create, srvxxtd_decode, srvxxtd_delete},
    {115, 2, srvxxtd_create, srvxxtd_decode, srvxxtd_delete},
    {116, 2, srvxxtd_create, srvxxtd_decode, srvxxtd_delete},
    {120, 0, s265td_create, s265td_decode, s265td_delete}, // HEVC over the thumbnail HEVC decoder
#ifdef STHMB_HAVE_VPX
    {121, 2, svp9td_create, svp9td_decode, svp9td_delete}, // VP9 over libvpx
#endif
    {0, 0, nullptr, nullptr, nullptr},
};
constexpr int32_t kRowCount = int32_t(sizeof kRows / sizeof kRows[0]) - 1;

const sthmbc_dec_row *g_rows = kRows;
int32_t g_count = kRowCount;

} // namespace

void sthmbc_decoder_table_override(const sthmbc_dec_row *rows, int32_t count)
{
    if (rows && count >= 0) {
        g_rows = rows;
        g_count = count;
    } else {
        g_rows = kRows;
        g_count = kRowCount;
    }
}

extern "C" const sthmbc_dec_row *sthmbc_find_decoder(int32_t mt)
{
    for (int32_t i = 0; i < g_count; ++i)
        if (g_rows[i].mt == mt && g_rows[i].create && g_rows[i].decode && g_rows[i].del)
            return &g_rows[i];
    return nullptr;
}

extern "C" int32_t sthmbc_decoder_count(void) { return g_count; }

extern "C" const sthmbc_dec_row *sthmbc_decoder_at(int32_t index)
{
    return index >= 0 && index < g_count ? &g_rows[index] : nullptr;
}
