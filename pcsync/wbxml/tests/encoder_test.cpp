#include <pcsync/kvx_buffer.h>
#include <pcsync/wbxml_decoder.h>
#include <pcsync/wbxml_encoder.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "wbxml_bytes.h"

using wbxml_test::Bytes;

namespace {

char *dup(const char *s)
{
    return kvxStrDup(s);
}

kvxWbxmlSyncHdr *header()
{
    auto *h = static_cast<kvxWbxmlSyncHdr *>(kvxMemAlloc(sizeof(kvxWbxmlSyncHdr)));
    h->pVerDTD = dup("1.2");
    h->pVerProto = dup("SyncML/1.2");
    h->pSessionID = dup("1");
    h->pMsgID = dup("1");
    h->ptTarget = static_cast<kvxWbxmlTarget *>(kvxMemAlloc(sizeof(kvxWbxmlTarget)));
    h->ptTarget->pLocURI = dup("pc");
    h->ptSource = static_cast<kvxWbxmlSource *>(kvxMemAlloc(sizeof(kvxWbxmlSource)));
    h->ptSource->pLocURI = dup("phone");
    return h;
}

kvxWbxmlItem *item_with(kvxWbxmlPcdata *data)
{
    auto *it = static_cast<kvxWbxmlItem *>(kvxMemAlloc(sizeof(kvxWbxmlItem)));
    it->ptData = data;
    return it;
}

kvxList *list_of(void *first)
{
    kvxList *l = nullptr;
    kvxListCreate(&l, first);
    return l;
}

// The engine side: queues of records per kind, the stop flag on request.
struct Engine {
    std::deque<kvxWbxmlAlert *> alerts;
    std::deque<kvxWbxmlAdd *> adds;
    std::deque<kvxWbxmlSync *> syncs;
    std::deque<kvxWbxmlAtomic *> atomics;
    std::deque<kvxWbxmlStatus *> statuses;
    uint32_t final_flag = 1;
    int stop_at_alert_call = -1;
    int alert_calls = 0;
    int sync_gets = 0;
    std::vector<uint32_t> sizes_seen;
    bool no_header = false;
    bool ordered = false;          // commands in the order of next_tags
    std::deque<uint8_t> next_tags;
};

Engine *eng(void *ctx)
{
    return static_cast<Engine *>(ctx);
}

template <typename T>
T *pop(std::deque<T *> &q)
{
    if (q.empty())
        return nullptr;
    T *r = q.front();
    q.pop_front();
    return r;
}

struct Encoded {
    uint32_t result;
    std::vector<uint8_t> bytes;
};

Encoded encode(Engine &e, uint8_t version = 3)
{
    kvxWbxmlEncoderStruct *enc = nullptr;
    EXPECT_EQ(kvxWbxmlEncoderStructCreate(&enc, &e, version), 0u);
    enc->pfnGetSyncHdr = [](void *ctx, kvxWbxmlSyncHdr **out) { *out = eng(ctx)->no_header ? nullptr : header(); };
    enc->pfnEndSyncBody = [](void *ctx, uint32_t *f) { *f = eng(ctx)->final_flag; };
    enc->pfnGetAlert = [](void *ctx, kvxWbxmlAlert **out, uint32_t n) -> uint8_t {
        Engine *e = eng(ctx);
        e->sizes_seen.push_back(n);
        if (e->alert_calls++ == e->stop_at_alert_call)
            return 1;
        *out = pop(e->alerts);
        return 0;
    };
    enc->pfnGetAdd = [](void *ctx, kvxWbxmlAdd **out, uint32_t) -> uint8_t {
        *out = pop(eng(ctx)->adds);
        return 0;
    };
    enc->pfnGetStatus = [](void *ctx, kvxWbxmlStatus **out, uint32_t) -> uint8_t {
        *out = pop(eng(ctx)->statuses);
        return 0;
    };
    enc->pfnStartSync = [](void *) {};
    enc->pfnStartAtomic = [](void *) {};
    enc->pfnGetSync = [](void *ctx, kvxWbxmlSync **out, uint32_t) -> uint8_t {
        eng(ctx)->sync_gets++;
        *out = pop(eng(ctx)->syncs);
        return 0;
    };
    enc->pfnGetAtomic = [](void *ctx, kvxWbxmlAtomic **out, uint32_t) -> uint8_t {
        *out = pop(eng(ctx)->atomics);
        return 0;
    };
    if (e.ordered)
        enc->pfnGetNextCommand = [](void *ctx, uint32_t) -> uint8_t {
            Engine *e = eng(ctx);
            if (e->next_tags.empty())
                return 0;
            uint8_t t = e->next_tags.front();
            e->next_tags.pop_front();
            return t;
        };
    EXPECT_EQ(kvxWbxmlEncoderStructInit(enc), 0u);
    Encoded run;
    run.result = kvxWbxmlEncoder(enc);
    const uint8_t *p = kvxBufferGetDataAt(enc->ptBuffer, 0);
    run.bytes.assign(p, p + kvxWbxmlEncoderGetSize(enc));
    kvxWbxmlEncoderStructDelete(enc);
    return run;
}

kvxWbxmlAlert *alert(const char *id)
{
    auto *a = static_cast<kvxWbxmlAlert *>(kvxMemAlloc(sizeof(kvxWbxmlAlert)));
    a->pCmdID = dup(id);
    a->pData = dup("201");
    return a;
}

kvxWbxmlAdd *add(const char *id, kvxWbxmlPcdata *data)
{
    auto *a = static_cast<kvxWbxmlAdd *>(kvxMemAlloc(sizeof(kvxWbxmlAdd)));
    a->pCmdID = dup(id);
    if (data)
        a->ptItemList = list_of(item_with(data));
    return a;
}

Bytes expected_header_v3()
{
    Bytes b;
    b << std::initializer_list<int>{0x02, 0x00, 0x00, 0x6A, 29} << std::string("-//SYNCML//DTD SyncML 1.2//EN");
    return b;
}

bool contains(const std::vector<uint8_t> &hay, const Bytes &needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST(WbxmlEncoder, OneAlertMessageBytes)
{
    Engine e;
    e.alerts.push_back(alert("1"));
    Encoded run = encode(e);
    ASSERT_EQ(run.result, 0u);
    Bytes want = expected_header_v3();
    want.open(KVX_SYNCML_SYNCML) << wbxml_test::sync_hdr();
    want.open(KVX_SYNCML_SYNCBODY).open(KVX_SYNCML_ALERT).text(KVX_SYNCML_CMDID, "1").text(KVX_SYNCML_DATA, "201")
        .close() << std::initializer_list<int>{0x12};
    want.close().close();
    EXPECT_EQ(run.bytes, want);
}

TEST(WbxmlEncoder, CommandWithoutRequiredFieldIsNotWritten)
{
    Engine e;
    e.adds.push_back(add("5", nullptr));
    Encoded run = encode(e);
    EXPECT_EQ(run.result, 0x1009u);
    // The message stops right after the SyncBody tag: nothing of the Add.
    EXPECT_EQ(run.bytes.back(), KVX_SYNCML_SYNCBODY | 0x40);

    Engine none;
    none.no_header = true;
    EXPECT_EQ(encode(none).result, 0x1009u);
    EXPECT_EQ(encode(e, 4).result, 0x100Bu);
}

TEST(WbxmlEncoder, StopFlagEndsAllLaterKinds)
{
    Engine e;
    e.stop_at_alert_call = 0;
    e.alerts.push_back(alert("1"));
    e.adds.push_back(add("2", kvxWbxmlNewPcdata("x")));
    Encoded run = encode(e);
    ASSERT_EQ(run.result, 0u);
    Bytes tail;
    tail.open(KVX_SYNCML_SYNCBODY) << std::initializer_list<int>{0x12, 0x01, 0x01};
    EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), run.bytes.rbegin()));
    EXPECT_EQ(e.adds.size(), 1u);   // never asked for
    kvxWbxmlDeleteAdd(pop(e.adds));
    kvxWbxmlDeleteAlert(pop(e.alerts));

    Engine no_final;
    no_final.final_flag = 0;
    Encoded r2 = encode(no_final);
    EXPECT_EQ(r2.bytes[r2.bytes.size() - 3], KVX_SYNCML_SYNCBODY | 0x40);
}

TEST(WbxmlEncoder, BytesWrittenSoFarArePassedWithEveryRequest)
{
    Engine e;
    e.alerts.push_back(alert("1"));
    e.alerts.push_back(alert("2"));
    Encoded run = encode(e);
    ASSERT_EQ(e.sizes_seen.size(), 3u);
    EXPECT_LT(e.sizes_seen[0], e.sizes_seen[1]);
    EXPECT_EQ(e.sizes_seen[2] - e.sizes_seen[1], e.sizes_seen[1] - e.sizes_seen[0]);
}

TEST(WbxmlEncoder, ContainerGuardKeepsASyncOutOfItsOwnNestedCommands)
{
    Engine e;
    auto *sync = static_cast<kvxWbxmlSync *>(kvxMemAlloc(sizeof(kvxWbxmlSync)));
    sync->pCmdID = dup("1");
    auto *inner = static_cast<kvxWbxmlSync *>(kvxMemAlloc(sizeof(kvxWbxmlSync)));
    inner->pCmdID = dup("3");
    auto *atomic = static_cast<kvxWbxmlAtomic *>(kvxMemAlloc(sizeof(kvxWbxmlAtomic)));
    atomic->pCmdID = dup("2");
    e.syncs = {sync, inner};
    e.atomics = {atomic};
    Encoded run = encode(e);
    ASSERT_EQ(run.result, 0u);
    // Sync 1 holds Atomic 2; the Atomic's nested Sync kind is not asked
    // while the Sync guard is set; the second Sync comes at body level.
    Bytes want;
    want.open(KVX_SYNCML_SYNC).text(KVX_SYNCML_CMDID, "1").open(KVX_SYNCML_ATOMIC).text(KVX_SYNCML_CMDID, "2").close()
        .close().open(KVX_SYNCML_SYNC).text(KVX_SYNCML_CMDID, "3").close();
    EXPECT_TRUE(contains(run.bytes, want));
    EXPECT_EQ(e.sync_gets, 3);
}

TEST(WbxmlEncoder, CommandsInTheOrderTheEngineNames)
{
    Engine e;
    e.ordered = true;
    e.adds = {add("1", kvxWbxmlNewPcdata("a")), add("3", kvxWbxmlNewPcdata("b"))};
    e.alerts = {alert("2")};
    auto *atomic = static_cast<kvxWbxmlAtomic *>(kvxMemAlloc(sizeof(kvxWbxmlAtomic)));
    atomic->pCmdID = dup("4");
    e.atomics = {atomic};
    // Add, Alert, Atomic holding Add, end of Atomic, end of body.
    e.next_tags = {KVX_SYNCML_ADD, KVX_SYNCML_ALERT, KVX_SYNCML_ATOMIC, KVX_SYNCML_ADD, 0, 0};
    Encoded run = encode(e);
    ASSERT_EQ(run.result, 0u);
    auto at = [&](uint8_t tag, const char *id) {
        Bytes b;
        b.open(tag).text(KVX_SYNCML_CMDID, id);
        auto it = std::search(run.bytes.begin(), run.bytes.end(), b.begin(), b.end());
        return it == run.bytes.end() ? -1 : int(it - run.bytes.begin());
    };
    EXPECT_LT(0, at(KVX_SYNCML_ADD, "1"));
    EXPECT_LT(at(KVX_SYNCML_ADD, "1"), at(KVX_SYNCML_ALERT, "2"));
    EXPECT_LT(at(KVX_SYNCML_ALERT, "2"), at(KVX_SYNCML_ATOMIC, "4"));
    EXPECT_LT(at(KVX_SYNCML_ATOMIC, "4"), at(KVX_SYNCML_ADD, "3"));  // inside the Atomic
    EXPECT_TRUE(e.next_tags.empty());

    // A tag that is no command, or a kind whose callback gives nothing, is
    // an error, not a silent end.
    for (uint8_t tag : {uint8_t(KVX_SYNCML_FINAL), uint8_t(KVX_SYNCML_ALERT)}) {
        Engine bad;
        bad.ordered = true;
        bad.next_tags = {tag, 0};
        EXPECT_EQ(encode(bad).result, KVX_ERROR_WBXML_NOT_EXIST_TAG) << int(tag);
    }
}

TEST(WbxmlEncoder, ElementsAsTheyAreWritten)
{
    auto with_meta_type_only = []() {
        auto *a = add("1", kvxWbxmlNewPcdata(""));
        a->ptMeta = static_cast<kvxWbxmlMeta *>(kvxMemAlloc(sizeof(kvxWbxmlMeta)));
        a->ptMeta->pType = dup("t");
        return a;
    };
    auto *opaque = static_cast<kvxWbxmlPcdata *>(kvxMemAlloc(sizeof(kvxWbxmlPcdata)));
    opaque->nKind = KVX_WBXML_PCDATA_OPAQUE;
    opaque->nLength = 4;
    opaque->pContent = static_cast<uint8_t *>(kvxMemAlloc(5));
    std::memcpy(opaque->pContent, "\0a\0\0", 4);
    auto *anchor = static_cast<kvxWbxmlPcdata *>(kvxMemAlloc(sizeof(kvxWbxmlPcdata)));
    anchor->nKind = KVX_WBXML_PCDATA_ELEMENT;
    anchor->ptAnchor = static_cast<kvxWbxmlMetaAnchor *>(kvxMemAlloc(sizeof(kvxWbxmlMetaAnchor)));
    anchor->ptAnchor->pNext = dup("9");

    Engine e;
    e.adds = {with_meta_type_only(), add("2", opaque), add("3", anchor)};
    Encoded run = encode(e);
    ASSERT_EQ(run.result, 0u);
    Bytes meta;   // Meta, 00 01, Type, 00 00, END
    meta.open(KVX_SYNCML_META) << std::initializer_list<int>{0x00, 0x01};
    meta.text(KVX_METINF_TYPE, "t") << std::initializer_list<int>{0x00, 0x00, 0x01};
    EXPECT_TRUE(contains(run.bytes, meta));
    Bytes empty_text;   // STR_I directly followed by its terminator
    empty_text << std::initializer_list<int>{KVX_SYNCML_DATA | 0x40, 0x03, 0x00, 0x01};
    EXPECT_TRUE(contains(run.bytes, empty_text));
    Bytes opaque_bytes;
    opaque_bytes << std::initializer_list<int>{KVX_SYNCML_DATA | 0x40, 0xC3, 0x04, 0x00, 'a', 0x00, 0x00, 0x01};
    EXPECT_TRUE(contains(run.bytes, opaque_bytes));
    Bytes anchor_bytes;
    anchor_bytes.open(KVX_SYNCML_DATA) << std::initializer_list<int>{0x00, 0x01};
    anchor_bytes.open(KVX_METINF_ANCHOR).text(KVX_METINF_NEXT, "9").close() << std::initializer_list<int>{0x00, 0x00, 0x01};
    EXPECT_TRUE(contains(run.bytes, anchor_bytes));
}

TEST(WbxmlEncoder, StatusWithChalReadsBackThroughTheDecoder)
{
    auto *s = static_cast<kvxWbxmlStatus *>(kvxMemAlloc(sizeof(kvxWbxmlStatus)));
    s->pCmdID = dup("1");
    s->pMsgRef = dup("1");
    s->pCmdRef = dup("0");
    s->pCmd = dup("SyncHdr");
    s->pData = dup("401");
    s->ptChal = static_cast<kvxWbxmlMeta *>(kvxMemAlloc(sizeof(kvxWbxmlMeta)));
    s->ptChal->pType = dup("syncml:auth-md5");
    s->ptChal->pNextNonce = dup("bm9uY2U=");
    Engine e;
    e.statuses.push_back(s);
    Encoded run = encode(e);
    ASSERT_EQ(run.result, 0u);

    struct Got {
        std::string type, nonce, data;
    } got;
    kvxWbxmlDecoderStruct *dec = nullptr;
    kvxWbxmlDecoderStructCreate(&dec, &got, 3);
    dec->pfnStatus = [](void *ctx, kvxWbxmlStatus *st) -> uint32_t {
        auto *g = static_cast<Got *>(ctx);
        g->type = st->ptChal->pType;
        g->nonce = st->ptChal->pNextNonce;
        g->data = st->pData;
        return 0;
    };
    kvxBuffer *msg = nullptr;
    kvxBufferCreate(&msg, 64);
    kvxBufferAppend(msg, run.bytes.data(), static_cast<uint32_t>(run.bytes.size()));
    kvxWbxmlDecoderStructInit(dec, msg);
    EXPECT_EQ(kvxWbxmlDecoder(dec), 0u);
    EXPECT_EQ(got.type, "syncml:auth-md5");
    EXPECT_EQ(got.nonce, "bm9uY2U=");
    EXPECT_EQ(got.data, "401");
    kvxBufferFree(msg);
    kvxWbxmlDecoderStructDelete(dec);
}

TEST(WbxmlEncoder, MbUint32)
{
    struct Case {
        uint32_t value;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, {0x00}}, {0x7F, {0x7F}}, {0x80, {0x81, 0x00}}, {0x1201, {0xA4, 0x01}},
        {0x3FFF, {0xFF, 0x7F}}, {0xFFFFFFFFu, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const Case &c : cases) {
        kvxWbxmlEncoderStruct *enc = nullptr;
        kvxWbxmlEncoderStructCreate(&enc, nullptr, 3);
        ASSERT_EQ(kvxWbxmlEncoderWriteMbUint32(enc, c.value), 0u);
        const uint8_t *p = kvxBufferGetDataAt(enc->ptBuffer, 0);
        EXPECT_EQ(std::vector<uint8_t>(p, p + kvxWbxmlEncoderGetSize(enc)), c.bytes) << c.value;
        kvxWbxmlEncoderStructDelete(enc);
    }
    kvxWbxmlEncoderStructDelete(nullptr);
}

}  // namespace
