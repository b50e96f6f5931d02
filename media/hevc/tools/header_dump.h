// Syntax elements of parsed parameter sets and slice segment headers, by
// the names ffmpeg's trace_headers prints, for comparison with it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "srn_internal.h"

struct SrnHeaderDump {
    std::string kind;  // "SPS", "PPS" or "SLICE"
    std::vector<std::pair<std::string, int64_t>> elements;
};

SrnHeaderDump srnDumpHeader(int nalType, const void *record, const RuxaH265DecState *st);

// Where the hook puts what it sees; either vector may be null.
struct SrnHeaderSink {
    std::vector<SrnHeaderDump> *headers = nullptr;
    std::vector<int32_t> *decodePoc = nullptr;  // POC of each picture's first segment
};
// Installs a hook that appends every accepted header to sink->headers and
// the POC of every picture, in decoding order, to sink->decodePoc.
void srnCollectHeaders(RuxaH265DecState *st, SrnHeaderSink *sink);
