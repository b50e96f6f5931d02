// Transport records and the state files, without a server.
#include "agent_harness.h"

using namespace harness;

namespace {

int g_reports = 0;
uint32_t g_state = 0, g_error = 0;

int count_reports(kvxTransportInfo *info, uint32_t)
{
    ++g_reports;
    g_state = info->nState;
    g_error = info->nLastError;
    return 0;
}

void fill(kvxTransportInfo *info, uint8_t app, uint8_t kind)
{
    info->nAppType = app;
    info->nKind = kind;
    info->nTimeout = 5;
    kvxBufferCreate(&info->ptSend, 16);
    kvxBufferCreate(&info->ptReceive, 16);
    info->pfnCallback = count_reports;
}

}  // namespace

TEST_F(Agent, TransportRecordRules)
{
    g_reports = 0;
    ASSERT_EQ(kvxTransportStructCreate([](kvxTransportInfo *i) { fill(i, 1, 1); }), 0u);
    EXPECT_EQ(kvxTransportStructCreate([](kvxTransportInfo *i) { fill(i, 1, 3); }), 4120u);
    EXPECT_EQ(kvxTransportStructCreate([](kvxTransportInfo *i) { fill(i, 2, 1); }), 4121u);
    ASSERT_NE(kvxTransportGetTransportInfo(1), nullptr);
    EXPECT_EQ(kvxTransportGetTransportInfo(1)->nKind, 1);
    EXPECT_EQ(kvxTransportInit(9), 4119u);
    ASSERT_EQ(kvxTransportInit(1), 0u);
    pump();   // connected
    EXPECT_EQ(g_reports, 1);
    EXPECT_EQ(g_state, uint32_t(KVX_TRANSPORT_STATE_CONNECTED));
    kvxBuffer *b = nullptr;
    kvxBufferCreate(&b, 8);
    kvxBufferAppend(b, "abc", 3);
    ASSERT_EQ(kvxTransportSend(1, b), 0u);
    kvxMessagePost(KVX_MSG_TRANSPORT_EVENT, 1, 6);   // a second "sent"
    pump();
    EXPECT_EQ(g_reports, 2);                       // reported once
    ASSERT_EQ(g_link.sent.size(), 1u);
    EXPECT_EQ(g_link.sent[0], (Bytes{'a', 'b', 'c'}));
    // The answer does not come: the wait for it times out.
    for (int i = 0; i < 10; ++i) {
        kvxTimerTick();
        pump();
    }
    EXPECT_EQ(g_reports, 3);
    EXPECT_EQ(g_state, uint32_t(KVX_TRANSPORT_STATE_TIMEOUT));
    EXPECT_EQ(g_error, 4129u);
    // A failing send reports state 1 with the sending state's code.
    g_link.fail_send = true;
    EXPECT_EQ(kvxTransportSend(1, b), 4125u);
    pump();
    EXPECT_EQ(g_state, uint32_t(KVX_TRANSPORT_STATE_FAILED));
    EXPECT_EQ(g_error, 4125u);
    kvxBufferFree(b);
    EXPECT_EQ(kvxTransportNetworkClose(1), 0u);
    EXPECT_EQ(kvxTransportGetTransportInfo(1), nullptr);
    ASSERT_EQ(kvxTransportStructCreate([](kvxTransportInfo *i) { fill(i, 2, 1); }), 0u);
    EXPECT_EQ(kvxTransportNetworkClose(2), 0u);
}

TEST_F(Agent, StateFileIdsAndLuids)
{
    smldsFileSetCurrentSyncInfoIndex(5);
    EXPECT_EQ(smldsFileGetCurrentSyncInfoIndex(), 5u);
    std::ofstream(g_dir + "/data/Syncml/SyncML7.dat", std::ios::binary)
        .write(reinterpret_cast<const char *>(&rec), sizeof(rec));
    SyncInfoRecord r;
    EXPECT_EQ(smldsSyncRecordRead(&r), 0u);
    EXPECT_EQ(r.nVersion, 3);
    uint8_t untouched[4] = {9, 9, 9, 9};
    EXPECT_EQ(smldsFileRead(12, -1, 4, untouched), SMLDS_ERROR_FILE_ID);
    EXPECT_EQ(untouched[0], 9);
    smldsFileSetCurrentSyncInfoIndex(0);
    char user[27];
    const char scrambled[4] = {0x16, 0x26, 0x36, 0};
    smldsRecordCredential(scrambled, 4, user, sizeof(user));
    EXPECT_STREQ(user, "abc");
    // The counter wraps to 1; calendar kind 2 carries 0xF in its top bits.
    ASSERT_EQ(smldsMapSizeWriteLuid(SMLDS_DB_CONTACTS, 0x0FFFFFFF), 0u);
    EXPECT_EQ(smldsUpdateNextLocalLuid(SMLDS_DB_CONTACTS), 1u);
    ASSERT_EQ(smldsMapSizeWriteLuid(SMLDS_DB_CALENDAR, 4), 0u);
    smldsUpdateNotifyPimAddItem(SMLDS_DB_CALENDAR, 77, 2);
    int32_t at = smldsUpdateFindMapIndexByPimDBLuid(SMLDS_DB_CALENDAR, 77, 2);
    ASSERT_GE(at, 0);
    SmldsMapEntry e;
    smldsMapEntryRead(SMLDS_DB_CALENDAR, at, &e);
    EXPECT_EQ(e.nLocalLuid, 0xF0000005u);
    EXPECT_EQ(static_cast<int32_t>(e.nLocalLuid), -268435451);
    EXPECT_EQ(smldsUpdateLuidKind(SMLDS_DB_CALENDAR, e.nLocalLuid), 2u);
    // A delete marks the item for every partner that had it.
    smldsUpdateNotifyPimDeleteItem(SMLDS_DB_CALENDAR, 77, 2);
    smldsMapEntryRead(SMLDS_DB_CALENDAR, at, &e);
    EXPECT_EQ(e.nLocalLuid, 0u);
    EXPECT_EQ(e.aDeletedLuid[0], 0u);   // added, never reported: nothing to delete
}
