// All-intra fixture streams and what the peers decoded from them.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "md5.h"
#include "sornet_driver.h"
#include "support.h"

namespace srntest {

inline std::string intraFixture(const std::string &name)
{
    const char *dir = getenv("FIXTURE_DIR");
    return std::string(dir ? dir : ".") + "/sornet_intra/" + name;
}

inline std::vector<std::string> readLines(const std::string &path)
{
    std::ifstream f(path);
    std::vector<std::string> v;
    std::string s;
    while (f >> s)
        v.push_back(s);
    return v;
}

// MD5 of the cropped picture, as ffmpeg's rawvideo output holds it.
inline std::string croppedMd5(const RuxaH265PicBuf &p)
{
    Md5 m;
    for (int c = 0; c < 3; c++) {
        const int w = c ? (p.cropWidth + 1) / 2 : p.cropWidth, h = c ? (p.cropHeight + 1) / 2 : p.cropHeight;
        const int x0 = c ? p.cropX / 2 : p.cropX, y0 = c ? p.cropY / 2 : p.cropY;
        for (int y = 0; y < h; y++)
            m.update(p.planes[c] + (size_t)(y0 + y) * p.strides[c] + x0, (size_t)w);
    }
    return m.hex();
}

struct Decoded {
    SrnRunResult run;
    std::vector<std::string> md5;
};

inline Decoded decodeIntra(const std::vector<uint8_t> &stream, int threads,
                           const std::function<void(const RuxaH265PicBuf &)> &also = {})
{
    Decoded d;
    SrnRunOptions opt;
    opt.threads = threads;
    d.run = srnRunStream(stream, opt, initPar(false), [&](const RuxaH265PicBuf &p) {
        d.md5.push_back(croppedMd5(p));
        if (also)
            also(p);
    });
    return d;
}

// Every allocation of a decode of stream with opt failing in turn: the
// decoder returns its status, never hangs, leaks nothing.
inline void expectFailedAllocationsReturn(const std::vector<uint8_t> &stream, const SrnRunOptions &opt)
{
    resetAlloc();
    const SrnRunResult good = srnRunStream(stream, opt, initPar(false));
    ASSERT_FALSE(good.stuck);
    const long calls = alloc().calls;
    ASSERT_GT(calls, 0);
    for (long at = 1; at <= calls; at++) {
        resetAlloc(at);
        const SrnRunResult r = srnRunStream(stream, opt, initPar(false));
        EXPECT_FALSE(r.stuck) << "allocation " << at;
        EXPECT_EQ(alloc().live, 0) << "allocation " << at;
    }
    resetAlloc();
}

} // namespace srntest
