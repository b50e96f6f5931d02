// velotra-codec: Annex B NAL splitting and the source buffers that carry
// queued units, shared by the h264-dec and omx-dec entries.
#ifndef TOOLS_VELOTRA_CODEC_ANNEXB_UNITS_H
#define TOOLS_VELOTRA_CODEC_ANNEXB_UNITS_H

#include <velotra/MediaBufferWrapper.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

// NAL units of an Annex B stream, without start codes.
inline std::vector<std::vector<uint8_t>> splitNals(const std::vector<uint8_t> &s)
{
    std::vector<std::vector<uint8_t>> out;
    size_t start = SIZE_MAX;
    auto close = [&](size_t end) {
        while (start != SIZE_MAX && end > start && s[end - 1] == 0)
            end--;
        if (start != SIZE_MAX && end > start)
            out.emplace_back(s.begin() + long(start), s.begin() + long(end));
    };
    for (size_t i = 0; i + 3 <= s.size();) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            close(i);
            start = i + 3;
            i += 3;
        } else {
            i++;
        }
    }
    close(s.size());
    return out;
}

// The front unit of a non-empty queue as a referenced buffer carrying its
// time stamp; the unit leaves the queue.
inline android::MediaBuffer *takeUnit(std::deque<std::pair<std::vector<uint8_t>, int64_t>> &units)
{
    auto &u = units.front();
    auto *b = new velotra::MediaBufferWrapper(u.first.size());
    std::memcpy(b->data(), u.first.data(), u.first.size());
    b->info().timestamp = u.second;
    b->add_ref();
    units.pop_front();
    return b;
}

#endif
