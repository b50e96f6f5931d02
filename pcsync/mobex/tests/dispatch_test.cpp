#include <pcsync/mobex.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_calls;

void record(MObexRequest *r)
{
    g_calls.push_back(r->path);
    uint8_t status[2] = {0, 0};
    kvxBufferAppend(r->replyStatus, status, 2);
    kvxBufferAppend(r->replyData, "abc", 3);
}

void sets_total(MObexRequest *r)
{
    kvxBufferAppend(r->replyData, "xy", 2);
    *r->totalSize = 0xFFFFFFFFu;
    *r->moreData = 1;
}

struct Buffers {
    kvxBuffer *body, *params, *data, *status;
    Buffers()
    {
        kvxBufferCreate(&body, 64);
        kvxBufferCreate(&params, 64);
        kvxBufferCreate(&data, 64);
        kvxBufferCreate(&status, 64);
    }
    ~Buffers()
    {
        for (kvxBuffer *b : {body, params, data, status})
            kvxBufferFree(b);
    }
};

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        smldsMObexUnregisterAll();
        g_calls.clear();
    }
    void TearDown() override { smldsMObexUnregisterAll(); }
};

TEST_F(Dispatch, TableHoldsEveryPathOnce)
{
    uint32_t n = 0;
    const MObexPathEntry *t = smldsMObexPathTable(&n);
    ASSERT_EQ(n, 155u);
    int get = 0, put = 0;
    for (uint32_t i = 0; i < n; ++i) {
        (t[i].method == MOBEX_GET ? get : put)++;
        EXPECT_EQ(smldsMObexFindPath(t[i].method, t[i].path), &t[i]) << t[i].path;
    }
    EXPECT_EQ(get, 63);
    EXPECT_EQ(put, 92);
    EXPECT_EQ(smldsMObexFindPath(MOBEX_PUT, "m-obex/sms/set_read")->handlerName, nullptr);
    EXPECT_EQ(smldsMObexRegisterHandler("smldsMObexHandlerNoSuch", record), 0u);
}

TEST_F(Dispatch, CaseOfAsciiLettersOnlyIsIgnored)
{
    ASSERT_EQ(smldsMObexRegisterHandler("smldsMObexHandlerContactsInfo", record), 1u);
    struct {
        const char *path;
        bool reached;
    } cases[] = {
        {"m-obex/contacts/info", true},
        {"M-OBEX/Contacts/INFO", true},
        {"m-obex/contacts/info/", false},
        {"m-obex/contacts/inf", false},
        {"m-obex/contacts/\xc9nfo", false},
    };
    for (const auto &c : cases) {
        Buffers b;
        uint32_t total = 77;
        uint8_t more = 0;
        g_calls.clear();
        EXPECT_EQ(smldsMObexHandlerGet(c.path, nullptr, b.body, b.params, &total, b.data, b.status, &more, 1024),
                  1);
        EXPECT_EQ(g_calls.size(), c.reached ? 1u : 0u) << c.path;
        // An unknown path: empty success, no status.
        EXPECT_EQ(total, c.reached ? 3u : 0u);
        EXPECT_EQ(kvxBufferGetDataSize(b.status), c.reached ? 2u : 0u);
    }
    Buffers b;
    uint32_t total = 0;
    uint8_t more = 0;
    EXPECT_EQ(smldsMObexHandlerGet(nullptr, nullptr, b.body, b.params, &total, b.data, b.status, &more, 1024), 0);
}

TEST_F(Dispatch, SharedHandlersAndOwnTotals)
{
    EXPECT_EQ(smldsMObexRegisterHandler("smldsMObexHandlerContactsSession", record), 2u);
    EXPECT_EQ(smldsMObexRegisterHandler("smldsMObexHandlerGroupInfo", record), 2u);
    EXPECT_EQ(smldsMObexRegisterHandler("smldsMObexHandlerSmsLoad", sets_total), 1u);
    Buffers b;
    smldsMObexHandlerPut(3, "m-obex/contacts/start_session", nullptr, b.body, b.params, b.data, b.status);
    kvxBufferReset(b.data);
    smldsMObexHandlerPut(3, "m-obex/contacts/end_session", nullptr, b.body, b.params, b.data, b.status);
    uint32_t total = 0;
    uint8_t more = 0;
    kvxBufferAppend(b.data, "stale", 5);  // left by an earlier request: emptied first
    smldsMObexHandlerGet("m-obex/calendar/group/info", nullptr, b.body, b.params, &total, b.data, b.status, &more,
                         1024);
    EXPECT_EQ(total, 3u);
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[2], "m-obex/calendar/group/info");
    kvxBufferReset(b.data);
    smldsMObexHandlerGet("m-obex/sms/load", nullptr, b.body, b.params, &total, b.data, b.status, &more, 1024);
    EXPECT_EQ(total, 0xFFFFFFFFu);
    EXPECT_EQ(more, 1);
}

const char *g_cleaned = nullptr;
int g_store_ends = 0;
void clean_write(const char *, const kvxBuffer *) { g_cleaned = "file_write"; }
void clean_contacts(const char *, const kvxBuffer *) { g_cleaned = "contacts_load"; }
void store_end() { ++g_store_ends; }

TEST_F(Dispatch, AbortAndDisconnectCleanUps)
{
    smldsMObexRegisterCleanup(MOBEX_CLEAN_FILE_WRITE, clean_write);
    smldsMObexRegisterCleanup(MOBEX_CLEAN_CONTACTS_LOAD, clean_contacts);
    smldsMObexRegisterStores(nullptr, store_end);
    g_cleaned = nullptr;
    smldsMObexHandlerAbout("m-obex/contacts/load", nullptr);  // kept until the link ends
    EXPECT_EQ(g_cleaned, nullptr);
    smldsMObexHandlerAbout("M-OBEX/FS/FILE_WRITE", nullptr);
    EXPECT_STREQ(g_cleaned, "file_write");
    g_store_ends = 0;
    smldsMObexHandlerDisconnect("m-obex/contacts/load", nullptr);
    EXPECT_STREQ(g_cleaned, "contacts_load");
    smldsMObexHandlerDisconnect("m-obex/unknown", nullptr);
    EXPECT_EQ(g_store_ends, 2);
}

}  // namespace
