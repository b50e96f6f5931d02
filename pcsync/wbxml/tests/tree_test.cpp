#include <pcsync/kvx_buffer.h>
#include <pcsync/wbxml_tokens.h>
#include <pcsync/wbxml_tree.h>
#include <platform/log_capture.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

template <typename T>
T *make()
{
    return static_cast<T *>(kvxMemAlloc(sizeof(T)));
}

TEST(WbxmlTree, EveryFreeRoutineAcceptsNull)
{
    kvxWbxmlDeleteSource(nullptr);
    kvxWbxmlDeleteTarget(nullptr);
    kvxWbxmlDeleteFilter(nullptr);
    kvxWbxmlDeleteMeta(nullptr);
    kvxWbxmlDeleteMetaMem(nullptr);
    kvxWbxmlDeleteMetaAnchor(nullptr);
    kvxWbxmlDeleteCred(nullptr);
    kvxWbxmlDeletePcdata(nullptr);
    kvxWbxmlDeleteItem(nullptr);
    kvxWbxmlDeleteMapItem(nullptr);
    kvxWbxmlDeleteItemList(nullptr);
    kvxWbxmlDeleteMapItemList(nullptr);
    kvxWbxmlDeleteSourceList(nullptr);
    kvxWbxmlDeleteElseList(nullptr);
    kvxWbxmlDeleteSyncHdr(nullptr);
    kvxWbxmlDeleteAlert(nullptr);
    kvxWbxmlDeleteStatus(nullptr);
    kvxWbxmlDeleteAdd(nullptr);
    kvxWbxmlDeleteReplace(nullptr);
    kvxWbxmlDeleteCopy(nullptr);
    kvxWbxmlDeleteMove(nullptr);
    kvxWbxmlDeleteDelete(nullptr);
    kvxWbxmlDeleteGet(nullptr);
    kvxWbxmlDeletePut(nullptr);
    kvxWbxmlDeleteMap(nullptr);
    kvxWbxmlDeleteResults(nullptr);
    kvxWbxmlDeleteSearch(nullptr);
    kvxWbxmlDeleteExec(nullptr);
    kvxWbxmlDeleteSync(nullptr);
    kvxWbxmlDeleteAtomic(nullptr);
    kvxWbxmlDeleteSequence(nullptr);
    kvxWbxmlDuplicateMeta(nullptr, nullptr);
}

// Under ASan a leak or a double free in these fails the suite.
TEST(WbxmlTree, ContainersLeaveTheirNestedCommandsAlone)
{
    auto *add = make<kvxWbxmlAdd>();
    add->pCmdID = kvxStrDup("3");
    auto *seq = make<kvxWbxmlSequence>();
    seq->pCmdID = kvxStrDup("1");
    kvxListCreate(&seq->ptItemList, add);
    kvxWbxmlDeleteSequence(seq);
    EXPECT_STREQ(add->pCmdID, "3");   // still usable

    auto *atomic = make<kvxWbxmlAtomic>();
    kvxList *held = nullptr;
    kvxListCreate(&held, add);
    atomic->ptItemList = held;
    kvxWbxmlDeleteAtomic(atomic);
    EXPECT_EQ(kvxListCount(held), 1u);   // not touched
    kvxListDestroy(held, KVX_LIST_KEEP);
    kvxWbxmlDeleteAdd(add);
}

TEST(WbxmlTree, StatusReleasesChalAsAMeta)
{
    auto *s = make<kvxWbxmlStatus>();
    s->pCmdID = kvxStrDup("1");
    s->ptChal = make<kvxWbxmlMeta>();
    s->ptChal->pType = kvxStrDup("syncml:auth-md5");
    s->ptChal->ptMem = make<kvxWbxmlMetaMem>();
    s->ptChal->ptMem->pFreeMem = kvxStrDup("10");
    s->ptChal->ptAnchor = make<kvxWbxmlMetaAnchor>();
    s->ptChal->ptAnchor->pNext = kvxStrDup("2");
    kvxListCreate(&s->ptTargetRefList, kvxStrDup("./c"));
    kvxListCreate(&s->ptSourceRefList, kvxStrDup("./C"));
    kvxWbxmlDeleteStatus(s);
}

TEST(WbxmlTree, DataIsLoggedByLengthNeverByContent)
{
    auto *p = make<kvxWbxmlPcdata>();
    p->nKind = KVX_WBXML_PCDATA_OPAQUE;
    p->nLength = 12;
    p->pContent = static_cast<uint8_t *>(kvxMemAlloc(13));
    std::memcpy(p->pContent, "N:Doe\0Jane;;", 12);
    platform::log_capture_begin();
    kvxWbxmlDeletePcdata(p);
    auto lines = platform::log_capture_end();
    bool saw_length = false;
    for (const std::string &l : lines) {
        EXPECT_EQ(l.find("Doe"), std::string::npos) << l;
        saw_length |= l == "I/ZOLT_MOBEX: kvxWbxmlDeletePcdata : 12 bytes";
    }
    EXPECT_TRUE(saw_length);
}

TEST(WbxmlTree, NewPcdataAndDuplicateMeta)
{
    kvxWbxmlPcdata *p = kvxWbxmlNewPcdata("abc");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nKind, 0u);
    EXPECT_EQ(p->nLength, 3u);
    EXPECT_EQ(p->pContent[3], 0);
    kvxWbxmlDeletePcdata(p);

    kvxWbxmlMeta src{};
    src.pType = const_cast<char *>("text/x-vcard");
    kvxWbxmlMeta dst{};
    dst.pFormat = kvxStrDup("b64");
    kvxWbxmlDuplicateMeta(&dst, &src);
    ASSERT_NE(dst.pType, nullptr);
    EXPECT_NE(dst.pType, src.pType);
    EXPECT_STREQ(dst.pType, "text/x-vcard");
    EXPECT_STREQ(dst.pFormat, "b64");   // absent in the source: untouched
    EXPECT_EQ(dst.ptMem, nullptr);
    EXPECT_EQ(dst.ptAnchor, nullptr);

    kvxWbxmlMetaAnchor anchor{const_cast<char *>("1"), const_cast<char *>("2")};
    kvxWbxmlMetaMem mem{nullptr, const_cast<char *>("100"), const_cast<char *>("5")};
    src.ptAnchor = &anchor;
    src.ptMem = &mem;
    src.aOrder[0] = KVX_METINF_TYPE;   // the order the children came in goes along
    src.aOrder[1] = KVX_METINF_FORMAT;
    kvxWbxmlDuplicateMeta(&dst, &src);
    EXPECT_EQ(dst.aOrder[0], KVX_METINF_TYPE);
    EXPECT_EQ(dst.aOrder[1], KVX_METINF_FORMAT);
    EXPECT_EQ(dst.aOrder[2], 0);
    ASSERT_NE(dst.ptAnchor, nullptr);
    EXPECT_STREQ(dst.ptAnchor->pNext, "2");
    EXPECT_STREQ(dst.ptMem->pFreeID, "5");
    EXPECT_EQ(dst.ptMem->pSharedMem, nullptr);
    auto *heap = make<kvxWbxmlMeta>();
    *heap = dst;
    kvxWbxmlDeleteMeta(heap);
}

}  // namespace
