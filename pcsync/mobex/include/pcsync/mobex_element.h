/* Typed elements of the message requests: a 32-bit tag (0x81, the value
 * type, the 16-bit id), then a u32 (type 0x08), a u8 (type 0x02) or a text
 * (type 0x01: u32 length L = n + 3, u16 character set 2, n bytes, NUL).
 * All numbers big-endian. */
#ifndef PCSYNC_MOBEX_ELEMENT_H
#define PCSYNC_MOBEX_ELEMENT_H

#include <stdint.h>

#include <pcsync/kvx_buffer.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MOBEX_ELEMENT_U32 0x08
#define MOBEX_ELEMENT_U8 0x02
#define MOBEX_ELEMENT_TEXT 0x01
#define MOBEX_ELEMENT_RAW 0x00   /* u32 length n, n bytes */

typedef struct MObexElement {
    uint32_t tag;
    uint32_t number;       /* u8 and u32 values */
    const char *text;      /* text and raw values: points into the read bytes */
    uint32_t textLength;   /* texts: up to the first NUL; raw: the length */
} MObexElement;

/* Reads the element at data; 0 and the bytes it takes, or -1 when it is
 * cut short, of an unknown type, or a text whose length is below 3 or
 * beyond the data. */
int smldsMObexElementRead(const uint8_t *data, uint32_t size, MObexElement *element, uint32_t *taken);

void smldsMObexElementPutU32(kvxBuffer *out, uint32_t tag, uint32_t value);
void smldsMObexElementPutU8(kvxBuffer *out, uint32_t tag, uint8_t value);
void smldsMObexElementPutText(kvxBuffer *out, uint32_t tag, const char *text, uint32_t length);

#ifdef __cplusplus
}

#include <string>

namespace mobex_element {

/* Reads a body's elements in one fixed order: each expected field looks at
 * the next tag; a match consumes the element, anything else leaves the
 * field empty and the element for the next field. A malformed element
 * marks the reader bad and every later field empty. */
class ElementReader {
public:
    ElementReader(const uint8_t *data, uint32_t size) : data_(data), size_(size) {}
    explicit ElementReader(const kvxBuffer *buffer);

    bool number(uint32_t tag, uint32_t *value);
    bool text(uint32_t tag, std::string *value);
    /* A raw element's bytes (pointing into the body). */
    bool raw(uint32_t tag, const uint8_t **data, uint32_t *length);
    /* A bare big-endian u16 after the elements; 0 when fewer bytes are left. */
    uint16_t u16();
    /* Drops every next element carrying tag. */
    void skip_all(uint32_t tag);
    bool ok() const { return ok_; }
    uint32_t left() const { return size_ - at_; }

private:
    bool next(uint32_t tag, MObexElement *element);

    const uint8_t *data_;
    uint32_t size_;
    uint32_t at_ = 0;
    bool ok_ = true;
};

}  // namespace mobex_element
#endif

#endif
