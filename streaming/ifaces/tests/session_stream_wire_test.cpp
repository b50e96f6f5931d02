// IMediaSession and IMediaStream between processes: what each proxy
// sends, what the stub hands its server object, and what comes back.
// The server objects in the other process record every call; code 50
// returns the record of the last one.
#include <velotra/IMediaSession.h>
#include <velotra/IMediaStream.h>
#include <velotra/IVLNotify.h>

#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <platform/test_root.h>

#include "zygote.h"

#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace android;
using namespace velotra;

namespace {

const uint32_t kReport = 50;

// What the last call handed the server object.
struct Record {
    int32_t calls = 0;
    int32_t method = 0;
    int32_t id = 0;
    int32_t value = 0;
    int32_t flag = 0;
    int32_t dataNull = 1;
    int32_t requestSize = 0;  // bytes of the last request, token included
    int32_t requestObjects = 0;
    std::vector<uint8_t> bytes;

    void write(Parcel *reply) const
    {
        reply->writeInt32(calls);
        reply->writeInt32(method);
        reply->writeInt32(id);
        reply->writeInt32(value);
        reply->writeInt32(flag);
        reply->writeInt32(dataNull);
        reply->writeInt32(requestSize);
        reply->writeInt32(requestObjects);
        reply->writeInt32(int32_t(bytes.size()));
        if (!bytes.empty())
            reply->write(bytes.data(), bytes.size());
    }
    void read(const Parcel &p)
    {
        calls = p.readInt32();
        method = p.readInt32();
        id = p.readInt32();
        value = p.readInt32();
        flag = p.readInt32();
        dataNull = p.readInt32();
        requestSize = p.readInt32();
        requestObjects = p.readInt32();
        bytes.resize(size_t(p.readInt32()));
        if (!bytes.empty())
            p.read(bytes.data(), bytes.size());
    }
};

class RecordingStream : public BnMediaStream {
public:
    int32_t SetStreamConfig(Media_StreamConfig_t id, uint32_t value, const void *data, bool flag) override
    {
        note(1, id, int32_t(value), flag, data);
        if (data != nullptr && id != MEDIA_STREAM_DISPLAYWINDOW && id != MEDIA_STREAM_PREVIEWWINDOW)
            mRec.bytes.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + value);
        return id == 120 ? -77 : 0;
    }
    int32_t GetStreamConfig(Media_StreamConfig_t id, uint32_t *value, Parcel *data, bool flag) override
    {
        note(2, id, int32_t(*value), flag, nullptr);
        if (id == 101) {
            data->writeInt32(0x11223344);
            *value = 4;
        }
        return 0;
    }
    int32_t SetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId, Media_Direction direction,
                                 uint32_t size, const void *data) override
    {
        note(3, id, int32_t(size), payloadId * 10 + direction, data);
        if (data != nullptr)
            mRec.bytes.assign(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
        return -5;
    }
    int32_t GetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId, Media_Direction direction,
                                 uint32_t *value, Parcel *data) override
    {
        note(4, id, int32_t(*value), payloadId * 10 + direction, nullptr);
        (void)data;
        *value += 1;
        return -9;  // not sent
    }
    int32_t SetDirection(Media_Direction direction) override { return note(5, direction, 0, false, nullptr), -16; }
    int32_t GetDirection(Media_Direction *direction) override
    {
        note(6, 0, 0, false, nullptr);
        *direction = MEDIA_DIRECTION_SENDONLY;
        return -3;
    }
    int32_t GetLocalPort(int32_t *port) override
    {
        note(7, 0, 0, false, nullptr);
        *port = 40000;
        return 0;
    }
    int32_t SetListener(const sp<IVLNotify> &listener) override
    {
        return note(9, 0, 0, false, listener.get()), 0;
    }
    void release() override { note(8, 0, 0, false, nullptr); }
    int32_t setCamera(const sp<ICamera> &camera, const sp<ICameraRecordingProxy> &proxy) override
    {
        note(10, camera != nullptr, proxy != nullptr, false, nullptr);
        return 1;
    }
    int32_t setCamera(int32_t cameraId) override { return note(11, cameraId, 0, false, nullptr), 2; }
    int32_t setSurface(bool local, int32_t token) override { return note(12, token, 0, local, nullptr), 3; }

    status_t onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags) override
    {
        std::lock_guard<std::mutex> l(mLock);
        if (code == kReport) {
            mRec.write(reply);
            return OK;
        }
        mRequestSize = int32_t(data.dataSize());
        mRequestObjects = int32_t(data.objectsCount());
        return BnMediaStream::onTransact(code, data, reply, flags);
    }

private:
    void note(int32_t method, int32_t id, int32_t value, int32_t flag, const void *data)
    {
        mRec.calls++;
        mRec.method = method;
        mRec.id = id;
        mRec.value = value;
        mRec.flag = flag;
        mRec.dataNull = data == nullptr;
        mRec.requestSize = mRequestSize;
        mRec.requestObjects = mRequestObjects;
        mRec.bytes.clear();
    }
    std::mutex mLock;
    Record mRec;
    int32_t mRequestSize = 0, mRequestObjects = 0;
};

class RecordingSession : public BnMediaSession {
public:
    sp<IMediaStream> getMediaStream(const String8 &address) override
    {
        note(1, int32_t(address.size()));
        mRec.bytes.assign(address.c_str(), address.c_str() + address.size());
        return address == "none" ? nullptr : mStream;
    }
    int32_t destoryMediaStream(const sp<IMediaStream> &stream) override
    {
        note(2, stream != nullptr);
        return 0;
    }
    uint16_t getRtpPort() override { return note(3, 0), 0; }
    int32_t setMute(bool speaker, bool mute) override { return note(4, speaker * 10 + mute), -1; }
    bool getMute(bool speaker) override { return note(5, speaker), speaker; }
    int32_t SendDTMF(const Media_DTMFData_t *record) override
    {
        note(6, record->event);
        mRec.bytes.assign(reinterpret_cast<const uint8_t *>(record), reinterpret_cast<const uint8_t *>(record + 1));
        return -2;
    }
    void setLocalAddr(const Media_TransportAddress_t &address) override
    {
        note(7, address.portRTP);
        mRec.bytes.assign(address.address, address.address + strlen(address.address));
    }
    void release() override { note(8, 0); }

    status_t onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags) override
    {
        std::lock_guard<std::mutex> l(mLock);
        if (code == kReport) {
            mRec.write(reply);
            return OK;
        }
        // A port word above 16 bits, as a server may send.
        if (code == GET_RTP_PORT && data.checkInterface(this)) {
            note(3, 0);
            return reply->writeInt32(0x1c350);
        }
        return BnMediaSession::onTransact(code, data, reply, flags);
    }

private:
    void note(int32_t method, int32_t value)
    {
        mRec.calls++;
        mRec.method = method;
        mRec.value = value;
        mRec.bytes.clear();
    }
    std::mutex mLock;
    Record mRec;
    sp<IMediaStream> mStream = new RecordingStream();
};

void serveMain(const char *name)
{
    property_set("velotra.allowed_uids", "");
    sp<ProcessState> ps = ProcessState::self();
    defaultServiceManager()->addService(String16(name), new RecordingSession());
    ps->startThreadPool();
    IPCThreadState::self()->joinThreadPool();
}

sp<IBinder> waitFor(const char *name)
{
    for (int i = 0; i < 500; ++i) {
        sp<IBinder> b = defaultServiceManager()->checkService(String16(name));
        if (b != nullptr)
            return b;
        usleep(10000);
    }
    return nullptr;
}

Record report(const sp<IInterface> &obj)
{
    Parcel d, r;
    IInterface::asBinder(obj)->transact(kReport, d, &r);
    Record rec;
    rec.read(r);
    return rec;
}

class Wire : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string root = platform_test::make_root("session-wire-");
        ASSERT_FALSE(root.empty());
        chmod(root.c_str(), 0755);
        setenv("PLATFORM_ROOT", root.c_str(), 1);
        bt::zygoteStart();
        sPid = bt::zygoteSpawn(serveMain, "t.session");
    }
    static void TearDownTestSuite() { kill(sPid, SIGKILL); }
    void SetUp() override
    {
        session = interface_cast<IMediaSession>(waitFor("t.session"));
        ASSERT_NE(session, nullptr);
        stream = session->getMediaStream(String8("10.0.0.2"));
        ASSERT_NE(stream, nullptr);
    }
    static pid_t sPid;
    sp<IMediaSession> session;
    sp<IMediaStream> stream;
};
pid_t Wire::sPid = -1;

TEST_F(Wire, SetStreamConfigBlocks)
{
    // A surface id with a null producer: a null object and no bytes.
    EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_PREVIEWWINDOW, 0, nullptr, true), 0);
    Record r = report(stream);
    EXPECT_EQ(r.method, 1);
    EXPECT_EQ(r.id, 112);
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.dataNull, 1);
    EXPECT_EQ(r.requestObjects, 0) << "a null object carries no reference";
    const int32_t surfaceSize = r.requestSize;

    // A value-only id with data: the bytes travel and reach the server.
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_RTCP_INTERVAL, 6, bytes, false), 0);
    r = report(stream);
    EXPECT_EQ(r.id, 123);
    EXPECT_EQ(r.value, 6);
    EXPECT_EQ(r.dataNull, 0);
    EXPECT_EQ(r.bytes, std::vector<uint8_t>(bytes, bytes + 6));
    EXPECT_EQ(r.requestObjects, 0);
    const int32_t blockSize = r.requestSize;

    // The same id without data: three words after the token.
    EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_RTCP_INTERVAL, 6, nullptr, false), 0);
    r = report(stream);
    EXPECT_EQ(r.dataNull, 1);
    EXPECT_EQ(blockSize - r.requestSize, 8) << "6 bytes padded to 8";
    EXPECT_EQ(surfaceSize - r.requestSize, 16) << "the null object and no bytes";

    // A negative server status comes back.
    EXPECT_EQ(stream->SetStreamConfig(MEDIA_STREAM_RTCP_BANDWIDTH, 64000, nullptr, false), -77);
}

TEST_F(Wire, GettersAndStatusWords)
{
    uint32_t value = 840;
    Parcel block;
    block.writeInt32(7);
    EXPECT_EQ(stream->GetStreamConfig(MEDIA_STREAM_RECV_CODEC, &value, &block, true), 0);
    EXPECT_EQ(value, 4u);
    EXPECT_EQ(block.dataSize(), 4u);
    EXPECT_EQ(block.dataPosition(), 0u);
    EXPECT_EQ(block.readInt32(), 0x11223344);
    Record r = report(stream);
    EXPECT_EQ(r.value, 840);
    EXPECT_EQ(r.flag, 1);

    value = 9;
    EXPECT_EQ(stream->GetStreamCodecConfig(MEDIA_H264_PROFILE_LEVEL_ID, 97, MEDIA_DIRECTION_SENDRECV, &value, nullptr), 0);
    EXPECT_EQ(value, 10u);
    r = report(stream);
    EXPECT_EQ(r.method, 4);
    EXPECT_EQ(r.id, 213);
    EXPECT_EQ(r.flag, 973);

    const uint8_t sps[5] = {0x67, 0x42, 0, 0x1e, 0x99};
    EXPECT_EQ(stream->SetStreamCodecConfig(MEDIA_H264_PROFILE_LEVEL_ID, 98, MEDIA_DIRECTION_SENDONLY, 5, sps), -5);
    r = report(stream);
    EXPECT_EQ(r.bytes, std::vector<uint8_t>(sps, sps + 5));
    EXPECT_EQ(r.flag, 982);

    EXPECT_EQ(stream->SetDirection(MEDIA_DIRECTION_RECVONLY), -16);
    Media_Direction dir = MEDIA_DIRECTION_INACTIVE;
    EXPECT_EQ(stream->GetDirection(&dir), 0);
    EXPECT_EQ(dir, MEDIA_DIRECTION_SENDONLY);
    int32_t port = 0;
    EXPECT_EQ(stream->GetLocalPort(&port), 0);
    EXPECT_EQ(port, 40000);
    EXPECT_EQ(stream->setCamera(7), 2);
    EXPECT_EQ(stream->setSurface(true, 12), 3);
    r = report(stream);
    EXPECT_EQ(r.id, 12);
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(stream->setCamera(nullptr, nullptr), 1);
    EXPECT_EQ(stream->SetListener(nullptr), 0);
    r = report(stream);
    EXPECT_EQ(r.method, 9);
    EXPECT_EQ(r.dataNull, 1);

    // Null out-pointers: -22 and no transaction.
    const int32_t calls = report(stream).calls;
    EXPECT_EQ(stream->GetDirection(nullptr), -EINVAL);
    EXPECT_EQ(stream->GetLocalPort(nullptr), -EINVAL);
    EXPECT_EQ(report(stream).calls, calls);
    stream->release();
    EXPECT_EQ(report(stream).method, 8);
}

TEST_F(Wire, StubRefusesBlocksLongerThanTheRequest)
{
    const sp<IBinder> b = IInterface::asBinder(stream);
    const int32_t calls = report(stream).calls;
    struct Case {
        uint32_t code;
        uint32_t announced;
        size_t sent;
    };
    const Case cases[] = {{1, 72, 68}, {1, 0x7fffffff, 4}, {1, 0xffffffff, 8}, {3, 100, 96}, {3, 0x40000000, 0x10}};
    for (const Case &c : cases) {
        Parcel d, r;
        d.writeInterfaceToken(IMediaStream::descriptor);
        d.writeInt32(113);
        if (c.code == 3) {
            d.writeInt32(97);
            d.writeInt32(3);
        }
        d.writeInt32(int32_t(c.announced));
        if (c.code == 1)
            d.writeInt32(0);
        const std::vector<uint8_t> junk(c.sent, 0x41);
        d.write(junk.data(), junk.size());
        EXPECT_EQ(b->transact(c.code, d, &r), OK);
        EXPECT_EQ(r.readInt32(), -EINVAL) << c.code << " " << c.announced;
    }
    EXPECT_EQ(report(stream).calls, calls) << "no refused block reached the server";

    // A wrong token reaches nobody.
    Parcel d, r;
    d.writeInterfaceToken(IMediaSession::descriptor);
    d.writeInt32(113);
    EXPECT_EQ(b->transact(IMediaStream::SET_STREAM_CONFIG, d, &r), -1);
    EXPECT_EQ(report(stream).calls, calls);
    EXPECT_EQ(b->getInterfaceDescriptor(), IMediaStream::descriptor);
}

TEST_F(Wire, SessionCodes)
{
    EXPECT_EQ(session->getRtpPort(), 0xc350) << "the low 16 bits of the word";
    EXPECT_EQ(session->getMediaStream(String8("none")), nullptr);
    Record r = report(session);
    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "none");
    EXPECT_EQ(session->setMute(true, false), 0);
    EXPECT_EQ(report(session).value, 10);
    EXPECT_TRUE(session->getMute(true));
    EXPECT_FALSE(session->getMute(false));
    const Media_DTMFData_t dtmf{5, 160, 10};
    EXPECT_EQ(session->SendDTMF(&dtmf), 0) << "the server's status stays in the service";
    r = report(session);
    EXPECT_EQ(r.value, 5);
    ASSERT_EQ(r.bytes.size(), 12u);
    int32_t calls = report(session).calls;
    EXPECT_EQ(session->SendDTMF(nullptr), -EINVAL);
    EXPECT_EQ(report(session).calls, calls);

    // The address text is used only up to a NUL inside the record.
    Media_TransportAddress_t addr;
    memset(&addr, 'x', sizeof addr);
    addr.portRTP = 5004;
    session->setLocalAddr(addr);
    r = report(session);
    EXPECT_EQ(r.value, 5004);
    EXPECT_EQ(r.bytes.size(), 63u);

    EXPECT_EQ(session->destoryMediaStream(stream), 0);
    EXPECT_EQ(report(session).value, 1);
    session->release();
    EXPECT_EQ(report(session).method, 8);
}

}  // namespace
