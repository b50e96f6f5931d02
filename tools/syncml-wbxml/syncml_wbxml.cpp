#include "syncml_wbxml.h"

#include <pcsync/wbxml_decoder.h>
#include <pcsync/wbxml_encoder.h>

#include <cstring>
#include <deque>
#include <memory>

namespace syncml_wbxml {
namespace {

// ---- trace ----------------------------------------------------------------

struct TraceContext {
    std::vector<std::string> *lines;
    void add(const char *name, const char *id)
    {
        std::string line = name;
        line += ' ';
        line += id ? id : "-";
        lines->push_back(line);
    }
};

TraceContext *tc(void *ctx)
{
    return static_cast<TraceContext *>(ctx);
}

template <typename T>
uint32_t trace_cmd(void *ctx, T *rec, const char *name)
{
    tc(ctx)->add(name, rec->pCmdID);
    return 0;
}

#define TRACE_CMD(slot, type)                                          \
    dec->slot = [](void *ctx, type *rec) -> uint32_t {                 \
        return trace_cmd(ctx, rec, #slot);                             \
    }

void install_trace(kvxWbxmlDecoderStruct *dec)
{
    dec->pfnStartSyncBody = [](void *ctx) -> uint32_t {
        tc(ctx)->add("pfnStartSyncBody", nullptr);
        return 0;
    };
    dec->pfnEndSyncBody = [](void *ctx, uint32_t f) -> uint32_t {
        tc(ctx)->lines->push_back(std::string("pfnEndSyncBody final=") + (f ? "1" : "0"));
        return 0;
    };
    dec->pfnSyncHdr = [](void *ctx, kvxWbxmlSyncHdr *h) -> uint32_t {
        tc(ctx)->add("pfnSyncHdr", h->pMsgID);
        return 0;
    };
    dec->pfnEndSync = [](void *ctx) -> uint32_t {
        tc(ctx)->add("pfnEndSync", nullptr);
        return 0;
    };
    dec->pfnEndAtomic = [](void *ctx) -> uint32_t {
        tc(ctx)->add("pfnEndAtomic", nullptr);
        return 0;
    };
    dec->pfnEndSequence = [](void *ctx) -> uint32_t {
        tc(ctx)->add("pfnEndSequence", nullptr);
        return 0;
    };
    TRACE_CMD(pfnStartSync, kvxWbxmlSync);
    TRACE_CMD(pfnStartAtomic, kvxWbxmlAtomic);
    TRACE_CMD(pfnStartSequence, kvxWbxmlSequence);
    TRACE_CMD(pfnAlert, kvxWbxmlAlert);
    TRACE_CMD(pfnStatus, kvxWbxmlStatus);
    TRACE_CMD(pfnAdd, kvxWbxmlAdd);
    TRACE_CMD(pfnDelete, kvxWbxmlDelete);
    TRACE_CMD(pfnReplace, kvxWbxmlReplace);
    TRACE_CMD(pfnGet, kvxWbxmlGet);
    TRACE_CMD(pfnPut, kvxWbxmlPut);
    TRACE_CMD(pfnMap, kvxWbxmlMap);
    TRACE_CMD(pfnResults, kvxWbxmlResults);
    TRACE_CMD(pfnCopy, kvxWbxmlCopy);
    TRACE_CMD(pfnExec, kvxWbxmlExec);
    TRACE_CMD(pfnMove, kvxWbxmlMove);
    TRACE_CMD(pfnSearch, kvxWbxmlSearch);
}

uint32_t decode(const uint8_t *data, size_t size, uint8_t version, void *ctx,
                void (*install)(kvxWbxmlDecoderStruct *))
{
    if (size > UINT32_MAX)
        return KVX_ERROR_WBXML_END_OF_DATA;
    kvxWbxmlDecoderStruct *dec = nullptr;
    uint32_t r = kvxWbxmlDecoderStructCreate(&dec, ctx, version);
    if (r != KVX_OK)
        return r;
    install(dec);
    kvxBuffer *msg = nullptr;
    r = kvxBufferCreate(&msg, static_cast<uint32_t>(size) + 1);
    if (r == KVX_OK)
        r = kvxBufferAppend(msg, data, static_cast<uint32_t>(size));
    if (r == KVX_OK)
        r = kvxWbxmlDecoderStructInit(dec, msg);
    if (r == KVX_OK)
        r = kvxWbxmlDecoder(dec);
    if (msg)
        kvxBufferFree(msg);
    kvxWbxmlDecoderStructDelete(dec);
    return r;
}

// ---- round trip -------------------------------------------------------------

enum Kind {
    K_STATUS, K_RESULTS, K_MAP, K_PUT, K_GET, K_ALERT, K_SYNC, K_ATOMIC, K_SEQUENCE,
    K_SEARCH, K_DELETE, K_ADD, K_REPLACE, K_COPY, K_EXEC, K_MOVE, K_COUNT,
};

struct Scope;

struct Node {
    Kind kind;
    void *rec;
    std::unique_ptr<Scope> children;   // containers only
};

// A scope's commands in the order decoded.
struct Scope {
    std::deque<Node> queue;
};

const uint8_t kTags[K_COUNT] = {
    KVX_SYNCML_STATUS, KVX_SYNCML_RESULTS, KVX_SYNCML_MAP,     KVX_SYNCML_PUT,      KVX_SYNCML_GET,
    KVX_SYNCML_ALERT,  KVX_SYNCML_SYNC,    KVX_SYNCML_ATOMIC,  KVX_SYNCML_SEQUENCE, KVX_SYNCML_SEARCH,
    KVX_SYNCML_DELETE, KVX_SYNCML_ADD,     KVX_SYNCML_REPLACE, KVX_SYNCML_COPY,     KVX_SYNCML_EXEC,
    KVX_SYNCML_MOVE,
};

void free_record(Kind k, void *rec)
{
    switch (k) {
    case K_STATUS: kvxWbxmlDeleteStatus(static_cast<kvxWbxmlStatus *>(rec)); break;
    case K_RESULTS: kvxWbxmlDeleteResults(static_cast<kvxWbxmlResults *>(rec)); break;
    case K_MAP: kvxWbxmlDeleteMap(static_cast<kvxWbxmlMap *>(rec)); break;
    case K_PUT: kvxWbxmlDeletePut(static_cast<kvxWbxmlPut *>(rec)); break;
    case K_GET: kvxWbxmlDeleteGet(static_cast<kvxWbxmlGet *>(rec)); break;
    case K_ALERT: kvxWbxmlDeleteAlert(static_cast<kvxWbxmlAlert *>(rec)); break;
    case K_SYNC: kvxWbxmlDeleteSync(static_cast<kvxWbxmlSync *>(rec)); break;
    case K_ATOMIC: kvxWbxmlDeleteAtomic(static_cast<kvxWbxmlAtomic *>(rec)); break;
    case K_SEQUENCE: kvxWbxmlDeleteSequence(static_cast<kvxWbxmlSequence *>(rec)); break;
    case K_SEARCH: kvxWbxmlDeleteSearch(static_cast<kvxWbxmlSearch *>(rec)); break;
    case K_DELETE: kvxWbxmlDeleteDelete(static_cast<kvxWbxmlDelete *>(rec)); break;
    case K_ADD: kvxWbxmlDeleteAdd(static_cast<kvxWbxmlAdd *>(rec)); break;
    case K_REPLACE: kvxWbxmlDeleteReplace(static_cast<kvxWbxmlReplace *>(rec)); break;
    case K_COPY: kvxWbxmlDeleteCopy(static_cast<kvxWbxmlCopy *>(rec)); break;
    case K_EXEC: kvxWbxmlDeleteExec(static_cast<kvxWbxmlExec *>(rec)); break;
    case K_MOVE: kvxWbxmlDeleteMove(static_cast<kvxWbxmlMove *>(rec)); break;
    case K_COUNT: break;
    }
}

void free_scope(Scope *s)
{
    for (Node &n : s->queue) {
        if (n.children)
            free_scope(n.children.get());
        if (n.rec)
            free_record(n.kind, n.rec);
    }
    s->queue.clear();
}

// Takes a decoded record over: the decoder then frees an empty shell.
template <typename T>
T *take(T *rec)
{
    T *mine = static_cast<T *>(kvxMemAlloc(sizeof(T)));
    if (!mine)
        return nullptr;
    std::memcpy(mine, rec, sizeof(T));
    std::memset(rec, 0, sizeof(T));
    return mine;
}

struct RoundTrip {
    kvxWbxmlSyncHdr *hdr = nullptr;
    uint32_t final_flag = 0;
    Scope root;
    std::vector<Scope *> decoding{&root};
    std::vector<std::pair<Node *, Kind>> open;      // containers whose END is pending
    std::vector<Scope *> encoding;                  // the scopes open in the encoder
    bool failed = false;

    ~RoundTrip()
    {
        // Containers still open point at records the decoder owns.
        for (auto &o : open)
            o.first->rec = nullptr;
        kvxWbxmlDeleteSyncHdr(hdr);
        free_scope(&root);
    }

    void push(Kind k, void *rec)
    {
        if (!rec) {
            failed = true;
            return;
        }
        decoding.back()->queue.push_back(Node{k, rec, nullptr});
    }

    void start(Kind k, void *rec)
    {
        auto &q = decoding.back()->queue;
        q.push_back(Node{k, rec, std::make_unique<Scope>()});
        open.emplace_back(&q.back(), k);
        decoding.push_back(q.back().children.get());
    }

    template <typename T>
    void end()
    {
        if (open.empty())
            return;
        Node *n = open.back().first;
        open.pop_back();
        decoding.pop_back();
        n->rec = take(static_cast<T *>(n->rec));
        if (!n->rec)
            failed = true;
    }

    // The kind of the current scope's next command; an empty scope other
    // than the body is closed.
    uint8_t next_tag()
    {
        Scope *s = encoding.back();
        if (s->queue.empty()) {
            if (encoding.size() > 1)
                encoding.pop_back();
            return 0;
        }
        return kTags[s->queue.front().kind];
    }

    // Answers a get-callback with the current scope's next command, which
    // the encoder asked for by its kind.
    void *next(Kind k, bool container)
    {
        auto &q = encoding.back()->queue;
        if (q.empty() || q.front().kind != k)
            return nullptr;
        Node n = std::move(q.front());
        q.pop_front();
        if (container) {
            encoding.push_back(n.children.get());
            held.push_back(std::move(n.children));
        }
        return n.rec;
    }

    std::vector<std::unique_ptr<Scope>> held;   // scopes of containers handed out
};

RoundTrip *rt(void *ctx)
{
    return static_cast<RoundTrip *>(ctx);
}

#define KEEP_CMD(slot, type, kind)                              \
    dec->slot = [](void *ctx, type *rec) -> uint32_t {          \
        rt(ctx)->push(kind, take(rec));                         \
        return 0;                                               \
    }
#define START_CONTAINER(slot, type, kind)                       \
    dec->slot = [](void *ctx, type *rec) -> uint32_t {          \
        rt(ctx)->start(kind, rec);                              \
        return 0;                                               \
    }

void install_keep(kvxWbxmlDecoderStruct *dec)
{
    dec->pfnSyncHdr = [](void *ctx, kvxWbxmlSyncHdr *h) -> uint32_t {
        kvxWbxmlDeleteSyncHdr(rt(ctx)->hdr);
        rt(ctx)->hdr = take(h);
        return 0;
    };
    dec->pfnEndSyncBody = [](void *ctx, uint32_t f) -> uint32_t {
        rt(ctx)->final_flag = f;
        return 0;
    };
    KEEP_CMD(pfnAlert, kvxWbxmlAlert, K_ALERT);
    KEEP_CMD(pfnStatus, kvxWbxmlStatus, K_STATUS);
    KEEP_CMD(pfnAdd, kvxWbxmlAdd, K_ADD);
    KEEP_CMD(pfnDelete, kvxWbxmlDelete, K_DELETE);
    KEEP_CMD(pfnReplace, kvxWbxmlReplace, K_REPLACE);
    KEEP_CMD(pfnGet, kvxWbxmlGet, K_GET);
    KEEP_CMD(pfnPut, kvxWbxmlPut, K_PUT);
    KEEP_CMD(pfnMap, kvxWbxmlMap, K_MAP);
    KEEP_CMD(pfnResults, kvxWbxmlResults, K_RESULTS);
    KEEP_CMD(pfnCopy, kvxWbxmlCopy, K_COPY);
    KEEP_CMD(pfnExec, kvxWbxmlExec, K_EXEC);
    KEEP_CMD(pfnMove, kvxWbxmlMove, K_MOVE);
    KEEP_CMD(pfnSearch, kvxWbxmlSearch, K_SEARCH);
    START_CONTAINER(pfnStartSync, kvxWbxmlSync, K_SYNC);
    START_CONTAINER(pfnStartAtomic, kvxWbxmlAtomic, K_ATOMIC);
    START_CONTAINER(pfnStartSequence, kvxWbxmlSequence, K_SEQUENCE);
    dec->pfnEndSync = [](void *ctx) -> uint32_t {
        rt(ctx)->end<kvxWbxmlSync>();
        return 0;
    };
    dec->pfnEndAtomic = [](void *ctx) -> uint32_t {
        rt(ctx)->end<kvxWbxmlAtomic>();
        return 0;
    };
    dec->pfnEndSequence = [](void *ctx) -> uint32_t {
        rt(ctx)->end<kvxWbxmlSequence>();
        return 0;
    };
}

#define GIVE(slot, type, kind, container)                                       \
    enc->slot = [](void *ctx, type **out, uint32_t) -> uint8_t {               \
        *out = static_cast<type *>(rt(ctx)->next(kind, container));            \
        return 0;                                                               \
    }

void install_give(kvxWbxmlEncoderStruct *enc)
{
    enc->pfnGetSyncHdr = [](void *ctx, kvxWbxmlSyncHdr **out) {
        *out = rt(ctx)->hdr;
        rt(ctx)->hdr = nullptr;
    };
    enc->pfnEndSyncBody = [](void *ctx, uint32_t *f) { *f = rt(ctx)->final_flag; };
    enc->pfnStartSync = [](void *) {};
    enc->pfnStartAtomic = [](void *) {};
    enc->pfnStartSequence = [](void *) {};
    enc->pfnGetNextCommand = [](void *ctx, uint32_t) -> uint8_t { return rt(ctx)->next_tag(); };
    GIVE(pfnGetSync, kvxWbxmlSync, K_SYNC, true);
    GIVE(pfnGetAtomic, kvxWbxmlAtomic, K_ATOMIC, true);
    GIVE(pfnGetSequence, kvxWbxmlSequence, K_SEQUENCE, true);
    GIVE(pfnGetAlert, kvxWbxmlAlert, K_ALERT, false);
    GIVE(pfnGetStatus, kvxWbxmlStatus, K_STATUS, false);
    GIVE(pfnGetAdd, kvxWbxmlAdd, K_ADD, false);
    GIVE(pfnGetDelete, kvxWbxmlDelete, K_DELETE, false);
    GIVE(pfnGetReplace, kvxWbxmlReplace, K_REPLACE, false);
    GIVE(pfnGetPut, kvxWbxmlPut, K_PUT, false);
    GIVE(pfnGetGet, kvxWbxmlGet, K_GET, false);
    GIVE(pfnGetMap, kvxWbxmlMap, K_MAP, false);
    GIVE(pfnGetResults, kvxWbxmlResults, K_RESULTS, false);
    GIVE(pfnGetCopy, kvxWbxmlCopy, K_COPY, false);
    GIVE(pfnGetExec, kvxWbxmlExec, K_EXEC, false);
    GIVE(pfnGetMove, kvxWbxmlMove, K_MOVE, false);
    GIVE(pfnGetSearch, kvxWbxmlSearch, K_SEARCH, false);
}

}  // namespace

uint32_t trace(const uint8_t *data, size_t size, uint8_t version, std::vector<std::string> *lines)
{
    TraceContext ctx{lines};
    return decode(data, size, version, &ctx, install_trace);
}

uint32_t roundtrip(const uint8_t *data, size_t size, uint8_t version, std::vector<uint8_t> *out)
{
    RoundTrip ctx;
    uint32_t r = decode(data, size, version, &ctx, install_keep);
    if (r != KVX_OK)
        return r;
    if (ctx.failed)
        return KVX_ERROR_WBXML_NO_MEMORY;
    kvxWbxmlEncoderStruct *enc = nullptr;
    r = kvxWbxmlEncoderStructCreate(&enc, &ctx, version);
    if (r != KVX_OK)
        return r;
    install_give(enc);
    ctx.encoding.push_back(&ctx.root);
    r = kvxWbxmlEncoderStructInit(enc);
    if (r == KVX_OK)
        r = kvxWbxmlEncoder(enc);
    if (r == KVX_OK) {
        const uint8_t *p = kvxBufferGetDataAt(enc->ptBuffer, 0);
        out->assign(p, p + kvxWbxmlEncoderGetSize(enc));
    }
    kvxWbxmlEncoderStructDelete(enc);
    for (auto &s : ctx.held)
        free_scope(s.get());
    return r;
}

uint8_t detect_version(const uint8_t *data, size_t size)
{
    size_t pos = 1;
    auto mb = [&](uint32_t &v) {
        v = 0;
        for (int i = 0; i < 5 && pos < size; ++i) {
            uint8_t b = data[pos++];
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return true;
        }
        return false;
    };
    uint32_t id, index, charset, length;
    if (size < 1 || !mb(id))
        return 0;
    if (id == KVX_WBXML_PUBID_SYNCML11)
        return 2;
    if (id == KVX_WBXML_PUBID_SYNCML12)
        return 3;
    if (id != 0 || !mb(index) || !mb(charset) || !mb(length) || length > size - pos)
        return 0;
    std::string table(reinterpret_cast<const char *>(data + pos), length);
    if (table.rfind("-//SYNCML//DTD SyncML 1.1//EN", 0) == 0)
        return 2;
    if (table.rfind("-//SYNCML//DTD SyncML 1.2//EN", 0) == 0)
        return 3;
    return 0;
}

}  // namespace syncml_wbxml
