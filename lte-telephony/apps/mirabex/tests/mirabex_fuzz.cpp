// mirabex's parsers of outside bytes: the reader's lines and their
// classification, atil records, +DIP indications and table lines,
// embmsd lines. The
// first byte picks the parser.
#include "at_records.h"
#include "atchannel.h"
#include "dip.h"

#include <cstring>
#include <string>

using namespace mirabex;

namespace {

void lines(const uint8_t *data, size_t size)
{
    static LineBuffer buffer;
    buffer = LineBuffer();
    PendingCommand pending;
    pending.type = size ? data[0] % 5 : 0;
    pending.hasPrefix = size > 1 && (data[1] & 1);
    pending.prefix = pending.hasPrefix ? "+C" : "";
    pending.pduPrompt = size > 1 && (data[1] & 2);
    // Fed in chunks as reads would bring them.
    size_t at = 0;
    while (at < size) {
        const size_t room = at_buffer_compact(&buffer);
        const size_t n = std::min(room, std::min(size - at, size_t(1 + data[at] % 97)));
        std::memcpy(buffer.data + buffer.length, data + at, n);
        buffer.length += n;
        buffer.data[buffer.length] = '\0';
        at += n;
        std::string line;
        while (at_readline(&buffer, &line)) {
            if (at_classify_line(int(line.size() % 3), pending, line) == kLineIntermediate)
                pending.intermediates++;
            (void)at_is_sms_prefix(line);
            (void)at_is_forwarded_prefix(line);
        }
    }
}

void records(const uint8_t *data, size_t size)
{
    AtServiceRequest request;
    if (parse_at_service_request(data, size, &request)) {
        (void)build_solicited_reply(request.requestNo, false, {request.command, request.prefix});
        (void)frame_record(build_unsolicited_record(request.command));
    }
    RecordReader reader;
    size_t at = 0;
    while (at < size) {
        const size_t n = std::min(reader.room(), size - at);
        std::memcpy(reader.space(), data + at, n);
        reader.appended(n);
        at += n;
        const uint8_t *payload;
        size_t length;
        RecordReader::Result r;
        while ((r = reader.next(&payload, &length)) == RecordReader::kRecord)
            (void)parse_at_service_request(payload, length, &request);
        if (r == RecordReader::kTooLong || n == 0)
            break;
    }
}

void raw(const uint8_t *data, size_t size)
{
    static char buffer[4096];
    size_t fill = 0;
    std::vector<std::string> lines;
    for (size_t at = 0; at < size;) {
        const size_t n = std::min(sizeof buffer - fill, std::min(size - at, size_t(1 + data[at] % 61)));
        std::memcpy(buffer + fill, data + at, n);
        at += n;
        fill = take_raw_lines(buffer, fill + n, &lines);
        if (fill == sizeof buffer)
            fill = 0;  // the client would be closed
    }
}

void dip(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    DipIndication indication;
    (void)parse_dip_indication(text.c_str(), &indication);
    DipTableEntry entry;
    (void)parse_dip_table_line(text.c_str(), &entry);
    int max, min;
    if (size)
        (void)dip_bit_indices(data[0], &max, &min);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    switch (data[0] % 4) {
    case 0: lines(data + 1, size - 1); break;
    case 1: records(data + 1, size - 1); break;
    case 2: dip(data + 1, size - 1); break;
    default: raw(data + 1, size - 1); break;
    }
    return 0;
}
