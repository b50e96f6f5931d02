// Test helpers: a counting allocator that can fail its Nth call, a log
// capture that joins the decoder's four calls per line, stream helpers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sornet/h265dec.h"

namespace srntest {

struct AllocStats {
    long calls = 0;      // malloc + calloc calls
    long failAt = 0;     // 1-based call number that returns NULL; 0: none
    long live = 0;       // blocks not freed
    long failed = 0;
};
AllocStats &alloc();
void resetAlloc(long failAt = 0);

struct LogLine {
    std::string text;
    int calls;  // pfnLog calls that made the line
};
std::vector<LogLine> &logLines();
void resetLog();
int countLines(const std::string &needle);

// Callbacks of the counting allocator and (withLog) the capture.
RuxaH265DecInitPar initPar(bool withLog = true);

std::vector<uint8_t> readFile(const std::string &path);
std::string fixture(const std::string &name);  // path in the stream fixture
bool haveFixtures();

// NAL units of a byte stream: offsets of the first header byte and ends.
struct Nal {
    size_t start, end;
    int type;
};
std::vector<Nal> splitNals(const std::vector<uint8_t> &s);
std::vector<uint8_t> joinNals(const std::vector<uint8_t> &s, const std::vector<Nal> &nals);

} // namespace srntest
