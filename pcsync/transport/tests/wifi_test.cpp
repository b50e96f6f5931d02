// The Wi-Fi channel end to end: AT phase, the switch to encrypted OBEX,
// the plain Disconnect answer and the next client after a hang-up.
#include "../../obex/tests/link_fixture.h"

#include "../link_common.h"

#include <pcsync/javazolt.h>
#include <platform/log_capture.h>

#include <fstream>

using namespace obextest;

namespace {

void sms_load(MObexRequest *r)
{
    kvxBufferAppend(r->replyData, "wifi-sms", 8);
    uint8_t status[2] = {0, 0};
    kvxBufferAppend(r->replyStatus, status, 2);
}

bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Plain text up to a final OK or ERROR line (or silence).
std::string read_answer(int fd, int timeout_ms = kPatienceMs)
{
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end && !ends_with(got, "\r\nOK\r\n") &&
           !ends_with(got, "\r\nERROR\r\n")) {
        pump();
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 5) > 0) {
            char chunk[4096];
            ssize_t n = recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
            if (n <= 0)
                break;
            got.append(chunk, size_t(n));
        }
    }
    return got;
}

Bytes encrypt(const Bytes &plain)
{
    Bytes out(plain.size() + 16);
    out.resize(kvxWifiPacketEncrypt(plain.data(), out.data(), uint32_t(plain.size())));
    return out;
}

// One encrypted response: whole blocks, decrypted.
Bytes read_encrypted(int fd)
{
    Bytes got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (std::chrono::steady_clock::now() < end) {
        pump();
        if (got.size() >= 16) {
            Bytes plain(got.size());
            uint32_t n = kvxWifiPacketDecrypt(got.data(), plain.data(), uint32_t(got.size()));
            plain.resize(n);
            if (plain.size() >= 3 && plain.size() >= size_t((plain[1] << 8) | plain[2]) && got.size() % 16 == 0)
                return plain;
        }
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 5) > 0) {
            uint8_t chunk[70000];
            ssize_t n = recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
            if (n <= 0)
                break;
            got.insert(got.end(), chunk, chunk + n);
        }
    }
    return {};
}

class WifiLink : public ::testing::Test {
protected:
    Root root;
    int client = -1;

    void SetUp() override
    {
        kvxObexInstallHandlers();
        smldsMObexUnregisterAll();
        smldsMObexRegisterHandler("smldsMObexHandlerSmsLoad", sms_load);
        kvxWifiAtProfReset();
        root.start_bridge();
        kvxWifiServiceStartThread();
        // The socket file appears at bind, before the listen.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while ((client = connect_to(root.path("/data/.zoltwifi_stream"))) < 0 &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_GE(client, 0);
    }

    void TearDown() override
    {
        if (client >= 0)
            close(client);
        kvxWifiServiceShutdown();
        settle(20);
        if (kvxObexAdapterRunning())
            kvxObexAdapterEndSession(1);
        android_javazolt_close();
        kvxSetLinkMode(KVX_LINK_IDLE);
        smldsMObexUnregisterAll();
    }

    std::string at(const std::string &text, int timeout_ms = kPatienceMs)
    {
        write_all(client, Bytes(text.begin(), text.end()));
        return read_answer(client, timeout_ms);
    }
};

TEST_F(WifiLink, AtPhaseAnswers)
{
    struct {
        const char *text, *answer;
    } cases[] = {
        {"AT\r", "\r\nOK\r\n"},
        {"ATZ\r", "\r\nOK\r\n"},
        {"ATI\r", "\r\nERROR\r\n"},
        {"AT+CGMI=12345\r", "\r\nERROR\r\n"},  // 13 to 19 bytes, neither DEVCONINFO nor PROF
        {"AT+PROF=?\r", "AT+PROF=?\r+PROF:\r\nOK\r\n\r\nOK\r\n"},
        {"AT+PROF=CONTINUE\r", "AT+PROF=CONTINUE\r+CME ERROR:2000\r\n\r\nOK\r\n"},  // nothing opened
        {"AT+PROF=\"missing\"\r", "AT+PROF=\"missing\"\r+CME ERROR:2000\r\n\r\nOK\r\n"},  // no directory
        {"AT+PROF=other\r", "AT+PROF=other\r\r\nOK\r\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(at(c.text), c.answer) << c.text;
}

TEST_F(WifiLink, DeviceInformationFollowsTheEcho)
{
    android_javazolt_set_read_timeout_ms(100);  // the stand-in bridge never answers
    std::string a = at("AT+DEVCONINFO\r");
    EXPECT_EQ(a.rfind("AT+DEVCONINFO\r+DEVCONINFO:", 0), 0u) << a;
    EXPECT_TRUE(ends_with(a, "\r\nOK\r\n")) << a;
    android_javazolt_set_read_timeout_ms(60000);
}

TEST_F(WifiLink, ProfileDownloadInPieces)
{
    mkdir(root.path("/data/lumo").c_str(), 0755);
    std::string profile(300, 'x');
    for (size_t i = 0; i < profile.size(); ++i)
        profile[i] = char('a' + i % 26);
    std::ofstream(root.path("/data/lumo/home.xml")) << profile;
    std::ofstream(root.path("/data/secret.xml")) << "no";
    EXPECT_EQ(at("AT+PROF=\"home\"\r"), "AT+PROF=\"home\"\r+PROF:3GNORMAL,300,#OK#\r\n\r\nOK\r\n");
    size_t offset = 0;
    for (size_t piece : {128u, 128u, 44u}) {
        std::string expected = "AT+PROF=CONTINUE\r+PROF:" + std::to_string(piece) + "," +
                               profile.substr(offset, piece) + "#OK#\r\n\r\nOK\r\n";
        EXPECT_EQ(at("AT+PROF=CONTINUE\r"), expected);
        offset += piece;
    }
    EXPECT_EQ(at("AT+PROF=CONTINUE\r"), "AT+PROF=CONTINUE\r+PROF:OK\r\n\r\nOK\r\n");
    // Names that would leave the profile directory are refused.
    for (const char *name : {"\"../secret\"", "\"a/b\"", "\"..\"", "\"x..y\""}) {
        std::string cmd = std::string("AT+PROF=") + name + "\r";
        EXPECT_EQ(at(cmd), cmd + "+CME ERROR:2000\r\n\r\nOK\r\n") << name;
    }
}

TEST_F(WifiLink, MobexStartSwitchesToEncryptedObex)
{
    std::string start = at("AT+SYNCML=MOBEXSTART\r");
    EXPECT_EQ(start, "\r\nOK\r\n");  // from the engine's start, unencrypted
    EXPECT_EQ(kvxGetLinkMode(), KVX_LINK_WIFI);
    EXPECT_TRUE(kvxObexAdapterRunning());

    write_all(client, encrypt(Packet(0x80).connect(2048).done()));
    Response r = parse(read_encrypted(client), true);
    EXPECT_EQ(r.code, 0xA0);
    EXPECT_EQ((r.raw[5] << 8) | r.raw[6], 2048);

    // The ciphertext of a packet may arrive in pieces.
    Packet request(0x83);
    request.text(KVX_OBEX_HI_TYPE, "m-obex/sms/load");
    Bytes get = encrypt(request.done());
    write_all(client, Bytes(get.begin(), get.begin() + 20));
    settle(30);
    write_all(client, Bytes(get.begin() + 20, get.end()));
    r = parse(read_encrypted(client));
    EXPECT_EQ(r.code, 0xA0);
    EXPECT_EQ(r.get(KVX_OBEX_HI_END_OF_BODY), (Bytes{'w', 'i', 'f', 'i', '-', 's', 'm', 's'}));

    // The Disconnect answer goes out plain, and the link ends.
    write_all(client, encrypt(Packet(0x81).done()));
    EXPECT_EQ(read_packet(client), (Bytes{0xA0, 0x00, 0x03}));
    EXPECT_TRUE(pump_until([] { return kvxGetLinkMode() == KVX_LINK_IDLE && !kvxObexAdapterRunning(); }));
}

TEST_F(WifiLink, AtTextInTheObexPhaseIsCiphertext)
{
    EXPECT_EQ(at("AT+SYNCML=MOBEXSTART\r"), "\r\nOK\r\n");
    EXPECT_EQ(at("AT\r", 300), "");  // no AT answer any more
}

TEST_F(WifiLink, HangUpEndsTheLinkAndTheNextClientIsServed)
{
    EXPECT_EQ(at("AT+SYNCML=MOBEXSTART\r"), "\r\nOK\r\n");
    write_all(client, encrypt(Packet(0x80).connect(1024).done()));
    EXPECT_EQ(parse(read_encrypted(client), true).code, 0xA0);
    close(client);
    EXPECT_TRUE(pump_until([] { return !kvxObexAdapterRunning(); }));
    EXPECT_EQ(kvxGetLinkMode(), KVX_LINK_IDLE);
    client = connect_to(root.path("/data/.zoltwifi_stream"));
    ASSERT_GE(client, 0);
    EXPECT_EQ(at("AT\r"), "\r\nOK\r\n");  // a new connection starts in the AT phase
}

// The end of a PC's link is queued before the PC sees its connection
// close: a link it starts next comes after that end, never refused for it.
TEST_F(WifiLink, TheEndIsQueuedBeforeThePcSeesTheClose)
{
    EXPECT_EQ(at("AT+SYNCML=MOBEXSTART\r"), "\r\nOK\r\n");
    write_all(client, encrypt(Packet(0x80).connect(1024).done()));
    EXPECT_EQ(parse(read_encrypted(client), true).code, 0xA0);
    shutdown(client, SHUT_WR);  // nothing pumped until the close is seen
    struct pollfd p = {client, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, kPatienceMs), 1);
    uint8_t b[64];
    EXPECT_EQ(recv(client, b, sizeof(b), 0), 0);
    EXPECT_GE(kvxMessageQueued(), 1u);
    EXPECT_TRUE(pump_until([] { return !kvxObexAdapterRunning() && kvxGetLinkMode() == KVX_LINK_IDLE; }));
}

// The receive path without a socket: a packet whose plaintext is shorter
// than its declared length hands over only what the plaintext holds.
TEST(WifiReceive, CopiesNoMoreThanThePlaintext)
{
    Bytes plain(32, 0x11);
    plain[0] = 0x83;
    plain[1] = 0x00;
    plain[2] = 40;  // declares 40 bytes; the padding leaves 32
    Bytes cipher = encrypt(plain);
    ASSERT_EQ(cipher.size(), 48u);
    wifi_kvxDataServiceEnd();
    wifi_kvxReceiveAppend(cipher.data(), 20);
    EXPECT_EQ(wifi_kvxReceiveStep(), 0);  // not whole yet
    wifi_kvxReceiveAppend(cipher.data() + 20, 28);
    EXPECT_EQ(wifi_kvxReceiveStep(), 1);
    kvxBuffer *out = nullptr;
    kvxBufferCreate(&out, 64);
    EXPECT_EQ(wifi_kvxDataServiceReceive(out), 32u);
    EXPECT_EQ(Bytes(kvxBufferGetDataAt(out, 0), kvxBufferGetDataAt(out, 0) + 32), plain);
    kvxBufferFree(out);
    pump();
}

}  // namespace

namespace {

// Eleven failed sends drop the reply; the link code returns without it.
TEST(LinkSend, ElevenFailuresDropTheReply)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    close(sv[1]);  // every send now fails
    platform::log_capture_begin();
    Bytes data(5000, 1);
    LinkSendLogs logs = {"total %d", "closed", "ERROR:socket send cnt : %d", "give up %d %d"};
    EXPECT_EQ(link_send(sv[0], data.data(), uint32_t(data.size()), 4024, logs), 0);
    std::vector<std::string> lines = platform::log_capture_end();
    int failures = 0;
    bool gave_up = false;
    for (const auto &l : lines) {
        failures += l.find("ERROR:socket send cnt") != std::string::npos;
        gave_up = gave_up || l.find("give up") != std::string::npos;
    }
    EXPECT_EQ(failures, 11);
    EXPECT_TRUE(gave_up);
    close(sv[0]);
    // A closed link sends nothing and says so.
    platform::log_capture_begin();
    EXPECT_EQ(link_send(-1, data.data(), 10, 4024, logs), 0);
    lines = platform::log_capture_end();
    bool closed = false;
    for (const auto &l : lines)
        closed = closed || l.find("closed") != std::string::npos;
    EXPECT_TRUE(closed);
}

}  // namespace
