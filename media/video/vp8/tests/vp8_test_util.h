// Helpers of the VP8 decoder's peer and thread tests: the fixture
// streams and the MD5 of a decode.
#ifndef MEDIA_VIDEO_VP8_TESTS_VP8_TEST_UTIL_H
#define MEDIA_VIDEO_VP8_TESTS_VP8_TEST_UTIL_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vidcodec/svp8d.h>

#include "containers.h"
#include "md5.h"

namespace {

// Finds the fixture streams, decodes one from start to end and reduces its shown pictures to one
// MD5 for comparison with a stored one. decode_md5 makes its own handle on each call and relies on
// svp8_init having been called. Names from streams carry no extension; callers add .ivf or .md5. A
// file that cannot be opened reads as an empty string, not as an error.
inline std::string fixture(const std::string &name)
{
    const char *dir = getenv("FIXTURE_DIR");
    return std::string(dir ? dir : ".") + "/vp8_streams/" + name;
}

inline std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::vector<std::string> streams()
{
    std::istringstream in(slurp(fixture("list.txt")));
    std::vector<std::string> v;
    std::string n;
    while (in >> n)
        v.push_back(n);
    return v;
}

// MD5 of every shown picture's visible planes (chroma rounded up), in
// vpxdec's --i420 order; "" on a decode error.
inline std::string decode_md5(const std::string &name, int cores, int *frames = nullptr)
{
    const std::string data = slurp(fixture(name + ".ivf"));
    coded_stream s;
    std::string err;
    if (!ivf_split((const uint8_t *)data.data(), data.size(), &s, &err))
        return "";
    // Must be set before the first frame, when the handle counts its cores and starts its workers.
    svp8d_set_core_override(cores);
    vcodec_cdsc cd;
    memset(&cd, 0, sizeof cd);
    int e;
    svp8d_ctx *h = svp8d_create(&cd, &e);
    if (!h)
        return "";
    Md5 md5;
    int shown = 0;
    bool ok = true;
    for (const auto &u : s.units) {
        vcodec_bs bs{};
        bs.addr = const_cast<uint8_t *>(u.data);
        bs.size = bs.bsize = (int32_t)u.size;
        simgp_img img;
        vcodec_stat st;
        if (svp8d_decode(h, &bs, &img, &st) != 0) {
            ok = false;
            break;
        }
        // A hidden frame fills neither img nor the size, and takes no picture number.
        if (!st.pic_out)
            continue;
        EXPECT_EQ(st.pic_count, shown);
        shown++;
        for (int p = 0; p < 3; p++) {
            const int w = p ? (st.width + 1) / 2 : st.width, hh = p ? (st.height + 1) / 2 : st.height;
            for (int y = 0; y < hh; y++)
                md5.update(img.plane[p] + (size_t)y * img.stride[p], w);
        }
    }
    svp8d_delete(h);
    svp8d_set_core_override(0);
    if (frames)
        *frames = shown;
    return ok ? md5.hex() : "";
}

// Keeps the text up to the first space or newline, so a hash followed by a file name gives only
// the hash; text with neither comes back whole.
inline std::string trim(const std::string &s)
{
    return s.substr(0, s.find_first_of(" \n"));
}

}  // namespace

#endif
