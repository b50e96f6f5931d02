#include <android/log.h>
#include <platform/log_capture.h>
#include <velotra/MediaDescription.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace velotra;

namespace {

TEST(MediaDescription, OneObjectPerTableAndPayload)
{
    android::sp<SessionDescription> session = new SessionDescription(true);
    MediaDescriptionRef a = session->createMediaDesc();
    MediaDescriptionRef b = session->createMediaDesc();
    int sa, sb;
    ASSERT_EQ(session->addPair(&sa, a), android::OK);
    ASSERT_EQ(session->addPair(&sb, b), android::OK);

    FormatParameterRef rx = a->get_format_parameter(true, 96, kMediaFormatAMR);
    ASSERT_NE(rx, nullptr);
    EXPECT_EQ(a->get_format_parameter(true, 96, kMediaFormatAMR), rx);
    // The stored object wins whatever type is asked for.
    EXPECT_EQ(a->get_format_parameter(true, 96, kMediaFormatTelephoneEvent), rx);
    FormatParameterRef tx = a->get_format_parameter(false, 96, kMediaFormatAMR);
    ASSERT_NE(tx, nullptr);
    EXPECT_NE(tx, rx);
    EXPECT_EQ(a->mTxFormats.size(), 1u);
    EXPECT_EQ(a->mRxFormats.size(), 1u);

    // The session-wide receive table holds the latest stream's object.
    ASSERT_EQ(session->mFormats.size(), 1u);
    EXPECT_EQ(session->mFormats.valueFor(96), rx);
    FormatParameterRef rxb = b->get_format_parameter(true, 96, kMediaFormatAMR);
    EXPECT_NE(rxb, rx);
    EXPECT_EQ(session->mFormats.valueFor(96), rxb);
    EXPECT_EQ(session->mFormats.size(), 1u);

    const struct {
        int type;
        const char *klass;
    } kinds[] = {{1, "AudioAMRFormatParameter"}, {2, "AudioAMRFormatParameter"},
                 {3, "DTMFFormatParameter"},      {4, "VideoH264FormatParameter"},
                 {5, "VideoH263FormatParameter"}, {6, "VideoH263FormatParameter"}};
    for (auto &k : kinds) {
        FormatParameterRef p = a->get_format_parameter(false, 100 + k.type, MediaFormatType(k.type));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->media_type, k.type);
        EXPECT_EQ(p->payload_type, uint32_t(100 + k.type));
    }
    EXPECT_NE(dynamic_cast<VideoH264FormatParameter *>(a->get_format_parameter(false, 104, kMediaFormatNone).get()), nullptr);

    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    platform::log_capture_begin();
    EXPECT_EQ(a->get_format_parameter(true, 120, kMediaFormatNone), nullptr);
    EXPECT_EQ(a->get_format_parameter(true, 121, MediaFormatType(7)), nullptr);
    EXPECT_EQ(a->mRxFormats.indexOfKey(120), android::NAME_NOT_FOUND);
    a->remove_format_parameter(true, 55);  // not held
    auto lines = platform::log_capture_end();
    platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
    int invalid = 0, removeFailed = 0;
    for (auto &l : lines) {
        invalid += l.find("Invalid Media Type:") != std::string::npos;
        removeFailed += l.rfind("E/MediaDescription: ", 0) == 0 &&
                        l.find("Find failed payload id:55") != std::string::npos;
    }
    EXPECT_EQ(invalid, 2);
    EXPECT_EQ(removeFailed, 1);
    EXPECT_EQ(a->mRxFormats.size(), 1u);

    a->remove_format_parameter(true, 96);
    EXPECT_EQ(a->mRxFormats.size(), 0u);
    EXPECT_EQ(session->mFormats.size(), 1u);  // the session table keeps its entry
}

TEST(SessionDescription, PairsPoolsAndDefaults)
{
    android::sp<SessionDescription> audio = new SessionDescription(true);
    android::sp<SessionDescription> video = new SessionDescription(false);
    EXPECT_EQ(audio->mPool->index(), 7u);
    EXPECT_EQ(video->mPool->index(), 11u);
    for (size_t k = 0; k < 4; k++) {
        EXPECT_EQ(audio->mPool->group(k)->bufferSize(), 128 * (k + 1));
        EXPECT_EQ(video->mPool->group(k)->bufferSize(), 2048 * (k + 1));
        EXPECT_EQ(audio->mPool->group(k)->bufferCount(), 0u);
    }
    EXPECT_EQ(audio->mPool->groupCount(), 4u);

    MediaDescriptionRef first = audio->createMediaDesc();
    MediaDescriptionRef second = audio->createMediaDesc();
    EXPECT_TRUE(first->isAudio());
    EXPECT_EQ(first->mPool, audio->mPool);
    EXPECT_EQ(first->mLocalAddr, &audio->mLocalAddr);
    EXPECT_EQ(first->mNatKeepAliveScheme, 6u);
    EXPECT_EQ(first->mMuteKeepAliveScheme, 2u);
    EXPECT_FALSE(first->mIsAvpf || first->mTxCvoEnable || first->mRxCvoEnable);

    int id1, id2;
    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    EXPECT_EQ(audio->addPair(&id1, first), android::OK);
    EXPECT_EQ(audio->addPair(&id1, second), android::UNKNOWN_ERROR);
    EXPECT_EQ(audio->mMediaDescs.valueFor(&id1), first);
    EXPECT_EQ(audio->removeMediaDesc(&id2), android::UNKNOWN_ERROR);
    EXPECT_EQ(audio->removeMediaDesc(&id1), android::OK);
    EXPECT_EQ(audio->mMediaDescs.size(), 0u);
    platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
}

TEST(MediaDescription, SocketAddresses)
{
    android::sp<SessionDescription> session = new SessionDescription(false);
    MediaDescriptionRef d = session->createMediaDesc();
    session->mLocalAddr.ip = "127.0.0.1";
    session->mLocalAddr.rtpPort = 5004;
    d->mRemoteAddr.ip = "::1";
    d->mRemoteAddr.rtpPort = 6000;
    SOCKADDR_UNION_T local = d->getSockAddress(true);
    EXPECT_EQ(local.len, 16u);
    EXPECT_EQ(local.addr.in4.sin_family, AF_INET);
    EXPECT_EQ(ntohs(local.addr.in4.sin_port), 5004);
    SOCKADDR_UNION_T remote = d->getSockAddress(false);
    EXPECT_EQ(remote.len, 28u);
    EXPECT_EQ(ntohs(remote.addr.in6.sin6_port), 6000);

    d->mRemoteAddr.ip = "peer.example";
    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    platform::log_capture_begin();
    SOCKADDR_UNION_T bad = d->getSockAddress(false);
    auto lines = platform::log_capture_end();
    platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
    const SOCKADDR_UNION_T zero = {};
    EXPECT_EQ(std::memcmp(&bad, &zero, sizeof(bad)), 0);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "E/MediaDescription: local address transform failed."),
              lines.end());
}

}  // namespace
