// Dumps of byte vectors, word vectors, memory and buffer attributes into
// the log, under the caller's tag.
#ifndef VELOTRA_MEDIADUMP_H
#define VELOTRA_MEDIADUMP_H

#include <utils/Vector.h>
#include <velotra/MediaInfo.h>

#include <cstddef>
#include <cstdint>

namespace velotra {

// Info level, platform log: "size:%u" and lines of four words.
void dump_vector(const android::Vector<uint32_t> &v, const char *tag);
// Info level, platform log: "Vec size:%u" and lines of sixteen bytes.
void dump_vector(const android::Vector<uint8_t> &v, const char *tag);
// Verbose level, platform log: offset, hex and characters per 16 bytes.
void hexdump(const uint8_t *data, size_t len, const char *tag);
// Info level through the engine log.
void dump_frame_info(bool isReceive, const MediaInfo &info, const char *prefix, const char *tag);

}  // namespace velotra

#endif
