// IMediaManager across a process boundary (the service in a child, the
// proxy here), the proxy's request layouts against a recording binder,
// and the server object's bound on a client's capability count.
#include <velotra/IVelotraService.h>
#include <velotra/MediaManager.h>
#include <velotra/MediaManagerClient.h>
#include <velotra/VelotraService.h>

#include <binder/BpBinder.h>
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <gtest/gtest.h>
#include <platform/alloc_counter.h>
#include <platform/test_root.h>

#include "zygote.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace android;
using namespace velotra;

namespace {

struct Zygote : ::testing::Environment {
    void SetUp() override
    {
        const std::string root = platform_test::make_root("manager-client-");
        ASSERT_FALSE(root.empty());
        chmod(root.c_str(), 0755);
        setenv("PLATFORM_ROOT", root.c_str(), 1);
        bt::zygoteStart();
    }
};
::testing::Environment *const gZygote = ::testing::AddGlobalTestEnvironment(new Zygote);

void serviceMain(const char *)
{
    startVelotraServer();
    ProcessState::self()->startThreadPool();
    IPCThreadState::self()->joinThreadPool();
}

sp<IBinder> waitFor(const char *name)
{
    for (int i = 0; i < 500; ++i) {
        if (sp<IBinder> b = defaultServiceManager()->checkService(String16(name)))
            return b;
        usleep(10000);
    }
    return nullptr;
}

std::pair<uint64_t, uint64_t> nodeOf(const sp<IMediaManager> &m)
{
    BpBinder *b = IInterface::asBinder(m)->remoteBinder();
    return b ? std::make_pair(b->ownerKey(), b->node()) : std::make_pair(uint64_t(0), uint64_t(0));
}

TEST(ManagerClient, FromASecondProcess)
{
    struct Child {
        pid_t pid;
        ~Child() { kill(pid, SIGKILL); }
    } child{bt::zygoteSpawn(serviceMain, "")};
    sp<IVelotraService> svc = interface_cast<IVelotraService>(waitFor("Velotra.Media"));
    ASSERT_NE(svc, nullptr);
    sp<IMediaManager> ap = svc->getVelotraManager(false), ap2 = svc->getVelotraManager(false);
    sp<IMediaManager> cp = svc->getVelotraManager(true);
    ASSERT_NE(ap, nullptr);
    ASSERT_NE(cp, nullptr);
    ASSERT_NE(IInterface::asBinder(ap)->remoteBinder(), nullptr);
    EXPECT_EQ(nodeOf(ap), nodeOf(ap2));
    EXPECT_NE(nodeOf(ap), nodeOf(cp));
    EXPECT_EQ(nodeOf(cp), nodeOf(svc->getVelotraManager(true)));

    // A fresh manager's keys.
    const struct {
        int32_t key, value;
    } keys[] = {{12, 500}, {13, 500}, {1000, 1}, {1102, 1200}, {0, 0}, {1, 0}, {5, 0}, {6, 0},
                {9, 0},    {10, 0},   {11, 0},   {14, 0},      {15, 0}, {16, 0}, {1100, 0},
                {1101, 0}, {1103, 0}, {1104, 0}, {1001, -2},   {1005, -2}};
    for (const auto &k : keys)
        EXPECT_EQ(ap->GetMediaConfig(k.key), k.value) << k.key;
    EXPECT_EQ(ap->SetMediaConfig(0, 5), 0);
    EXPECT_EQ(ap->GetMediaConfig(0), 1);

    // GetCapability (2, 5): the count and both records.
    uint32_t value = 5;
    Parcel records;
    EXPECT_EQ(ap->GetCapability(MEDIA_AUDIOCODECSSUPPORTED, &value, &records), 0);
    EXPECT_EQ(value, 2u);
    ASSERT_EQ(records.dataSize(), 160u);
    EXPECT_EQ(records.dataPosition(), 0u);
    Media_CodecCap_t rec[2];
    ASSERT_EQ(records.read(rec, sizeof rec), OK);
    EXPECT_STREQ(rec[0].name, "AMR-WB");
    EXPECT_EQ(rec[0].value[0], 16);
    EXPECT_EQ(rec[0].value[1], 16000);
    EXPECT_STREQ(rec[1].name, "AMR");
    // Fewer than the table: refused, the count as sent, no records.
    value = 1;
    Parcel none;
    EXPECT_EQ(ap->GetCapability(MEDIA_AUDIOCODECSSUPPORTED, &value, &none), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(none.dataSize(), 0u);
    const struct {
        Media_Capability_t id;
        uint32_t value;
    } caps[] = {{MEDIA_CAP_RESERVED, 5}, {MEDIA_PTIME, 20}, {MEDIA_MAX_PTIME, 240},
                {MEDIA_CAMERA_COUNT, 2}, {Media_Capability_t(10), 5}};
    for (const auto &c : caps) {
        value = 5;
        EXPECT_EQ(ap->GetCapability(c.id, &value, nullptr), 0);
        EXPECT_EQ(value, c.value) << c.id;
    }
    // Config 55 leaves the value; 60 is refused with the general failure.
    value = 7;
    EXPECT_EQ(ap->GetConfig(Media_Config_t(55), &value, nullptr), 0);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(ap->SetConfig(Media_Config_t(60), 1, Parcel()), INT32_MIN);
    // AP mode's "not support" answers; the CP-mode object found no CP
    // manager: EnableVoLTE is passed on and answered 0 whatever came back.
    EXPECT_EQ(ap->EnableVoLTE(true), 0);
    EXPECT_EQ(ap->AddBearerId(5), 0);
    EXPECT_EQ(cp->EnableVoLTE(true), 0);
    EXPECT_EQ(cp->SetVoLTEAddress("1.2.3.4"), INT32_MIN);
    EXPECT_EQ(cp->GetMediaConfig(12), INT32_MIN);
    EXPECT_EQ(ap->SendDTMF(nullptr), -EINVAL);
    // Every call hands out a new session; without a local address it has
    // no RTP port yet.
    const sp<IMediaSession> s1 = ap->getMediaSession(true), s2 = ap->getMediaSession(false);
    ASSERT_NE(s1, nullptr);
    ASSERT_NE(s2, nullptr);
    EXPECT_NE(IInterface::asBinder(s1), IInterface::asBinder(s2));
    EXPECT_EQ(s1->getRtpPort(), 0);
    EXPECT_FALSE(s1->getMute(true));
    s1->release();
    s2->release();
}

// Records each request and answers with a scripted reply.
struct RecordingBinder : BBinder {
    status_t onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t) override
    {
        codes.push_back(code);
        requests.emplace_back(data.data(), data.data() + data.dataSize());
        reply->write(replyBytes.data(), replyBytes.size());
        return OK;
    }
    std::vector<uint32_t> codes;
    std::vector<std::vector<uint8_t>> requests;
    std::vector<uint8_t> replyBytes;
};

size_t tokenSize()
{
    Parcel p;
    p.writeInterfaceToken(IMediaManager::descriptor);
    return p.dataSize();
}

TEST(ManagerProxy, RequestLayouts)
{
    sp<RecordingBinder> rb = new RecordingBinder;
    sp<IMediaManager> m = new BpMediaManager(rb);
    const size_t tok = tokenSize();

    EXPECT_EQ(m->SendDTMF(nullptr), -EINVAL);
    EXPECT_TRUE(rb->codes.empty()) << "no transaction";

    InterfaceInfo_ info{};
    info.pCid = 0x04030201;
    std::memcpy(info.macAddr, "\xa0\xa1\xa2\xa3\xa4\xa5", 6);
    info.isIpv4 = 1;
    std::memcpy(info.ip, "\x0a\x00\x00\x01", 4);
    std::memcpy(info.mask, "\xff\xff\xff\x00", 4);
    std::memcpy(info.gw, "\x0a\x00\x00\xfe", 4);
    info.isIpv6 = 1;
    for (int i = 0; i < 16; ++i)
        info.ipv6[i] = uint8_t(0x20 + i);
    m->SetInterfaceInfo(info);
    ASSERT_EQ(rb->codes.back(), 13u);
    const std::vector<uint8_t> &r = rb->requests.back();
    ASSERT_EQ(r.size(), tok + 40);
    std::vector<uint8_t> want = {1, 2, 3, 4, 0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 1, 10, 0, 0, 1,
                                 0xff, 0xff, 0xff, 0, 10, 0, 0, 0xfe, 1};
    for (int i = 0; i < 16; ++i)
        want.push_back(uint8_t(0x20 + i));
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + long(tok), r.end()), want);

    const Media_DTMFData_t dtmf{1, 400, 10};
    EXPECT_EQ(m->SendDTMF(&dtmf), 0);
    EXPECT_EQ(std::vector<uint8_t>(rb->requests.back().begin() + long(tok), rb->requests.back().end()),
              (std::vector<uint8_t>{1, 0, 0, 0, 0x90, 1, 0, 0, 10, 0, 0, 0}));

    // An empty parcel travels as nothing; data follow the two words.
    m->SetConfig(MEDIA_FRAGMENT_SIZE, 9, Parcel());
    EXPECT_EQ(rb->requests.back().size(), tok + 8);
    Parcel extra;
    extra.writeInt32(0x11);
    extra.writeInt32(0x22);
    m->SetConfig(MEDIA_FRAGMENT_SIZE, 9, extra);
    EXPECT_EQ(std::vector<uint8_t>(rb->requests.back().begin() + long(tok), rb->requests.back().end()),
              (std::vector<uint8_t>{58, 0, 0, 0, 9, 0, 0, 0, 0x11, 0, 0, 0, 0x22, 0, 0, 0}));

    // Value and block into the caller's parcel, rewound; an empty reply
    // reads as 0 and leaves the parcel.
    rb->replyBytes = {2, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    uint32_t value = 5;
    Parcel block;
    EXPECT_EQ(m->GetCapability(MEDIA_AUDIOCODECSSUPPORTED, &value, &block), 0);
    EXPECT_EQ(value, 2u);
    ASSERT_EQ(block.dataSize(), 8u);
    EXPECT_EQ(block.dataPosition(), 0u);
    EXPECT_EQ(std::memcmp(block.data(), "abcdefgh", 8), 0);
    rb->replyBytes.clear();
    value = 5;
    EXPECT_EQ(m->GetConfig(MEDIA_FRAGMENT_SIZE, &value, &block), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(block.dataSize(), 8u);
    EXPECT_EQ(m->GetCapability(MEDIA_PTIME, nullptr, nullptr), -EINVAL);
}

TEST(ManagerServer, HugeCapabilityCountAllocatesNothingLarge)
{
    sp<MediaManagerClient> c = new MediaManagerClient(false);
    for (Media_Capability_t id : {MEDIA_AUDIOCODECSSUPPORTED, MEDIA_VIDEO_CODECS_SUPPORTED}) {
        for (uint32_t count : {0x80000000u, 0xffffffffu}) {
            // The counter is the process's: another thread (the manager's
            // looper) may allocate meanwhile. The call itself allocates
            // nothing when one of a few tries counts none.
            long extra = -1;
            for (int attempt = 0; attempt < 5 && extra != 0; ++attempt) {
                uint32_t value = count;
                Parcel out;
                out.setDataCapacity(256);
                const long before = platform::allocation_count();
                EXPECT_EQ(c->GetCapability(id, &value, &out), 0);
                const long after = platform::allocation_count();
                EXPECT_EQ(value, id == MEDIA_AUDIOCODECSSUPPORTED ? 2u : 3u);
                EXPECT_EQ(out.dataSize(), value * 80u);
                extra = before >= 0 ? after - before : 0;
            }
            EXPECT_EQ(extra, 0) << "count " << count;
        }
    }
    // Through the stub as well: the count word of a request.
    uint32_t value = 0x80000000u;
    Parcel out;
    sp<IMediaManager> viaStub = new BpMediaManager(sp<IBinder>(c.get()));
    EXPECT_EQ(viaStub->GetCapability(MEDIA_VIDEO_CODECS_SUPPORTED, &value, &out), 0);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(out.dataSize(), 240u);
    // A CP-mode object answers as a missing manager: value untouched.
    sp<MediaManagerClient> cp = new MediaManagerClient(true);
    value = 9;
    EXPECT_EQ(cp->GetCapability(MEDIA_PTIME, &value, &out), INT32_MIN);
    EXPECT_EQ(value, 9u);
    EXPECT_EQ(cp->SetConfigCommonInterface(2002, Parcel()), 0);
}

}  // namespace
