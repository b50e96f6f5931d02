// The OBEX server and engine over the USB and MTP-serial links, with test
// handlers registered for m-obex paths.
#include "link_fixture.h"

#include <pcsync/javazolt.h>
#include <platform/clock.h>

#include <csignal>
#include <sys/wait.h>

using namespace obextest;

namespace {

uint32_t g_info_size = 3000;
uint32_t g_write_bytes = 0;
uint32_t g_write_calls = 0;
std::vector<int> g_file_write_phases;
std::vector<std::string> g_cleanups;
int g_store_ends = 0;
uint8_t g_more_data = 0;

void contacts_info(MObexRequest *r)
{
    Bytes data(g_info_size);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 1);
    kvxBufferAppend(r->replyData, data.data(), uint32_t(data.size()));
    uint8_t status[2] = {0, 0};
    kvxBufferAppend(r->replyStatus, status, 2);
}

void sms_load(MObexRequest *r)
{
    kvxBufferAppend(r->replyData, "sms", 3);
    *r->totalSize = 3;
    *r->moreData = g_more_data;
}

void contacts_write(MObexRequest *r)
{
    ++g_write_calls;
    g_write_bytes = kvxBufferGetDataSize(r->body);
    uint8_t status[2] = {0x00, 0x07};
    kvxBufferAppend(r->replyStatus, status, 2);
    Bytes reply(g_info_size, 0x5A);
    kvxBufferAppend(r->replyData, reply.data(), uint32_t(reply.size()));
}

void file_write(MObexRequest *r) { g_file_write_phases.push_back(r->phase); }

void clean(const char *path, const kvxBuffer *) { g_cleanups.push_back(path ? path : ""); }
void store_end() { ++g_store_ends; }

class ObexLink : public ::testing::Test {
protected:
    Root root;
    int usb_listen = -1, usb = -1;

    void SetUp() override
    {
        kvxTransportSetReplyHook(nullptr);
        kvxObexInstallHandlers();
        smldsMObexUnregisterAll();
        smldsMObexRegisterHandler("smldsMObexHandlerContactsInfo", contacts_info);
        smldsMObexRegisterHandler("smldsMObexHandlerSmsLoad", sms_load);
        smldsMObexRegisterHandler("smldsMObexHandlerContactsWrite", contacts_write);
        smldsMObexRegisterHandler("smldsMObexHandlerFileWrite", file_write);
        smldsMObexRegisterCleanup(MOBEX_CLEAN_FILE_WRITE, clean);
        smldsMObexRegisterCleanup(MOBEX_CLEAN_CONTACTS_LOAD, clean);
        smldsMObexRegisterStores(nullptr, store_end);
        g_info_size = 3000;
        g_write_bytes = g_write_calls = 0;
        g_file_write_phases.clear();
        g_cleanups.clear();
        g_store_ends = 0;
        g_more_data = 0;
        root.start_bridge();
    }

    void TearDown() override
    {
        if (kvxObexAdapterRunning() || kvxGetLinkMode() != KVX_LINK_IDLE) {
            kvxObexAdapterEndSession(1);
        }
        pump();
        if (usb >= 0)
            close(usb);
        if (usb_listen >= 0)
            close(usb_listen);
        android_javazolt_close();
        kvxSetLinkMode(KVX_LINK_IDLE);
        smldsMObexUnregisterAll();
    }

    // SIGUSR1's effect: USB link, the start answer read.
    void start_usb()
    {
        usb_listen = listen_at(root.path("/data/.pcsync_stream"));
        kvxSetLinkMode(KVX_LINK_USB);
        kvxMessagePost(KVX_MSG_OBEX_ADAPTER_EVENT, KVX_OBEX_EVENT_RUN, 0);
        pump();
        usb = accept(usb_listen, nullptr, nullptr);
        ASSERT_GE(usb, 0);
        Bytes answer = read_packet(usb, kPatienceMs, 6);
        ASSERT_EQ(std::string(answer.begin(), answer.end()), "\r\nOK\r\n");
        ASSERT_TRUE(kvxObexAdapterRunning());
    }

    Response exchange(const Bytes &request, bool connect_reply = false)
    {
        write_all(usb, request);
        return parse(read_packet(usb), connect_reply);
    }

    Response connect(uint16_t mtu)
    {
        return exchange(Packet(0x80).connect(mtu).text(KVX_OBEX_HI_TARGET, "SYNC").done(), true);
    }
};

TEST_F(ObexLink, ConnectNegotiatesThePacketLength)
{
    start_usb();
    // A Connect shorter than its fixed part is a Bad Request.
    EXPECT_EQ(exchange(Bytes{0x80, 0x00, 0x05, 0x10, 0x00}).code, 0xC0);
    struct {
        uint16_t offered, answered;
    } cases[] = {{1024, 1024}, {0xFFFF, 1024}, {100, 255}};
    // Each Connect adopts only a smaller offer; a fresh link starts at 0xFFFF.
    Response r = connect(cases[0].offered);
    ASSERT_EQ(r.code, 0xA0);
    EXPECT_EQ((r.raw[5] << 8) | r.raw[6], 1024);
    EXPECT_EQ(r.raw[3], 0x10);
    EXPECT_EQ(be32(r.get(KVX_OBEX_HI_CONNECTION_ID)), 1u);
    Bytes who = r.get(KVX_OBEX_HI_WHO);
    EXPECT_EQ(std::string(who.begin(), who.end()), std::string("SYNC", 5));
    r = connect(cases[1].offered);
    EXPECT_EQ((r.raw[5] << 8) | r.raw[6], cases[1].answered);
    r = connect(cases[2].offered);
    EXPECT_EQ((r.raw[5] << 8) | r.raw[6], cases[2].answered);
}

TEST_F(ObexLink, ConnectOfferingTheMaximumKeepsIt)
{
    start_usb();
    Response r = connect(0xFFFF);
    EXPECT_EQ((r.raw[5] << 8) | r.raw[6], 0xFFFF);
}

TEST_F(ObexLink, RequestsBeforeConnectAreRefused)
{
    start_usb();
    EXPECT_EQ(exchange(Packet(0x83).text(KVX_OBEX_HI_TYPE, "m-obex/contacts/info").done()).code, 0xC6);
    EXPECT_EQ(exchange(Packet(0x85).done()).code, 0xC6);
    connect(1024);
    EXPECT_EQ(exchange(Packet(0x85).done()).code, 0xC6);  // SetPath is never served
}

TEST_F(ObexLink, GetSplitsTheReplyIntoContinues)
{
    start_usb();
    connect(1024);
    Bytes get = Packet(0x83).text(KVX_OBEX_HI_TYPE, "m-obex/contacts/info").done();
    Response r = exchange(get);
    ASSERT_EQ(r.code, 0x90);
    EXPECT_EQ(r.length, 1024u);
    EXPECT_EQ(be32(r.get(KVX_OBEX_HI_LENGTH)), 3000u);
    Bytes type = r.get(KVX_OBEX_HI_TYPE);
    EXPECT_EQ(std::string(type.begin(), type.end()), std::string("m-obex/contacts/info", 21));
    EXPECT_EQ(r.get(KVX_OBEX_HI_APP_PARAMS), (Bytes{0, 0}));
    Bytes body = r.get(KVX_OBEX_HI_BODY);
    int continues = 1;
    while (r.code == 0x90) {
        r = exchange(Packet(0x83).done());
        EXPECT_LE(r.length, 1024u);
        Bytes part = r.has(KVX_OBEX_HI_BODY) ? r.get(KVX_OBEX_HI_BODY) : r.get(KVX_OBEX_HI_END_OF_BODY);
        body.insert(body.end(), part.begin(), part.end());
        if (r.code == 0x90)
            ++continues;
        ASSERT_LT(continues, 10);
    }
    EXPECT_EQ(r.code, 0xA0);
    EXPECT_TRUE(r.has(KVX_OBEX_HI_END_OF_BODY));
    EXPECT_EQ(continues, 2);  // 984 and 1018 bytes, then the last 998
    ASSERT_EQ(body.size(), 3000u);
    for (size_t i = 0; i < body.size(); ++i)
        ASSERT_EQ(body[i], uint8_t(i * 7 + 1)) << i;
}

TEST_F(ObexLink, MoreDataKeepsContinue)
{
    start_usb();
    connect(1024);
    g_more_data = 1;
    Response r = exchange(Packet(0x83).text(KVX_OBEX_HI_TYPE, "m-obex/sms/load").done());
    EXPECT_EQ(r.code, 0x90);
    EXPECT_EQ(r.get(KVX_OBEX_HI_END_OF_BODY), (Bytes{'s', 'm', 's'}));
    g_more_data = 0;
    r = exchange(Packet(0x83).text(KVX_OBEX_HI_TYPE, "m-obex/sms/load").done());
    EXPECT_EQ(r.code, 0xA0);
}

TEST_F(ObexLink, PutInThreePacketsGetsTwoContinues)
{
    start_usb();
    connect(4096);
    g_info_size = 4;
    Bytes body(10000);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i);
    Bytes a(body.begin(), body.begin() + 4000), b(body.begin() + 4000, body.begin() + 8000),
        c(body.begin() + 8000, body.end());
    Response r = exchange(Packet(0x02)
                              .text(KVX_OBEX_HI_TYPE, "m-obex/contacts/write")
                              .u32(KVX_OBEX_HI_LENGTH, 10000)
                              .bytes(KVX_OBEX_HI_BODY, a)
                              .done());
    EXPECT_EQ(r.raw, (Bytes{0x90, 0x00, 0x03}));
    r = exchange(Packet(0x02).bytes(KVX_OBEX_HI_BODY, b).done());
    EXPECT_EQ(r.raw, (Bytes{0x90, 0x00, 0x03}));
    r = exchange(Packet(0x82).bytes(KVX_OBEX_HI_END_OF_BODY, c).done());
    EXPECT_EQ(r.code, 0xA0);
    EXPECT_EQ(g_write_calls, 1u);
    EXPECT_EQ(g_write_bytes, 10000u);
    EXPECT_EQ(r.get(KVX_OBEX_HI_APP_PARAMS), (Bytes{0x00, 0x07}));
    EXPECT_EQ(be32(r.get(KVX_OBEX_HI_LENGTH)), 4u);
    EXPECT_EQ(r.get(KVX_OBEX_HI_END_OF_BODY), (Bytes{0x5A, 0x5A, 0x5A, 0x5A}));
    Bytes type = r.get(KVX_OBEX_HI_TYPE);
    EXPECT_EQ(std::string(type.begin(), type.end()), "m-obex/contacts/write");

    // Without a Length header the first final packet completes it; a path
    // outside the table gets an empty success.
    r = exchange(Packet(0x82).text(KVX_OBEX_HI_TYPE, "m-obex/contacts/write").bytes(KVX_OBEX_HI_BODY, a).done());
    EXPECT_EQ(r.code, 0xA0);
    EXPECT_EQ(g_write_calls, 2u);
    EXPECT_EQ(g_write_bytes, 4000u);
    r = exchange(Packet(0x82).text(KVX_OBEX_HI_TYPE, "m-obex/contacts/writ").done());
    EXPECT_EQ(r.code, 0xA0);
    EXPECT_FALSE(r.has(KVX_OBEX_HI_APP_PARAMS));
    EXPECT_FALSE(r.has(KVX_OBEX_HI_END_OF_BODY));
}

TEST_F(ObexLink, OversizedPutBodyAndReplyAreRefused)
{
    property_set("persist.pcsync.put_body_max", "6000");
    start_usb();
    connect(0xFFFF);
    Bytes chunk(4000, 1);
    Response r = exchange(Packet(0x02)
                              .text(KVX_OBEX_HI_TYPE, "m-obex/contacts/write")
                              .u32(KVX_OBEX_HI_LENGTH, 8000)
                              .bytes(KVX_OBEX_HI_BODY, chunk)
                              .done());
    EXPECT_EQ(r.code, 0x90);
    r = exchange(Packet(0x82).bytes(KVX_OBEX_HI_END_OF_BODY, chunk).done());
    EXPECT_EQ(r.raw, (Bytes{0xC6, 0x00, 0x03}));
    EXPECT_EQ(g_write_calls, 0u);
    // A file write is flushed in pieces, never held whole: the cap does not apply.
    r = exchange(Packet(0x82).text(KVX_OBEX_HI_TYPE, "m-obex/fs/file_write").bytes(KVX_OBEX_HI_BODY, chunk)
                     .bytes(KVX_OBEX_HI_BODY, chunk).done());
    EXPECT_EQ(r.code, 0xA0);
    EXPECT_EQ(g_file_write_phases, (std::vector<int>{3}));

    // A reply too large for one 16-bit packet length is refused, not cut.
    g_info_size = 70000;
    r = exchange(Packet(0x82).text(KVX_OBEX_HI_TYPE, "m-obex/contacts/write").done());
    EXPECT_EQ(r.raw, (Bytes{0xC6, 0x00, 0x03}));
    g_info_size = 65000;
    r = exchange(Packet(0x82).text(KVX_OBEX_HI_TYPE, "m-obex/contacts/write").done());
    EXPECT_EQ(r.code, 0xA0);
    EXPECT_EQ(r.get(KVX_OBEX_HI_END_OF_BODY).size(), 65000u);
    property_set("persist.pcsync.put_body_max", "");
}

TEST_F(ObexLink, AbortDuringFileWriteDeletesIt)
{
    start_usb();
    connect(1024);
    Response r = exchange(Packet(0x02)
                              .text(KVX_OBEX_HI_TYPE, "m-obex/fs/file_write")
                              .text(KVX_OBEX_HI_NAME, "PHONE/a.bin")
                              .u32(KVX_OBEX_HI_LENGTH, 5000)
                              .bytes(KVX_OBEX_HI_BODY, Bytes(500, 3))
                              .done());
    EXPECT_EQ(r.code, 0x90);
    r = exchange(Packet(0xFF).done());
    EXPECT_EQ(r.raw, (Bytes{0xA0, 0x00, 0x03}));
    EXPECT_TRUE(pump_until([] { return !g_cleanups.empty(); }));
    EXPECT_EQ(g_cleanups, (std::vector<std::string>{"m-obex/fs/file_write"}));
    EXPECT_TRUE(g_file_write_phases.empty());
    // The transfer is gone: a new PUT starts from nothing.
    r = exchange(Packet(0x82).text(KVX_OBEX_HI_TYPE, "m-obex/contacts/write").bytes(KVX_OBEX_HI_BODY, Bytes(10, 1))
                     .done());
    EXPECT_EQ(g_write_bytes, 10u);
}

TEST_F(ObexLink, TextAndTildeEndTheLink)
{
    for (uint8_t first : {uint8_t('A'), uint8_t('~')}) {
        start_usb();
        connect(1024);
        exchange(Packet(0x83).text(KVX_OBEX_HI_TYPE, "m-obex/contacts/load").done());
        Bytes text = first == 'A' ? Bytes{'A', 'T', '+', 'X', '\r'} : Bytes{'~', 0x01, 0x02, '~'};
        write_all(usb, text);
        Bytes answer = read_packet(usb);
        EXPECT_EQ(answer, (Bytes{0xA0, 0x00, 0x03}));
        EXPECT_TRUE(pump_until([] { return !kvxObexAdapterRunning(); }));
        EXPECT_EQ(kvxGetLinkMode(), KVX_LINK_IDLE);
        EXPECT_EQ(kvxObexEngineGetWorkSpace(), nullptr);
        EXPECT_EQ(g_cleanups.back(), "m-obex/contacts/load");
        close(usb);
        close(usb_listen);
        usb = usb_listen = -1;
    }
}

TEST_F(ObexLink, PacketsInPiecesAndTwoAtOnce)
{
    start_usb();
    Bytes c = Packet(0x80).connect(1024).done();
    write_all(usb, Bytes(c.begin(), c.begin() + 2));
    settle(30);
    write_all(usb, Bytes(c.begin() + 2, c.end()));
    Response r = parse(read_packet(usb), true);
    EXPECT_EQ(r.code, 0xA0);
    // Two requests in one write: the first is served at once, the second
    // once more bytes arrive.
    Bytes two = Packet(0x83).text(KVX_OBEX_HI_TYPE, "m-obex/sms/load").done();
    Bytes second = Packet(0x82).text(KVX_OBEX_HI_TYPE, "m-obex/x").done();
    two.insert(two.end(), second.begin(), second.end());
    write_all(usb, two);
    r = parse(read_packet(usb));
    EXPECT_EQ(r.get(KVX_OBEX_HI_END_OF_BODY), (Bytes{'s', 'm', 's'}));
    // A buffer beginning 0x00 is dropped whole.
    write_all(usb, Bytes{0x00, 0x00, 0x05, 0x01, 0x02});
    settle(30);
    r = exchange(Packet(0x81).done());
    EXPECT_EQ(r.code, 0xA0);
}

TEST_F(ObexLink, StartAnswerIsErrorWithoutTheBridge)
{
    root.stop_bridge();
    unlink(root.path("/data/.wsszolt_stream").c_str());
    android_javazolt_close();
    usb_listen = listen_at(root.path("/data/.pcsync_stream"));
    kvxSetLinkMode(KVX_LINK_USB);
    platform::test_clock_enable();
    std::thread main_loop([] { kvxObexAdapterEventHandler(KVX_OBEX_EVENT_RUN, 0); });
    usb = accept(usb_listen, nullptr, nullptr);
    for (int round = 0; round < 600; ++round) {
        platform::test_clock_await_waiters(1);
        platform::test_clock_advance_ms(100);
    }
    main_loop.join();
    platform::test_clock_disable();
    Bytes answer = read_packet(usb, kPatienceMs, 9);
    EXPECT_EQ(std::string(answer.begin(), answer.end()), "\r\nERROR\r\n");
}

TEST_F(ObexLink, SecondRunRestartsTheEngine)
{
    start_usb();
    connect(1024);
    // A second run while running ends the old link's transports and answers
    // the PC again on a fresh work space.
    kvxMessagePost(KVX_MSG_OBEX_ADAPTER_EVENT, KVX_OBEX_EVENT_RUN, 0);
    pump();
    int again = accept(usb_listen, nullptr, nullptr);
    ASSERT_GE(again, 0);
    Bytes answer = read_packet(again, kPatienceMs, 6);
    EXPECT_EQ(std::string(answer.begin(), answer.end()), "\r\nOK\r\n");
    close(usb);
    usb = again;
    EXPECT_EQ(exchange(Packet(0x83).text(KVX_OBEX_HI_TYPE, "m-obex/sms/load").done()).code, 0xC6);  // not connected
    EXPECT_EQ(connect(0xFFFF).code, 0xA0);
}

int g_zero_checks = 0;
int accept_zero(const kvxBuffer *packet)
{
    ++g_zero_checks;
    return kvxBufferGetDataSize(packet) == 9 ? 0 : 1;
}

TEST_F(ObexLink, SyncMarkerSwitchesTheLinkToSyncML)
{
    kvxTimerSetThreadEnabled(0);
    kvxObexAdapterSetZeroPacketCheck(accept_zero);
    start_usb();
    connect(1024);
    Response r = exchange(Packet(0x82).bytes(KVX_OBEX_HI_SYNCML, Bytes{'S', 'Y', 'N', 'C', 'M', 'L', '-', 'D', 'S'})
                              .bytes(KVX_OBEX_HI_BODY, Bytes{'<', 'S', 'y', 'n', 'c', 'M', 'L', '/', '>'})
                              .done());
    EXPECT_EQ(r.raw, (Bytes{0xA0, 0x00, 0x03}));  // empty answer, no Type or status
    EXPECT_EQ(g_zero_checks, 1);
    ASSERT_NE(kvxObexEngineGetWorkSpace(), nullptr);
    EXPECT_EQ(kvxObexEngineGetWorkSpace()->bSyncML, 1);
    // The agent's transport start stops the zero-packet timer; its data
    // leaves as GET responses without Type or status headers.
    kvxBuffer *send = nullptr, *receive = nullptr;
    kvxBufferCreate(&send, 64);
    kvxBufferCreate(&receive, 64);
    kvxBufferAppend(send, "<reply/>", 8);
    kvxObexTransportRecord record = {7, send, receive};
    EXPECT_EQ(kvxObexAdapterInit(&record), 0u);
    EXPECT_EQ(kvxObexAdapterSyncAppType(), 7);
    write_all(usb, Packet(0x83).done());
    settle(30);  // event 11 with the SyncML flag does nothing
    EXPECT_EQ(kvxObexAdapterSend(&record), 0u);
    r = parse(read_packet(usb));
    EXPECT_EQ(r.code, 0xA0);
    EXPECT_FALSE(r.has(KVX_OBEX_HI_TYPE));
    EXPECT_EQ(r.get(KVX_OBEX_HI_END_OF_BODY), (Bytes{'<', 'r', 'e', 'p', 'l', 'y', '/', '>'}));
    kvxBufferFree(send);
    kvxBufferFree(receive);
    kvxObexAdapterSetZeroPacketCheck(nullptr);
    kvxTimerSetThreadEnabled(1);
}

TEST_F(ObexLink, ARequestEndsWithItsTypeAndName)
{
    start_usb();
    connect(1024);
    // A finished write, then an aborted one: a PUT without Type and Name
    // after either reaches no handler with the old target.
    Response r = exchange(Packet(0x82).text(KVX_OBEX_HI_TYPE, "m-obex/fs/file_write").text(KVX_OBEX_HI_NAME, "/k")
                              .bytes(KVX_OBEX_HI_END_OF_BODY, Bytes(4, 1)).done());
    EXPECT_EQ(r.code, 0xA0);
    r = exchange(Packet(0x82).bytes(KVX_OBEX_HI_END_OF_BODY, Bytes(3, 2)).done());
    EXPECT_EQ(r.raw, (Bytes{0xA0, 0x00, 0x03}));   // an empty success, no Type
    EXPECT_EQ(g_file_write_phases, (std::vector<int>{3}));
    r = exchange(Packet(0x02).text(KVX_OBEX_HI_TYPE, "m-obex/fs/file_write").text(KVX_OBEX_HI_NAME, "/k")
                     .u32(KVX_OBEX_HI_LENGTH, 900).bytes(KVX_OBEX_HI_BODY, Bytes(100, 1)).done());
    EXPECT_EQ(r.code, 0x90);
    EXPECT_EQ(exchange(Packet(0xFF).done()).code, 0xA0);
    // The Abort is served before the next request, which ends on its own.
    r = exchange(Packet(0x82).bytes(KVX_OBEX_HI_END_OF_BODY, Bytes(3, 2)).done());
    EXPECT_EQ(r.raw, (Bytes{0xA0, 0x00, 0x03}));
    EXPECT_EQ(g_file_write_phases, (std::vector<int>{3}));
    EXPECT_EQ(g_cleanups, (std::vector<std::string>{"m-obex/fs/file_write"}));
    // The link's clean-up still knows the last request.
    write_all(usb, Packet(0x81).done());
    read_packet(usb);
    EXPECT_TRUE(pump_until([] { return g_cleanups.size() >= 2; }));
    EXPECT_EQ(g_cleanups, (std::vector<std::string>{"m-obex/fs/file_write", "m-obex/fs/file_write"}));
}

TEST_F(ObexLink, UnservedRequestsGetTheirAnswer)
{
    start_usb();
    connect(1024);
    struct {
        const char *what;
        Bytes request;
        uint8_t code;
    } cases[] = {
        {"opcode 0x86", {0x86, 0x00, 0x03}, 0xD1},
        {"opcode 0x10", {0x10, 0x00, 0x04, 0x00}, 0xD1},
        {"length 0", {0x83, 0x00, 0x00}, 0xC0},
        {"length 2", {0x83, 0x00, 0x02}, 0xC0},
        {"header length 0", {0x83, 0x00, 0x06, 0x42, 0x00, 0x00}, 0xC0},
        {"header length 2", {0x83, 0x00, 0x06, 0x42, 0x00, 0x02}, 0xC0},
        {"header beyond", {0x83, 0x00, 0x07, 0x42, 0x00, 0x09, 0x41}, 0xC0},
        {"SetPath", {0x85, 0x00, 0x03}, 0xC6},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(exchange(c.request).raw, (Bytes{c.code, 0x00, 0x03})) << c.what;
        EXPECT_EQ(exchange(Packet(0x83).text(KVX_OBEX_HI_TYPE, "m-obex/sms/load").done()).code, 0xA0) << c.what;
    }
    // A malformed packet in the middle of a file write ends it as an Abort
    // would.
    Response r = exchange(Packet(0x02).text(KVX_OBEX_HI_TYPE, "m-obex/fs/file_write").text(KVX_OBEX_HI_NAME, "/k")
                              .u32(KVX_OBEX_HI_LENGTH, 900).bytes(KVX_OBEX_HI_BODY, Bytes(100, 1)).done());
    EXPECT_EQ(r.code, 0x90);
    EXPECT_EQ(exchange(Bytes{0x02, 0x00, 0x06, 0x48, 0x00, 0x01}).code, 0xC0);
    EXPECT_EQ(g_cleanups, (std::vector<std::string>{"m-obex/fs/file_write"}));
    EXPECT_TRUE(g_file_write_phases.empty());
}

TEST_F(ObexLink, SyncPackageZeroTheAgentRefusesIsABadRequest)
{
    kvxTimerSetThreadEnabled(0);
    kvxObexAdapterSetZeroPacketCheck(accept_zero);
    g_zero_checks = 0;
    start_usb();
    connect(1024);
    Bytes marker{'S', 'Y', 'N', 'C', 'M', 'L', '-', 'D', 'S'};
    Response r = exchange(Packet(0x82).bytes(KVX_OBEX_HI_SYNCML, marker).bytes(KVX_OBEX_HI_BODY, Bytes(4, 0)).done());
    EXPECT_EQ(r.raw, (Bytes{0xC0, 0x00, 0x03}));
    EXPECT_EQ(kvxObexEngineGetWorkSpace()->bSyncML, 0);
    EXPECT_EQ(exchange(Packet(0x83).done()).code, 0xA0);   // the PC's GET for the reply
    EXPECT_EQ(exchange(Packet(0x83).text(KVX_OBEX_HI_TYPE, "m-obex/sms/load").done()).code, 0xA0);
    // A package 0 the agent takes still starts SyncML.
    r = exchange(Packet(0x82).bytes(KVX_OBEX_HI_SYNCML, marker).bytes(KVX_OBEX_HI_BODY, Bytes(9, 'x')).done());
    EXPECT_EQ(r.raw, (Bytes{0xA0, 0x00, 0x03}));
    EXPECT_EQ(kvxObexEngineGetWorkSpace()->bSyncML, 1);
    kvxObexAdapterNetworkClose(nullptr);
    kvxObexAdapterSetZeroPacketCheck(nullptr);
    kvxTimerSetThreadEnabled(1);
}

TEST_F(ObexLink, BridgeLeavingEndsTheUsbSession)
{
    start_usb();
    connect(1024);
    close(usb);
    usb = -1;
    ASSERT_TRUE(pump_until([] { return !kvxObexAdapterRunning(); }));
    EXPECT_FALSE(kvxObexAdapterRunning());
    EXPECT_EQ(kvxGetLinkMode(), KVX_LINK_IDLE);
    // An end of link of an older connection or of another link ends nothing.
    start_usb();
    kvxObexAdapterEventHandler(KVX_OBEX_ADAPTER_EVENT_END_LINK,
                               KVX_LINK_ARGUMENT(KVX_RUN_USB, kvxDataServiceSerial() - 1));
    kvxObexAdapterEventHandler(KVX_OBEX_ADAPTER_EVENT_END_LINK, KVX_LINK_ARGUMENT(KVX_RUN_WIFI, 1));
    EXPECT_TRUE(kvxObexAdapterRunning());
    EXPECT_EQ(connect(1024).code, 0xA0);
}

TEST_F(ObexLink, SigusrOneInWifiModeIsRefused)
{
    pump();
    kvxSetLinkMode(KVX_LINK_WIFI);
    kvxSignalProcess(SIGUSR1);
    EXPECT_EQ(kvxMessageQueued(), 0u);
    EXPECT_EQ(kvxGetLinkMode(), KVX_LINK_WIFI);
}

// The MTP-serial link: one client at a time; its leaving ends the link.
class MtpLink : public ObexLink {
protected:
    void SetUp() override
    {
        ObexLink::SetUp();
        kvxSerialOverMTPServiceStartThread();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (access(root.path("/data/.mtp_stream").c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    void TearDown() override
    {
        kvxSerialOverMTPServiceShutdown();
        ObexLink::TearDown();
    }
    int client()
    {
        int fd = -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while ((fd = connect_to(root.path("/data/.mtp_stream"))) < 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(pump_until([] { return kvxObexAdapterRunning() != 0; }));
        return fd;
    }
};

TEST_F(MtpLink, SecondClientIsClosedAtOnce)
{
    int first = client();
    EXPECT_EQ(kvxGetLinkMode(), KVX_LINK_USB);
    EXPECT_EQ(kvxSerialOverMTPGetConnectionMode(), 1);
    write_all(first, Packet(0x80).connect(1024).done());
    EXPECT_EQ(parse(read_packet(first), true).code, 0xA0);
    int second = connect_to(root.path("/data/.mtp_stream"));
    ASSERT_GE(second, 0);
    uint8_t b;
    struct pollfd p = {second, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, kPatienceMs), 1);
    EXPECT_EQ(recv(second, &b, 1, 0), 0);  // closed without a byte
    close(second);
    // The first keeps its link.
    write_all(first, Packet(0x83).text(KVX_OBEX_HI_TYPE, "m-obex/sms/load").done());
    EXPECT_EQ(parse(read_packet(first)).code, 0xA0);
    write_all(first, Packet(0x81).done());
    EXPECT_EQ(read_packet(first), (Bytes{0xA0, 0x00, 0x03}));
    EXPECT_TRUE(pump_until([] { return kvxGetLinkMode() == KVX_LINK_IDLE; }));
    close(first);
}

TEST_F(MtpLink, UsbStartWhileTheMtpLinkIsInUseIsRefused)
{
    int fd = client();
    write_all(fd, Packet(0x80).connect(1024).done());
    EXPECT_EQ(parse(read_packet(fd), true).code, 0xA0);
    usb_listen = listen_at(root.path("/data/.pcsync_stream"));
    kvxSignalProcess(SIGUSR1);
    pump();  // the start it queued, refused
    // The MTP client keeps its link, its replies on its socket.
    EXPECT_TRUE(kvxObexAdapterRunning());
    EXPECT_EQ(kvxSerialOverMTPGetConnectionMode(), 1);
    write_all(fd, Packet(0x83).text(KVX_OBEX_HI_TYPE, "m-obex/sms/load").done());
    EXPECT_EQ(parse(read_packet(fd)).code, 0xA0);
    struct pollfd p = {usb_listen, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);   // no USB connection was made
    close(fd);
    ASSERT_TRUE(pump_until([] { return kvxGetLinkMode() == KVX_LINK_IDLE; }));
    EXPECT_EQ(kvxGetLinkMode(), KVX_LINK_IDLE);
    // After it, a new MTP client is served.
    int again = client();
    write_all(again, Packet(0x80).connect(1024).done());
    EXPECT_EQ(parse(read_packet(again), true).code, 0xA0);
    close(again);
    ASSERT_TRUE(pump_until([] { return kvxGetLinkMode() == KVX_LINK_IDLE; }));
}

// A PC sees its connection end only once the slot is free: a client that
// connects the moment the one before has seen its end is served, not
// closed at once as a second client.
TEST_F(MtpLink, AClientRightAfterTheEndIsServed)
{
    int fd = client();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        write_all(fd, Packet(0x80).connect(1024).done());
        ASSERT_EQ(parse(read_packet(fd), true).code, 0xA0);
        std::atomic<uint32_t> serial_at_end{~0u};
        std::atomic<int> next{-1};
        std::atomic<int> answer{-1};
        std::thread pc([&] {
            uint8_t b[256];
            while (recv(fd, b, sizeof(b), 0) > 0) {
            }
            serial_at_end = kvxSerialOverMTPServiceSerial();
            const int again = connect_to(root.path("/data/.mtp_stream"));
            next = again;
            const Bytes c = Packet(0x80).connect(1024).done();
            if (again < 0 || send(again, c.data(), c.size(), MSG_NOSIGNAL) != ssize_t(c.size())) {
                answer = 0;
                return;
            }
            struct pollfd p = {again, POLLIN, 0};
            answer = poll(&p, 1, kPatienceMs) == 1 && recv(again, b, sizeof(b), 0) > 0 ? b[0] : 0;
        });
        write_all(fd, Packet(0x81).done());
        const bool done = pump_until([&] { return answer.load() >= 0; });
        pc.join();
        ASSERT_TRUE(done);
        EXPECT_EQ(serial_at_end.load(), 0u);  // no client holds the slot
        EXPECT_EQ(answer.load(), 0xA0);       // the next one was served
        close(fd);
        fd = next;
        ASSERT_GE(fd, 0);
    }
    write_all(fd, Packet(0x81).done());
    EXPECT_EQ(read_packet(fd), (Bytes{0xA0, 0x00, 0x03}));
    EXPECT_TRUE(pump_until([] { return kvxGetLinkMode() == KVX_LINK_IDLE; }));
    close(fd);
}

TEST_F(MtpLink, ClientLeavingMidTransferEndsTheLinkAndCleansUp)
{
    struct {
        const char *what;
        Bytes request;
        uint8_t first_code;
        std::vector<std::string> cleanups;
    } cases[] = {
        {"mid-PUT",
         Packet(0x02)
             .text(KVX_OBEX_HI_TYPE, "m-obex/fs/file_write")
             .text(KVX_OBEX_HI_NAME, "PHONE/b.bin")
             .u32(KVX_OBEX_HI_LENGTH, 9000)
             .bytes(KVX_OBEX_HI_BODY, Bytes(700, 9))
             .done(),
         0x90, {"m-obex/fs/file_write"}},
        {"mid-GET", Packet(0x83).text(KVX_OBEX_HI_TYPE, "m-obex/contacts/load").done(), 0xA0,
         {"m-obex/contacts/load"}},
        {"mid-GET split", Packet(0x83).text(KVX_OBEX_HI_TYPE, "m-obex/contacts/info").done(), 0x90, {}},
    };
    for (const auto &c : cases) {
        g_cleanups.clear();
        g_store_ends = 0;
        int fd = client();
        write_all(fd, Packet(0x80).connect(1024).done());
        read_packet(fd);
        write_all(fd, c.request);
        EXPECT_EQ(parse(read_packet(fd)).code, c.first_code) << c.what;
        close(fd);
        ASSERT_TRUE(pump_until([] { return kvxGetLinkMode() == KVX_LINK_IDLE; }));
        EXPECT_EQ(kvxGetLinkMode(), KVX_LINK_IDLE) << c.what;
        EXPECT_EQ(kvxObexEngineGetWorkSpace(), nullptr) << c.what;
        EXPECT_FALSE(kvxObexAdapterRunning()) << c.what;
        EXPECT_EQ(g_cleanups, c.cleanups) << c.what;
        EXPECT_EQ(g_store_ends, 1) << c.what;  // the PIM stores closed
    }
    // A new client starts a new link.
    int again = client();
    write_all(again, Packet(0x80).connect(1024).done());
    EXPECT_EQ(parse(read_packet(again), true).code, 0xA0);
    close(again);
    ASSERT_TRUE(pump_until([] { return kvxGetLinkMode() == KVX_LINK_IDLE; }));
}

TEST_F(MtpLink, PeerOutsideTheAllowedUidsIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    // Let the foreign uid reach the socket: the peer check is what refuses it.
    chmod(root.path("").c_str(), 0755);
    chmod(root.path("/data/.mtp_stream").c_str(), 0666);
    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(4321) != 0 || setuid(4321) != 0)
            _exit(3);
        int fd = connect_to(root.path("/data/.mtp_stream"));
        if (fd < 0)
            _exit(4);
        uint8_t b;
        struct pollfd p = {fd, POLLIN, 0};
        _exit(poll(&p, 1, kPatienceMs) == 1 && recv(fd, &b, 1, 0) == 0 ? 0 : 5);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);  // closed without a link
    settle(20);
    EXPECT_FALSE(kvxObexAdapterRunning());
    // Once listed, the uid is let in.
    property_set(KVX_PEER_UIDS_PROPERTY, "0,1000,4321");
    pid = fork();
    if (pid == 0) {
        if (setgid(4321) != 0 || setuid(4321) != 0)
            _exit(3);
        int fd = connect_to(root.path("/data/.mtp_stream"));
        struct pollfd p = {fd, POLLIN, 0};
        _exit(fd >= 0 && poll(&p, 1, 300) == 0 ? 0 : 5);  // held open
    }
    ASSERT_TRUE(pump_until([] { return kvxObexAdapterRunning() != 0; }));
    EXPECT_TRUE(kvxObexAdapterRunning());
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(pump_until([] { return kvxGetLinkMode() == KVX_LINK_IDLE; }));
    property_set(KVX_PEER_UIDS_PROPERTY, "");
}

}  // namespace
