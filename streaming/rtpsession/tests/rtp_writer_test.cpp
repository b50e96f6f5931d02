// RtpWriter over loopback UDP: sequence numbers through speech and DTMF,
// the RFC 4733 event train, the CVO extension on marked IDR packets and
// after orientation changes, 10 ms pacing on the test clock, the read
// loop's end on source errors, and the start/pause/stop handshakes
// against a running read loop.
#include <android/log.h>
#include <platform/clock.h>
#include <platform/log_capture.h>
#include <velotra/H264RTPAssembler.h>
#include <velotra/MediaDescription.h>
#include <velotra/RtpWriter.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace velotra;

namespace {

typedef std::vector<uint8_t> Bytes;

// Opens a loopback UDP socket on a port chosen by the system: the port is left at 0 for bind, and
// getsockname reads back the real one, returned in host byte order. Test runs therefore do not
// collide on fixed ports.
int udp(uint16_t *port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t l = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l);
    *port = ntohs(a.sin_port);
    // Packets wait in the kernel while a test is busy pushing frames; the larger buffer makes it
    // unlikely that a burst is dropped and counted as missing.
    const int big = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    return fd;
}

// RTP fields are in network byte order, and these read them byte by byte, so alignment does not
// matter.
uint32_t get16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t get32(const uint8_t *p) { return get16(p) << 16 | get16(p + 2); }

// An encoder output: read blocks until a frame or a result is queued.
struct FakeSource : android::MediaSource {
    // Status and buffer are independent, so a test can queue an error that still carries a buffer.
    // The queue owns one reference to the buffer and hands it to the reader.
    struct Item {
        android::status_t status;
        MediaBufferWrapper *buffer;
    };
    android::status_t start(android::MetaData *) override
    {
        ++starts;
        std::lock_guard<std::mutex> l(lock);
        stopped = false;
        return android::OK;
    }
    // Wakes a blocked read, which then ends the stream if nothing is queued.
    android::status_t stop() override
    {
        ++stops;
        std::lock_guard<std::mutex> l(lock);
        stopped = true;
        cond.notify_all();
        return android::OK;
    }
    android::status_t pause() override
    {
        ++pauses;
        return android::OK;
    }
    android::sp<android::MetaData> getFormat() override { return new android::MetaData; }
    android::status_t read(android::MediaBuffer **out, const ReadOptions *) override
    {
        *out = nullptr;
        // Counted before onRead runs, so the callback sees the number of the read it is in.
        ++reads;
        // Called without the lock, because a callback may stop the writer and so come back into
        // stop(), which takes the same non-recursive mutex.
        if (onRead)
            onRead();
        std::unique_lock<std::mutex> l(lock);
        // Announced under the lock, so awaitBlocked cannot miss the moment the reader goes to
        // sleep.
        ++waiting;
        cond.notify_all();
        cond.wait(l, [&] { return !items.empty() || (stopped && endWhenStopped) || emptyReads; });
        --waiting;
        // Queued items win over a stop or empty reads. With an empty queue the result is either OK
        // without a buffer or the end of the stream.
        if (items.empty())
            return emptyReads ? android::status_t(android::OK) : android::status_t(android::ERROR_END_OF_STREAM);
        Item it = items.front();
        items.pop_front();
        *out = it.buffer;
        return it.status;
    }
    void push(android::status_t st, MediaBufferWrapper *b)
    {
        std::lock_guard<std::mutex> l(lock);
        items.push_back({st, b});
        // A push also cancels an earlier stop, so once the queue is drained the next read blocks
        // again instead of ending the stream.
        stopped = false;
        cond.notify_all();
    }
    // Until the writer's looper is blocked in read with nothing queued.
    bool awaitBlocked()
    {
        std::unique_lock<std::mutex> l(lock);
        // waiting alone is not enough: after a push the reader still counts as waiting until it
        // wakes up. The empty queue shows that it has really nothing to take.
        return cond.wait_for(l, std::chrono::seconds(10), [&] { return waiting > 0 && items.empty(); });
    }
    // Frames that no read has taken still belong to the queue.
    ~FakeSource() override
    {
        for (Item &i : items)
            if (i.buffer)
                i.buffer->release();
    }
    // Guards items, waiting, stopped and emptyReads; the counters below are atomic so that tests
    // can poll them without it.
    std::mutex lock;
    std::condition_variable cond;
    std::deque<Item> items;
    int waiting = 0;
    bool stopped = false;
    bool endWhenStopped = true;
    bool emptyReads = false;
    std::atomic<int> reads{0}, starts{0}, stops{0}, pauses{0};
    std::function<void()> onRead;
};

// A writer under test sends from one socket to the other over loopback, and the test plays the
// encoder through source and the remote side through take(). Both descriptors belong to the
// fixture and are closed in TearDown, after a test's local writer reference has gone.
struct Writer : ::testing::Test {
    void SetUp() override
    {
        platform::log_set_stderr_priority(getenv("RTP_LOG") ? ANDROID_LOG_VERBOSE : ANDROID_LOG_SILENT);
        send = udp(&sendPort);
        recv = udp(&recvPort);
    }
    void TearDown() override
    {
        close(send);
        close(recv);
        // Only some tests switch to the test clock; the others run in real time.
        if (platform::test_clock_enabled())
            platform::test_clock_disable();
        platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
    }
    void makeDesc(bool audio)
    {
        sdesc = new SessionDescription(audio);
        desc = sdesc->createMediaDesc();
        desc->mRemoteAddr.ip = "127.0.0.1";
        desc->mRemoteAddr.rtpPort = recvPort;
        desc->mRemoteAddr.rtcpPort = uint16_t(recvPort + 1);
        if (audio) {
            desc->mRemoteDtmfPayloadType = 101;
            desc->get_format_parameter(false, 101, kMediaFormatTelephoneEvent);
            desc->get_format_parameter(false, 97, kMediaFormatAMR);
        } else {
            auto *p = static_cast<VideoH264FormatParameter *>(
                desc->get_format_parameter(false, 96, kMediaFormatH264).get());
            // The parameters are shared with other users of the format, so they are changed under
            // its own lock.
            android::Mutex::Autolock l(p->mLock);
            // Mode 1 allows FU-A, which the 3000-byte slices need to be split over several
            // packets.
            p->mParameter.packetization_mode = 1;
        }
    }
    // Replaces description and source as well, so a test that calls this in a loop starts each
    // round with an empty queue and zero counters.
    RtpWriterRef make(bool audio)
    {
        makeDesc(audio);
        source = new FakeSource;
        RtpWriterRef w = audio ? new RtpWriter(0x11223344, 97, kMediaFormatAMR, desc, send, nullptr)
                               : new RtpWriter(0x55667788, 96, kMediaFormatH264, desc, send, nullptr);
        w->setSource(source);
        return w;
    }
    // Takes a buffer from the description's pool; its reference goes to the source with push. The
    // timestamp is in RTP clock units, not in microseconds.
    MediaBufferWrapper *frame(const Bytes &b, int64_t ts, uint32_t flag = 0)
    {
        MediaBufferWrapper *f = desc->mPool->acquire_buffer(b.size());
        memcpy(f->data(), b.data(), b.size());
        f->set_range(0, b.size());
        f->info().timestamp = ts;
        f->info().length = uint32_t(b.size());
        f->info().flag = flag;
        return f;
    }
    // A 12.2 kbit/s AMR frame in storage form.
    MediaBufferWrapper *speech(uint32_t k)
    {
        // One header byte and 244 speech bits, which fill 31 bytes, make 32. The filler is the
        // frame number.
        Bytes b(32, uint8_t(k));
        b[0] = 0x3C;
        // 20 ms at 8000 Hz are 160 units.
        return frame(b, int64_t(k) * 160);
    }
    // One NAL unit behind a four-byte start code; size counts the header byte but not the start
    // code. Neighbouring filler bytes differ by 7 modulo 256, so two zeros never meet and no false
    // start code appears inside the unit.
    static Bytes nal(uint8_t header, size_t size)
    {
        Bytes b = {0, 0, 0, 1, header};
        for (size_t i = 1; i < size; ++i)
            b.push_back(uint8_t(i * 7 + 1));
        return b;
    }
    // Returns false when nothing arrives within waitMs of real time, even on the test clock, so a
    // short wait can also show that no packet was sent.
    bool take(Bytes *out, int waitMs = 2000)
    {
        pollfd p{recv, POLLIN, 0};
        if (poll(&p, 1, waitMs) != 1)
            return false;
        uint8_t b[2048];
        const ssize_t n = ::recv(recv, b, sizeof b, 0);
        if (n <= 0)
            return false;
        out->assign(b, b + n);
        return true;
    }
    // Ends the read loop the way an encoder does, then stops.
    void finish(const RtpWriterRef &w)
    {
        // Without this the looper could stay blocked in read while stop waits for it.
        source->push(android::ERROR_END_OF_STREAM, nullptr);
        EXPECT_EQ(w->stop(), android::OK);
    }
    // Gives up at the first timeout and returns what it has, so callers check the size before
    // indexing.
    std::vector<Bytes> takeN(size_t n)
    {
        std::vector<Bytes> v;
        Bytes b;
        while (v.size() < n && take(&b))
            v.push_back(b);
        return v;
    }
    int send = -1, recv = -1;
    uint16_t sendPort = 0, recvPort = 0;
    SessionDescriptionRef sdesc;
    MediaDescriptionRef desc;
    android::sp<FakeSource> source;
};

TEST_F(Writer, SequenceAndDtmfEventsThroughSpeech)
{
    // The writer draws its random start values from the same generator. The test seeds it, takes
    // the draws in the writer's order, and seeds it again so that the writer gets the same ones.
    srand48(77);
    // lrand48 reaches 2147483647, which scales to 65536 and no longer fits 16 bits, hence the
    // masks where this is used.
    const uint32_t initial = uint32_t(int32_t(double(lrand48()) * 65536.0 / 2147483647.0));
    // The random first time stamp (RFC 3550 5.1): the next two draws.
    const uint32_t lo = uint32_t(lrand48()), hi = uint32_t(lrand48());
    const uint32_t offset = lo ^ (hi << 16);
    srand48(77);
    RtpWriterRef w = make(true);
    ASSERT_EQ(w->start(), android::OK);
    for (uint32_t k = 0; k < 6; ++k)
        source->push(android::OK, speech(k));
    std::vector<Bytes> head = takeN(6);
    ASSERT_EQ(head.size(), 6u);
    // Frame 0 has timestamp 0, so its packet shows the bare offset.
    EXPECT_EQ(get32(&head[0][4]), offset);
    // The looper is held in read, so the events queue behind it and the
    // frame pushed next still goes out as speech.
    ASSERT_TRUE(source->awaitBlocked());
    w->sendDTMF(5, 0, 0);
    w->sendDTMF(5, 0, 0);
    for (uint32_t k = 6; k < 40; ++k)
        source->push(android::OK, speech(k));
    // Frames 6..39: event packets for 7..16 and 27..36, each end packet
    // sent three times (RFC 4733 2.5.1.4): its copies go before the next
    // two packets.
    struct Want {
        uint32_t k;  // frame
        bool event, copy;
    };
    std::vector<Want> want;
    for (uint32_t k = 6; k < 40; ++k) {
        // An event takes the place of ten speech frames, 200 ms, and the second one starts only
        // after ten more frames of speech.
        const bool event = (k >= 7 && k < 17) || (k >= 27 && k < 37);
        if (k == 17 || k == 18 || k == 37 || k == 38)
            want.push_back({k, true, true});
        want.push_back({k, event, false});
    }
    std::vector<Bytes> rest = takeN(want.size());
    ASSERT_EQ(rest.size(), want.size());
    // The first packet has initial + 1 and the six of head use up to initial + 6. Copies take new
    // sequence numbers of their own, so the count rises by one for each packet in want.
    uint32_t seq = (initial + 7) & 0xFFFF;
    for (size_t i = 0; i < rest.size(); ++i, seq = (seq + 1) & 0xFFFF) {
        const Bytes &p = rest[i];
        const Want &x = want[i];
        const uint32_t pt = p[1] & 0x7F;
        const bool marker = p[1] & 0x80;
        SCOPED_TRACE(i);
        EXPECT_EQ(get16(&p[2]), seq);
        EXPECT_EQ(get32(&p[8]), 0x11223344u);
        if (!x.event) {
            EXPECT_EQ(pt, 97u);
            EXPECT_EQ(get32(&p[4]), x.k * 160 + offset);
            EXPECT_GT(p.size(), 16u);
            continue;
        }
        // n is the packet's place in its event, 0 to 9; a copy repeats the last one. Frame 10
        // gives first 7 and n 3, while the copy sent before frame 17 gives n 9.
        const uint32_t first = x.k < 20 ? 7 : 27, n = x.copy ? 9 : x.k - first;
        EXPECT_EQ(pt, 101u);
        ASSERT_EQ(p.size(), 16u);
        // An event keeps the timestamp of its first frame throughout, 7 * 160 = 1120 plus the
        // offset for the first one; only the duration grows.
        EXPECT_EQ(get32(&p[4]), first * 160 + offset);
        EXPECT_EQ(marker, n == 0 && !x.copy);
        EXPECT_EQ(p[12], 5);
        // The top bit marks the end of the event and appears on the tenth packet and its copies.
        EXPECT_EQ(p[13], n == 9 ? 0x80 : 0x00);
        // The duration includes the current packet, so it runs from 160 at n 0 to 1600 at n 9.
        EXPECT_EQ(get16(&p[14]), 160 * (n + 1));
    }
    // A packet is counted right after it has gone out; the copies too.
    RtpSendInfo info = w->getRTPSent();
    for (int i = 0; i < 2000 && info.packetCount < 44; ++i) {
        usleep(1000);
        info = w->getRTPSent();
    }
    // Six packets in head, 34 for frames 6 to 39, and two copies for each of the two events.
    EXPECT_EQ(info.packetCount, 44u);
    EXPECT_EQ(info.ssrc, 0x11223344u);
    EXPECT_EQ(info.lastTimestamp, uint64_t(39u * 160) + offset);
    finish(w);
}

TEST_F(Writer, FirstSequenceNumberIsOneAboveTheRandomStart)
{
    srand48(1234);
    const uint32_t initial = uint32_t(int32_t(double(lrand48()) * 65536.0 / 2147483647.0));
    srand48(1234);
    RtpWriterRef w = make(true);
    ASSERT_EQ(w->start(), android::OK);
    source->push(android::OK, speech(0));
    Bytes p;
    ASSERT_TRUE(take(&p));
    EXPECT_EQ(get16(&p[2]), (initial + 1) & 0xFFFF);
    EXPECT_EQ(p[0], 0x80);
    EXPECT_EQ(p[1], 0x80 | 97);  // a talk spurt's first packet
    // 254 bits round up to 32 bytes.
    EXPECT_EQ(p.size(), 12u + 32u);  // bandwidth-efficient: 10 + 244 bits
    finish(w);
}

struct CvoCase {
    uint8_t granularity;
    int32_t orientation;
    bool back, flipped;
    uint8_t byte;
};

TEST_F(Writer, DtmfWithoutTelephoneEventPayloadIsDropped)
{
    RtpWriterRef w = make(true);
    desc->mRemoteDtmfPayloadType = 0;  // nothing negotiated: payload type 0 is PCMU
    ASSERT_EQ(w->start(), android::OK);
    // An event that was not dropped would replace ten frames, so twelve frames are enough to show
    // it.
    w->sendDTMF(5, 0, 0);
    for (uint32_t k = 0; k < 12; ++k)
        source->push(android::OK, speech(k));
    std::vector<Bytes> v = takeN(12);
    ASSERT_EQ(v.size(), 12u);
    for (const Bytes &p : v) {
        EXPECT_EQ(p[1] & 0x7F, 97);
        EXPECT_EQ(p.size(), 44u);
    }
    finish(w);
}

TEST_F(Writer, CvoByteTable)
{
    // The rotation is scaled to 2 or 6 bits, its top two bits go to the bottom of the byte, flip
    // is 0x04, back camera 0x08, and the remaining four bits form the high nibble. 270 degrees in
    // 2 bits is 3, with the back camera 0x0B. 45 degrees in 6 bits is 8, so the top bits are 0 and
    // the high nibble is 8: 0x80. 359 degrees gives 63, all rotation bits set.
    const CvoCase cases[] = {
        {2, 270, true, false, 0x0B}, {6, 90, false, false, 0x01}, {2, 0, false, true, 0x04},
        {6, 359, true, true, 0xFF},  {2, 180, false, false, 0x02}, {6, 45, false, false, 0x80},
    };
    for (const CvoCase &c : cases) {
        SCOPED_TRACE(c.orientation);
        RtpWriterRef w = make(false);
        desc->mTxCvoEnable = true;
        desc->mTxCvoId = 7;
        desc->mTxCvoGranularity = c.granularity;
        w->updateLocalVideoOrientation(c.orientation);
        w->setBackFacingCamera(c.back);
        w->setVideoFlipped(c.flipped);
        ASSERT_EQ(w->start(), android::OK);
        source->push(android::OK, frame(nal(0x65, 100), 9000, kMediaInfoKeyFrame));
        Bytes p;
        ASSERT_TRUE(take(&p));
        // 12 bytes of RTP header, 8 of extension and the NAL unit without its start code.
        ASSERT_EQ(p.size(), 20u + 100u);
        EXPECT_EQ(p[0], 0x90);
        // The one-byte header form of RFC 8285: the 0xBEDE mark, a length of one 32-bit word, id 7
        // with length code 0 for one data byte, the data, and two bytes of padding.
        const uint8_t ext[] = {0xBE, 0xDE, 0x00, 0x01, 0x70, c.byte, 0x00, 0x00};
        EXPECT_EQ(Bytes(p.begin() + 12, p.begin() + 20), Bytes(ext, ext + 8));
        finish(w);
    }
}

TEST_F(Writer, CvoOnlyOnMarkedIdrPacketsAndAfterOrientationChanges)
{
    RtpWriterRef w = make(false);
    desc->mTxCvoEnable = true;
    desc->mTxCvoId = 3;
    desc->mTxCvoGranularity = 2;
    ASSERT_EQ(w->start(), android::OK);
    Bytes idr = nal(0x67, 12);  // SPS
    Bytes pps = nal(0x68, 4), slice = nal(0x65, 3000);
    idr.insert(idr.end(), pps.begin(), pps.end());
    idr.insert(idr.end(), slice.begin(), slice.end());
    // The frame is pushed without the key frame flag, so the extension below has to come from the
    // IDR unit found in the data.
    source->push(android::OK, frame(idr, 90000));
    std::vector<Bytes> v = takeN(5);  // SPS, PPS, three FU-A
    ASSERT_EQ(v.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // The SPS and PPS packets have the marker too but no extension, since they are not IDR
        // units; of the fragments only the marked one has it.
        EXPECT_EQ(v[i][0], i == 4 ? 0x90 : 0x80);
        EXPECT_EQ((v[i][1] & 0x80) != 0, i != 2 && i != 3);  // FU-A marker on the last only
    }
    EXPECT_EQ(v[4][12], 0xBE);
    EXPECT_EQ(v[4][16], 0x30);
    EXPECT_EQ(v[4][17], 0x00);
    // A fragment carries up to 1322 bytes. The slice without its header byte is 2999 bytes, split
    // into 1322, 1322 and 355.
    EXPECT_EQ(v[2].size(), 12u + 2 + 1322);
    // The two reference bits of 0x65, which are 0x60, combined with FU-A's type 28, which is 0x1C.
    EXPECT_EQ(v[4][20], 0x7C);  // FU indicator right after the extension

    auto one = [&](int64_t ts) {
        source->push(android::OK, frame(nal(0x41, 50), ts));
        Bytes p;
        EXPECT_TRUE(take(&p));
        return p;
    };
    EXPECT_EQ(one(93000).size(), 12u + 50u);
    // The update must queue behind a read already in progress, or it would be uncertain which
    // frame is the first to show it.
    ASSERT_TRUE(source->awaitBlocked());
    w->updateLocalVideoOrientation(90);
    EXPECT_EQ(one(96000).size(), 12u + 50u);  // read before the change was handled
    Bytes changed = one(99000);
    ASSERT_EQ(changed.size(), 20u + 50u);
    EXPECT_EQ(changed[17], 0x01);
    // The change was announced once; later frames without an IDR unit go out plain again.
    EXPECT_EQ(one(102000).size(), 12u + 50u);
    ASSERT_TRUE(source->awaitBlocked());
    w->updateLocalVideoOrientation(90);  // no change: no element
    // The read for this frame began before the update, so its packet proves nothing; the next
    // frame is the one that would carry an element.
    one(105000);
    EXPECT_EQ(one(108000).size(), 12u + 50u);
    finish(w);
}

TEST_F(Writer, PacketsOfAFrameLeaveTenMillisecondsApart)
{
    platform::test_clock_enable();
    RtpWriterRef w = make(false);
    ASSERT_EQ(w->start(), android::OK);
    source->push(android::OK, frame(nal(0x65, 3000), 0, kMediaInfoKeyFrame));
    Bytes p;
    ASSERT_TRUE(take(&p));
    // Advancing is meaningful only once the writer sleeps on the test clock, so each step first
    // waits for it to get there.
    platform::test_clock_await_waiters(1);
    EXPECT_FALSE(take(&p, 50));
    // One millisecond short of the interval; the packet may leave only with the step that
    // completes ten.
    platform::test_clock_advance_ms(9);
    platform::test_clock_await_waiters(1);
    EXPECT_FALSE(take(&p, 50));
    platform::test_clock_advance_ms(1);
    ASSERT_TRUE(take(&p));
    platform::test_clock_await_waiters(1);
    EXPECT_FALSE(take(&p, 50));
    platform::test_clock_advance_ms(10);
    ASSERT_TRUE(take(&p));
    EXPECT_TRUE(p[1] & 0x80);
    // The last packet of a frame waits for nobody: a one-packet frame goes at once.
    source->push(android::OK, frame(nal(0x41, 40), 3000));
    ASSERT_TRUE(take(&p));
    for (int i = 0; i < 2000 && w->getRTPSent().packetCount < 4; ++i)
        usleep(1000);
    // Three fragments and the single packet.
    EXPECT_EQ(w->getRTPSent().packetCount, 4u);
    source->push(android::ERROR_END_OF_STREAM, nullptr);
    finish(w);
}

TEST_F(Writer, SourceErrorEndsTheReadLoopAndReleasesItsBuffer)
{
    for (bool withBuffer : {false, true}) {
        SCOPED_TRACE(withBuffer);
        RtpWriterRef w = make(true);
        ASSERT_EQ(w->start(), android::OK);
        MediaBufferWrapper *b = withBuffer ? speech(0) : nullptr;
        // The second reference keeps the buffer readable after the writer is done with it.
        if (b)
            b->add_ref();
        source->push(android::INVALID_OPERATION, b);
        for (int i = 0; i < 1000 && !w->reachedEOS(); ++i)
            usleep(1000);
        ASSERT_TRUE(w->reachedEOS());
        // Real time for a loop that wrongly went on to read again; the count must still be 1.
        usleep(30000);
        EXPECT_EQ(source->reads.load(), 1);
        if (b) {
            // Only the test's own reference is left, so the writer has released the one it got
            // along with the error.
            EXPECT_EQ(b->refcount(), 1);
            b->release();
        }
        EXPECT_EQ(w->start(), android::INVALID_OPERATION);  // until stopped or paused
        EXPECT_EQ(w->stop(), android::OK);
        EXPECT_TRUE(w->reachedEOS());  // until the next start
        source->push(android::OK, speech(1));
        EXPECT_EQ(w->start(), android::OK);
        EXPECT_FALSE(w->reachedEOS());
        Bytes p;
        EXPECT_TRUE(take(&p));
        finish(w);
    }
}

TEST_F(Writer, ReadsThatGiveNothingBackOff)
{
    platform::test_clock_enable();
    RtpWriterRef w = make(true);
    source->emptyReads = true;
    ASSERT_EQ(w->start(), android::OK);
    platform::test_clock_await_waiters(1);  // the looper waits for its delayed read
    usleep(30000);
    // Two reads happen without any time passing; the next one is delayed by 5 ms, which the frozen
    // clock holds back.
    EXPECT_EQ(source->reads.load(), 2);
    for (int i = 0; i < 4; ++i) {
        // Each step of 5 ms lets exactly one read through, so four steps bring the count from 2 to
        // 6.
        platform::test_clock_advance_ms(5);
        platform::test_clock_await_waiters(1);
    }
    EXPECT_EQ(source->reads.load(), 6);
    {
        std::lock_guard<std::mutex> l(source->lock);
        // Changed under the lock because the read's wait condition looks at it there.
        source->emptyReads = false;
    }
    source->push(android::ERROR_END_OF_STREAM, nullptr);
    // The looper is still waiting for its delayed read, so the queued end of stream is not seen
    // until time moves.
    platform::test_clock_advance_ms(5);
    for (int i = 0; i < 1000 && !w->reachedEOS(); ++i)
        usleep(1000);
    EXPECT_TRUE(w->reachedEOS());
    finish(w);
}

TEST_F(Writer, StartPauseStopRules)
{
    RtpWriterRef w = make(true);
    EXPECT_EQ(w->pause(), android::OK);  // stopped: nothing happens
    EXPECT_EQ(source->pauses.load(), 0);
    ASSERT_EQ(w->start(), android::OK);
    EXPECT_EQ(w->start(), android::INVALID_OPERATION);
    source->push(android::OK, speech(0));
    Bytes p;
    ASSERT_TRUE(take(&p));
    ASSERT_TRUE(source->awaitBlocked());
    // The pause waits for the read in hand: frames keep coming until it is done.
    std::atomic<bool> paused{false};
    // pause() blocks until the read returns, so it needs a thread of its own while this one
    // supplies the frames that let it return.
    std::thread t([&] {
        EXPECT_EQ(w->pause(), android::OK);
        paused = true;
    });
    for (uint32_t k = 1; !paused && k < 2000; ++k) {
        source->push(android::OK, speech(k));
        usleep(2000);
    }
    t.join();
    EXPECT_EQ(source->pauses.load(), 1);
    ASSERT_TRUE(take(&p));
    // Empties the socket, so the packets checked after the restart are not left over from before
    // the pause.
    while (take(&p, 50)) {
    }
    // A DTMF event while paused is dropped.
    w->sendDTMF(1, 0, 0);
    EXPECT_EQ(w->stop(), android::OK);  // paused: at once
    ASSERT_EQ(w->start(), android::OK);
    for (uint32_t k = 2; k < 5; ++k)
        source->push(android::OK, speech(k));
    for (int k = 2; k < 5; ++k) {
        ASSERT_TRUE(take(&p));
        // Speech only: an event kept from the pause would show up here with payload type 101.
        EXPECT_EQ(p[1] & 0x7F, 97);
    }
    EXPECT_EQ(source->starts.load(), 2);
    finish(w);
    // One from stopping while paused and one from finish.
    EXPECT_EQ(source->stops.load(), 2);
}

TEST_F(Writer, StopFromTheLooperThreadAndTheDestructorDoNotWait)
{
    RtpWriterRef w = make(true);
    android::sp<FakeSource> s = source;
    std::atomic<bool> stopped{false};
    RtpWriter *raw = w.get();
    s->onRead = [&] {
        // With two frames queued, the third read is the first that would block. The stop is made
        // inside it, on the looper's thread; if it waited for the read loop, it would wait for
        // itself.
        if (s->reads == 3) {
            raw->stop();
            stopped = true;
        }
    };
    ASSERT_EQ(w->start(), android::OK);
    source->push(android::OK, speech(0));
    source->push(android::OK, speech(1));
    for (int i = 0; i < 2000 && !stopped; ++i)
        usleep(1000);
    EXPECT_TRUE(stopped);
    s->onRead = nullptr;
    // Dropped while running, with frames still coming.
    ASSERT_EQ(w->start(), android::OK);
    source->push(android::OK, speech(2));
    ASSERT_TRUE(source->awaitBlocked());
    // The looper holds the writer while it is in read, so the last
    // reference goes there once the next frame comes: the destructor then
    // runs on the looper's own thread and must not wait for it.
    w.clear();
    source->push(android::OK, speech(3));
    for (int i = 0; i < 2000 && s->stops < 2; ++i)
        usleep(1000);
    // One stop came from the callback in the first run, the other from the destructor in the
    // second.
    EXPECT_EQ(s->stops.load(), 2);
}

// Runs the public calls against a busy read loop from several threads at once. Timing decides what
// is sent, so only the return codes and the fact that packets went out are checked; a deadlock
// would show as a hang.
TEST_F(Writer, DtmfAndStateChangesAgainstTheReadLoop)
{
    RtpWriterRef w = make(true);
    std::atomic<bool> done{false};
    // Keeps frames coming for the whole test, so a pause or stop that waits for a read in progress
    // gets its frame.
    std::thread feeder([&] {
        for (uint32_t k = 0; !done; ++k) {
            source->push(android::OK, speech(k));
            usleep(500);
        }
    });
    // Keeps the receiving socket from filling up; what arrives does not matter here.
    std::thread drain([&] {
        Bytes p;
        while (!done)
            take(&p, 10);
    });
    std::thread reader([&] {
        while (!done) {
            w->getRTPSent();
            w->reachedEOS();
            usleep(300);
        }
    });
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(w->start(), android::OK);
        w->sendDTMF(uint8_t(round % 16), 40, 20);
        usleep(2000);
        // Odd rounds stop a paused writer and even rounds a running one, so both ways into stop()
        // are taken, with an event sent just before each.
        if (round % 2) {
            EXPECT_EQ(w->pause(), android::OK);
        }
        w->sendDTMF(3, 0, 0);
        EXPECT_EQ(w->stop(), android::OK);
    }
    // The three threads loop until this is set, so it has to come before the joins.
    done = true;
    feeder.join();
    drain.join();
    reader.join();
    EXPECT_GT(w->getRTPSent().packetCount, 0u);
}

}  // namespace
