/*
 * Wraps a decoder handle for tests and loads the streams to run through it. A typical path reads a
 * fixture, splits it at its start codes, feeds the units one at a time and pulls pictures out. The
 * decoder and its last status live in one object, so calls on it build on each other.
 */
#pragma once

#include "arac_ctx.h"
#include "stream_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct Decoder {
    aracd_ctx *h = nullptr;
    aracd_stat st{};
    Decoder()
    {
        arac_init();
        // A failed create is not reported here; h may then be null, which the destructor allows
        // for.
        aracd_cdsc c{1, nullptr};
        int err = 0;
        h = aracd_create(&c, &err);
    }
    ~Decoder()
    {
        if (h)
            aracd_delete(h);
    }
    int set(int id, int v)
    {
        int size = 4;
        return aracd_config(h, id, &v, &size);
    }
    int feed(const std::vector<uint8_t> &unit)
    {
        sxqk_bitb b{};
        b.addr = const_cast<uint8_t *>(unit.data());
        b.size = static_cast<int>(unit.size());
        return aracd_decode(h, &b, &st);
    }
    // Pulls one picture; returns the status, *poc its POC (or -999).
    int pull(int *poc = nullptr, sxqk_imgb **keep = nullptr)
    {
        sxqk_imgb *img = nullptr;
        int r = aracd_pull(h, &img);
        if (poc)
            *poc = -999;
        if (r == 0 && img) {
            if (poc)
                *poc = last_poc(img);
            // With keep, the reference passes to the caller, who must release it.
            if (keep)
                *keep = img;
            else
                img->release(img);
        }
        return r;
    }
    int last_poc(const sxqk_imgb *img)
    {
        for (int i = 0; i < h->pm.count; i++)
            if (h->pm.slot[i]->pic && h->pm.slot[i]->pic->imgb == img)
                return h->pm.slot[i]->pic_order_cnt;
        return -998;
    }
};

inline std::vector<std::vector<uint8_t>> split_units(const std::vector<uint8_t> &b)
{
    std::vector<size_t> s;
    // A four-byte start code leaves its first zero on the previous unit.
    for (size_t i = 0; i + 2 < b.size(); i++)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            s.push_back(i);
            i += 2;
        }
    std::vector<std::vector<uint8_t>> u;
    for (size_t k = 0; k < s.size(); k++)
        u.emplace_back(b.begin() + static_cast<ptrdiff_t>(s[k]),
                       b.begin() + static_cast<ptrdiff_t>(k + 1 < s.size() ? s[k + 1] : b.size()));
    return u;
}

inline std::vector<uint8_t> read_fixture(const std::string &name)
{
    const char *dir = std::getenv("FIXTURE_DIR");
    std::string path = std::string(dir ? dir : ".") + "/hevc/" + name;
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
