// Drives libsornet over a whole byte stream the way a media component
// does: outputs and releases pictures as told, registers external buffers,
// collects statuses. Shared by sornet_dec and the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "header_dump.h"
#include "sornet/h265dec.h"

struct SrnRunOptions {
    int threads = 1;          // > 1: multiThreadMode 1
    int filterMode = 0;
    uint32_t skipFlags = 0;
    bool external = false;    // caller-registered picture buffers
    bool collectHeaders = false;
    int maxCalls = 1 << 22;   // guards against a decoder that stops moving
};

struct SrnRunResult {
    int initStatus = 0;
    std::vector<int> statuses;        // every DecodeFrame result
    std::vector<int32_t> outputPoc;   // in output order
    std::vector<size_t> outputAfter;  // per output picture: header dumps collected before it
    std::vector<int32_t> decodePoc;   // in decoding order
    std::vector<SrnHeaderDump> headers;
    RuxaH265DecParsedSeqInfo seqInfo{};
    bool stuck = false;
};

// par supplies the callbacks; the stream is copied (the decoder rewrites it).
SrnRunResult srnRunStream(const std::vector<uint8_t> &stream, const SrnRunOptions &opt, RuxaH265DecInitPar par,
                          const std::function<void(const RuxaH265PicBuf &)> &onPicture = {});

// Callbacks over malloc/free and a stderr log (NULL log when !verbose).
RuxaH265DecInitPar srnDefaultInitPar(bool verbose);
