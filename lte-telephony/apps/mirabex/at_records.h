// The records of the "atil" sockets: a 32-bit big-endian length, then a
// Parcel payload (int32 little-endian; String16 as count, units, a zero
// unit and padding to 4 bytes).
#ifndef MIRABEX_AT_RECORDS_H
#define MIRABEX_AT_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mirabex {

constexpr size_t kMaxRecordLength = 4096;

struct AtServiceRequest {
    int32_t requestNo = 0;
    int32_t type = 0;
    int32_t srvType = 0;
    std::string command;
    bool hasPrefix = false;  // a null String16 is no prefix
    std::string prefix;
};

// False when a field cannot be read (or the command is a null string).
bool parse_at_service_request(const uint8_t *payload, size_t length, AtServiceRequest *out);

// Kind 0: requestNo, error, and (error 0 only) the count and the lines.
std::vector<uint8_t> build_solicited_reply(int32_t requestNo, bool error, const std::vector<std::string> &lines);
// Kind 1, 0, 0, the line.
std::vector<uint8_t> build_unsolicited_record(const std::string &line);
// The length word in front of a payload.
std::vector<uint8_t> frame_record(const std::vector<uint8_t> &payload);

// The complete "embmsd" lines (ended by a carriage return or a line feed,
// empty ones skipped) among buffer[0, fill); the unfinished rest moves to
// the start. Returns its length.
size_t take_raw_lines(char *buffer, size_t fill, std::vector<std::string> *lines);

// Cuts a byte stream into records.
class RecordReader {
public:
    // Room for the next read.
    uint8_t *space() { return buffer_ + fill_; }
    size_t room() const { return sizeof buffer_ - fill_; }
    void appended(size_t n) { fill_ += n; }
    enum Result { kNone, kRecord, kTooLong };
    // The next complete record's payload (valid until the next call).
    Result next(const uint8_t **payload, size_t *length);

private:
    uint8_t buffer_[4 + kMaxRecordLength];
    size_t fill_ = 0;
    size_t taken_ = 0;  // bytes of the record handed out last
};

}  // namespace mirabex

#endif
