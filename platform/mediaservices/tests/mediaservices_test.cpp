#include <media/MediaProfiles.h>
#include <platform/media_player_fake.h>
#include <platform/test_root.h>

#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

using namespace android;

TEST(MediaProfiles, ValuesByKindIdAndNameAbsentIsMinusOne)
{
    std::unique_ptr<MediaProfiles> p(MediaProfiles::createFromText(
        "# encoder limits\n"
        "video.2.enc.vid.bps.min=64000\n"
        "video.2.enc.vid.bps.max = 2000000\r\n"
        "video.1.enc.vid.fps.max=15   # H.263\n"
        "audio.1.enc.aud.hz.min=8000\n"
        "audio.2.enc.aud.bps.max=23850\n"
        "camcorder.0.vid.fps=30\n"
        "camcorder.1.file.format=2\n"
        "camcorder.0.startOffsetMs=700\n"
        "video.2.enc.vid.width.min=-5\n"
        "\n"
        "video.x.enc.vid.bps.min=1\n"          // id not a number
        "video.2.enc.vid.bps.min=12ab\n"       // value not a number
        "video.2.enc.vid.height.max=99999999999\n"  // outside 32 bits
        "picture.0.x=1\n"                      // unknown kind
        "video.2=5\n"                          // no name
        "video.2.enc vid=5\n"));               // bad name
    const struct {
        int got, want;
    } cases[] = {
        {p->getVideoEncoderParamByName("enc.vid.bps.min", VIDEO_ENCODER_H264), 64000},
        {p->getVideoEncoderParamByName("enc.vid.bps.max", VIDEO_ENCODER_H264), 2000000},
        {p->getVideoEncoderParamByName("enc.vid.bps.max", VIDEO_ENCODER_H263), -1},
        {p->getVideoEncoderParamByName("enc.vid.fps.max", VIDEO_ENCODER_H263), 15},
        {p->getVideoEncoderParamByName("enc.vid.width.min", VIDEO_ENCODER_H264), -5},
        {p->getVideoEncoderParamByName("enc.vid.height.max", VIDEO_ENCODER_H264), -1},
        {p->getAudioEncoderParamByName("enc.aud.hz.min", AUDIO_ENCODER_AMR_NB), 8000},
        {p->getAudioEncoderParamByName("enc.aud.hz.min", AUDIO_ENCODER_AMR_WB), -1},
        {p->getAudioEncoderParamByName("enc.aud.bps.max", AUDIO_ENCODER_AMR_WB), 23850},
        {p->getAudioEncoderParamByName(nullptr, AUDIO_ENCODER_AMR_WB), -1},
        {p->getCamcorderProfileParamByName("vid.fps", 0, CAMCORDER_QUALITY_LOW), 30},
        {p->getCamcorderProfileParamByName("vid.fps", 0, CAMCORDER_QUALITY_HIGH), -1},
        {p->getCamcorderProfileParamByName("file.format", 1, CAMCORDER_QUALITY_LOW), 2},
        {p->getStartTimeOffsetMs(0), 700},
        {p->getStartTimeOffsetMs(1), -1},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
    EXPECT_EQ(p->skippedLines(), 6);
}

TEST(MediaProfiles, InstanceReadsTheFileUnderPlatformRoot)
{
    const std::string root = platform_test::make_root("mprof");
    ASSERT_FALSE(root.empty());
    ASSERT_EQ(system(("mkdir -p " + root + "/etc").c_str()), 0);
    std::ofstream(root + "/etc/media_profiles") << "video.2.enc.vid.fps.min=7\n";
    setenv("PLATFORM_ROOT", root.c_str(), 1);
    MediaProfiles *p = MediaProfiles::getInstance();
    EXPECT_EQ(p, MediaProfiles::getInstance());
    EXPECT_EQ(p->getVideoEncoderParamByName("enc.vid.fps.min", VIDEO_ENCODER_H264), 7);
    unsetenv("PLATFORM_ROOT");
}

TEST(FakeMediaPlayer, RecordsBatteryDataThroughTheServiceManagerAndChecksTheParcel)
{
    const std::string root = platform_test::make_root("mplayer");
    ASSERT_FALSE(root.empty());
    setenv("PLATFORM_ROOT", root.c_str(), 1);
    status_t err = UNKNOWN_ERROR;
    sp<platform::FakeMediaPlayerService> fake = platform::FakeMediaPlayerService::registerService(&err);
    ASSERT_EQ(err, OK);
    ASSERT_NE(fake, nullptr);
    sp<IMediaPlayerService> service =
        interface_cast<IMediaPlayerService>(defaultServiceManager()->checkService(String16(u"media.player")));
    ASSERT_NE(service, nullptr);
    service->addBatteryData(7);
    service->addBatteryData(3);

    // The stub's side of the call: token first, then the flags word.
    Parcel good, noValue, wrongToken, reply;
    good.writeInterfaceToken(IMediaPlayerService::descriptor);
    good.writeInt32(6);
    good.setDataPosition(0);
    EXPECT_EQ(fake->onTransact(BnMediaPlayerService::ADD_BATTERY_DATA, good, &reply), OK);
    noValue.writeInterfaceToken(IMediaPlayerService::descriptor);
    noValue.setDataPosition(0);
    EXPECT_EQ(fake->onTransact(BnMediaPlayerService::ADD_BATTERY_DATA, noValue, &reply), BAD_VALUE);
    wrongToken.writeInterfaceToken(String16(u"android.media.IOther"));
    wrongToken.writeInt32(5);
    wrongToken.setDataPosition(0);
    EXPECT_EQ(fake->onTransact(BnMediaPlayerService::ADD_BATTERY_DATA, wrongToken, &reply), PERMISSION_DENIED);
    EXPECT_EQ(fake->batteryData(), (std::vector<uint32_t>{7, 3, 6}));
    unsetenv("PLATFORM_ROOT");
}
