// The PIM request handlers in process against tools/testing/fake_companion.py:
// a load the companion aborts, the clean-up of a link, and the batch count
// check; run under ASan, nothing leaks across them.
#include "../../adapters/tests/pim_fake.h"

#include <pcsync/mobex.h>
#include <pcsync/mobex_pim.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Reply {
    int status = -1;
    std::string body;
};

class Requests : public Pim {
protected:
    void SetUp() override
    {
        Pim::SetUp();
        smldsMObexPimRegister();
        smldsMObexHandlerStart();
    }
    void TearDown() override
    {
        smldsMObexPimReleaseLoads();
        smldsMObexUnregisterAll();
        Pim::TearDown();
    }
    Reply call(int method, const char *path, const std::string &params, const std::string &body = "")
    {
        kvxBuffer *b = nullptr, *q = nullptr, *d = nullptr, *s = nullptr;
        kvxBufferCreate(&b, 64);
        kvxBufferCreate(&q, 64);
        kvxBufferCreate(&d, 64);
        kvxBufferCreate(&s, 16);
        kvxBufferAppend(q, params.data(), uint32_t(params.size()));
        kvxBufferAppend(b, body.data(), uint32_t(body.size()));
        uint32_t total = 0;
        uint8_t more = 0;
        if (method == MOBEX_GET)
            smldsMObexHandlerGet(path, nullptr, b, q, &total, d, s, &more, 65535);
        else
            smldsMObexHandlerPut(3, path, nullptr, b, q, d, s);
        Reply r;
        EXPECT_EQ(kvxBufferGetDataSize(s), 2u) << path;
        if (kvxBufferGetDataSize(s) == 2) {
            const uint8_t *p = kvxBufferGetDataAt(s, 0);
            r.status = (p[0] << 8) | p[1];
        }
        if (kvxBufferGetDataSize(d))
            r.body.assign(reinterpret_cast<const char *>(kvxBufferGetDataAt(d, 0)), kvxBufferGetDataSize(d));
        for (kvxBuffer *x : {b, q, d, s})
            kvxBufferFree(x);
        return r;
    }
};

std::string load(uint8_t storage, uint16_t n) { return std::string{char(storage), char(n >> 8), char(n & 0xFF)}; }

TEST_F(Requests, AbortedLoadStartsCleanAndLinkEndReleasesTheList)
{
    rules(R"([{"op": 71, "reply": "0\n4\n.\n"}, {"op": 72, "reply": "0\n4\n1,2,3,4,\n.\n"},
              {"op": 70, "args": "3", "close": "before", "count": 1},
              {"op": 70, "reply": "0\nBEGIN:VCARD\r\nEND:VCARD\n.\n"}])");
    Reply r = call(MOBEX_GET, "m-obex/contacts/load", load(1, 0));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(call(MOBEX_GET, "m-obex/contacts/load", load(1, 1)).status, 1);
    r = call(MOBEX_GET, "m-obex/contacts/load", load(1, 0));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.body.size(), 4 * (8 + std::strlen("BEGIN:VCARD\r\nEND:VCARD")));

    // A load left running: the link's end releases it and closes the stores.
    rules(R"([{"op": 71, "reply": "0\n150\n.\n"}, {"op": 72, "reply": "0\n150\n)" + [] {
        std::string ids;
        for (int i = 1; i <= 150; ++i)
            ids += std::to_string(i) + ",";
        return ids;
    }() + R"(\n.\n"}, {"op": 70, "reply": "0\nT\n.\n"}])");
    EXPECT_EQ(call(MOBEX_GET, "m-obex/contacts/load", load(1, 0)).status, 2);
    smldsMObexHandlerDisconnect("m-obex/contacts/load", nullptr);
    EXPECT_EQ(contactsOpen, 0);
    EXPECT_EQ(call(MOBEX_GET, "m-obex/contacts/load", load(1, 1)).status, 1);
    // Closed stores: the count fails before anything is sent.
    take_log();
    EXPECT_EQ(call(MOBEX_GET, "m-obex/contacts/load", load(1, 0)).status, 3);
    EXPECT_TRUE(take_log().empty());
}

TEST_F(Requests, BatchCountsAreCheckedBeforeAnythingIsMade)
{
    struct Case {
        const char *path;
        std::string params, body;
    } cases[] = {
        {"m-obex/contacts/batch_create", "\x01", std::string("\xFF\xFF\xFF\xFF", 4) + "x"},
        {"m-obex/contacts/batch_write", "\x01", std::string("\x00\x00\x00\x02\x00\x00\x00\x01", 8)},
        {"m-obex/contacts/batch_delete", "\x01", std::string("\x10\x00\x00\x00", 4)},
        {"m-obex/calendar/batch_create", "\xFF", std::string("\x00\x00\x00\x01\x00\x00\x00\x01", 8)},
        {"m-obex/calendar/batch_write", "\x01", std::string("\x7F\xFF\xFF\xFF", 4)},
        {"m-obex/calendar/batch_delete", "\xFF", std::string("\x00\x00\x00\x02\x01\x00\x00\x00\x05", 9)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(call(MOBEX_PUT, c.path, c.params, c.body).status, 1) << c.path;
        EXPECT_TRUE(take_log().empty()) << c.path;
    }
}

}  // namespace
