// The send side's encoding parameters: derived from the negotiated send
// payload, defaults where the negotiation left them open, clipped to the
// encoder profiles.
#include <velotra/OutputStream.h>

#include <media/MediaProfiles.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace velotra;
using android::sp;

namespace {

// Supplies encoder profiles parsed from the test's text. The stream is given a plain pointer to
// this host, so the host must be declared before the stream and outlive it.
class ProfilesHost : public OutputStreamHost {
public:
    explicit ProfilesHost(const std::string &profiles) : mProfiles(android::MediaProfiles::createFromText(profiles)) {}
    android::MediaProfiles *encoderProfiles() override { return mProfiles.get(); }
    void addBatteryData(uint32_t) override {}

private:
    std::unique_ptr<android::MediaProfiles> mProfiles;
};

// One row of the table: what was negotiated, which profile limits apply, and the parameters
// expected afterwards. Rows are filled by position, so a new field has to go into each of them at
// the same place.
struct Case {
    const char *what;
    MediaFormatType type;
    std::function<void(const FormatParameterRef &)> negotiate;  // may be empty
    const char *profiles;
    // When false the stream gets a null description and its configuration must fail with
    // UNKNOWN_ERROR; negotiate is then not called.
    bool withDescription;
    bool checkVideoAgain;  // the camera source's clip after the configuration
    // Expected (-2: not checked).
    int32_t audioBitRate, videoBitRate, frameRate, sampleRate, width, height, channels;
};

// Replaces the negotiated mode set under the parameter's own lock. The cast is unchecked, so p
// must come from an AMR or AMR-WB payload. Order matters, since the last mode in the list decides
// the bit rate: {7, 2} gives 5900, the rate of mode 2.
void modes(const FormatParameterRef &p, std::initializer_list<uint8_t> list)
{
    auto *amr = static_cast<AudioAMRFormatParameter *>(p.get());
    android::Mutex::Autolock l(amr->mLock);
    amr->mode_set.clear();
    for (uint8_t m : list)
        amr->mode_set.push_back(m);
}

// Goes through setConfig() as a negotiated size would, one call for each dimension.
void videoSize(const FormatParameterRef &p, int32_t w, int32_t h)
{
    p->setConfig(kConfigVideoWidth, w, nullptr, 0);
    p->setConfig(kConfigVideoHeight, h, nullptr, 0);
}

}  // namespace

TEST(SendParameters, Table)
{
    // Not -1, because that is a real expectation: the frame rate after a failed video
    // configuration.
    constexpr int32_t X = -2;
    // Audio limits apply as minimum, then maximum: 12200 is raised to 20000 and then lowered to
    // 10000, and 8000 Hz goes to 16000 and then 11025. A video bit rate raised to its minimum
    // skips the maximum, so 2000000 stands against 1000000. Width and height are clipped each on
    // its own, which turns 176x144 into 160x160. The number in a profile key is the encoder id:
    // audio 1 is AMR and 2 AMR-WB, video 1 is H.263 and 2 H.264.
    const Case cases[] = {
        {"AMR initial modes", kMediaFormatAMR, nullptr, "", true, false, 12200, X, X, 8000, X, X, 1},
        {"AMR-WB initial modes", kMediaFormatAMRWB, nullptr, "", true, false, 12650, X, X, 16000, X, X, 1},
        {"AMR emptied set keeps the current rate", kMediaFormatAMR, [](auto &p) { modes(p, {}); }, "", true, false,
         12200, X, X, X, X, X, X},
        {"AMR-WB emptied set", kMediaFormatAMRWB, [](auto &p) { modes(p, {}); }, "", true, false, 23850, X, X, X, X, X,
         X},
        {"AMR modes 7,2 follow the last", kMediaFormatAMR, [](auto &p) { modes(p, {7, 2}); }, "", true, false, 5900, X,
         X, X, X, X, X},
        {"AMR-WB last mode 9", kMediaFormatAMRWB, [](auto &p) { modes(p, {2, 9}); }, "", true, false, 0, X, X, X, X, X,
         X},
        {"AMR-WB last mode 9, profile minimum", kMediaFormatAMRWB, [](auto &p) { modes(p, {2, 9}); },
         "audio.2.enc.aud.bps.min=6600\n", true, false, 6600, X, X, X, X, X, X},
        {"audio raised to a minimum is lowered to a smaller maximum", kMediaFormatAMR, nullptr,
         "audio.1.enc.aud.bps.min=20000\naudio.1.enc.aud.bps.max=10000\n"
         "audio.1.enc.aud.hz.min=16000\naudio.1.enc.aud.hz.max=11025\naudio.1.enc.aud.ch.min=2\n",
         true, false, 10000, X, X, 11025, X, X, 2},
        {"AMR profile of the other encoder does not apply", kMediaFormatAMR, nullptr, "audio.2.enc.aud.bps.max=6600\n",
         true, false, 12200, X, X, X, X, X, X},
        {"H.264 bit rate 0 at 640x480", kMediaFormatH264, [](auto &p) { videoSize(p, 640, 480); }, "", true, false, X,
         1000000, X, X, 640, 480, X},
        {"H.264 bit rate 0 at 800x600", kMediaFormatH264, [](auto &p) { videoSize(p, 800, 600); }, "", true, false, X,
         19200, X, X, 800, 600, X},
        {"H.264 bit rate 0 at 176x144", kMediaFormatH264, nullptr, "", true, false, X, 350000, X, X, 176, 144, X},
        {"H.264 negotiated rates stand", kMediaFormatH264,
         [](auto &p) {
             // The fields are written directly here, so the parameter's lock has to be taken by
             // hand.
             android::Mutex::Autolock l(p->mLock);
             p->bit_rate = 64000;
             p->frame_rate = 15;
             p->sample_rate = 90000;
         },
         "", true, false, X, 64000, 15, 90000, 176, 144, X},
        {"H.263 keeps bit rate 0 and 8000 Hz", kMediaFormatH263_1998, nullptr, "", true, false, X, 0, 0, 8000, 176,
         144, X},
        {"H.263 bit rate raised by the profile minimum", kMediaFormatH263_2000, nullptr,
         "video.1.enc.vid.bps.min=48000\n", true, false, X, 48000, X, 8000, X, X, X},
        {"video raised to a minimum is not lowered to a smaller maximum", kMediaFormatH264, nullptr,
         "video.2.enc.vid.bps.min=2000000\nvideo.2.enc.vid.bps.max=1000000\n"
         "video.2.enc.vid.width.max=160\nvideo.2.enc.vid.height.min=160\n",
         true, false, X, 2000000, X, X, 160, 160, X},
        {"failed video configuration leaves frame rate -1", kMediaFormatH264, nullptr, "", false, true, X, 0, -1, 8000,
         176, 144, X},
        {"failed video configuration, frame rate raised to the minimum", kMediaFormatH264, nullptr,
         "video.2.enc.vid.fps.min=10\n", false, true, X, X, 10, X, X, X, X},
    };
    for (const Case &c : cases) {
        ProfilesHost host(c.profiles);
        // The flag is true for an audio session, so it has to match the format's kind.
        SessionDescriptionRef session = new SessionDescription(c.type == kMediaFormatAMR || c.type == kMediaFormatAMRWB);
        MediaDescriptionRef desc = c.withDescription ? session->createMediaDesc() : nullptr;
        // The changes go in before the stream is built and configured, and under payload type 96,
        // the same one the stream is given below.
        if (desc != nullptr && c.negotiate)
            c.negotiate(desc->get_format_parameter(false, 96, c.type));
        sp<OutputStream> out = new OutputStream(96, c.type, nullptr, desc, nullptr, nullptr, &host);
        const android::status_t err = out->configMediaParameters();
        EXPECT_EQ(err, c.withDescription ? android::OK : android::UNKNOWN_ERROR) << c.what;
        // The second check clips again even after a failed configuration. With a profile minimum
        // of 10 it lifts the frame rate from -1 to 10, and with no minimum the -1 stays.
        if (c.checkVideoAgain)
            out->checkVideoEncoderCapabilities();
        // Taken after the optional second check, so that the comparison sees its effect.
        const OutputStream::Parameters p = out->parameters();
        // Pairs each expected value with the actual one and a name, so that a single loop compares
        // them and a failure tells which parameter of which row was wrong.
        const struct {
            int32_t want, got;
            const char *name;
        } values[] = {{c.audioBitRate, p.audioBitRate, "audio bit rate"}, {c.videoBitRate, p.videoBitRate, "video bit rate"},
                      {c.frameRate, p.frameRate, "frame rate"},          {c.sampleRate, p.sampleRate, "sample rate"},
                      {c.width, p.videoWidth, "width"},                  {c.height, p.videoHeight, "height"},
                      {c.channels, p.audioChannels, "channels"}};
        for (const auto &v : values) {
            if (v.want != X) {
                EXPECT_EQ(v.got, v.want) << c.what << ": " << v.name;
            }
        }
    }
}

TEST(SendParameters, SourceAndEncoderIdsFollowTheFormat)
{
    ProfilesHost host("");
    // Configuration changes the source of the stream's own kind only. An audio format moves the
    // audio source from 11 to 7 and leaves video at 3; a video format moves the video source from
    // 3 to 1 and leaves audio at 11. The encoder id of the other kind is 1 in each row.
    const struct {
        MediaFormatType type;
        int32_t audioSource, audioEncoder, videoSource, videoEncoder;
    } cases[] = {
        {kMediaFormatAMR, 7, 1, 3, 1},
        {kMediaFormatAMRWB, 7, 2, 3, 1},
        {kMediaFormatH264, 11, 1, 1, 2},
        {kMediaFormatH263_1998, 11, 1, 1, 1},
        {kMediaFormatH263_2000, 11, 1, 1, 1},
    };
    for (const auto &c : cases) {
        // Relies on the enum order: the audio formats in this table come no later than
        // kMediaFormatAMRWB, and the video formats after it.
        SessionDescriptionRef session = new SessionDescription(c.type <= kMediaFormatAMRWB);
        sp<OutputStream> out = new OutputStream(97, c.type, nullptr, session->createMediaDesc(), nullptr, nullptr, &host);
        // Before configuration the two sources are the same for each format, which shows that the
        // ids below come from configMediaParameters() and not from the constructor.
        EXPECT_EQ(out->parameters().audioSourceId, 11);
        EXPECT_EQ(out->parameters().videoSourceId, 3);
        out->configMediaParameters();
        const OutputStream::Parameters p = out->parameters();
        EXPECT_EQ(p.audioSourceId, c.audioSource) << c.type;
        EXPECT_EQ(p.audioEncoderId, c.audioEncoder) << c.type;
        EXPECT_EQ(p.videoSourceId, c.videoSource) << c.type;
        EXPECT_EQ(p.videoEncoderId, c.videoEncoder) << c.type;
    }
}
