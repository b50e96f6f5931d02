// Helpers of the HEVC wrapper tests.
#ifndef MEDIATHUMB_TESTS_HEVC_UTIL_H
#define MEDIATHUMB_TESTS_HEVC_UTIL_H

#include <gtest/gtest.h>

#include <mediathumb/sthmbc.h>

#include "decoder_table.h"
#include "fixture_util.h"
#include "sthmb_ctx.h"


// Maps media type 120, option 0, to the wrapper's create, decode and delete functions.
inline const sthmbc_dec_row kHevcRow[] = {{120, 0, s265td_create, s265td_decode, s265td_delete}};

// Ties the table override to a scope: the destructor clears it even when an ASSERT leaves the test
// early.
struct HevcTable {
    HevcTable() { sthmbc_decoder_table_override(kHevcRow, 1); }
    ~HevcTable() { sthmbc_decoder_table_override(nullptr, 0); }
};

// The frame block the engine hands to the decoder for track 0 at time t.
inline std::vector<uint8_t> extract_block(const std::string &path, int64_t t, int64_t *found)
{
    sthmb_info info;
    int32_t err;
    sthmb_ctx *c = sthmb_open(path.c_str(), &info, &err);
    EXPECT_NE(c, nullptr) << err;
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // above and an empty block returned; callers must check for it.
    if (!c) return {};
    sthmb_req req{};
    req.time = t;
    sthmb_bitb f{};
    std::vector<uint8_t> out;
    // The bytes are copied out first because the block goes back to the adapter on the next line,
    // while the context is still open.
    if (c->adapter_extract(c, &req, &f, found) == 0) out.assign(f.addr, f.addr + f.data_size);
    if (f.addr) c->adapter_release(c, &f);
    sthmb_close(c);
    return out;
}

// Takes the block by non-const reference since the decoder may rewrite length prefixes in place. A
// failed create returns its own error code instead of a decode result.
inline int32_t decode_block(std::vector<uint8_t> &block, int32_t option, YuvPic &pic)
{
    int32_t err = 0;
    void *h = s265td_create(option, &err);
    EXPECT_NE(h, nullptr) << err;
    if (!h) return err;
    sthmb_bitb in{};
    in.addr = block.data();
    in.data_size = int64_t(block.size());
    sthmbc_opt opt{};
    sthmbc_info info{};
    const int32_t rc = s265td_decode(h, &in, &opt, &pic.img, &info);
    s265td_delete(h);
    return rc;
}

// Start codes (00 00 00 01 or 00 00 01) replaced by 4-byte lengths.
inline std::vector<uint8_t> to_length_prefixed(const std::vector<uint8_t> &b)
{
    std::vector<size_t> starts;
    // Comparing i + 3 with the size, rather than subtracting from it, keeps inputs under 3 bytes
    // from wrapping around.
    for (size_t i = 0; i + 3 <= b.size(); ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) starts.push_back(i + 3);
    std::vector<uint8_t> out;
    for (size_t k = 0; k < starts.size(); ++k) {
        // Stops before the next 00 00 01, then drops zeros, including the extra one of a 4-byte
        // start code. For 00 00 00 01 40 01 00 00 00 01 42 the starts are 4 and 10; the first end
        // goes from 7 to 6, giving length 2.
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : b.size();
        while (end > starts[k] && b[end - 1] == 0) --end;
        const uint32_t n = uint32_t(end - starts[k]);
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(n >> s));
        out.insert(out.end(), b.begin() + long(starts[k]), b.begin() + long(end));
    }
    return out;
}


#endif
