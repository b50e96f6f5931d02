// The receive side's states with a scripted decoder, track and window, and
// the timed event queue it runs on, under the test clock.
#include "scripted_window.h"

#include <cutils/properties.h>
#include <platform/clock.h>
#include <platform/log_capture.h>
#include <velotra/AudioGroup.h>
#include <velotra/InputStream.h>
#include <velotra/SingletonT.h>
#include <velotra/TimedEventQueue.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace velotra;
using android::MediaBuffer;
using android::MetaData;
using android::sp;
using android::status_t;
using velotra_test::ScriptedWindow;

namespace {

// Goes up in the scripted decoder's constructor and down in its destructor, so a reference left
// behind anywhere shows as a count that is too high.
std::atomic<int> gLiveDecoders{0};

// Everything the scripted parts do, in order, as words.
struct EventLog {
    // Words are joined by single blanks with none in front, so a test can compare the log with one
    // plain string such as "get factory dec.start".
    void add(const std::string &w)
    {
        android::Mutex::Autolock l(lock);
        if (!text.empty())
            text += ' ';
        text += w;
    }
    // Leaves the text in place, so it can be polled from waitFor; take() would empty the log on
    // the first try.
    std::string peek()
    {
        android::Mutex::Autolock l(lock);
        return text;
    }
    // Copying out and emptying happen under one lock, so a word added by another thread lands
    // either in this result or in the next, never between them.
    std::string take()
    {
        android::Mutex::Autolock l(lock);
        std::string t;
        t.swap(text);
        return t;
    }
    android::Mutex lock;
    std::string text;
};

// Moves the clock once the queue thread waits for its next event, so the
// event's deadline was taken before the move.
void advanceMs(int64_t ms)
{
    platform::test_clock_await_waiters(1);
    platform::test_clock_advance_ms(ms);
}

// Polls for something the queue thread does. It measures real time, because the test clock stands
// still unless a test moves it. The condition may run many times and so must not change what it
// looks at.
bool waitFor(const std::function<bool()> &cond)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// What the decoder's read gives, one entry per read; an empty script
// answers -11 (retried after 200 ms).
struct ReadStep {
    // Picture and Empty both return status 0, Empty with a buffer of length zero. Error returns
    // err, which the other two kinds ignore.
    enum Kind { Picture, Empty, Error } kind;
    status_t err;
};

class ScriptedDecoder : public android::MediaSource {
public:
    explicit ScriptedDecoder(EventLog *log) : mLog(log) { ++gLiveDecoders; }
    // The word is logged before the result is returned, so a start that fails still leaves its
    // "dec.start".
    status_t start(MetaData * = nullptr) override { return mLog->add("dec.start"), startError; }
    status_t stop() override { return mLog->add("dec.stop"), 0; }
    status_t pause() override { return mLog->add("dec.pause"), 0; }
    sp<MetaData> getFormat() override { return new MetaData(); }
    status_t read(MediaBuffer **out, const ReadOptions * = nullptr) override
    {
        *out = nullptr;
        // Stays in force when the script has run out, which makes -11 the answer to any read the
        // test did not plan.
        ReadStep s{ReadStep::Error, -11};
        {
            android::Mutex::Autolock l(mLock);
            // Counts failed and empty reads too, so tests can tell how often the frame loop
            // called.
            ++reads;
            if (!script.empty()) {
                s = script.front();
                script.pop_front();
            }
        }
        if (s.kind == ReadStep::Error)
            return s.err;
        if (s.kind == ReadStep::Empty) {
            auto *b = new MediaBufferWrapper(size_t(0));
            // The buffer leaves with a reference taken for the reader.
            b->add_ref();
            *out = b;
            return 0;
        }
        *out = ScriptedWindow::picture(true, 1000 * reads);
        return 0;
    }
    // Steps are used up in the order they were pushed. The lock lets a test add one while the
    // frame loop is reading.
    void push(const ReadStep &s)
    {
        android::Mutex::Autolock l(mLock);
        script.push_back(s);
    }
    int readCount()
    {
        android::Mutex::Autolock l(mLock);
        return reads;
    }
    status_t startError = 0;

protected:
    // Protected, so a decoder can only go away through its reference count, which keeps
    // gLiveDecoders honest.
    ~ScriptedDecoder() override { --gLiveDecoders; }

private:
    EventLog *mLog;
    android::Mutex mLock;
    std::deque<ReadStep> script;
    int reads = 0;
};

// Logs its pause and nothing else, so starts and stops of the track do not appear in the expected
// words. Its read has no data to give.
class ScriptedTrack : public android::MediaSource {
public:
    explicit ScriptedTrack(EventLog *log) : mLog(log) {}
    status_t start(MetaData * = nullptr) override { return 0; }
    status_t stop() override { return 0; }
    status_t pause() override { return mLog->add("track.pause"), 0; }
    sp<MetaData> getFormat() override { return new MetaData(); }
    status_t read(MediaBuffer **, const ReadOptions * = nullptr) override { return -11; }

private:
    EventLog *mLog;
};

// Stands in for the host: hands out the surface and the decoders and writes each request to one
// log, which the decoders and the track share. That shared log is what shows the order of calls
// across the objects.
class ScriptedHost : public InputStreamHost {
public:
    sp<android::ANativeWindow> getRemoteSurface() override
    {
        android::Mutex::Autolock l(mLock);
        log.add(surface != nullptr ? "get" : "get:none");
        return surface;
    }
    void restoreRemoteSurface() override { log.add("restore"); }
    sp<android::MediaSource> createOmxDecoder(OMXClient &client, const sp<MetaData> &meta,
                                              const sp<android::MediaSource> &, uint32_t,
                                              const sp<android::ANativeWindow> &window) override
    {
        // Records whether the client was connected when the decoder was asked for, so a missing
        // reconnect shows as "omx:none".
        log.add(client.connected() ? "omx" : "omx:none");
        return made(meta, window);
    }
    sp<android::MediaSource> createFactoryDecoder(uint32_t, MediaFormatType, const sp<android::MediaSource> &,
                                                  const MediaDescriptionRef &, const sp<android::AMessage> &) override
    {
        log.add("factory");
        // No metadata comes with this kind of decoder, so lastMeta() is null after it.
        return made(nullptr, nullptr);
    }
    void addBatteryData(uint32_t flags) override { log.add("bat" + std::to_string(flags)); }
    int32_t omxDecoderConfig() override { return omxKey; }

    // Null once the decoder is gone. The result is a strong reference, and a test that keeps it
    // delays the stream's shutdown, so most uses drop it within the statement.
    sp<ScriptedDecoder> decoder()
    {
        android::Mutex::Autolock l(mLock);
        return last.promote();
    }
    sp<MetaData> lastMeta()
    {
        android::Mutex::Autolock l(mLock);
        return meta;
    }
    void setSurface(const sp<ScriptedWindow> &w)
    {
        android::Mutex::Autolock l(mLock);
        surface = w;
    }

    // Decoders keep a plain pointer to this log, so none may outlive the host.
    EventLog log;
    // Given back by omxDecoderConfig: with H.264, 1 leads to the OMX decoder and 0 to the factory
    // one.
    int32_t omxKey = 0;
    // Copied into a decoder when it is made, so it has to be set before prepare and does not
    // change a decoder that exists already.
    status_t startError = 0;

private:
    sp<android::MediaSource> made(const sp<MetaData> &m, const sp<android::ANativeWindow> &)
    {
        sp<ScriptedDecoder> d = new ScriptedDecoder(&log);
        d->startError = startError;
        android::Mutex::Autolock l(mLock);
        // Kept as a weak reference. A strong one would hold the decoder alive after the stream let
        // go and spoil the live count.
        last = d;
        meta = m;
        return d;
    }
    android::Mutex mLock;
    sp<ScriptedWindow> surface;
    android::wp<ScriptedDecoder> last;
    sp<MetaData> meta;
};

// A description with one received H.264 (or other) payload.
struct Description {
    explicit Description(bool audio = false)
    {
        desc = new MediaDescription(audio, nullptr, local, formats);
    }
    // This and formats are declared before desc, so they are destroyed after it.
    AddrInfo_ local{};
    FormatParaMap formats;
    MediaDescriptionRef desc;
};

struct Fixture {
    explicit Fixture(MediaFormatType type = kMediaFormatH264, int32_t omxKey = 0)
    {
        host.omxKey = omxKey;
        track = new ScriptedTrack(&host.log);
        stream = new InputStream(98, 0x1234, type, nullptr, d.desc, nullptr, nullptr, &host, track);
        // Drops whatever was logged during construction, so the first comparison sees only what
        // the test itself caused.
        host.log.take();
    }
    ~Fixture()
    {
        // The stream was given a plain pointer to host, so it is let go first, while the host, its
        // log and the track still exist.
        stream.clear();
    }
    Description d;
    ScriptedHost host;
    sp<android::MediaSource> track;
    sp<InputStream> stream;
};

constexpr uint32_t PLAYING = InputStream::PLAYING, PREPARED = InputStream::PREPARED;

// One operation and what must hold right after it: the status, the stream's flags, the two surface
// states and the words logged by that operation alone. Operations without a status expect 0.
struct Step {
    const char *op;
    status_t ret;
    uint32_t flags;
    bool waiting, paused;
    const char *events;  // {dec} is the decoder kind, {pause} the OMX pause
};

std::string expand(std::string s, bool omx)
{
    for (size_t p; (p = s.find("{dec}")) != std::string::npos;)
        s.replace(p, 5, omx ? "omx" : "factory");
    // The replacement carries its own blank. "track.pause {pause}dec.stop" becomes "track.pause
    // dec.pause dec.stop" with OMX and "track.pause dec.stop" without, never with two blanks.
    for (size_t p; (p = s.find("{pause}")) != std::string::npos;)
        s.replace(p, 7, omx ? "dec.pause " : "");
    return s;
}

// Each row starts from the state the row before it left, so rows cannot be moved or added alone. A
// stopped decoder is kept through a pause: the next resume stops it once more, makes a new one and
// starts that twice, with no battery word. After a full stop, resume prepares from nothing and
// logs bat14. A resume without a surface still sets PLAYING and PREPARED, but stays paused and
// waiting until avail1.
const Step kStates[] = {
    {"surface-", 0, 0, false, false, ""},
    {"prepare", android::UNKNOWN_ERROR, 0, true, false, "get:none"},
    {"surface+", 0, 0, true, false, ""},
    {"avail1", 0, PLAYING | PREPARED, false, false, "get {dec} dec.start bat14"},
    {"avail0", 0, PREPARED, true, true, "track.pause {pause}dec.stop bat10 restore"},
    {"avail1", 0, PLAYING | PREPARED, false, false, "get dec.stop {dec} dec.start dec.start"},
    {"stop", 0, 0, false, false, "dec.stop bat10 dec.stop restore"},
    {"prepare", 0, PREPARED, false, false, "get {dec} dec.start"},
    {"start", 0, PLAYING | PREPARED, false, false, "bat14"},
    {"pause", 0, PREPARED, false, true, "track.pause {pause}dec.stop bat10 restore"},
    {"resume", 0, PLAYING | PREPARED, false, false, "get dec.stop {dec} dec.start dec.start"},
    {"stop", 0, 0, false, false, "dec.stop bat10 dec.stop restore"},
    {"resume", 0, PLAYING | PREPARED, false, false, "get {dec} dec.start bat14"},
    {"surface-", 0, PLAYING | PREPARED, false, false, ""},
    {"pause", 0, PREPARED, false, true, "track.pause {pause}dec.stop bat10 restore"},
    {"resume", android::UNKNOWN_ERROR, PLAYING | PREPARED, true, true, "get:none"},
    {"surface+", 0, PLAYING | PREPARED, true, true, ""},
    {"avail1", 0, PLAYING | PREPARED, false, false, "get dec.stop {dec} dec.start dec.start"},
    {"stop", 0, 0, false, false, "dec.stop bat10 dec.stop restore"},
};

void runSteps(Fixture &f, bool omx)
{
    // One window serves all rows, so surface+ brings back the same one that surface- took away.
    sp<ScriptedWindow> window = new ScriptedWindow();
    int step = 0;
    for (const Step &s : kStates) {
        const std::string op = s.op;
        status_t ret = 0;
        if (op == "surface-")
            f.host.setSurface(nullptr);
        else if (op == "surface+")
            f.host.setSurface(window);
        else if (op == "prepare")
            ret = f.stream->prepare();
        else if (op == "start")
            ret = f.stream->start();
        else if (op == "pause")
            ret = f.stream->pause();
        else if (op == "resume")
            ret = f.stream->resume();
        else if (op == "stop")
            ret = f.stream->stop();
        else if (op == "avail1")
            f.stream->surfaceAvailable(true);
        else if (op == "avail0")
            f.stream->surfaceAvailable(false);
        // Set after the operation and before the checks, so a failure names the row it belongs to.
        SCOPED_TRACE("step " + std::to_string(step++) + " " + op);
        EXPECT_EQ(ret, s.ret);
        EXPECT_EQ(f.stream->flags(), s.flags);
        EXPECT_EQ(f.stream->waitingForSurface(), s.waiting);
        EXPECT_EQ(f.stream->paused(), s.paused);
        // take() empties the log, which limits each row to its own words. No frame is read in
        // between, because the test clock does not move during the table.
        EXPECT_EQ(f.host.log.take(), expand(s.events, omx));
    }
}

// The clock is switched before the test body, so the stream and its queue are made under the test
// clock, and switched back after they are gone.
class ClockTest : public ::testing::Test {
protected:
    void SetUp() override { platform::test_clock_enable(); }
    void TearDown() override { platform::test_clock_disable(); }
};

TEST_F(ClockTest, StatesWithFactoryDecoder)
{
    Fixture f;
    runSteps(f, false);
    // The fixture still exists here: the table ends with a stop, after which the stream itself
    // must hold no decoder.
    EXPECT_EQ(gLiveDecoders.load(), 0);
}

TEST_F(ClockTest, StatesWithOmxDecoderReconnectAfterStop)
{
    Fixture f(kMediaFormatH264, 1);
    const int before = f.stream->omxClient().connects();
    runSteps(f, true);
    // Each stop disconnects; the preparation after it connects again.
    EXPECT_EQ(f.stream->omxClient().connects(), before + 2);
    EXPECT_EQ(gLiveDecoders.load(), 0);
}

TEST_F(ClockTest, H263AlwaysTakesOmx)
{
    // The key is 0, which gives H.264 the factory decoder; the format alone has to lead to OMX
    // here.
    Fixture f(kMediaFormatH263_1998, 0);
    sp<ScriptedWindow> w = new ScriptedWindow();
    f.host.setSurface(w);
    EXPECT_EQ(f.stream->prepare(), 0);
    EXPECT_EQ(f.host.log.take(), "get omx dec.start");
}

TEST_F(ClockTest, DecoderStartFailureEndsPreparation)
{
    Fixture f;
    f.host.setSurface(new ScriptedWindow());
    f.host.startError = -19;
    EXPECT_EQ(f.stream->prepare(), -19);
    EXPECT_EQ(f.stream->flags(), 0u);
    // start on an unprepared stream prepares it first, so it meets the same error again and passes
    // it on.
    EXPECT_EQ(f.stream->start(), -19);
    EXPECT_EQ(gLiveDecoders.load(), 0);
}

TEST_F(ClockTest, H264ParameterRecordReachesDecoder)
{
    // The OMX path is needed, since the factory path hands the host no metadata to look at.
    Fixture f(kMediaFormatH264, 1);
    const uint8_t sps[] = {0x67, 0x42, 0xc0, 0x0d, 0x8c, 0x8d, 0x40, 0xa0, 0xf9};
    const uint8_t pps[] = {0x68, 0xce, 0x3c, 0x80};
    FormatParameterRef p = f.d.desc->get_format_parameter(true, 98, kMediaFormatH264);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->setConfig(kConfigH264SPS, 0, sps, sizeof(sps)), 0);
    ASSERT_EQ(p->setConfig(kConfigH264PPS, 0, pps, sizeof(pps)), 0);
    f.host.setSurface(new ScriptedWindow());
    ASSERT_EQ(f.stream->prepare(), 0);
    sp<MetaData> meta = f.host.lastMeta();
    ASSERT_NE(meta, nullptr);
    const char *mime = nullptr;
    ASSERT_TRUE(meta->findCString(android::kKeyMIMEType, &mime));
    EXPECT_STREQ(mime, "video/avc");
    uint32_t type = 0;
    const void *data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(meta->findData(android::FOURCC('a', 'v', 'c', 'c'), &type, &data, &size));
    // The record is a length and the SPS, then a length and the PPS: 2 + 9 + 2 + 4 = 17 bytes.
    std::vector<uint8_t> want = {9, 0};
    want.insert(want.end(), sps, sps + sizeof(sps));
    want.insert(want.end(), {4, 0});
    want.insert(want.end(), pps, pps + sizeof(pps));
    EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size),
              want);
    int32_t w = 0;
    EXPECT_TRUE(meta->findInt32(android::kKeyWidth, &w));
    EXPECT_EQ(w, 176);
    // Lengths are two bytes, low first; a set that does not fit is refused.
    std::vector<uint8_t> rec;
    ByteVector big;
    big.insertAt(uint8_t(1), 0, 0x1234);
    EXPECT_TRUE(makeH264ParameterRecord(big, ByteVector(), &rec));
    EXPECT_EQ(rec[0], 0x34);
    EXPECT_EQ(rec[1], 0x12);
    // 0x1234 bytes of data plus two lengths of two bytes, the second of them zero for the empty
    // set.
    EXPECT_EQ(rec.size(), 0x1234u + 4);
    // Grows the set to 0x10000 bytes, one more than a two-byte length can hold (0xffff).
    big.insertAt(uint8_t(1), 0, 0x10000 - 0x1234);
    EXPECT_FALSE(makeH264ParameterRecord(big, ByteVector(), &rec));
}

TEST_F(ClockTest, FrameLoopReadsRetriesAndStops)
{
    Fixture f;
    sp<ScriptedWindow> w = new ScriptedWindow();
    f.host.setSurface(w);
    ASSERT_EQ(f.stream->prepare(), 0);
    sp<ScriptedDecoder> dec = f.host.decoder();
    dec->push({ReadStep::Empty, 0});
    dec->push({ReadStep::Empty, 0});
    dec->push({ReadStep::Picture, 0});
    dec->push({ReadStep::Picture, 0});
    ASSERT_EQ(f.stream->start(), 0);
    // Nothing before the first 10 ms.
    EXPECT_EQ(dec->readCount(), 0);
    advanceMs(10);
    // Two empty buffers are read again at once, then one picture.
    ASSERT_TRUE(waitFor([&] { return w->shown().size() == 1; }));
    // Empty, empty and picture were all taken by one event, while the frame count below goes up
    // for the picture alone.
    EXPECT_EQ(dec->readCount(), 3);
    EXPECT_EQ(f.stream->decodedFrames(), 1);
    // One event shows one picture, so the second needs another 10 ms.
    advanceMs(10);
    ASSERT_TRUE(waitFor([&] { return w->shown().size() == 2; }));
    // The renderer applied the scaling mode before the first picture.
    EXPECT_EQ(w->shown()[0].scalingMode, 1);
    EXPECT_EQ(w->shown()[0].transform, 1);
    EXPECT_EQ(dec->readCount(), 4);
    // An empty script answers -11: the next read comes 200 ms later.
    advanceMs(10);
    ASSERT_TRUE(waitFor([&] { return dec->readCount() == 5; }));
    // One millisecond short of the retry. The real sleep after it gives the queue thread time to
    // make a read it should not make.
    advanceMs(199);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(dec->readCount(), 5);
    // Pushed before the last millisecond, so the retry finds this error and not the empty script's
    // -11.
    dec->push({ReadStep::Error, -32});
    advanceMs(1);
    ASSERT_TRUE(waitFor([&] { return dec->readCount() == 6; }));
    // -32 ends the loop: no read after any time.
    platform::test_clock_advance_ms(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(dec->readCount(), 6);
    // Until resume, which makes a new decoder for the surface.
    dec.clear();
    // The test's own reference is gone by now, so it cannot hold up the release of the old
    // decoder.
    ASSERT_EQ(f.stream->pause(), 0);
    ASSERT_EQ(f.stream->resume(), 0);
    sp<ScriptedDecoder> dec2 = f.host.decoder();
    ASSERT_NE(dec2, nullptr);
    // Resuming reads nothing by itself; the first read comes with the event 10 ms later.
    EXPECT_EQ(dec2->readCount(), 0);
    dec2->push({ReadStep::Picture, 0});
    advanceMs(10);
    ASSERT_TRUE(waitFor([&] { return w->shown().size() == 3; }));
    // The general failure status also ends the loop.
    dec2->push({ReadStep::Error, android::UNKNOWN_ERROR});
    advanceMs(10);
    ASSERT_TRUE(waitFor([&] { return dec2->readCount() == 2; }));
    platform::test_clock_advance_ms(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(dec2->readCount(), 2);
    // A reference kept here would make stop() wait for the decoder to go.
    dec2.clear();
    f.stream->stop();
}

TEST_F(ClockTest, SurfaceChangeWhilePlayingMakesNewDecoderAndRenderer)
{
    Fixture f;
    sp<ScriptedWindow> a = new ScriptedWindow(), b = new ScriptedWindow();
    f.host.setSurface(a);
    ASSERT_EQ(f.stream->prepare(), 0);
    ASSERT_EQ(f.stream->start(), 0);
    f.host.decoder()->push({ReadStep::Picture, 0});
    advanceMs(10);
    ASSERT_TRUE(waitFor([&] { return a->shown().size() == 1; }));
    // The script is empty at this event, so the read gets -11 and a retry is posted 200 ms ahead.
    // The change of window below falls into that gap.
    advanceMs(10);
    ASSERT_TRUE(waitFor([&] { return f.host.decoder()->readCount() == 2; }));
    f.host.log.take();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(f.stream->setNativeWindow(b), 0);
    // Replacing the decoder must not run into the two-second wait for a decoder that is still
    // referenced.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    // No "get" appears: the window comes with the call, so the host is not asked for one.
    EXPECT_EQ(f.host.log.take(), "dec.stop factory dec.start");
    EXPECT_EQ(f.stream->flags(), PLAYING | PREPARED);
    // The retry already posted reads the new decoder; its picture makes a
    // renderer for the new window (first transform: the flip).
    f.host.decoder()->push({ReadStep::Picture, 0});
    advanceMs(200);
    ASSERT_TRUE(waitFor([&] { return b->shown().size() == 1; }));
    // A single entry means that one renderer set up the new window, once.
    EXPECT_EQ(b->transformsSet(), std::vector<int>({1}));
    EXPECT_EQ(a->shown().size(), 1u);
    f.stream->stop();
    EXPECT_EQ(gLiveDecoders.load(), 0);
}

TEST_F(ClockTest, CyclesLeaveNothingBehind)
{
    {
        // Leaves its scope while the stream is playing, so its end has to free the decoder without
        // a stop() from the test.
        Fixture f;
        sp<ScriptedWindow> w = new ScriptedWindow();
        f.host.setSurface(w);
        ASSERT_EQ(f.stream->prepare(), 0);
        ASSERT_EQ(f.stream->start(), 0);
        for (int i = 0; i < 20; ++i) {
            f.host.decoder()->push({ReadStep::Picture, 0});
            advanceMs(10);
            // The window keeps counting across cycles, two pictures in each: cycle 0 reaches 1 and
            // then 2, cycle 19 reaches 39 and then 40.
            ASSERT_TRUE(waitFor([&] { return int(w->shown().size()) == 2 * i + 1; })) << i;
            ASSERT_EQ(f.stream->pause(), 0);
            ASSERT_EQ(f.stream->resume(), 0);
            f.host.decoder()->push({ReadStep::Picture, 0});
            advanceMs(10);
            ASSERT_TRUE(waitFor([&] { return int(w->shown().size()) == 2 * i + 2; })) << i;
            ASSERT_EQ(f.stream->stop(), 0);
            ASSERT_EQ(f.stream->prepare(), 0);
            ASSERT_EQ(f.stream->start(), 0);
            // Exactly the decoder just prepared: those from before the pause and before the stop
            // must be gone.
            ASSERT_EQ(gLiveDecoders.load(), 1);
        }
    }
    EXPECT_EQ(gLiveDecoders.load(), 0);
}

// Uses the real clock, so the wait really takes two seconds.
TEST(InputStreamShutdown, HeldDecoderWaitsAtMostTwoSeconds)
{
    Fixture f;
    f.host.setSurface(new ScriptedWindow());
    ASSERT_EQ(f.stream->prepare(), 0);
    // This extra reference outlives the stream's own and forces stop() to wait until its limit.
    sp<ScriptedDecoder> held = f.host.decoder();
    platform::log_capture_begin();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(f.stream->stop(), 0);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    bool logged = false;
    for (const std::string &l : platform::log_capture_end())
        logged |= l.find("still referenced after 2 s") != std::string::npos;
    EXPECT_TRUE(logged);
    // Leaves 100 ms of slack below the two seconds.
    EXPECT_GE(ms.count(), 1900);
    // The stream works again afterwards.
    EXPECT_EQ(f.stream->prepare(), 0);
    EXPECT_EQ(f.stream->start(), 0);
    held.clear();
}

TEST(TimedEventQueueTest, OrderDelayCancelStop)
{
    platform::test_clock_enable();
    struct Rec : TimedEventQueue::Event {
        Rec(EventLog *l, std::string n) : log(l), name(std::move(n)) {}
        void fire(TimedEventQueue *, int64_t) override { log->add(name); }
        EventLog *log;
        std::string name;
    };
    EventLog log;
    TimedEventQueue q;
    q.start();
    sp<Rec> a = new Rec(&log, "a"), b = new Rec(&log, "b"), c = new Rec(&log, "c"), d = new Rec(&log, "d");
    // Delays are in microseconds. The events are posted as b, c, d, but c is due first, at 1000,
    // so running in posting order would show.
    const auto idB = q.postEventWithDelay(b, 2000);
    q.postEventWithDelay(c, 1000);
    const auto idD = q.postEventWithDelay(d, 3000);
    EXPECT_NE(idB, 0);
    EXPECT_NE(idB, idD);
    // Posted last and due at once, so it runs before the three delayed ones.
    q.postEvent(a);
    ASSERT_TRUE(waitFor([&] { return log.peek() == "a"; }));
    EXPECT_TRUE(q.cancelEvent(idB));
    // The first cancel took the event out of the queue, so its id no longer matches anything.
    EXPECT_FALSE(q.cancelEvent(idB));
    platform::test_clock_await_waiters(1);
    // 999 is one short of c's time; the single microsecond further down makes it due.
    platform::test_clock_advance_us(999);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(log.take(), "a");
    platform::test_clock_advance_us(1);
    ASSERT_TRUE(waitFor([&] { return log.peek() == "c"; }));
    log.take();
    // Stop without flushing drops d; the queue starts again afterwards.
    q.stop(false);
    EXPECT_FALSE(q.running());
    // Goes past the 3000 at which d was due. Had stop kept d, it would run after the restart and
    // the log would not be just "a".
    platform::test_clock_advance_ms(10);
    q.start();
    q.postEvent(a);
    ASSERT_TRUE(waitFor([&] { return log.peek() == "a"; }));
    log.take();
    // With flush the due events run before the stop.
    q.postEvent(b);
    q.postEvent(c);
    q.stop(true);
    // Both were due at the same unmoved clock time, so they run in the order they were posted.
    EXPECT_EQ(log.take(), "b c");
    // No event gives id 0, the value that a real post does not return.
    EXPECT_EQ(q.postEvent(nullptr), 0);
    platform::test_clock_disable();
}

}  // namespace

namespace {

// Only the battery words: the audio output drives its source on its own thread.
std::string batteryWords(const std::string &events)
{
    std::string out;
    size_t p = 0;
    while ((p = events.find("bat", p)) != std::string::npos) {
        // A word ends at the next blank or at the end of the text: "track.pause bat9 dec.stop"
        // gives "bat9".
        const size_t e = events.find(' ', p);
        out += (out.empty() ? "" : " ") + events.substr(p, e == std::string::npos ? std::string::npos : e - p);
        // Steps past the match just found; without it the search would find the same word again
        // and never end.
        p += 3;
    }
    return out;
}

TEST(InputStreamAudio, BatteryFlagsCountTheAudioDecoder)
{
    SessionDescriptionRef session = new SessionDescription(true);
    MediaDescriptionRef desc = session->createMediaDesc();
    ScriptedHost host;
    sp<android::MediaSource> track = new ScriptedTrack(&host.log);
    int id = 0;
    {
        sp<InputStream> s = new InputStream(97, 1, kMediaFormatAMR, nullptr, desc, nullptr, &id, &host, track);
        host.log.take();
        // start without prepare does the preparation too, which is why the decoder's words appear
        // here.
        EXPECT_EQ(s->start(), 0);
        EXPECT_EQ(s->flags(), InputStream::PLAYING | InputStream::PREPARED | InputStream::AUDIO_RUNNING |
                                  InputStream::AUDIO_OUTPUT_STARTED);
        EXPECT_EQ(host.log.take(), "factory dec.start bat13");
        EXPECT_EQ(s->pause(), 0);
        // From here on just the battery words are compared, since the output's own thread can add
        // others at any point.
        EXPECT_EQ(batteryWords(host.log.take()), "bat9");
        EXPECT_EQ(s->resume(), 0);
        EXPECT_EQ(s->flags() & InputStream::AUDIO_RUNNING, InputStream::AUDIO_RUNNING);
        EXPECT_EQ(s->stop(), 0);
        // The log was not emptied after resume, so this covers resume and stop together: resume
        // adds no battery word, stop adds bat9.
        EXPECT_EQ(batteryWords(host.log.take()), "bat9");
        EXPECT_EQ(s->flags(), 0u);
    }
    EXPECT_EQ(gLiveDecoders.load(), 0);
    // The audio group is a singleton that outlives the stream, so it is released once the stream
    // that used it is gone.
    SingletonT<AudioGroup>::release();
}

}  // namespace
