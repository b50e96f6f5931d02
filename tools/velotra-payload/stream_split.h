// Splitting of the video inputs of the velotra tools: NAL units and access
// units of H.264 Annex B streams, pictures of H.263 streams.
#ifndef TOOLS_VELOTRA_STREAM_SPLIT_H
#define TOOLS_VELOTRA_STREAM_SPLIT_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace velotra_tools {

using Bytes = std::vector<uint8_t>;

// Start-code positions of an Annex B stream: (offset of the NAL unit's
// first byte, its size).
inline std::vector<std::pair<size_t, size_t>> nalUnits(const Bytes &in)
{
    std::vector<std::pair<size_t, size_t>> units;
    size_t i = 0, start = std::string::npos;
    while (i + 3 <= in.size()) {
        if (in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 1) {
            if (start != std::string::npos) {
                size_t end = i;
                while (end > start && in[end - 1] == 0)
                    --end;  // trailing zeros and a four-byte code's first zero
                units.emplace_back(start, end - start);
            }
            start = i + 3;
            i += 3;
        } else {
            ++i;
        }
    }
    if (start != std::string::npos && start < in.size())
        units.emplace_back(start, in.size() - start);
    return units;
}

// Access units of an Annex B stream, each unit behind a four-byte start
// code; the first SPS and PPS go to sps and pps when given.
inline std::vector<Bytes> accessUnits(const Bytes &in, Bytes *sps = nullptr, Bytes *pps = nullptr)
{
    std::vector<Bytes> aus;
    Bytes cur;
    bool slice = false;
    for (const auto &[off, size] : nalUnits(in)) {
        if (size == 0)
            continue;
        const uint32_t type = in[off] & 0x1F;
        const bool vcl = type >= 1 && type <= 5;
        if (type == 7 && sps && sps->empty())
            sps->assign(in.begin() + long(off), in.begin() + long(off + size));
        if (type == 8 && pps && pps->empty())
            pps->assign(in.begin() + long(off), in.begin() + long(off + size));
        // A new picture: a non-VCL unit that precedes slices, or a slice
        // whose first_mb_in_slice is 0, after a slice of the current one.
        const bool starts = slice && ((type >= 6 && type <= 9) || (vcl && size > 1 && (in[off + 1] & 0x80)));
        if (starts) {
            aus.push_back(cur);
            cur.clear();
            slice = false;
        }
        cur.insert(cur.end(), {0, 0, 0, 1});
        cur.insert(cur.end(), in.begin() + long(off), in.begin() + long(off + size));
        slice = slice || vcl;
    }
    if (!cur.empty())
        aus.push_back(cur);
    return aus;
}

// Pictures of an H.263 stream, split at picture start codes.
inline std::vector<Bytes> pictures(const Bytes &in)
{
    std::vector<Bytes> pics;
    size_t start = std::string::npos;
    for (size_t i = 0; i + 3 <= in.size(); ++i) {
        if (in[i] == 0 && in[i + 1] == 0 && (in[i + 2] & 0xFC) == 0x80) {
            if (start != std::string::npos)
                pics.emplace_back(in.begin() + long(start), in.begin() + long(i));
            start = i;
            i += 2;
        }
    }
    if (start != std::string::npos)
        pics.emplace_back(in.begin() + long(start), in.end());
    return pics;
}

}  // namespace velotra_tools

#endif
