// The typed elements of the message requests.
#include <pcsync/mobex_element.h>

namespace {

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void put32(kvxBuffer *out, uint32_t v)
{
    uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    kvxBufferAppend(out, b, 4);
}

}  // namespace

extern "C" {

int smldsMObexElementRead(const uint8_t *data, uint32_t size, MObexElement *element, uint32_t *taken)
{
    if (!data || !element || size < 4)
        return -1;
    MObexElement e = {};
    e.tag = be32(data);
    uint32_t n;
    switch ((e.tag >> 16) & 0xFF) {
    case MOBEX_ELEMENT_U32:
        if (size < 8)
            return -1;
        e.number = be32(data + 4);
        n = 8;
        break;
    case MOBEX_ELEMENT_U8:
        if (size < 5)
            return -1;
        e.number = data[4];
        n = 5;
        break;
    case MOBEX_ELEMENT_TEXT: {
        if (size < 8)
            return -1;
        uint32_t length = be32(data + 4);
        // The length holds the character set, the text and its NUL.
        if (length < 3 || length > size - 8)
            return -1;
        e.text = reinterpret_cast<const char *>(data + 10);
        uint32_t room = length - 2;
        uint32_t k = 0;
        while (k < room && e.text[k])
            ++k;
        e.textLength = k;
        n = 8 + length;
        break;
    }
    case MOBEX_ELEMENT_RAW: {
        if (size < 8)
            return -1;
        uint32_t length = be32(data + 4);
        if (length > size - 8)
            return -1;
        e.text = reinterpret_cast<const char *>(data + 8);
        e.textLength = length;
        n = 8 + length;
        break;
    }
    default:
        return -1;
    }
    *element = e;
    if (taken)
        *taken = n;
    return 0;
}

void smldsMObexElementPutU32(kvxBuffer *out, uint32_t tag, uint32_t value)
{
    put32(out, tag);
    put32(out, value);
}

void smldsMObexElementPutU8(kvxBuffer *out, uint32_t tag, uint8_t value)
{
    put32(out, tag);
    kvxBufferAppend(out, &value, 1);
}

void smldsMObexElementPutText(kvxBuffer *out, uint32_t tag, const char *text, uint32_t length)
{
    put32(out, tag);
    put32(out, length + 3);
    const uint8_t charset[2] = {0, 2};
    kvxBufferAppend(out, charset, 2);
    if (length)
        kvxBufferAppend(out, text, length);
    const uint8_t nul = 0;
    kvxBufferAppend(out, &nul, 1);
}

}  // extern "C"

namespace mobex_element {

ElementReader::ElementReader(const kvxBuffer *buffer)
    : data_(buffer ? kvxBufferGetDataAt(buffer, 0) : nullptr), size_(buffer ? kvxBufferGetDataSize(buffer) : 0)
{
}

bool ElementReader::next(uint32_t tag, MObexElement *element)
{
    if (!ok_ || size_ - at_ < 4 || be32(data_ + at_) != tag)
        return false;
    uint32_t n = 0;
    if (smldsMObexElementRead(data_ + at_, size_ - at_, element, &n) != 0) {
        ok_ = false;
        return false;
    }
    at_ += n;
    return true;
}

bool ElementReader::number(uint32_t tag, uint32_t *value)
{
    MObexElement e;
    bool got = ((tag >> 16) & 0xFF) != MOBEX_ELEMENT_TEXT && next(tag, &e);
    *value = got ? e.number : 0;
    return got;
}

bool ElementReader::text(uint32_t tag, std::string *value)
{
    MObexElement e;
    bool got = ((tag >> 16) & 0xFF) == MOBEX_ELEMENT_TEXT && next(tag, &e);
    if (got)
        value->assign(e.text, e.textLength);
    else
        value->clear();
    return got;
}

bool ElementReader::raw(uint32_t tag, const uint8_t **data, uint32_t *length)
{
    MObexElement e;
    bool got = ((tag >> 16) & 0xFF) == MOBEX_ELEMENT_RAW && next(tag, &e);
    *data = got ? reinterpret_cast<const uint8_t *>(e.text) : nullptr;
    *length = got ? e.textLength : 0;
    return got;
}

uint16_t ElementReader::u16()
{
    if (!ok_ || size_ - at_ < 2)
        return 0;
    uint16_t v = uint16_t(data_[at_] << 8 | data_[at_ + 1]);
    at_ += 2;
    return v;
}

void ElementReader::skip_all(uint32_t tag)
{
    MObexElement e;
    while (next(tag, &e)) {
    }
}

}  // namespace mobex_element
