#include "at_records.h"

#include <binder/Parcel.h>
#include <utils/String16.h>

#include <cstring>

namespace mirabex {

namespace {

// A String16 field: false when it cannot be read; a null string sets
// *present false.
bool read_string(const android::Parcel &parcel, std::string *out, bool *present)
{
    const size_t before = parcel.dataPosition();
    size_t units = 0;
    const char16_t *s = parcel.readString16Inplace(&units);
    if (!s) {
        *present = false;
        out->clear();
        return parcel.dataPosition() != before;  // -1 was read: null
    }
    *present = true;
    *out = android::String16(s, units).toString8().c_str();
    return true;
}

std::vector<uint8_t> bytes_of(const android::Parcel &parcel)
{
    return std::vector<uint8_t>(parcel.data(), parcel.data() + parcel.dataSize());
}

}  // namespace

bool parse_at_service_request(const uint8_t *payload, size_t length, AtServiceRequest *out)
{
    android::Parcel parcel;
    if (parcel.setData(payload, length) != android::OK)
        return false;
    if (parcel.readInt32(&out->requestNo) != android::OK || parcel.readInt32(&out->type) != android::OK ||
        parcel.readInt32(&out->srvType) != android::OK)
        return false;
    bool present = false;
    if (!read_string(parcel, &out->command, &present) || !present)
        return false;
    return read_string(parcel, &out->prefix, &out->hasPrefix);
}

std::vector<uint8_t> build_solicited_reply(int32_t requestNo, bool error, const std::vector<std::string> &lines)
{
    android::Parcel parcel;
    parcel.writeInt32(0);
    parcel.writeInt32(requestNo);
    parcel.writeInt32(error ? 1 : 0);
    if (!error) {
        parcel.writeInt32(int32_t(lines.size()));
        for (const std::string &line : lines)
            parcel.writeString16(android::String16(line.c_str()));
    }
    return bytes_of(parcel);
}

std::vector<uint8_t> build_unsolicited_record(const std::string &line)
{
    android::Parcel parcel;
    parcel.writeInt32(1);
    parcel.writeInt32(0);
    parcel.writeInt32(0);
    parcel.writeString16(android::String16(line.c_str()));
    return bytes_of(parcel);
}

std::vector<uint8_t> frame_record(const std::vector<uint8_t> &payload)
{
    const uint32_t n = uint32_t(payload.size());
    std::vector<uint8_t> out(4 + payload.size());
    out[0] = uint8_t(n >> 24);
    out[1] = uint8_t(n >> 16);
    out[2] = uint8_t(n >> 8);
    out[3] = uint8_t(n);
    if (!payload.empty())
        std::memcpy(out.data() + 4, payload.data(), payload.size());
    return out;
}

size_t take_raw_lines(char *buffer, size_t fill, std::vector<std::string> *lines)
{
    size_t start = 0;
    for (size_t i = 0; i < fill; ++i) {
        if (buffer[i] != '\r' && buffer[i] != '\n')
            continue;
        if (i > start)
            lines->emplace_back(buffer + start, i - start);
        start = i + 1;
    }
    std::memmove(buffer, buffer + start, fill - start);
    return fill - start;
}

RecordReader::Result RecordReader::next(const uint8_t **payload, size_t *length)
{
    if (taken_) {
        std::memmove(buffer_, buffer_ + taken_, fill_ - taken_);
        fill_ -= taken_;
        taken_ = 0;
    }
    if (fill_ < 4)
        return kNone;
    const uint32_t n = uint32_t(buffer_[0]) << 24 | uint32_t(buffer_[1]) << 16 | uint32_t(buffer_[2]) << 8 | buffer_[3];
    if (n > kMaxRecordLength)
        return kTooLong;
    if (fill_ - 4 < n)
        return kNone;
    *payload = buffer_ + 4;
    *length = n;
    taken_ = 4 + n;
    return kRecord;
}

}  // namespace mirabex
