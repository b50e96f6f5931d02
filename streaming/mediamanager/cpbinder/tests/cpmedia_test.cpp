/* The CP control interfaces and the CP-mode forwarders against a scripted
 * CP on a raw pty: request bytes as the CP receives them, results, and
 * the AP's listener and log objects under the CP's requests. */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include <platform/log_capture.h>

#include "cp_sim.h"
#include "cpbinder/CPVLMedia.h"

using namespace velotra;

namespace {

// One simulated CP and one engine serve the whole process. They are made once in Env::SetUp and
// not deleted here, so answers and recorded requests carry over from one test to the next unless a
// test resets or clears them.
CpSim *gSim;
CpEngine *gCp;

// Runs once before the first test. The tty must be mapped to the simulator before
// ProcessState::self(true) is asked for its descriptor, because that is when the link has to be
// open. If the ASSERT fails, the cleanup below it is skipped.
class Env : public ::testing::Environment {
public:
    void SetUp() override
    {
        platform::log_set_stderr_priority(5);
        gSim = new CpSim();
        gCp = new CpEngine(*gSim);
        mapCpTty(*gSim);
        ASSERT_GE(ProcessState::self(true)->fd(), 0);
        // The path is only needed for opening: a descriptor that is already open stays usable
        // after its name is unlinked. The order runs from the inside out, since rmdir refuses a
        // directory that still has entries. PLATFORM_ROOT has to be set by now, as a std::string
        // cannot be built from a null pointer.
        std::string root = getenv("PLATFORM_ROOT");
        unlink((root + "/dev/cpdatatty2").c_str());
        rmdir((root + "/dev").c_str());
        rmdir(root.c_str());
    }
};
::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new Env);

// Builds expected bytes from 32-bit words, low byte first: words({2, 3}) gives 02 00 00 00 03 00
// 00 00. Negative values go in as two's complement.
std::vector<uint8_t> words(std::initializer_list<int32_t> v)
{
    std::vector<uint8_t> b;
    for (int32_t x : v) {
        auto w = le32(x);
        b.insert(b.end(), w.begin(), w.end());
    }
    return b;
}

// The first argument is taken by value, so a token built once at the top of a test can be extended
// for each row without being changed itself.
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string hexOf(const std::vector<uint8_t> &b)
{
    std::string s;
    // Two hex digits and the terminating NUL for each byte. Comparing hex strings rather than
    // vectors makes a mismatch readable in the test output.
    char t[3];
    for (uint8_t c : b) {
        snprintf(t, sizeof t, "%02x", c);
        s += t;
    }
    return s;
}

// The token as the AP writes it: strict-mode word, then the String16.
std::vector<uint8_t> token(const char *d)
{
    std::vector<uint8_t> b = le32(0x100);
    size_t n = strlen(d);
    // The count leaves out the terminator, but the loop below writes it, as i runs up to and
    // including n. Each character becomes two bytes with a zero high byte, so descriptors must be
    // plain ASCII. The 30 letters of "tolquin.velotra.ICPMediaStream" give 4 + 4 + 62 = 70 bytes,
    // which the padding brings to 72.
    auto w = le32(int32_t(n));
    b.insert(b.end(), w.begin(), w.end());
    for (size_t i = 0; i <= n; ++i) {
        b.push_back(uint8_t(i < n ? d[i] : 0));
        b.push_back(0);
    }
    while (b.size() % 4)
        b.push_back(0);
    return b;
}

// The single request of one call, after clearing the record.
CpEngine::Request only(CpEngine::Kind kind, uint32_t code)
{
    // Calls of the same kind and code left from earlier steps would break the count, hence the
    // clear beforehand. With no match the caller gets a default Request, so its own checks fail
    // instead of front() being called on an empty vector.
    auto r = gCp->requests(kind, code);
    EXPECT_EQ(r.size(), 1u) << "kind " << kind << " code " << code;
    return r.empty() ? CpEngine::Request{} : r.front();
}

// Answers set by one test would otherwise shape the replies in the next, because the engine is
// shared. The request record is not cleared here; a test that counts requests does that itself.
class CpMedia : public ::testing::Test {
protected:
    void SetUp() override { gCp->resetAnswers(); }
};

// Requests other than releases (one-way releases of earlier proxies may
// still be arriving).
size_t calls()
{
    size_t n = 0;
    for (auto &r : gCp->requests())
        n += r.code != 0;
    return n;
}

// Counts lines that contain the text, not occurrences: a line holding it twice counts once.
size_t countLines(const std::vector<std::string> &lines, const std::string &s)
{
    size_t n = 0;
    for (auto &l : lines)
        n += l.find(s) != std::string::npos;
    return n;
}

// Skips the service lookup by building the proxy straight on a handle that the engine records
// under kManager. Each call makes a fresh proxy, whose release may reach the CP during a later
// step or test.
android::sp<ICPMediaManager> cpManager()
{
    android::sp<IBinder> b = new BpBinder(0x1f00);
    return ICPMediaManager::asInterface(b);
}

TEST_F(CpMedia, ManagerRequestBytes)
{
    // The answer stays in force until it is replaced or reset, so both GetCapability calls below
    // get the same three words.
    gCp->answer(CpEngine::kManager, 1, words({9, 0x11223344, 0x55667788}));
    android::sp<ICPMediaManager> m = cpManager();
    const std::vector<uint8_t> tok = token("tolquin.velotra.ICPMediaManager");

    // GetCapability without a value: token and id; the whole reply to out.
    gCp->clear();
    Parcel out;
    EXPECT_EQ(m->GetCapability(MEDIA_AUDIOCODECSSUPPORTED, nullptr, &out), 0);
    auto r = only(CpEngine::kManager, 1);
    EXPECT_EQ(hexOf(r.data), hexOf(cat(tok, words({2}))));
    // A two-way call goes out with 0x10; the one-way requests in NotifyRequests carry 0x11.
    EXPECT_EQ(r.flags, 0x10u);
    EXPECT_EQ(hexOf(std::vector<uint8_t>(out.data(), out.data() + out.dataSize())),
              hexOf(words({9, 0x11223344, 0x55667788})));
    // The copied reply is left at its start, so a caller can read it without rewinding.
    EXPECT_EQ(out.dataPosition(), 0u);

    // With a value: id and value; the first word is the value, the rest to out.
    gCp->clear();
    Parcel out2;
    uint32_t v = 3;
    EXPECT_EQ(m->GetCapability(MEDIA_AUDIOCODECSSUPPORTED, &v, &out2), 0);
    EXPECT_EQ(hexOf(only(CpEngine::kManager, 1).args()), hexOf(words({2, 3})));
    EXPECT_EQ(v, 9u);
    // Of the 12 reply bytes, the first word went to v and the remaining two words are what is left
    // for out.
    EXPECT_EQ(out2.dataSize(), 8u);

    // One row per call: the label printed on failure, the call itself, the code it must arrive
    // under, and the bytes expected after the interface token.
    struct Case {
        const char *what;
        std::function<void()> call;
        uint32_t code;
        std::vector<uint8_t> args;
    };
    Parcel empty, extra;
    extra.writeInt32(0x7f);
    InterfaceInfo_ info{};
    // Distinct non-zero fields show where each one lands. The expected 40 bytes have pCid in the
    // first word, isIpv4 at byte 10 and ip from byte 11, with the rest zero.
    info.pCid = 5;
    info.isIpv4 = 1;
    info.ip[0] = 10;
    Media_DTMFData_t dtmf{3, 100, 9};
    const Case cases[] = {
        {"SetConfig, empty data", [&] { m->SetConfig(MEDIA_MIC_GAIN, 7, empty); }, 4, words({53, 7})},
        {"SetConfig, data", [&] { m->SetConfig(MEDIA_MIC_GAIN, 7, extra); }, 4, words({53, 7, 0x7f})},
        {"UnitTest ab 7", [&] { m->UnitTest("ab", 7); }, 13,
         {3, 0, 0, 0, 'a', 'b', 0, 0, 7, 0, 0, 0}},
        {"UnitTest empty", [&] { m->UnitTest("", 1); }, 13, words({1, 0, 1})},
        {"SetVoLTEAddress empty", [&] { m->SetVoLTEAddress(""); }, 11, words({1, 0})},
        {"SetVoLTEAddress", [&] { m->SetVoLTEAddress("10.0.0.1"); }, 11,
         cat(words({9}), {'1', '0', '.', '0', '.', '0', '.', '1', 0, 0, 0, 0})},
        {"GetCodecCapability", [&] { uint32_t x = 4; m->GetCodecCapability("AMR", &x, nullptr); }, 2,
         {'A', 'M', 'R', 0, 4, 0, 0, 0}},
        {"GetConfig", [&] { uint32_t x = 1; m->GetConfig(MEDIA_SPEAKER_GAIN, &x, nullptr); }, 3, words({51, 1})},
        {"GetMediaConfig", [&] { m->GetMediaConfig(12); }, 5, words({12})},
        {"SetMediaConfig", [&] { m->SetMediaConfig(12, -3); }, 6, words({12, -3})},
        {"SendDTMF", [&] { m->SendDTMF(&dtmf); }, 7, words({3, 100, 9})},
        {"release", [&] { m->release(); }, 8, {}},
        {"getMediaSession", [&] { m->getMediaSession(true); }, 9, words({1})},
        {"EnableVoLTE", [&] { m->EnableVoLTE(true); }, 12, words({1})},
        {"SetInterfaceInfo", [&] { m->SetInterfaceInfo(info); }, 14,
         cat(cat(words({5}), {0, 0, 0, 0, 0, 0, 1, 10}), std::vector<uint8_t>(28, 0))},
        {"AddBearerId", [&] { m->AddBearerId(6); }, 15, words({6})},
        {"RemoveBearerId", [&] { m->RemoveBearerId(6); }, 16, words({6})},
        {"SetConfigCommonInterface", [&] { m->SetConfigCommonInterface(2000, extra); }, 17, words({2000, 0x7f})},
    };
    for (const Case &c : cases) {
        // Clearing for each row matters because some rows share a code: the two SetConfig rows
        // would otherwise find two requests on the second pass.
        gCp->clear();
        c.call();
        auto got = gCp->requests(CpEngine::kManager, c.code);
        // ASSERT rather than EXPECT, since got[0] on the next line needs an element to exist.
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_EQ(hexOf(got[0].data), hexOf(cat(tok, c.args))) << c.what;
    }
    // Arguments refused before anything is sent.
    gCp->clear();
    // The null pointer is turned into -22 on the AP's side, and the empty record shows that no
    // partial request went out.
    EXPECT_EQ(m->SendDTMF(nullptr), -22);
    EXPECT_TRUE(gCp->requests(CpEngine::kManager, 7).empty());
}

TEST_F(CpMedia, ManagerResults)
{
    android::sp<ICPMediaManager> m = cpManager();
    Parcel none;
    // For SetConfig and GetMediaConfig the word in the reply is the result itself, whether
    // negative or positive.
    gCp->answer(CpEngine::kManager, 4, words({-5}));
    EXPECT_EQ(m->SetConfig(MEDIA_MIC_GAIN, 1, none), -5);
    gCp->answer(CpEngine::kManager, 5, words({42}));
    EXPECT_EQ(m->GetMediaConfig(1000), 42);
    // A status reply is a reply in error for the error-tested codes.
    platform::log_capture_begin();
    // This sends a status reply instead of a data reply. EnableVoLTE both returns an error and
    // logs one line for it.
    gCp->answerStatus(CpEngine::kManager, 12, -1);
    EXPECT_EQ(m->EnableVoLTE(false), UNKNOWN_ERROR);
    EXPECT_EQ(countLines(platform::log_capture_end(), "EnableVoLTE(bool) error."), 1u);
    gCp->answer(CpEngine::kManager, 15, words({-9}));
    EXPECT_EQ(m->AddBearerId(1), 0);  // the reply word is not read
    // A handle word of 0 means there is no session and gives a null pointer. A non-zero word such
    // as 0x2ff0 becomes a proxy for that handle.
    gCp->answer(CpEngine::kManager, 9, words({0}));
    EXPECT_EQ(m->getMediaSession(false), nullptr);
    gCp->answer(CpEngine::kManager, 9, words({0x2ff0}));
    android::sp<ICPMediaSession> s = m->getMediaSession(false);
    ASSERT_NE(s, nullptr);
    // The record is emptied before the last reference is dropped, so the release found afterwards
    // is the one that s.clear() causes.
    gCp->clear();
    s.clear();
    EXPECT_TRUE(gCp->waitRelease(0x2ff0));
}

TEST_F(CpMedia, SessionAndStreamRequestBytes)
{
    // Both proxies are built directly on fixed handles, without asking a manager for a session or
    // a session for a stream. The engine tells the two apart by handle and records them as
    // kSession and kStream.
    android::sp<IBinder> sb = new BpBinder(0x2f00), tb = new BpBinder(0x3f00);
    android::sp<ICPMediaSession> s = ICPMediaSession::asInterface(sb);
    android::sp<ICPMediaStream> t = ICPMediaStream::asInterface(tb);
    const std::vector<uint8_t> stok = token("tolquin.velotra.ICPMediaSession");
    const std::vector<uint8_t> ttok = token("tolquin.velotra.ICPMediaStream");
    // Each byte holds its own index, so a shifted, swapped or missing byte in the 72-byte address
    // would show up in the comparison.
    uint8_t addr[72];
    for (int i = 0; i < 72; ++i)
        addr[i] = uint8_t(i);
    // Five bytes is not a multiple of four, so the row that sends the whole block also checks the
    // padding to 8.
    uint8_t block[5] = {1, 2, 3, 4, 5};
    Media_DTMFData_t dtmf{1, 2, 3};
    struct Case {
        const char *what;
        std::function<void()> call;
        // Besides selecting the recorded requests, the kind decides which interface token the loop
        // puts in front of the expected arguments.
        CpEngine::Kind kind;
        uint32_t code;
        std::vector<uint8_t> args;
    };
    // Size and data are independent in the stream calls. SetStreamConfig with a null block still
    // sends the size 5 but no bytes, and SetStreamCodecConfig with size 2 sends only the first two
    // bytes of the block, padded to 4. GetStreamConfig without a value leaves the value word out,
    // so the flag directly follows the id. destoryMediaStream sends the handle of the stream's
    // proxy, 0x3f00.
    const Case cases[] = {
        {"getMediaStream", [&] { s->getMediaStream(android::String8("ab")); }, CpEngine::kSession, 1,
         {2, 0, 0, 0, 'a', 'b', 0, 0}},
        {"destoryMediaStream", [&] { s->destoryMediaStream(t); }, CpEngine::kSession, 2, words({0x3f00})},
        {"getRtpPort", [&] { s->getRtpPort(); }, CpEngine::kSession, 3, {}},
        {"setMute", [&] { s->setMute(true, false); }, CpEngine::kSession, 4, words({1, 0})},
        {"getMute", [&] { s->getMute(true); }, CpEngine::kSession, 5, words({1})},
        {"SendDTMF", [&] { s->SendDTMF(&dtmf); }, CpEngine::kSession, 6, words({1, 2, 3})},
        {"setLocalAddr", [&] { s->setLocalAddr(*reinterpret_cast<Media_TransportAddress_t *>(addr)); },
         CpEngine::kSession, 7, std::vector<uint8_t>(addr, addr + 72)},
        {"SetStreamConfig block", [&] { t->SetStreamConfig(101, 5, block, true); }, CpEngine::kStream, 1,
         cat(words({101, 5, 1}), {1, 2, 3, 4, 5, 0, 0, 0})},
        {"SetStreamConfig no block", [&] { t->SetStreamConfig(105, 5, nullptr, false); }, CpEngine::kStream, 1,
         words({105, 5, 0})},
        {"GetStreamConfig", [&] { uint32_t v = 8; t->GetStreamConfig(101, &v, nullptr, true); }, CpEngine::kStream, 2,
         words({101, 8, 1})},
        {"GetStreamConfig no value", [&] { t->GetStreamConfig(101, nullptr, nullptr, false); }, CpEngine::kStream, 2,
         words({101, 0})},
        {"SetStreamCodecConfig", [&] { t->SetStreamCodecConfig(201, 96, 3, 2, block); }, CpEngine::kStream, 3,
         cat(words({201, 96, 3, 2}), {1, 2, 0, 0})},
        {"GetStreamCodecConfig", [&] { uint32_t v = 4; t->GetStreamCodecConfig(205, 97, 1, &v, nullptr); },
         CpEngine::kStream, 4, words({205, 97, 1, 4})},
        {"SetDirection", [&] { t->SetDirection(2); }, CpEngine::kStream, 5, words({2})},
        {"GetDirection", [&] { int32_t d; t->GetDirection(&d); }, CpEngine::kStream, 6, {}},
        {"GetLocalPort", [&] { int32_t p; t->GetLocalPort(&p); }, CpEngine::kStream, 7, {}},
        {"release", [&] { t->release(); }, CpEngine::kStream, 8, {}},
        {"setListener null", [&] { t->setListener(nullptr); }, CpEngine::kStream, 9, words({0})},
    };
    for (const Case &c : cases) {
        gCp->clear();
        c.call();
        auto got = gCp->requests(c.kind, c.code);
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_EQ(hexOf(got[0].data), hexOf(cat(c.kind == CpEngine::kSession ? stok : ttok, c.args))) << c.what;
    }
    gCp->clear();
    EXPECT_EQ(s->SendDTMF(nullptr), -22);
    EXPECT_EQ(t->GetDirection(nullptr), -22);
    EXPECT_EQ(t->GetLocalPort(nullptr), -22);
    // The null arguments are refused locally. Releases are left out of this count because proxies
    // dropped in the table above may still be sending theirs.
    EXPECT_EQ(calls(), 0u);

    // The port is cut to 16 bits: of 0x12345 only 0x2345 remains.
    gCp->answer(CpEngine::kSession, 3, words({0x12345}));
    EXPECT_EQ(s->getRtpPort(), 0x2345);
    // A 2 reads as true, so the reply is not compared with 1.
    gCp->answer(CpEngine::kSession, 5, words({2}));
    EXPECT_TRUE(s->getMute(false));
    gCp->answer(CpEngine::kStream, 6, words({3}));
    // Starting from 0 makes the 3 below proof that the call wrote the reply through the pointer.
    int32_t d = 0;
    EXPECT_EQ(t->GetDirection(&d), 0);
    EXPECT_EQ(d, 3);
    // The status value comes back unchanged as the call's result. The call also covers a null
    // block with size 0.
    gCp->answerStatus(CpEngine::kStream, 3, -7);
    EXPECT_EQ(t->SetStreamCodecConfig(201, 96, 3, 0, nullptr), -7);
}

// A CP that does not answer the ping: the reply holds the transport's -1
// behind its position, so values read as 0 and binders as none (a session
// proxy for handle -1 would be released to the CP later).
TEST_F(CpMedia, FailedPingReadsAsEmptyReply)
{
    gCp->setSilent(true);
    android::sp<ICPMediaManager> m = cpManager();
    // The link is up: the first call waits out its bound and leaves the
    // link not ready; the next one pings and gets no answer.
    ProcessState::setCallTimeoutMs(200);
    EXPECT_EQ(m->GetMediaConfig(1), 0);
    // The timeout belongs to the process and not to this test, so the usual bound is put back
    // before going on.
    ProcessState::setCallTimeoutMs(5000);
    EXPECT_EQ(m->getMediaSession(true), nullptr);
    gCp->setSilent(false);
    EXPECT_EQ(m->GetMediaConfig(1), 0);  // pings again, then the CP's answer
    // Two calls of GetMediaConfig were made, but only the answered one is in the engine's record.
    EXPECT_EQ(gCp->requests(CpEngine::kManager, 5).size(), 1u);
}

// Collects what the stub delivers. Notifications arrive on a thread other than the test's, so got
// and calls change under m and each arrival wakes the waiter. A null message is stored and counted
// like any other.
class Listener : public BnCPVLNotify {
public:
    std::mutex m;
    std::condition_variable cv;
    std::vector<android::sp<android::AMessage>> got;
    int calls = 0;
    void notify(const android::sp<android::AMessage> &msg) override
    {
        std::lock_guard<std::mutex> l(m);
        got.push_back(msg);
        ++calls;
        cv.notify_all();
    }
    // Returns at once if n notifications have already come in, and false if they do not arrive
    // within three seconds. The count is cumulative and is not reset between waits.
    bool wait(int n)
    {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(3), [&] { return calls >= n; });
    }
};

// A C string as it travels in messages and log requests: no length, the NUL included, zero padding
// to a word. "SSRC" takes 5 bytes and grows to 8; "T" takes 2 and grows to 4.
std::vector<uint8_t> cstr(const char *s)
{
    std::vector<uint8_t> b(s, s + strlen(s) + 1);
    while (b.size() % 4)
        b.push_back(0);
    return b;
}

TEST_F(CpMedia, NotifyRequests)
{
    // The proxy: no token, one-way, the word 0 alone without a message.
    gCp->clear();
    {
        // The engine files this handle under kStream, so notify shows up there as code 1. The
        // inner scope drops the proxy at its end; its release has code 0 and does not disturb the
        // count of three.
        android::sp<IBinder> b = new BpBinder(0x3f01);
        android::sp<ICPVLNotify> n = ICPVLNotify::asInterface(b);
        n->notify(nullptr);
        n->notify(new android::AMessage(7));
        // One item gives the words 1 (a message follows), 5 (what) and 1 (item count), then the
        // name, the type word 0 for an int32, and the value 9.
        android::sp<android::AMessage> m = new android::AMessage(5);
        m->setInt32("SSRC", 9);
        n->notify(m);
    }
    // One-way calls return without waiting for the CP, so the test has to wait until all three
    // have arrived before it indexes them.
    ASSERT_TRUE(gCp->waitFor(CpEngine::kStream, 1, 3));
    auto r = gCp->requests(CpEngine::kStream, 1);
    EXPECT_EQ(r[0].flags, 0x11u);
    EXPECT_EQ(hexOf(r[0].data), "00000000");
    EXPECT_EQ(hexOf(r[1].data), hexOf(words({1, 7, 0})));
    EXPECT_EQ(hexOf(r[2].data), hexOf(cat(cat(words({1, 5, 1}), cstr("SSRC")), words({0, 9}))));

    // The stub under the CP's requests.
    android::sp<Listener> l = new Listener();
    // Hands the listener to the peer and gets the handle under which the CP's requests reach it.
    const uint32_t h = uint32_t(ProcessState::self(true)->acquireForPeer(l.get()));
    // Three items, one of each type the stub is checked for: type 0 with an int32, type 6 with a C
    // string, and type 1 with an int64 as two words, low word first.
    std::vector<uint8_t> msg = words({1, 5, 3});
    msg = cat(msg, cstr("SSRC"));
    msg = cat(msg, words({0, 0x1234}));
    msg = cat(msg, cstr("IPAddress"));
    msg = cat(msg, words({6}));
    msg = cat(msg, cstr("10.0.0.1"));
    msg = cat(msg, cstr("T"));
    msg = cat(msg, words({1, 5, 0}));  // int64 5
    gCp->rawRequest(h, 1, words({0}));
    gCp->rawRequest(h, 1, msg);
    // Not delivered: a type that cannot travel, too many items, a short message.
    gCp->rawRequest(h, 1, cat(cat(words({1, 9, 1}), cstr("p")), words({5, 0})));
    // The item count alone rules this request out: it announces 65 items and carries none. The
    // next one announces two but ends after the first name.
    gCp->rawRequest(h, 1, words({1, 9, 65}));
    gCp->rawRequest(h, 1, cat(words({1, 9, 2}), cstr("a")));
    // A valid message without items comes last, so its arrival shows that the stub still serves
    // requests after the malformed ones.
    gCp->rawRequest(h, 1, words({1, 8, 0}));
    ASSERT_TRUE(l->wait(3));
    // Leaves time for a notification that should not come; the exact size check below would then
    // fail. Reading got afterwards needs the lock, as the delivering thread could still write to
    // it.
    usleep(50000);
    std::lock_guard<std::mutex> g(l->m);
    ASSERT_EQ(l->got.size(), 3u);
    EXPECT_EQ(l->got[0], nullptr);
    ASSERT_NE(l->got[1], nullptr);
    EXPECT_EQ(l->got[1]->what(), 5u);
    int32_t ssrc = 0;
    int64_t t = 0;
    android::AString ip;
    EXPECT_TRUE(l->got[1]->findInt32("SSRC", &ssrc));
    EXPECT_EQ(ssrc, 0x1234);
    EXPECT_TRUE(l->got[1]->findString("IPAddress", &ip));
    EXPECT_STREQ(ip.c_str(), "10.0.0.1");
    EXPECT_TRUE(l->got[1]->findInt64("T", &t));
    EXPECT_EQ(t, 5);
    EXPECT_EQ(l->got[2]->what(), 8u);
    EXPECT_EQ(l->got[2]->countEntries(), 0u);
}

TEST_F(CpMedia, PrintProxyLines)
{
    android::sp<LoggerProxy> lp = new LoggerProxy();
    const uint32_t h = uint32_t(ProcessState::self(true)->acquireForPeer(lp.get()));
    platform::log_capture_begin();
    // The text holds format specifiers on purpose. It has to be logged as plain data, so "%s %n"
    // must come out unchanged.
    gCp->printProxy(h, 4, "CpTag", "call up %s %n");
    gCp->printProxy(h, 6, "CpTag", "an error");
    // Priorities outside the known range, 42 as well as -1, are expected to be logged as info, the
    // "I/" lines in want.
    gCp->printProxy(h, 42, "CpTag", "odd priority");
    gCp->printProxy(h, -1, "CpTag", "negative priority");
    // Not printed: a tag without its NUL inside its length, lengths past the request.
    std::vector<uint8_t> bad = cat(words({4, 4}), {'a', 'b', 'c', 'd'});
    CpEngine::appendText(&bad, "no tag");
    gCp->rawRequest(h, 1, bad);
    std::vector<uint8_t> longer = words({4, 1000});
    gCp->rawRequest(h, 1, cat(longer, cstr("x")));
    // The tag is valid here and only the text length is wrong: once negative, once far larger than
    // the request.
    std::vector<uint8_t> text = words({4});
    CpEngine::appendText(&text, "CpTag");
    gCp->rawRequest(h, 1, cat(text, words({-4})));
    gCp->rawRequest(h, 1, cat(text, words({0x7fffffff})));
    // A valid line sent after the refused ones marks the end. The loop below polls for it for up
    // to 100 times 20 ms, about two seconds.
    gCp->printProxy(h, 3, "CpTag", "last");
    for (int i = 0; i < 100 && countLines(platform::log_capture_lines(), "last") == 0; ++i)
        usleep(20000);
    auto lines = platform::log_capture_end();
    // Only lines with the CP's tag are kept, so unrelated log output cannot upset the comparison,
    // which checks order, priority letter and text together.
    std::vector<std::string> cp;
    for (auto &s : lines)
        if (s.find("/CpTag: ") != std::string::npos)
            cp.push_back(s);
    const std::vector<std::string> want = {"I/CpTag: call up %s %n", "E/CpTag: an error", "I/CpTag: odd priority",
                                           "I/CpTag: negative priority", "D/CpTag: last"};
    EXPECT_EQ(cp, want);
}

// A CP manager of the engine, through the lookup, as the forwarder finds it.
TEST_F(CpMedia, ManagerForwarder)
{
    gCp->clear();
    // The constructor does all the work: it looks the service up by name, gets the manager from it
    // and then drops the service proxy, which is why a release of kServiceHandle is awaited.
    android::sp<CPVLMediaManager> fm = new CPVLMediaManager();
    ASSERT_TRUE(fm->hasManager());
    auto svc = gCp->requests(CpEngine::kService, 2);
    ASSERT_EQ(svc.size(), 1u);
    EXPECT_EQ(hexOf(svc[0].data), hexOf(token("media.setting.ICPVelotraService")));
    EXPECT_TRUE(gCp->waitRelease(CpEngine::kServiceHandle));

    platform::log_capture_begin();
    gCp->clear();
    android::Parcel out;
    uint32_t v = 2;
    // The forwarder checks its arguments before using the link: GetCapability wants both a value
    // and a parcel, else -22, while GetConfig without a value gives -10. None of the three reaches
    // the CP, and one log line is expected in total.
    EXPECT_EQ(fm->GetCapability(MEDIA_VIDEO_CODECS_SUPPORTED, &v, nullptr), -22);
    EXPECT_EQ(fm->GetCapability(MEDIA_VIDEO_CODECS_SUPPORTED, nullptr, &out), -22);
    EXPECT_EQ(fm->GetConfig(MEDIA_MIC_GAIN, nullptr, &out), -10);
    auto lines = platform::log_capture_end();
    EXPECT_EQ(countLines(lines, "GetCapability,MEDIA_AUDIOCODECSSUPPORTED Input parameters err"), 1u);
    EXPECT_EQ(calls(), 0u);

    // The first word goes to v and the other two to out, giving the 8 bytes checked below.
    gCp->answer(CpEngine::kManager, 1, words({2, 0x61, 0x62}));
    EXPECT_EQ(fm->GetCapability(MEDIA_AUDIOCODECSSUPPORTED, &v, &out), 0);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(out.dataSize(), 8u);
    gCp->answer(CpEngine::kManager, 3, words({77, 1, 2}));
    android::Parcel out2;
    EXPECT_EQ(fm->GetConfig(MEDIA_MIC_GAIN, &v, &out2), 0);
    EXPECT_EQ(v, 77u);
    EXPECT_EQ(out2.dataSize(), 0u);  // further reply bytes are dropped

    gCp->clear();
    // The same parcel goes to both setters. The forwarder's SetConfig leaves it out and sends only
    // id and value, whereas SetConfigCommonInterface passes its 123 on.
    android::Parcel data;
    data.writeInt32(123);
    fm->SetConfig(MEDIA_MIC_GAIN, 4, data);
    EXPECT_EQ(hexOf(only(CpEngine::kManager, 4).args()), hexOf(words({53, 4})));
    fm->SetConfigCommonInterface(2001, data);
    EXPECT_EQ(hexOf(only(CpEngine::kManager, 17).args()), hexOf(words({2001, 123})));
    gCp->answer(CpEngine::kManager, 5, words({-31}));
    EXPECT_EQ(fm->GetMediaConfig(3), -31);
}

TEST_F(CpMedia, StreamForwarderTable)
{
    gCp->clear();
    android::sp<CPVLMediaSession> fs = new CPVLMediaSession(true);
    ASSERT_TRUE(fs->hasSession());
    // The session's own manager: lookup, manager, session, then its releases.
    EXPECT_EQ(gCp->requests(CpEngine::kService, 2).size(), 1u);
    // Code 9 on the manager asks for the session. Its argument word is the constructor's flag,
    // true as 1, and the handle it was sent to is the manager's, which the session gives back once
    // it has what it needs.
    auto sess = gCp->requests(CpEngine::kManager, 9);
    ASSERT_EQ(sess.size(), 1u);
    EXPECT_EQ(hexOf(sess[0].args()), "01000000");
    EXPECT_TRUE(gCp->waitRelease(sess[0].handle));

    // The stream is requested through the session forwarder, so fs must hold a session first; the
    // result is one code 1 request to the CP's session.
    android::sp<CPVLMediaStream> st = new CPVLMediaStream(fs, android::String8("1.2.3.4"));
    ASSERT_TRUE(st->hasStream());
    auto sr = gCp->requests(CpEngine::kSession, 1);
    ASSERT_EQ(sr.size(), 1u);
    gCp->answer(CpEngine::kStream, 2, words({6, 0xaa, 0xbb}));
    gCp->answer(CpEngine::kStream, 4, words({3, 0xcc}));

    // Pairs each call's result with the number of requests it may cause. A 0 means the forwarder
    // decides alone, without the CP.
    struct Case {
        const char *what;
        std::function<int32_t()> call;
        int32_t result;
        int requests;  // to the CP's stream
    };
    uint32_t v = 1;
    android::Parcel out;
    // What is required depends on the id. Ids 102 and 131 give -2 whatever is passed. A missing
    // value is -22. Ids 101 and 213 also need a parcel and give -10 without one, while 105 and 205
    // go through to the CP with a null parcel.
    const Case cases[] = {
        {"GetStreamConfig 102", [&] { return st->GetStreamConfig(102, &v, &out, false); }, -2, 0},
        {"GetStreamConfig 131", [&] { return st->GetStreamConfig(131, &v, &out, false); }, -2, 0},
        {"GetStreamConfig 101 no parcel", [&] { return st->GetStreamConfig(101, &v, nullptr, false); }, -10, 0},
        {"GetStreamConfig no value", [&] { return st->GetStreamConfig(105, nullptr, &out, false); }, -22, 0},
        {"GetStreamConfig 105", [&] { return st->GetStreamConfig(105, &v, nullptr, false); }, 0, 1},
        {"GetStreamConfig 101", [&] { return st->GetStreamConfig(101, &v, &out, true); }, 0, 1},
        {"GetStreamCodecConfig 213 no parcel", [&] { return st->GetStreamCodecConfig(213, 96, 3, &v, nullptr); }, -10,
         0},
        {"GetStreamCodecConfig no value", [&] { return st->GetStreamCodecConfig(205, 96, 3, nullptr, &out); }, -22, 0},
        {"GetStreamCodecConfig 205 no parcel", [&] { return st->GetStreamCodecConfig(205, 96, 3, &v, nullptr); }, 0,
         1},
    };
    for (const Case &c : cases) {
        gCp->clear();
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(int(calls()), c.requests) << c.what;
    }
    // The getters' values and the reply's tail.
    android::Parcel o1;
    // A value other than the expected 6 is put in first, so a getter that left it alone would be
    // noticed. The reply of three words leaves two for the parcel, hence 8 bytes.
    v = 2;
    EXPECT_EQ(st->GetStreamConfig(101, &v, &o1, true), 0);
    EXPECT_EQ(v, 6u);
    EXPECT_EQ(o1.dataSize(), 8u);
    EXPECT_EQ(o1.dataPosition(), 0u);
    android::Parcel o2;
    EXPECT_EQ(st->GetStreamCodecConfig(213, 96, 3, &v, &o2), 0);
    EXPECT_EQ(v, 3u);
    EXPECT_EQ(o2.dataSize(), 4u);
    gCp->answer(CpEngine::kStream, 5, words({-4}));
    EXPECT_EQ(st->SetDirection(1), -4);
    EXPECT_EQ(fs->destoryMediaStream(st), 0);

    // Destroying the forwarder: release (code 8), then the proxy's release.
    gCp->clear();
    // The engine picks the stream's handle, so the test learns it from a recorded request while
    // the stream still exists.
    uint32_t streamHandle = 0;
    {
        gCp->answer(CpEngine::kStream, 7, words({4000}));
        int32_t port = 0;
        st->GetLocalPort(&port);
        EXPECT_EQ(port, 4000);
        streamHandle = only(CpEngine::kStream, 7).handle;
    }
    gCp->clear();
    st.clear();
    // The proxy's release is the last thing sent for this handle, so once it is there the earlier
    // code 8 request is in the record too.
    ASSERT_TRUE(gCp->waitRelease(streamHandle));
    // Filtering by handle keeps late releases of other proxies out of the count of two.
    std::vector<CpEngine::Request> all;
    for (auto &r : gCp->requests())
        if (r.handle == streamHandle)
            all.push_back(r);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].handle, streamHandle);
    EXPECT_EQ(all[0].code, 8u);
    EXPECT_EQ(all[1].handle, streamHandle);
    EXPECT_EQ(all[1].code, 0u);
    EXPECT_EQ(all[1].flags & 1, 1u);

    // The session's release too.
    gCp->clear();
    // Dropping the session forwarder follows the same order: first the code 8 request, then the
    // release of the handle it was sent to.
    fs.clear();
    auto rel = gCp->requests(CpEngine::kSession, 8);
    ASSERT_EQ(rel.size(), 1u);
    EXPECT_TRUE(gCp->waitRelease(rel[0].handle));
}

TEST_F(CpMedia, ForwardersWithoutCpObjects)
{
    // The CP hands out no session: every operation reports the missing object.
    gCp->answer(CpEngine::kManager, 9, words({0}));
    // The session is fetched in the constructor, so the answer of 0 must be set before this line
    // and can be reset right after it.
    android::sp<CPVLMediaSession> fs = new CPVLMediaSession(false);
    gCp->resetAnswers();
    EXPECT_FALSE(fs->hasSession());
    gCp->clear();
    Media_DTMFData_t d{};
    // getRtpPort and getMute have no way to report an error, so they fall back to 0 and false; the
    // other operations return -22.
    EXPECT_EQ(fs->getRtpPort(), 0);
    EXPECT_EQ(fs->setMute(true, true), -22);
    EXPECT_FALSE(fs->getMute(true));
    EXPECT_EQ(fs->SendDTMF(&d), -22);
    EXPECT_EQ(fs->destoryMediaStream(nullptr), -22);
    // The lack of a session passes down: a stream made from such a forwarder has no stream either,
    // and its operations return UNKNOWN_ERROR. A null session pointer, tried further down, ends
    // the same way.
    android::sp<CPVLMediaStream> st = new CPVLMediaStream(fs, android::String8("x"));
    EXPECT_FALSE(st->hasStream());
    uint32_t v = 0;
    int32_t x;
    android::Parcel out;
    EXPECT_EQ(st->GetStreamConfig(101, &v, &out, false), UNKNOWN_ERROR);
    EXPECT_EQ(st->GetStreamCodecConfig(201, 0, 0, &v, &out), UNKNOWN_ERROR);
    EXPECT_EQ(st->SetDirection(1), UNKNOWN_ERROR);
    EXPECT_EQ(st->GetLocalPort(&x), UNKNOWN_ERROR);
    EXPECT_EQ(st->setListener(nullptr), UNKNOWN_ERROR);
    android::sp<CPVLMediaStream> none = new CPVLMediaStream(nullptr, android::String8("x"));
    EXPECT_FALSE(none->hasStream());
    // Covers everything since the clear above: no operation on a missing object may send anything.
    EXPECT_EQ(calls(), 0u);
}

}  // namespace
