// One pass over a SyncML WBXML message with one byte of look-ahead.
#include <pcsync/kvx_log.h>
#include <pcsync/wbxml_decoder.h>

#include <cstdlib>
#include <cstring>

#include "trace.h"

namespace {

constexpr uint32_t OK = KVX_OK;
constexpr uint32_t UNEXPECTED = KVX_ERROR_WBXML_UNEXPECTED_TAG;
constexpr uint32_t NO_MEMORY = KVX_ERROR_WBXML_NO_MEMORY;
constexpr uint32_t END_OF_DATA = KVX_ERROR_WBXML_END_OF_DATA;

#define TRY(expr)                \
    do {                         \
        uint32_t r_ = (expr);    \
        if (r_ != OK)            \
            return r_;           \
    } while (0)

template <typename T>
T *alloc_record()
{
    return static_cast<T *>(kvxMemAlloc(sizeof(T)));
}

struct Decoder {
    kvxWbxmlDecoderStruct *d;
    const uint8_t *end;
    int containers = 0;   // open Sync, Atomic and Sequence elements
    int filters = 0;

    uint8_t *&pos() { return d->ptBuffer->pRead; }
    size_t left() { return static_cast<size_t>(end - pos()); }

    bool read(uint8_t &b)
    {
        if (pos() >= end)
            return false;
        b = *pos()++;
        return true;
    }
    bool peek(uint8_t &b)
    {
        if (pos() >= end)
            return false;
        b = *pos();
        return true;
    }
    void unread() { --pos(); }

    // mb_u_int32: at most 5 bytes and no more than 32 bits.
    bool read_mb(uint32_t &v)
    {
        v = 0;
        for (int i = 0; i < 5; ++i) {
            uint8_t b = 0;
            if (!read(b))
                return false;
            if (i == 4 && (v >> 25) != 0)
                return false;
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return true;
        }
        return false;
    }

    uint32_t start(uint8_t tag, bool &content);
    uint32_t skip_attributes();
    uint32_t skip_element();
    uint32_t piece(const uint8_t **src, size_t *n);
    uint32_t content(uint8_t **value, uint32_t *length);
    uint32_t text(uint8_t tag, char **dest);
    uint32_t text_list(uint8_t tag, kvxList **list);
    uint32_t flag(uint8_t tag, uint32_t *dest);
    uint32_t expect_end();

    template <typename Child>
    uint32_t children(bool allow_switch, Child child);

    uint32_t syncml();
    uint32_t sync_hdr();
    uint32_t sync_body();
    uint32_t command(uint8_t tag, bool &known);
    uint32_t alert();
    uint32_t status();
    uint32_t add_like(uint8_t tag);
    uint32_t delete_cmd();
    uint32_t get_like(uint8_t tag);
    uint32_t map();
    uint32_t results();
    uint32_t search();
    uint32_t exec();
    uint32_t container(uint8_t tag);

    uint32_t item(kvxWbxmlItem **out);
    uint32_t item_to_list(kvxList **list);
    uint32_t target(kvxWbxmlTarget **out);
    uint32_t source(kvxWbxmlSource **out);
    uint32_t parent_uri(uint8_t tag, char **out);
    uint32_t map_item(kvxWbxmlMapItem **out);
    uint32_t filter(kvxWbxmlFilter **out);
    uint32_t filter_item(uint8_t tag, kvxWbxmlItem **out);
    uint32_t cred(kvxWbxmlCred **out);
    uint32_t chal(kvxWbxmlMeta **out);
    uint32_t meta(kvxWbxmlMeta **out);
    uint32_t anchor(kvxWbxmlMetaAnchor **out);
    uint32_t mem(kvxWbxmlMetaMem **out);
    uint32_t pcdata(kvxWbxmlPcdata **out);
};

// Starts the expected element. A tag without the content bit is a whole
// element: the END that may follow belongs to the parent.
uint32_t Decoder::start(uint8_t tag, bool &content)
{
    uint8_t b = 0;
    if (!read(b))
        return END_OF_DATA;
    d->bContent = b & KVX_WBXML_CONTENT_BIT;
    d->bAttribute = b & KVX_WBXML_ATTRIBUTE_BIT;
    if ((b & KVX_WBXML_TAG_MASK) != tag)
        return UNEXPECTED;
    content = d->bContent != 0;
    if (d->bAttribute)
        TRY(skip_attributes());
    return OK;
}

// Attributes are not interpreted: everything up to and including the
// first 0x01, 0x04 or 0x80.
uint32_t Decoder::skip_attributes()
{
    for (;;) {
        uint8_t b = 0;
        if (!read(b))
            return END_OF_DATA;
        if (b == 0x01 || b == 0x04 || b == 0x80)
            return OK;
    }
}

// Skips one element (iteratively, any depth). Only tags with the content
// bit open an element that needs an END.
uint32_t Decoder::skip_element()
{
    uint32_t depth = 0;
    for (;;) {
        uint8_t b = 0;
        if (!read(b))
            return END_OF_DATA;
        if (b == KVX_WBXML_SWITCH_PAGE) {
            if (!read(b))
                return END_OF_DATA;
            continue;
        }
        if (b == KVX_WBXML_END) {
            if (depth == 0) {
                unread();   // not ours: nothing was there to skip
                return OK;
            }
            if (--depth == 0)
                break;
            continue;
        }
        if (b == KVX_WBXML_STR_I || b == KVX_WBXML_STR_T || b == KVX_WBXML_OPAQUE) {
            unread();
            uint8_t *value = nullptr;
            uint32_t r = content(&value, nullptr);
            kvxMemFree(value);
            TRY(r);
            continue;
        }
        if (b & KVX_WBXML_ATTRIBUTE_BIT)
            TRY(skip_attributes());
        if (b & KVX_WBXML_CONTENT_BIT)
            ++depth;
        else if (depth == 0)
            break;
    }
    for (;;) {
        uint8_t b = 0;
        if (!peek(b))
            return END_OF_DATA;
        if (b != KVX_WBXML_SWITCH_PAGE)
            return OK;
        pos()++;
        if (!read(b))
            return END_OF_DATA;
    }
}

// One piece of character data at the position (its token included).
uint32_t Decoder::piece(const uint8_t **src, size_t *n)
{
    uint8_t b = 0;
    if (!read(b))
        return END_OF_DATA;
    if (b == KVX_WBXML_STR_I) {
        *src = pos();
        const void *zero = std::memchr(*src, 0, left());
        if (!zero)
            return END_OF_DATA;
        *n = static_cast<size_t>(static_cast<const uint8_t *>(zero) - *src);
        pos() += *n + 1;
    } else if (b == KVX_WBXML_STR_T) {
        uint32_t offset;
        if (!read_mb(offset))
            return END_OF_DATA;
        if (d->nStringTableLength <= 0 || offset >= static_cast<uint32_t>(d->nStringTableLength) - 1)
            return END_OF_DATA;
        *src = d->pStringTable + offset;
        *n = std::strlen(reinterpret_cast<const char *>(*src));   // the table ends with a zero
    } else {
        uint32_t size;
        if (!read_mb(size) || size > left())
            return END_OF_DATA;
        *src = pos();
        *n = size;
        pos() += size;
    }
    return OK;
}

static bool is_string_token(uint8_t b)
{
    return b == KVX_WBXML_STR_I || b == KVX_WBXML_STR_T || b == KVX_WBXML_OPAQUE;
}

// Character data: a run of STR_I, STR_T and OPAQUE pieces (encoders split
// a text between the string table and inline strings). Anything else is
// an element, skipped, with no value. *value gets a zero-terminated block
// (NULL when none); *length, when asked, the byte count.
uint32_t Decoder::content(uint8_t **value, uint32_t *length)
{
    *value = nullptr;
    if (length)
        *length = 0;
    uint8_t b = 0;
    if (!peek(b))
        return END_OF_DATA;
    if (b == KVX_WBXML_END) {
        // content bit but no content: an empty text
    } else if (!is_string_token(b)) {
        return skip_element();
    }
    uint8_t *out = nullptr;
    size_t total = 0;
    for (;;) {
        const uint8_t *src = nullptr;
        size_t n = 0;
        if (peek(b) && is_string_token(b)) {
            uint32_t r = piece(&src, &n);
            if (r != OK) {
                kvxMemFree(out);
                return r;
            }
        } else if (out) {
            break;
        }
        auto *grown = static_cast<uint8_t *>(out ? std::realloc(out, total + n + 1) : kvxMemAlloc(n + 1));
        if (!grown) {
            kvxMemFree(out);
            return NO_MEMORY;
        }
        out = grown;
        if (n)
            std::memcpy(out + total, src, n);
        total += n;
        out[total] = 0;
        if (!src)
            break;
    }
    *value = out;
    if (length)
        *length = static_cast<uint32_t>(total);
    return OK;
}

uint32_t Decoder::expect_end()
{
    uint8_t b = 0;
    if (!read(b))
        return END_OF_DATA;
    return b == KVX_WBXML_END ? OK : UNEXPECTED;
}

// A text element; one without content is an empty text.
uint32_t Decoder::text(uint8_t tag, char **dest)
{
    bool has_content;
    TRY(start(tag, has_content));
    uint8_t *value = nullptr;
    if (has_content) {
        TRY(content(&value, nullptr));
        uint32_t r = expect_end();
        if (r != OK) {
            kvxMemFree(value);
            return r;
        }
    } else {
        value = static_cast<uint8_t *>(kvxMemAlloc(1));
        if (!value)
            return NO_MEMORY;
    }
    if (value) {
        kvxMemFree(*dest);
        *dest = reinterpret_cast<char *>(value);
    }
    return OK;
}

uint32_t Decoder::text_list(uint8_t tag, kvxList **list)
{
    char *value = nullptr;
    TRY(text(tag, &value));
    if (!value)
        return OK;
    if (!*list && kvxListCreate(list, nullptr) != OK) {
        kvxMemFree(value);
        return NO_MEMORY;
    }
    if (kvxListAppend(*list, value) != OK) {
        kvxMemFree(value);
        return NO_MEMORY;
    }
    return OK;
}

// An empty marker element: exactly the bare tag.
uint32_t Decoder::flag(uint8_t tag, uint32_t *dest)
{
    uint8_t b = 0;
    if (!read(b))
        return END_OF_DATA;
    if (b != tag)
        return UNEXPECTED;
    *dest = 1;
    return OK;
}

// The child loop of a record element: up to and including its END.
template <typename Child>
uint32_t Decoder::children(bool allow_switch, Child child)
{
    for (;;) {
        uint8_t b = 0;
        if (!peek(b))
            return END_OF_DATA;
        if (b == KVX_WBXML_END) {
            pos()++;
            return OK;
        }
        if (b == KVX_WBXML_SWITCH_PAGE) {
            if (!allow_switch)
                return UNEXPECTED;
            pos()++;
            if (!read(b))
                return END_OF_DATA;
            continue;
        }
        uint8_t tag = b & KVX_WBXML_TAG_MASK;
        KVX_WBXML_TRACE("Tag Code = %x", tag);
        TRY(child(tag));
    }
}

template <typename T, typename Fn>
uint32_t decode_into(T **out, Fn fn, void (*del)(T *))
{
    T *rec = alloc_record<T>();
    if (!rec)
        return NO_MEMORY;
    uint32_t r = fn(rec);
    if (r != OK) {
        del(rec);
        return r;
    }
    del(*out);
    *out = rec;
    return OK;
}

uint32_t Decoder::source(kvxWbxmlSource **out)
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderSource");
    bool has_content;
    TRY(start(KVX_SYNCML_SOURCE, has_content));
    if (!has_content)
        return OK;
    return decode_into<kvxWbxmlSource>(out, [&](kvxWbxmlSource *rec) {
        return children(false, [&](uint8_t tag) -> uint32_t {
            switch (tag) {
            case KVX_SYNCML_LOCURI: return text(tag, &rec->pLocURI);
            case KVX_SYNCML_LOCNAME: return text(tag, &rec->pLocName);
            default: return UNEXPECTED;
            }
        });
    }, kvxWbxmlDeleteSource);
}

uint32_t Decoder::target(kvxWbxmlTarget **out)
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderTarget");
    bool has_content;
    TRY(start(KVX_SYNCML_TARGET, has_content));
    if (!has_content)
        return OK;
    return decode_into<kvxWbxmlTarget>(out, [&](kvxWbxmlTarget *rec) {
        return children(false, [&](uint8_t tag) -> uint32_t {
            switch (tag) {
            case KVX_SYNCML_LOCURI: return text(tag, &rec->pLocURI);
            case KVX_SYNCML_LOCNAME: return text(tag, &rec->pLocName);
            case KVX_SYNCML_FILTER: return filter(&rec->ptFilter);
            default: return UNEXPECTED;
            }
        });
    }, kvxWbxmlDeleteTarget);
}

uint32_t Decoder::parent_uri(uint8_t tag, char **out)
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderParent");
    bool has_content;
    TRY(start(tag, has_content));
    if (!has_content)
        return OK;
    char *uri = nullptr;
    uint32_t r = children(false, [&](uint8_t child) -> uint32_t {
        return child == KVX_SYNCML_LOCURI ? text(child, &uri) : UNEXPECTED;
    });
    if (r != OK) {
        kvxMemFree(uri);
        return r;
    }
    if (uri) {
        kvxMemFree(*out);
        *out = uri;
    }
    return OK;
}

uint32_t Decoder::map_item(kvxWbxmlMapItem **out)
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderMapItem");
    bool has_content;
    TRY(start(KVX_SYNCML_MAPITEM, has_content));
    if (!has_content)
        return OK;
    return decode_into<kvxWbxmlMapItem>(out, [&](kvxWbxmlMapItem *rec) {
        return children(false, [&](uint8_t tag) -> uint32_t {
            switch (tag) {
            case KVX_SYNCML_TARGET: return target(&rec->ptTarget);
            case KVX_SYNCML_SOURCE: return source(&rec->ptSource);
            default: return UNEXPECTED;
            }
        });
    }, kvxWbxmlDeleteMapItem);
}

// Field and Record each hold one Item.
uint32_t Decoder::filter_item(uint8_t tag, kvxWbxmlItem **out)
{
    bool has_content;
    TRY(start(tag, has_content));
    if (!has_content)
        return OK;
    return children(false, [&](uint8_t child) -> uint32_t {
        return child == KVX_SYNCML_ITEM ? item(out) : UNEXPECTED;
    });
}

uint32_t Decoder::filter(kvxWbxmlFilter **out)
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderFilter");
    bool has_content;
    TRY(start(KVX_SYNCML_FILTER, has_content));
    if (!has_content)
        return OK;
    if (filters >= KVX_WBXML_MAX_NESTING)
        return UNEXPECTED;
    ++filters;
    uint32_t r = decode_into<kvxWbxmlFilter>(out, [&](kvxWbxmlFilter *rec) {
        return children(false, [&](uint8_t tag) -> uint32_t {
            switch (tag) {
            case KVX_SYNCML_FILTERTYPE: return text(tag, &rec->pFilterType);
            case KVX_SYNCML_FIELD: return filter_item(tag, &rec->ptField);
            case KVX_SYNCML_RECORD: return filter_item(tag, &rec->ptRecord);
            case KVX_SYNCML_META: return meta(&rec->ptMeta);
            default: return UNEXPECTED;
            }
        });
    }, kvxWbxmlDeleteFilter);
    --filters;
    return r;
}

uint32_t Decoder::anchor(kvxWbxmlMetaAnchor **out)
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderAnchor");
    bool has_content;
    TRY(start(KVX_METINF_ANCHOR, has_content));
    if (!has_content)
        return OK;
    return decode_into<kvxWbxmlMetaAnchor>(out, [&](kvxWbxmlMetaAnchor *rec) {
        return children(false, [&](uint8_t tag) -> uint32_t {
            switch (tag) {
            case KVX_METINF_LAST: return text(tag, &rec->pLast);
            case KVX_METINF_NEXT: return text(tag, &rec->pNext);
            default: return UNEXPECTED;
            }
        });
    }, kvxWbxmlDeleteMetaAnchor);
}

uint32_t Decoder::mem(kvxWbxmlMetaMem **out)
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderMem");
    bool has_content;
    TRY(start(KVX_METINF_MEM, has_content));
    if (!has_content)
        return OK;
    return decode_into<kvxWbxmlMetaMem>(out, [&](kvxWbxmlMetaMem *rec) {
        return children(false, [&](uint8_t tag) -> uint32_t {
            switch (tag) {
            case KVX_METINF_SHAREDMEM: return text(tag, &rec->pSharedMem);
            case KVX_METINF_FREEMEM: return text(tag, &rec->pFreeMem);
            case KVX_METINF_FREEID: return text(tag, &rec->pFreeID);
            default: return UNEXPECTED;
            }
        });
    }, kvxWbxmlDeleteMetaMem);
}

// Meta content starts with a switch to the MetInf page.
uint32_t Decoder::meta(kvxWbxmlMeta **out)
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderMeta");
    bool has_content;
    TRY(start(KVX_SYNCML_META, has_content));
    if (!has_content)
        return OK;
    uint8_t b = 0;
    if (!read(b))
        return END_OF_DATA;
    if (b != KVX_WBXML_SWITCH_PAGE)
        return UNEXPECTED;
    if (!read(b))
        return END_OF_DATA;
    if (b != KVX_WBXML_PAGE_METINF)
        return UNEXPECTED;
    return decode_into<kvxWbxmlMeta>(out, [&](kvxWbxmlMeta *rec) {
        return children(true, [&](uint8_t tag) -> uint32_t {
            // The order of the children is kept for the way out.
            for (uint8_t &slot : rec->aOrder) {
                if (slot == tag)
                    break;
                if (!slot) {
                    slot = tag;
                    break;
                }
            }
            switch (tag) {
            case KVX_METINF_TYPE: return text(tag, &rec->pType);
            case KVX_METINF_FORMAT: return text(tag, &rec->pFormat);
            case KVX_METINF_MARK: return text(tag, &rec->pMark);
            case KVX_METINF_SIZE: return text(tag, &rec->pSize);
            case KVX_METINF_NEXTNONCE: return text(tag, &rec->pNextNonce);
            case KVX_METINF_VERSION: return text(tag, &rec->pVersion);
            case KVX_METINF_MAXMSGSIZE: return text(tag, &rec->pMaxMsgSize);
            case KVX_METINF_MAXOBJSIZE: return text(tag, &rec->pMaxObjSize);
            case KVX_METINF_EMI: return text(tag, &rec->pEMI);
            case KVX_METINF_MEM: return mem(&rec->ptMem);
            case KVX_METINF_ANCHOR: return anchor(&rec->ptAnchor);
            default: return UNEXPECTED;
            }
        });
    }, kvxWbxmlDeleteMeta);
}

uint32_t Decoder::cred(kvxWbxmlCred **out)
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderCred");
    bool has_content;
    TRY(start(KVX_SYNCML_CRED, has_content));
    if (!has_content)
        return OK;
    return decode_into<kvxWbxmlCred>(out, [&](kvxWbxmlCred *rec) {
        return children(true, [&](uint8_t tag) -> uint32_t {
            switch (tag) {
            case KVX_SYNCML_DATA: return text(tag, &rec->pData);
            case KVX_SYNCML_META: return meta(&rec->ptMeta);
            default: return UNEXPECTED;
            }
        });
    }, kvxWbxmlDeleteCred);
}

// Chal holds exactly one Meta.
uint32_t Decoder::chal(kvxWbxmlMeta **out)
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderChal");
    bool has_content;
    TRY(start(KVX_SYNCML_CHAL, has_content));
    if (!has_content)
        return OK;
    uint8_t b = 0;
    if (!peek(b))
        return END_OF_DATA;
    if ((b & KVX_WBXML_TAG_MASK) != KVX_SYNCML_META)
        return UNEXPECTED;
    kvxWbxmlMeta *m = nullptr;
    uint32_t r = meta(&m);
    if (r == OK)
        r = expect_end();
    if (r != OK) {
        kvxWbxmlDeleteMeta(m);
        return r;
    }
    kvxWbxmlDeleteMeta(*out);
    *out = m;
    return OK;
}

uint32_t Decoder::pcdata(kvxWbxmlPcdata **out)
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderPcdata");
    bool has_content;
    TRY(start(KVX_SYNCML_DATA, has_content));
    if (!has_content)
        return OK;
    uint8_t b = 0;
    if (!peek(b))
        return END_OF_DATA;
    kvxWbxmlPcdata *made = nullptr;
    if (b == KVX_WBXML_END) {
        pos()++;
        return OK;
    }
    if (b == KVX_WBXML_STR_I || b == KVX_WBXML_STR_T) {
        uint8_t *value;
        TRY(content(&value, nullptr));
        if (value) {
            made = kvxWbxmlNewPcdata(reinterpret_cast<char *>(value));
            kvxMemFree(value);
        }
    } else if (b == KVX_WBXML_OPAQUE) {
        uint8_t *value;
        uint32_t length;
        TRY(content(&value, &length));
        made = alloc_record<kvxWbxmlPcdata>();
        if (!made) {
            kvxMemFree(value);
            return NO_MEMORY;
        }
        made->pContent = value;
        made->nLength = length;
        made->nKind = KVX_WBXML_PCDATA_OPAQUE;
    } else {
        bool skip = true;
        if (b == KVX_WBXML_SWITCH_PAGE) {
            pos()++;
            uint8_t page = 0;
            if (!read(page))
                return END_OF_DATA;
            if (page == KVX_WBXML_PAGE_METINF) {
                // An Anchor, a MaxObjSize and a Mem in that order, each
                // optional; read and dropped.
                skip = false;
                kvxWbxmlMetaAnchor *a = nullptr;
                kvxWbxmlMetaMem *m = nullptr;
                char *size = nullptr;
                uint32_t r = OK;
                if (peek(b) && (b & KVX_WBXML_TAG_MASK) == KVX_METINF_ANCHOR)
                    r = anchor(&a);
                if (r == OK && peek(b) && (b & KVX_WBXML_TAG_MASK) == KVX_METINF_MAXOBJSIZE)
                    r = text(KVX_METINF_MAXOBJSIZE, &size);
                if (r == OK && peek(b) && (b & KVX_WBXML_TAG_MASK) == KVX_METINF_MEM)
                    r = mem(&m);
                kvxWbxmlDeleteMetaAnchor(a);
                kvxWbxmlDeleteMetaMem(m);
                kvxMemFree(size);
                TRY(r);
                if (peek(b) && b == KVX_WBXML_SWITCH_PAGE) {
                    pos()++;
                    if (!read(b))
                        return END_OF_DATA;
                }
            }
        }
        if (skip) {
            TRY(skip_element());
            made = alloc_record<kvxWbxmlPcdata>();
            if (!made)
                return NO_MEMORY;
            made->nKind = KVX_WBXML_PCDATA_ELEMENT;
        }
    }
    uint32_t r = expect_end();
    if (r != OK) {
        kvxWbxmlDeletePcdata(made);
        return r;
    }
    if (made) {
        kvxWbxmlDeletePcdata(*out);
        *out = made;
    }
    return OK;
}

uint32_t Decoder::item(kvxWbxmlItem **out)
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderItem");
    bool has_content;
    TRY(start(KVX_SYNCML_ITEM, has_content));
    if (!has_content)
        return OK;
    return decode_into<kvxWbxmlItem>(out, [&](kvxWbxmlItem *rec) {
        return children(true, [&](uint8_t tag) -> uint32_t {
            switch (tag) {
            case KVX_SYNCML_TARGET: return target(&rec->ptTarget);
            case KVX_SYNCML_SOURCE: return source(&rec->ptSource);
            case KVX_SYNCML_TARGETPARENT: return parent_uri(tag, &rec->pTargetParent);
            case KVX_SYNCML_SOURCEPARENT: return parent_uri(tag, &rec->pSourceParent);
            case KVX_SYNCML_MOREDATA: return flag(tag, &rec->bMoreData);
            case KVX_SYNCML_META: return meta(&rec->ptMeta);
            case KVX_SYNCML_DATA: return pcdata(&rec->ptData);
            default: return UNEXPECTED;
            }
        });
    }, kvxWbxmlDeleteItem);
}

// Consecutive Items gather into one list; a later group is appended too,
// so nothing decoded is dropped.
uint32_t Decoder::item_to_list(kvxList **list)
{
    kvxWbxmlItem *it = nullptr;
    TRY(item(&it));
    if (!it)
        return OK;
    if (!*list && kvxListCreate(list, nullptr) != OK) {
        kvxWbxmlDeleteItem(it);
        return NO_MEMORY;
    }
    if (kvxListAppend(*list, it) != OK) {
        kvxWbxmlDeleteItem(it);
        return NO_MEMORY;
    }
    return OK;
}

template <typename T>
uint32_t append_record(kvxList **list, T *rec, void (*del)(T *))
{
    if (!rec)
        return OK;
    if ((!*list && kvxListCreate(list, nullptr) != OK) || kvxListAppend(*list, rec) != OK) {
        del(rec);
        return NO_MEMORY;
    }
    return OK;
}

uint32_t Decoder::sync_hdr()
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderSyncHeader");
    bool has_content;
    TRY(start(KVX_SYNCML_SYNCHDR, has_content));
    if (!has_content)
        return OK;
    kvxWbxmlSyncHdr *rec = alloc_record<kvxWbxmlSyncHdr>();
    if (!rec)
        return NO_MEMORY;
    uint32_t r = children(true, [&](uint8_t tag) -> uint32_t {
        switch (tag) {
        case KVX_SYNCML_VERDTD: return text(tag, &rec->pVerDTD);
        case KVX_SYNCML_VERPROTO: return text(tag, &rec->pVerProto);
        case KVX_SYNCML_SESSIONID: return text(tag, &rec->pSessionID);
        case KVX_SYNCML_MSGID: return text(tag, &rec->pMsgID);
        case KVX_SYNCML_RESPURI: return text(tag, &rec->pRespURI);
        case KVX_SYNCML_TARGET: return target(&rec->ptTarget);
        case KVX_SYNCML_SOURCE: return source(&rec->ptSource);
        case KVX_SYNCML_NORESP: return flag(tag, &rec->bNoResp);
        case KVX_SYNCML_CRED: return cred(&rec->ptCred);
        case KVX_SYNCML_META: return meta(&rec->ptMeta);
        default: return UNEXPECTED;
        }
    });
    if (r == OK && d->pfnSyncHdr)
        d->pfnSyncHdr(d->ptUserData, rec);
    kvxWbxmlDeleteSyncHdr(rec);
    return r;
}

uint32_t Decoder::alert()
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderAlert");
    bool has_content;
    TRY(start(KVX_SYNCML_ALERT, has_content));
    if (!has_content)
        return OK;
    auto *rec = alloc_record<kvxWbxmlAlert>();
    if (!rec)
        return NO_MEMORY;
    uint32_t r = children(true, [&](uint8_t tag) -> uint32_t {
        switch (tag) {
        case KVX_SYNCML_CMDID: return text(tag, &rec->pCmdID);
        case KVX_SYNCML_DATA: return text(tag, &rec->pData);
        case KVX_SYNCML_CORRELATOR: return text(tag, &rec->pCorrelator);
        case KVX_SYNCML_NORESP: return flag(tag, &rec->bNoResp);
        case KVX_SYNCML_CRED: return cred(&rec->ptCred);
        case KVX_SYNCML_ITEM: return item_to_list(&rec->ptItemList);
        default: return UNEXPECTED;
        }
    });
    if (r == OK && d->pfnAlert)
        d->pfnAlert(d->ptUserData, rec);
    kvxWbxmlDeleteAlert(rec);
    return r;
}

uint32_t Decoder::status()
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderStatus");
    bool has_content;
    TRY(start(KVX_SYNCML_STATUS, has_content));
    if (!has_content)
        return OK;
    auto *rec = alloc_record<kvxWbxmlStatus>();
    if (!rec)
        return NO_MEMORY;
    uint32_t r = children(true, [&](uint8_t tag) -> uint32_t {
        switch (tag) {
        case KVX_SYNCML_CMDID: return text(tag, &rec->pCmdID);
        case KVX_SYNCML_MSGREF: return text(tag, &rec->pMsgRef);
        case KVX_SYNCML_CMDREF: return text(tag, &rec->pCmdRef);
        case KVX_SYNCML_CMD: return text(tag, &rec->pCmd);
        case KVX_SYNCML_DATA: return text(tag, &rec->pData);
        case KVX_SYNCML_TARGETREF: return text_list(tag, &rec->ptTargetRefList);
        case KVX_SYNCML_SOURCEREF: return text_list(tag, &rec->ptSourceRefList);
        case KVX_SYNCML_CRED: return cred(&rec->ptCred);
        case KVX_SYNCML_CHAL: return chal(&rec->ptChal);
        case KVX_SYNCML_ITEM: return item_to_list(&rec->ptItemList);
        default: return UNEXPECTED;
        }
    });
    if (r == OK && d->pfnStatus)
        d->pfnStatus(d->ptUserData, rec);
    kvxWbxmlDeleteStatus(rec);
    return r;
}

uint32_t Decoder::add_like(uint8_t tag)
{
    const char *name = tag == KVX_SYNCML_ADD ? "kvxWbxmlDecoderAdd"
                       : tag == KVX_SYNCML_REPLACE ? "kvxWbxmlDecoderReplace"
                       : tag == KVX_SYNCML_COPY ? "kvxWbxmlDecoderCopy"
                                                : "kvxWbxmlDecoderMove";
    KVX_WBXML_TRACE("%s", name);
    (void)name;
    bool has_content;
    TRY(start(tag, has_content));
    if (!has_content)
        return OK;
    auto *rec = alloc_record<kvxWbxmlAdd>();
    if (!rec)
        return NO_MEMORY;
    uint32_t r = children(true, [&](uint8_t child) -> uint32_t {
        switch (child) {
        case KVX_SYNCML_CMDID: return text(child, &rec->pCmdID);
        case KVX_SYNCML_NORESP: return flag(child, &rec->bNoResp);
        case KVX_SYNCML_CRED: return cred(&rec->ptCred);
        case KVX_SYNCML_META: return meta(&rec->ptMeta);
        case KVX_SYNCML_ITEM: return item_to_list(&rec->ptItemList);
        default: return UNEXPECTED;
        }
    });
    if (r == OK) {
        uint32_t (*handler)(void *, kvxWbxmlAdd *) = tag == KVX_SYNCML_ADD       ? d->pfnAdd
                                                   : tag == KVX_SYNCML_REPLACE ? d->pfnReplace
                                                   : tag == KVX_SYNCML_COPY    ? d->pfnCopy
                                                                               : d->pfnMove;
        if (handler)
            handler(d->ptUserData, rec);
    }
    kvxWbxmlDeleteAdd(rec);
    return r;
}

uint32_t Decoder::delete_cmd()
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderDelete");
    bool has_content;
    TRY(start(KVX_SYNCML_DELETE, has_content));
    if (!has_content)
        return OK;
    auto *rec = alloc_record<kvxWbxmlDelete>();
    if (!rec)
        return NO_MEMORY;
    uint32_t r = children(true, [&](uint8_t tag) -> uint32_t {
        switch (tag) {
        case KVX_SYNCML_CMDID: return text(tag, &rec->pCmdID);
        case KVX_SYNCML_NORESP: return flag(tag, &rec->bNoResp);
        case KVX_SYNCML_ARCHIVE: return flag(tag, &rec->bArchive);
        case KVX_SYNCML_SFTDEL: return flag(tag, &rec->bSftDel);
        case KVX_SYNCML_CRED: return cred(&rec->ptCred);
        case KVX_SYNCML_META: return meta(&rec->ptMeta);
        case KVX_SYNCML_ITEM: return item_to_list(&rec->ptItemList);
        default: return UNEXPECTED;
        }
    });
    if (r == OK && d->pfnDelete)
        d->pfnDelete(d->ptUserData, rec);
    kvxWbxmlDeleteDelete(rec);
    return r;
}

uint32_t Decoder::get_like(uint8_t tag)
{
    KVX_WBXML_TRACE(tag == KVX_SYNCML_GET ? "kvxWbxmlDecoderGet" : "kvxWbxmlDecoderPut");
    bool has_content;
    TRY(start(tag, has_content));
    if (!has_content)
        return OK;
    auto *rec = alloc_record<kvxWbxmlGet>();
    if (!rec)
        return NO_MEMORY;
    uint32_t r = children(true, [&](uint8_t child) -> uint32_t {
        switch (child) {
        case KVX_SYNCML_CMDID: return text(child, &rec->pCmdID);
        case KVX_SYNCML_LANG: return text(child, &rec->pLang);
        case KVX_SYNCML_NORESP: return flag(child, &rec->bNoResp);
        case KVX_SYNCML_CRED: return cred(&rec->ptCred);
        case KVX_SYNCML_META: return meta(&rec->ptMeta);
        case KVX_SYNCML_ITEM: return item_to_list(&rec->ptItemList);
        default: return UNEXPECTED;
        }
    });
    if (r == OK) {
        auto handler = tag == KVX_SYNCML_GET ? d->pfnGet : d->pfnPut;
        if (handler)
            handler(d->ptUserData, rec);
    }
    kvxWbxmlDeleteGet(rec);
    return r;
}

uint32_t Decoder::map()
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderMap");
    bool has_content;
    TRY(start(KVX_SYNCML_MAP, has_content));
    if (!has_content)
        return OK;
    auto *rec = alloc_record<kvxWbxmlMap>();
    if (!rec)
        return NO_MEMORY;
    uint32_t r = children(true, [&](uint8_t tag) -> uint32_t {
        switch (tag) {
        case KVX_SYNCML_CMDID: return text(tag, &rec->pCmdID);
        case KVX_SYNCML_TARGET: return target(&rec->ptTarget);
        case KVX_SYNCML_SOURCE: return source(&rec->ptSource);
        case KVX_SYNCML_CRED: return cred(&rec->ptCred);
        case KVX_SYNCML_META: return meta(&rec->ptMeta);
        case KVX_SYNCML_MAPITEM: {
            kvxWbxmlMapItem *mi = nullptr;
            TRY(map_item(&mi));
            return append_record(&rec->ptMapItemList, mi, kvxWbxmlDeleteMapItem);
        }
        default: return UNEXPECTED;
        }
    });
    if (r == OK && d->pfnMap)
        d->pfnMap(d->ptUserData, rec);
    kvxWbxmlDeleteMap(rec);
    return r;
}

uint32_t Decoder::results()
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderResults");
    bool has_content;
    TRY(start(KVX_SYNCML_RESULTS, has_content));
    if (!has_content)
        return OK;
    auto *rec = alloc_record<kvxWbxmlResults>();
    if (!rec)
        return NO_MEMORY;
    uint32_t r = children(true, [&](uint8_t tag) -> uint32_t {
        switch (tag) {
        case KVX_SYNCML_CMDID: return text(tag, &rec->pCmdID);
        case KVX_SYNCML_MSGREF: return text(tag, &rec->pMsgRef);
        case KVX_SYNCML_CMDREF: return text(tag, &rec->pCmdRef);
        case KVX_SYNCML_TARGETREF: return text(tag, &rec->pTargetRef);
        case KVX_SYNCML_SOURCEREF: return text(tag, &rec->pSourceRef);
        case KVX_SYNCML_META: return meta(&rec->ptMeta);
        case KVX_SYNCML_ITEM: return item_to_list(&rec->ptItemList);
        default: return UNEXPECTED;
        }
    });
    if (r == OK && d->pfnResults)
        d->pfnResults(d->ptUserData, rec);
    kvxWbxmlDeleteResults(rec);
    return r;
}

uint32_t Decoder::search()
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderSearch");
    bool has_content;
    TRY(start(KVX_SYNCML_SEARCH, has_content));
    if (!has_content)
        return OK;
    auto *rec = alloc_record<kvxWbxmlSearch>();
    if (!rec)
        return NO_MEMORY;
    uint32_t r = children(true, [&](uint8_t tag) -> uint32_t {
        switch (tag) {
        case KVX_SYNCML_CMDID: return text(tag, &rec->pCmdID);
        case KVX_SYNCML_LANG: return text(tag, &rec->pLang);
        case KVX_SYNCML_NORESP: return flag(tag, &rec->bNoResp);
        case KVX_SYNCML_NORESULTS: return flag(tag, &rec->bNoResults);
        case KVX_SYNCML_TARGET: return target(&rec->ptTarget);
        case KVX_SYNCML_SOURCE: {
            kvxWbxmlSource *s = nullptr;
            TRY(source(&s));
            return append_record(&rec->ptSourceList, s, kvxWbxmlDeleteSource);
        }
        case KVX_SYNCML_CRED: return cred(&rec->ptCred);
        case KVX_SYNCML_META: return meta(&rec->ptMeta);
        case KVX_SYNCML_DATA: return pcdata(&rec->ptData);
        default: return UNEXPECTED;
        }
    });
    if (r == OK && d->pfnSearch)
        d->pfnSearch(d->ptUserData, rec);
    kvxWbxmlDeleteSearch(rec);
    return r;
}

uint32_t Decoder::exec()
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderExec");
    bool has_content;
    TRY(start(KVX_SYNCML_EXEC, has_content));
    if (!has_content)
        return OK;
    auto *rec = alloc_record<kvxWbxmlExec>();
    if (!rec)
        return NO_MEMORY;
    uint32_t r = children(true, [&](uint8_t tag) -> uint32_t {
        switch (tag) {
        case KVX_SYNCML_CMDID: return text(tag, &rec->pCmdID);
        case KVX_SYNCML_CORRELATOR: return text(tag, &rec->pCorrelator);
        case KVX_SYNCML_NORESP: return flag(tag, &rec->bNoResp);
        case KVX_SYNCML_CRED: return cred(&rec->ptCred);
        case KVX_SYNCML_META: return meta(&rec->ptMeta);
        case KVX_SYNCML_ITEM: return item(&rec->ptItem);
        default: return UNEXPECTED;
        }
    });
    if (r == OK && d->pfnExec)
        d->pfnExec(d->ptUserData, rec);
    kvxWbxmlDeleteExec(rec);
    return r;
}

// Sync, Atomic and Sequence: the start handler runs once, before the first
// nested command or at the END when there is none.
uint32_t Decoder::container(uint8_t tag)
{
    const bool is_sync = tag == KVX_SYNCML_SYNC;
    const bool is_atomic = tag == KVX_SYNCML_ATOMIC;
    KVX_WBXML_TRACE(is_sync ? "kvxWbxmlDecoderSync" : is_atomic ? "kvxWbxmlDecoderAtomic" : "kvxWbxmlDecoderSequence");
    bool has_content;
    TRY(start(tag, has_content));
    if (!has_content)
        return OK;
    if (containers >= KVX_WBXML_MAX_NESTING)
        return UNEXPECTED;
    void *rec = is_sync ? kvxMemAlloc(sizeof(kvxWbxmlSync)) : kvxMemAlloc(sizeof(kvxWbxmlAtomic));
    if (!rec)
        return NO_MEMORY;
    auto *sync = static_cast<kvxWbxmlSync *>(rec);
    auto *grp = static_cast<kvxWbxmlAtomic *>(rec);
    bool started = false;
    auto notify_start = [&]() {
        if (started)
            return;
        started = true;
        if (is_sync && d->pfnStartSync)
            d->pfnStartSync(d->ptUserData, sync);
        else if (is_atomic && d->pfnStartAtomic)
            d->pfnStartAtomic(d->ptUserData, grp);
        else if (!is_sync && !is_atomic && d->pfnStartSequence)
            d->pfnStartSequence(d->ptUserData, grp);
    };
    ++containers;
    uint32_t r = children(true, [&](uint8_t child) -> uint32_t {
        switch (child) {
        case KVX_SYNCML_CMDID: return text(child, is_sync ? &sync->pCmdID : &grp->pCmdID);
        case KVX_SYNCML_NORESP: return flag(child, is_sync ? &sync->bNoResp : &grp->bNoResp);
        case KVX_SYNCML_META: return meta(is_sync ? &sync->ptMeta : &grp->ptMeta);
        default: break;
        }
        if (is_sync) {
            switch (child) {
            case KVX_SYNCML_NUMBEROFCHANGES: return text(child, &sync->pNumberOfChanges);
            case KVX_SYNCML_TARGET: return target(&sync->ptTarget);
            case KVX_SYNCML_SOURCE: return source(&sync->ptSource);
            case KVX_SYNCML_CRED: return cred(&sync->ptCred);
            case KVX_SYNCML_ADD: case KVX_SYNCML_ATOMIC: case KVX_SYNCML_COPY:
            case KVX_SYNCML_DELETE: case KVX_SYNCML_REPLACE: case KVX_SYNCML_SEQUENCE:
            case KVX_SYNCML_MOVE:
                break;
            default: return UNEXPECTED;
            }
        } else {
            switch (child) {
            case KVX_SYNCML_ADD: case KVX_SYNCML_ALERT: case KVX_SYNCML_ATOMIC:
            case KVX_SYNCML_COPY: case KVX_SYNCML_DELETE: case KVX_SYNCML_EXEC:
            case KVX_SYNCML_MAP: case KVX_SYNCML_REPLACE: case KVX_SYNCML_SEQUENCE:
            case KVX_SYNCML_SYNC:
                break;
            case KVX_SYNCML_MOVE:
                if (is_atomic)
                    break;
                return UNEXPECTED;
            case KVX_SYNCML_GET:
                if (!is_atomic)
                    break;
                return UNEXPECTED;
            default: return UNEXPECTED;
            }
        }
        notify_start();
        bool known;
        return command(child, known);
    });
    --containers;
    if (r == OK) {
        notify_start();
        auto end = is_sync ? d->pfnEndSync : is_atomic ? d->pfnEndAtomic : d->pfnEndSequence;
        if (end)
            end(d->ptUserData);
    }
    if (is_sync)
        kvxWbxmlDeleteSync(sync);
    else
        kvxWbxmlDeleteAtomic(grp);   // ptItemList is never filled by the decoder
    return r;
}

uint32_t Decoder::command(uint8_t tag, bool &known)
{
    known = true;
    switch (tag) {
    case KVX_SYNCML_ALERT: return alert();
    case KVX_SYNCML_STATUS: return status();
    case KVX_SYNCML_ADD: case KVX_SYNCML_REPLACE: case KVX_SYNCML_COPY: case KVX_SYNCML_MOVE:
        return add_like(tag);
    case KVX_SYNCML_DELETE: return delete_cmd();
    case KVX_SYNCML_GET: case KVX_SYNCML_PUT: return get_like(tag);
    case KVX_SYNCML_MAP: return map();
    case KVX_SYNCML_RESULTS: return results();
    case KVX_SYNCML_SEARCH: return search();
    case KVX_SYNCML_EXEC: return exec();
    case KVX_SYNCML_SYNC: case KVX_SYNCML_ATOMIC: case KVX_SYNCML_SEQUENCE:
        return container(tag);
    default:
        known = false;
        return UNEXPECTED;
    }
}

uint32_t Decoder::sync_body()
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderSyncBody");
    bool has_content;
    TRY(start(KVX_SYNCML_SYNCBODY, has_content));
    if (!has_content)
        return OK;
    if (d->pfnStartSyncBody)
        d->pfnStartSyncBody(d->ptUserData);
    uint32_t final_flag = 0;
    TRY(children(true, [&](uint8_t tag) -> uint32_t {
        if (tag == KVX_SYNCML_FINAL)
            return flag(tag, &final_flag);
        bool known;
        return command(tag, known);
    }));
    if (d->pfnEndSyncBody)
        d->pfnEndSyncBody(d->ptUserData, final_flag);
    return OK;
}

uint32_t Decoder::syncml()
{
    KVX_WBXML_TRACE("kvxWbxmlDecoderSyncML");
    bool has_content;
    TRY(start(KVX_SYNCML_SYNCML, has_content));
    if (!has_content)
        return OK;
    return children(true, [&](uint8_t tag) -> uint32_t {
        switch (tag) {
        case KVX_SYNCML_SYNCHDR: return sync_hdr();
        case KVX_SYNCML_SYNCBODY: return sync_body();
        default: return UNEXPECTED;
        }
    });
}

const char *formal_public_id(uint8_t version)
{
    switch (version) {
    case 1: return "-//SYNCML//DTD SyncML 1.0//EN";
    case 2: return "-//SYNCML//DTD SyncML 1.1//EN";
    case 3: return "-//SYNCML//DTD SyncML 1.2//EN";
    default: return nullptr;
    }
}

uint32_t public_id_number(uint8_t version)
{
    switch (version) {
    case 1: return KVX_WBXML_PUBID_SYNCML10;
    case 2: return KVX_WBXML_PUBID_SYNCML11;
    case 3: return KVX_WBXML_PUBID_SYNCML12;
    default: return 0;
    }
}

uint32_t decode_message(kvxWbxmlDecoderStruct *dec)
{
    if (!dec || !dec->ptBuffer)
        return KVX_ERROR_WBXML_NO_BUFFER;
    Decoder d{dec, dec->ptBuffer->pStorage + dec->ptBuffer->nSize};
    if (dec->ptBuffer->pRead < dec->ptBuffer->pStorage || dec->ptBuffer->pRead > d.end)
        return END_OF_DATA;

    uint8_t wbxml_version;
    uint32_t public_id, index, charset, table_length;
    if (!d.read(wbxml_version) || !d.read_mb(public_id))
        return END_OF_DATA;
    if (public_id == 0 && !d.read_mb(index))
        return END_OF_DATA;
    if (!d.read_mb(charset) || !d.read_mb(table_length))
        return END_OF_DATA;
    kvxMemFree(dec->pStringTable);
    dec->pStringTable = nullptr;
    dec->nStringTableLength = -1;
    if (table_length > d.left() || table_length > INT32_MAX)
        return END_OF_DATA;
    dec->pStringTable = static_cast<uint8_t *>(kvxMemAlloc(table_length + 1));
    if (!dec->pStringTable)
        return KVX_ERROR_WBXML_NO_MEMORY;
    std::memcpy(dec->pStringTable, d.pos(), table_length);
    d.pos() += table_length;
    dec->nStringTableLength = static_cast<int32_t>(table_length);

    const char *fpi = formal_public_id(dec->nVersion);
    if (!fpi)
        return KVX_ERROR_WBXML_VERSION;
    if (public_id != 0 ? public_id != public_id_number(dec->nVersion)
                       : std::strcmp(reinterpret_cast<const char *>(dec->pStringTable), fpi) != 0)
        return KVX_ERROR_WBXML_VERSION;

    uint8_t b = 0;
    if (!d.peek(b))
        return END_OF_DATA;
    return d.syncml();
}

}  // namespace

extern "C" {

uint32_t kvxWbxmlDecoderStructCreate(kvxWbxmlDecoderStruct **out, void *ctx, uint8_t version)
{
    if (!out)
        return KVX_ERROR_WBXML_NO_BUFFER;
    *out = nullptr;
    auto *dec = alloc_record<kvxWbxmlDecoderStruct>();
    if (!dec)
        return KVX_ERROR_WBXML_NO_MEMORY;
    uint32_t r = kvxBufferCreate(&dec->ptBuffer, 1024);
    if (r != KVX_OK) {
        kvxMemFree(dec);
        return r;
    }
    dec->ptUserData = ctx;
    dec->nVersion = version;
    *out = dec;
    return KVX_OK;
}

uint32_t kvxWbxmlDecoderStructInit(kvxWbxmlDecoderStruct *dec, const kvxBuffer *message)
{
    if (!dec || !dec->ptBuffer)
        return KVX_ERROR_WBXML_NO_BUFFER;
    KVX_WBXML_TRACE("kvxWbxmlDecoderStructInit");
    kvxBufferReset(dec->ptBuffer);
    uint32_t r = kvxBufferAppend(dec->ptBuffer, kvxBufferGetDataAt(message, 0), kvxBufferGetDataSize(message));
    kvxMemFree(dec->pStringTable);
    dec->pStringTable = nullptr;
    dec->nStringTableLength = 0;
    dec->bContent = 0;
    dec->bAttribute = 0;
    return r;
}

uint32_t kvxWbxmlDecoder(kvxWbxmlDecoderStruct *dec)
{
    KVX_WBXML_TRACE("kvxWbxmlDecoder");
    uint32_t r = decode_message(dec);
    if (r != KVX_OK)
        kvxPrintResult(r);
    return r;
}

void kvxWbxmlDecoderStructDelete(kvxWbxmlDecoderStruct *dec)
{
    if (!dec)
        return;
    kvxMemFree(dec->pStringTable);
    if (dec->ptBuffer)
        kvxBufferFree(dec->ptBuffer);
    kvxMemFree(dec);
}

}  // extern "C"
