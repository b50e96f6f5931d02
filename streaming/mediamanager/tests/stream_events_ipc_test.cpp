// Stream events to a listener in another process over IVLNotify, and the
// message parcel form on the wire: its bytes, the item limit, nesting,
// the types that cannot travel and a null message.
#include <velotra/IVLNotify.h>
#include <velotra/InputStream.h>
#include <velotra/MediaStream.h>

#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <binder/ProcessState.h>
#include <gtest/gtest.h>
#include <media/stagefright/foundation/AHandler.h>
#include <platform/test_root.h>

#include "zygote.h"

#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace velotra;
using android::AMessage;
using android::AString;
using android::Parcel;
using android::sp;
using android::String16;

namespace {

// Turns a message into one text record: the code, then those of the listed integers that are set,
// in the order of this list rather than the order they were set, then the address. Items under
// other names leave no trace, so a comparison of this text does not notice them.
std::string describe(const sp<AMessage> &msg)
{
    if (msg == nullptr)
        return "null;";
    std::string t = std::to_string(msg->what());
    int32_t v;
    AString s;
    for (const char *k : {"SSRC", "PayLoadID", "ADDInput", "MediaDirection", "MediaStatus"})
        if (msg->findInt32(k, &v))
            t += std::string(" ") + k + "=" + std::to_string(v);
    if (msg->findString("IPAddress", &s))
        t += std::string(" ip=") + s.c_str();
    return t + ";";
}

// The other process: a listener service that writes what it got once an
// event 7 arrives.
class Recorder : public BnVLNotify {
public:
    explicit Recorder(std::string path) : mPath(std::move(path)) {}
    // The text grows over all calls, but the file is written only on a 7. A test therefore has to
    // send its 7 last, or what follows is missing from the result.
    void notify(const sp<AMessage> &msg) override
    {
        mText += describe(msg);
        if (msg != nullptr && msg->what() == 7)
            bt::writeResult(mPath, mText);
    }

private:
    std::string mPath;
    std::string mText;
};

// The argument is the service name and the result path joined by a bar: "t.vlnotify|/r/events"
// registers "t.vlnotify" and writes to "/r/events". The main thread joins the pool at the end and
// keeps serving calls, so the test has to kill this process.
void listenerMain(const char *arg)
{
    const std::string a = arg;
    const size_t bar = a.find('|');
    sp<android::ProcessState> ps = android::ProcessState::self();
    android::defaultServiceManager()->addService(String16(a.substr(0, bar).c_str()),
                                                 new Recorder(a.substr(bar + 1)));
    ps->startThreadPool();
    android::IPCThreadState::self()->joinThreadPool();
}

// Lets a test wait for a looper: sync posts a message to this handler and blocks until it is
// handled, by which time undelayed messages posted earlier to the same looper have been handled
// too. It must be registered with the looper first, since the post goes to its handler id.
class Barrier : public android::AHandler {
public:
    void sync()
    {
        android::Mutex::Autolock l(mLock);
        // A running count rather than a flag, so a second sync waits for its own message and is
        // not satisfied by the first one. The lock is held from here until the wait, so the wakeup
        // cannot slip in between.
        const int want = ++mPosted;
        (new AMessage(0, id()))->post();
        while (mDone < want)
            mCond.wait(mLock);
    }

protected:
    void onMessageReceived(const sp<AMessage> &) override
    {
        android::Mutex::Autolock l(mLock);
        ++mDone;
        mCond.broadcast();
    }

private:
    android::Mutex mLock;
    android::Condition mCond;
    int mPosted = 0, mDone = 0;
};

// Hands the streams neither an input nor an output side, as the test only looks at the events they
// forward.
class Sides : public MediaStreamSides {
public:
    InputStreamRef createInputStream(MediaStream *, uint32_t, uint32_t, MediaFormatType) override
    {
        return nullptr;
    }
    MediaSendSideRef createOutputStream(MediaStream *, uint32_t, MediaFormatType) override { return nullptr; }
};

class StreamEventsIpc : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string root = platform_test::make_root("stream-events-");
        ASSERT_FALSE(root.empty());
        chmod(root.c_str(), 0755);
        // Set before zygoteStart, because a process inherits the environment as it is when it is
        // started.
        setenv("PLATFORM_ROOT", root.c_str(), 1);
        sRoot = root;
        bt::zygoteStart();
    }
    static std::string sRoot;
};
std::string StreamEventsIpc::sRoot;

TEST_F(StreamEventsIpc, VideoEventsReachAnotherProcessAudioOnesDoNot)
{
    const std::string result = sRoot + "/events";
    const pid_t pid = bt::zygoteSpawn(listenerMain, "t.vlnotify|" + result);
    sp<android::IBinder> b;
    // The service is registered by the other process in its own time, so poll for it: 500 tries 10
    // ms apart, about five seconds.
    for (int i = 0; i < 500 && b == nullptr; ++i) {
        b = android::defaultServiceManager()->checkService(String16("t.vlnotify"));
        if (b == nullptr)
            usleep(10000);
    }
    ASSERT_NE(b, nullptr);
    sp<IVLNotify> listener = android::interface_cast<IVLNotify>(b);
    ASSERT_NE(listener, nullptr);

    sp<android::ALooper> looper = new android::ALooper;
    ASSERT_EQ(looper->start(), android::OK);
    sp<Barrier> barrier = new Barrier();
    looper->registerHandler(barrier);
    Sides sides;
    SessionDescriptionRef vs = new SessionDescription(false), as = new SessionDescription(true);
    // The two addresses differ, so an audio event that got through would show up in the result as
    // 10.0.0.9.
    vs->mLocalAddr.ip = "10.0.0.1";
    as->mLocalAddr.ip = "10.0.0.9";
    sp<MediaVideoStream> video = new MediaVideoStream(looper, vs->createMediaDesc(), &sides);
    sp<MediaAudioStream> audio = new MediaAudioStream(looper, as->createMediaDesc(), &sides);
    for (MediaStream *s : {static_cast<MediaStream *>(audio.get()), static_cast<MediaStream *>(video.get())}) {
        s->SetListener(listener);
        // Event 5 for a payload without receive key is dropped; the stream
        // forwards 5 (through its source handling), 8 and the pass-through 7.
        sp<AMessage> m = s->getNotify()->dup();
        // The fields go on a duplicate, which leaves the stream's own notify message unchanged.
        m->setWhat(5);
        m->setInt32("SSRC", 0x1234);
        m->setInt32("PayLoadID", 99);
        m->post();
        EXPECT_EQ(s->SetDirection(MEDIA_DIRECTION_RECVONLY), 0);
    }
    // The first sync waits for the events posted in the loop, the second for messages that
    // handling them may have posted in turn. The direct calls below then come after them in the
    // expected text.
    barrier->sync();
    barrier->sync();
    sp<AMessage> pass = new AMessage(7);
    pass->setInt32("SSRC", 0x1234);
    pass->setInt32("PayLoadID", 96);
    pass->setString("IPAddress", "10.0.0.2");
    pass->setInt32("ADDInput", 1);
    // A 7 let through here would also make the listener write its file before the video events
    // below are sent.
    audio->NotifyToClient(pass);  // audio events stay in the engine
    pass->setWhat(5);
    video->NotifyToClient(pass);
    listener->notify(nullptr);
    // The 7 comes last because it is what makes the listener write its file. The same message
    // object is reused with a new code, and the expected text shows each event with the code it
    // had when sent.
    pass->setWhat(7);
    video->NotifyToClient(pass);
    // 4660 is 0x1234. There is no record with payload 99, which shows that the event without a
    // receive key was dropped.
    EXPECT_EQ(bt::waitResult(result),
              "8 MediaDirection=1 MediaStatus=0 ip=10.0.0.1;"
              "5 SSRC=4660 PayLoadID=96 ADDInput=1 ip=10.0.0.2;null;"
              "7 SSRC=4660 PayLoadID=96 ADDInput=1 ip=10.0.0.2;");
    kill(pid, SIGKILL);
    video.clear();
    audio.clear();
    looper->unregisterHandler(barrier->id());
    looper->stop();
}

// ---- parcel form -----------------------------------------------------------

std::vector<uint8_t> bytes(const Parcel &p)
{
    // Takes the whole content whatever the read position is, so two parcels can be compared
    // directly.
    return std::vector<uint8_t>(p.data(), p.data() + p.dataSize());
}

TEST(MessageParcel, WireFormAndRoundTrip)
{
    sp<AMessage> inner = new AMessage(2);
    inner->setInt32("k", -1);
    sp<AMessage> msg = new AMessage(8);
    msg->setInt32("MediaStatus", 0);
    // Each of the eight bytes differs, so swapped halves or a cut value would be noticed. The
    // float and double below are exact in binary and can be compared with plain equality.
    msg->setInt64("t", 0x0102030405060708LL);
    msg->setSize("n", 7);
    msg->setFloat("f", 1.5f);
    msg->setDouble("d", 2.25);
    msg->setString("IPAddress", "10.0.0.1");
    msg->setMessage("m", inner);
    Parcel p;
    ASSERT_EQ(msg->writeToParcel(&p), android::OK);
    // what, count, then name/type/value per item; names and strings are
    // NUL-terminated and padded to four bytes.
    const std::vector<uint8_t> head(p.data(), p.data() + 32);
    // "MediaStatus" has 11 letters and its NUL makes 12, so it needs no padding; type 0 and value
    // 0 take four bytes each, and "t" is padded to four. With the two leading words that is
    // 4+4+12+4+4+4 = 32 bytes.
    const std::vector<uint8_t> want = {8, 0, 0, 0, 7, 0, 0, 0, 'M', 'e', 'd', 'i', 'a', 'S', 't', 'a',
                                       't', 'u', 's', 0, 0, 0, 0, 0, 0, 0, 0, 0, 't', 0, 0, 0};
    EXPECT_EQ(head, want);
    // Writing leaves the position at the end, so rewind before reading.
    p.setDataPosition(0);
    sp<AMessage> back = AMessage::FromParcel(p);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->what(), 8u);
    EXPECT_EQ(back->countEntries(), 7u);
    int64_t t = 0;
    size_t n = 0;
    float f = 0;
    double d = 0;
    AString s;
    sp<AMessage> m;
    int32_t k = 0;
    EXPECT_TRUE(back->findInt64("t", &t));
    EXPECT_EQ(t, 0x0102030405060708LL);
    EXPECT_TRUE(back->findSize("n", &n));
    EXPECT_EQ(n, 7u);
    EXPECT_TRUE(back->findFloat("f", &f));
    EXPECT_EQ(f, 1.5f);
    EXPECT_TRUE(back->findDouble("d", &d));
    EXPECT_EQ(d, 2.25);
    EXPECT_TRUE(back->findString("IPAddress", &s));
    EXPECT_STREQ(s.c_str(), "10.0.0.1");
    ASSERT_TRUE(back->findMessage("m", &m));
    EXPECT_TRUE(m->findInt32("k", &k));
    EXPECT_EQ(k, -1);
    // Bytes out equal bytes in.
    Parcel again;
    ASSERT_EQ(back->writeToParcel(&again), android::OK);
    EXPECT_EQ(bytes(again), bytes(p));
}

TEST(MessageParcel, RefusedForms)
{
    // Writes the two words every message starts with, so the cases below can claim a count that
    // their content does not match.
    auto header = [](Parcel *p, int32_t what, int32_t count) {
        p->writeInt32(what);
        p->writeInt32(count);
    };
    {
        Parcel p;  // 65 items
        header(&p, 1, 65);
        // Each item is a well-formed integer with its own name, which leaves the count as the
        // reason for the refusal.
        for (int i = 0; i < 65; i++) {
            p.writeCString(("i" + std::to_string(i)).c_str());
            p.writeInt32(0);
            p.writeInt32(i);
        }
        p.setDataPosition(0);
        EXPECT_EQ(AMessage::FromParcel(p), nullptr);
    }
    for (int32_t type : {5, 7, 9, 10, -1, 99}) {
        Parcel p;  // a type that cannot travel
        header(&p, 1, 1);
        p.writeCString("x");
        p.writeInt32(type);
        // Eight bytes of value follow, so the refusal is not due to a parcel that ends early.
        p.writeInt64(0);
        p.setDataPosition(0);
        EXPECT_EQ(AMessage::FromParcel(p), nullptr) << type;
    }
    {
        Parcel p;  // the parcel ends inside an item
        // Two items are announced, but the second has only its name, without type or value.
        header(&p, 1, 2);
        p.writeCString("a");
        p.writeInt32(0);
        p.writeInt32(5);
        p.writeCString("b");
        p.setDataPosition(0);
        EXPECT_EQ(AMessage::FromParcel(p), nullptr);
    }
    // Nesting: eight levels travel, nine do not.
    for (int depth : {8, 9}) {
        Parcel p;
        // Each turn opens a message whose single item, of type 8, is the next message. Depth 8
        // gives seven of these plus the empty innermost one, eight in all.
        for (int i = 0; i < depth - 1; i++) {
            header(&p, i, 1);
            p.writeCString("m");
            p.writeInt32(8);
        }
        header(&p, 99, 0);
        p.setDataPosition(0);
        EXPECT_EQ(AMessage::FromParcel(p) != nullptr, depth == 8) << depth;
    }
    // Writing refuses a message with an item that cannot travel.
    sp<AMessage> msg = new AMessage(5);
    msg->setInt32("SSRC", 1);
    msg->setPointer("p", nullptr);
    Parcel out;
    EXPECT_EQ(msg->writeToParcel(&out), android::BAD_VALUE);
    // The integer set first could travel, yet nothing of it is written: a refused message leaves
    // the parcel empty.
    EXPECT_EQ(out.dataSize(), 0u);
    // A name from outside is the message's own; later sets of it replace it.
    Parcel q;
    header(&q, 3, 1);
    q.writeCString("never-interned-name");
    q.writeInt32(0);
    q.writeInt32(4);
    q.setDataPosition(0);
    sp<AMessage> got = AMessage::FromParcel(q);
    ASSERT_NE(got, nullptr);
    got->setInt32("never-interned-name", 6);
    EXPECT_EQ(got->countEntries(), 1u);
    sp<AMessage> copy = got->dup();
    // The message that was read is dropped before the lookup, so the copy has to keep the name
    // alive by itself.
    got.clear();
    int32_t v = 0;
    EXPECT_TRUE(copy->findInt32("never-interned-name", &v));
    EXPECT_EQ(v, 6);
}

// The stub: token checked, null message, a refused message dropped.
class Counting : public BnVLNotify {
public:
    void notify(const sp<AMessage> &msg) override { got += describe(msg); }
    std::string got;
};

TEST(MessageParcel, StubChecksTokenAndDropsRefusedMessages)
{
    sp<Counting> c = new Counting();
    Parcel wrong, reply;
    wrong.writeInterfaceToken(String16("tolquin.velotra.IVTNotify"));
    // The content is the same as in the null case below, so only the token can cause the -1.
    wrong.writeInt32(0);
    wrong.setDataPosition(0);
    EXPECT_EQ(c->onTransact(IVLNotify::NOTIFY, wrong, &reply), -1);
    Parcel none;
    none.writeInterfaceToken(IVLNotify::descriptor);
    // The word after the token tells whether a message follows: 0 for null, 1 for a message.
    none.writeInt32(0);
    none.setDataPosition(0);
    EXPECT_EQ(c->onTransact(IVLNotify::NOTIFY, none, &reply), 0);
    Parcel bad;
    bad.writeInterfaceToken(IVLNotify::descriptor);
    bad.writeInt32(1);
    bad.writeInt32(5);
    // Announces 65 items and supplies none; the call must fail without reaching notify.
    bad.writeInt32(65);
    bad.setDataPosition(0);
    EXPECT_NE(c->onTransact(IVLNotify::NOTIFY, bad, &reply), 0);
    Parcel empty;
    empty.writeInterfaceToken(IVLNotify::descriptor);
    empty.writeInt32(1);
    empty.writeInt32(4);
    // A message without items is valid and stays distinct from null: it is recorded as "4;".
    empty.writeInt32(0);
    empty.setDataPosition(0);
    EXPECT_EQ(c->onTransact(IVLNotify::NOTIFY, empty, &reply), 0);
    // Of the four calls only the null and the empty message got to notify.
    EXPECT_EQ(c->got, "null;4;");
    EXPECT_EQ(reply.dataSize(), 0u);
}

}  // namespace
