// Shared pieces of the PIM request handlers: parameter and body readers,
// big-endian reply values, the one status of a request and the load
// protocol.
#ifndef PCSYNC_MOBEX_PIM_REQUEST_H
#define PCSYNC_MOBEX_PIM_REQUEST_H

#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_log.h>
#include <pcsync/mobex.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mobex_pim {

// Reads big-endian values from the front of a buffer; a read past the end
// marks the reader short and gives 0.
class Reader {
public:
    explicit Reader(kvxBuffer *buffer) : buffer_(buffer) {}
    uint8_t u8() { return uint8_t(take(1)); }
    uint16_t u16() { return uint16_t(take(2)); }
    uint32_t u32() { return take(4); }
    bool ok() const { return ok_; }
    uint32_t left() const { return buffer_ ? kvxBufferGetDataSize(buffer_) : 0; }
    // The rest of the buffer as text.
    std::string rest()
    {
        std::string text = peek(left());
        skip(left());
        return text;
    }
    // The next n bytes (at most what is left) as text.
    std::string take_text(uint32_t n)
    {
        if (n > left())
            n = left();
        std::string text = peek(n);
        skip(n);
        return text;
    }
    // Up to and including the first "END:VCALENDAR" (any case), or the rest.
    std::string calendar_item()
    {
        uint32_t index = left();
        if (buffer_)
            kvxBufferGetCutIndex(buffer_, &index);
        std::string text = peek(index);
        skip(index);
        return text;
    }

private:
    uint32_t take(uint32_t n)
    {
        uint8_t bytes[4] = {};
        if (!ok_ || !buffer_ || kvxBufferGetData(buffer_, bytes, n) != KVX_OK) {
            ok_ = false;
            return 0;
        }
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i)
            v = (v << 8) | bytes[i];
        return v;
    }
    std::string peek(uint32_t n) const
    {
        if (!buffer_ || n == 0)
            return std::string();
        return std::string(reinterpret_cast<const char *>(kvxBufferGetDataAt(buffer_, 0)), n);
    }
    void skip(uint32_t n)
    {
        std::vector<uint8_t> sink(n);
        if (n && buffer_)
            kvxBufferGetData(buffer_, sink.data(), n);
    }

    kvxBuffer *buffer_;
    bool ok_ = true;
};

// A buffer's bytes as text (empty for none).
inline std::string buffer_text_of(const kvxBuffer *b)
{
    if (!b || !kvxBufferGetDataSize(b))
        return std::string();
    return std::string(reinterpret_cast<const char *>(kvxBufferGetDataAt(b, 0)), kvxBufferGetDataSize(b));
}

inline void put8(kvxBuffer *b, uint8_t v) { kvxBufferAppend(b, &v, 1); }
inline void put16(kvxBuffer *b, uint16_t v)
{
    uint8_t bytes[2] = {uint8_t(v >> 8), uint8_t(v)};
    kvxBufferAppend(b, bytes, 2);
}
inline void put32(kvxBuffer *b, uint32_t v)
{
    uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    kvxBufferAppend(b, bytes, 4);
}

// m-obex status values.
enum : uint16_t {
    kOk = 0,
    kInvalid = 1,
    kMore = 2,
    kFetchFailed = 3,
    kNoItem = 4,
    kFull = 6,
    kWriteFailed = 7,
    kCompanion7 = 15,
};

// The load limits of one kind of load.
struct LoadLimits {
    uint32_t per_reply;
    enum { kNoSize, kBelow61440, kWithin4194302, kIdsOnly } size_rule;
};

// Outside counts are capped before an id list is made of that size.
constexpr uint32_t kMaxLoadItems = 1u << 20;

// One kind of load: the id list of the running load and the next position.
struct LoadState {
    std::vector<uint32_t> ids;
    size_t next = 0;
    bool active = false;
    void release()
    {
        std::vector<uint32_t>().swap(ids);
        next = 0;
        active = false;
    }
};

// The database calls of one load. count: 0 and the item count, or a
// failure; list: 0 and the ids, or a failure; fetch: 0 and a new text.
struct LoadSource {
    virtual ~LoadSource() = default;
    virtual int32_t count(uint32_t *n) = 0;
    virtual int32_t list(uint32_t n, uint32_t *ids) = 0;
    virtual int32_t fetch(uint32_t id, char **text) = 0;
};

// The load protocol: start (0), stop (0xFFFF) or continue; returns the status.
uint16_t run_load(LoadState &state, uint16_t load_count, LoadSource &source, const LoadLimits &limits,
                  kvxBuffer *reply);

// Calls the handler body and appends its one status.
inline void answer(MObexRequest *r, uint16_t status) { put16(r->replyStatus, status); }

// Shared answers of the contact and calendar requests.
inline uint16_t short_parameters(const char *name)
{
    kvxLogLineFormat("ERROR : %s parameters too short", name);
    return kInvalid;
}

inline uint16_t write_status(int32_t rc) { return rc == 2 || rc == 6 ? kWriteFailed : rc == 5 ? kNoItem : kOk; }

// A fetched item's text into the reply; the text is freed either way.
inline uint16_t read_reply(int32_t rc, char *text, kvxBuffer *reply)
{
    if (rc != 0) {
        kvxMemFree(text);
        return rc == 5 ? kNoItem : kFetchFailed;
    }
    if (text)
        kvxBufferAppendText(reply, text);
    kvxMemFree(text);
    return kOk;
}

}  // namespace mobex_pim

#endif
