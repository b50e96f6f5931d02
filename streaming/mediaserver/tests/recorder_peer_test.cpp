// Recordings of every audio file format read back by ffprobe; the AMR
// frames the encoder client hands out equal opencore's for the same PCM.
#include <velotra/VelotraRecorder.h>

#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/OMXCodec.h>
#include <platform/audio_sim.h>
#include <platform/omx_audiocodec.h>
#include <platform/omx_fake.h>
#include <platform/omx_vidcodec.h>
#include <camera/Camera.h>
#include <hardware/gralloc.h>

#include <opencore-amrnb/interf_enc.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace velotra {
namespace {

using android::MediaBuffer;
using android::MetaData;
using android::sp;

// Returns what the command wrote to standard output, or an empty string if the pipe cannot be
// opened. The exit status is dropped, so callers judge by the text alone; error messages are in it
// when the command itself redirects them with 2>&1.
std::string run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof(buf), p)) > 0;)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Records a tone once for each format and encoder pair, then compares the codec, rate, channel
// count and duration that ffprobe reads from the file with the table.
TEST(RecorderPeer, AudioFormatsReadBack)
{
    platform::omx_audiocodec_install();
    struct Case {
        const char *what;
        int format, encoder;
        const char *probe;  // codec_name,sample_rate,channels
    } cases[] = {
        {"AMR-NB 3GPP", 1, 1, "amr_nb,8000,1"},
        {"AMR-WB MPEG-4", 2, 2, "amr_wb,16000,1"},
        {"AMR-NB file", 3, 1, "amr_nb,8000,1"},
        {"AMR-WB file", 4, 2, "amr_wb,16000,1"},
        {"ADTS", 6, 3, "aac,8000,1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        platform::audio_sim_reset();
        // With n counted at 16000 samples a second this is a 500 Hz sine, 32 samples to a period.
        // The source is set again in each pass because the reset comes just before it.
        platform::audio_sim_set_source(std::make_shared<platform::GeneratorSource>(
            [](uint64_t n) { return int16_t(8000 * std::sin(2 * M_PI * 500 * double(n) / 16000)); }));
        char path[] = "/tmp/recpeerXXXXXX";
        const int fd = mkstemp(path);
        VelotraRecorder r;
        r.setAudioSource(4);
        r.setOutputFormat(c.format);
        r.setAudioEncoder(c.encoder);
        // The AMR-WB cases ask for 16000 Hz explicitly. The others set no parameters and are
        // expected to come out at 8000 Hz.
        if (c.encoder == 2)
            r.setParameters(android::String8("audio-param-sampling-rate=16000;audio-param-encoding-bitrate=23050"));
        r.setOutputFile(fd, 0, 0);
        // The descriptor is closed before start, so the recording can succeed only if the recorder
        // holds a duplicate of its own.
        close(fd);
        ASSERT_EQ(r.start(), 0);
        // ADTS frames are 128 ms at 8 kHz: a longer run for the probe.
        const int ms = c.format == 6 ? 1000 : 400;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        ASSERT_EQ(r.stop(), 0);
        const std::string p(path);
        const std::string got =
            run("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" + p + "'");
        // ffprobe prints one line per stream, so comparing the whole text also shows that the file
        // has a single track.
        EXPECT_EQ(got, std::string(c.probe) + "\n");
        const double d = std::atof(
            run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + p + "'").c_str());
        // The margin is a little more than one ADTS frame (1024 samples at 8 kHz, 0.128 s). A 400
        // ms run may read as 0.25 to 0.55 s, the 1000 ms run as 0.85 to 1.15 s.
        EXPECT_NEAR(d, ms / 1000.0, 0.15);
        unlink(path);
    }
    platform::audio_sim_reset();
}

// Records the same synthetic camera with three video encoders in turn, with sound beside the
// picture. Each pass has its own recorder and file, and the camera stays registered until the loop
// is over.
TEST(RecorderPeer, CameraRecordings)
{
    platform::omx_audiocodec_install();
    platform::omx_vidcodec_install();
    platform::audio_sim_reset();
    android::SyntheticCameraConfig cfg;
    cfg.id = 0;
    cfg.videoSizes = "320x240,176x144";
    cfg.frameRates = "15,30";
    ASSERT_TRUE(android::SyntheticCamera::add(cfg));
    struct Case {
        int videoEncoder;
        const char *codec;
    } cases[] = {{1, "h263"}, {2, "h264"}, {3, "mpeg4"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codec);
        sp<android::SyntheticCamera> cam = android::SyntheticCamera::find(0);
        ASSERT_NE(cam, nullptr);
        char path[] = "/tmp/reccamXXXXXX";
        const int fd = mkstemp(path);
        VelotraRecorder r;
        ASSERT_EQ(r.setCamera(cam, cam->getRecordingProxy()), 0);
        r.setVideoSource(1);
        r.setAudioSource(4);
        r.setOutputFormat(2);
        r.setVideoEncoder(c.videoEncoder);
        r.setVideoSize(176, 144);
        r.setVideoFrameRate(15);
        r.setOutputFile(fd, 0, 0);
        close(fd);
        ASSERT_EQ(r.start(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ASSERT_EQ(r.stop(), 0);
        const std::string p(path);
        // The video track comes first. The audio track has no width or height, so its line is the
        // codec name alone; no audio encoder was set, and amr_nb is what the default must give.
        EXPECT_EQ(run("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + p + "'"),
                  std::string(c.codec) + ",176,144\namr_nb\n");
        // Every picture decodes.
        EXPECT_EQ(run("ffmpeg -nostdin -v error -i '" + p + "' -map 0:v -f null - 2>&1"), "");
        const int frames = std::atoi(run("ffprobe -v error -count_frames -select_streams v -show_entries "
                                         "stream=nb_read_frames -of csv=p=0 '" + p + "'").c_str());
        // 700 ms at 15 frames a second is about 10 pictures; the lower bound of 5 leaves room for
        // a slow start.
        EXPECT_GE(frames, 5);
        unlink(path);
    }
    android::SyntheticCamera::removeAll();
}

// Time lapse: one picture per 200 ms of a 15 fps camera, played at the
// 15 fps of the recording; no audio track.
TEST(RecorderPeer, TimeLapseRecording)
{
    platform::omx_vidcodec_install();
    android::SyntheticCameraConfig cfg;
    cfg.id = 1;
    cfg.videoSizes = "176x144";
    cfg.frameRates = "15";
    ASSERT_TRUE(android::SyntheticCamera::add(cfg));
    sp<android::SyntheticCamera> cam = android::SyntheticCamera::find(1);
    char path[] = "/tmp/reclapseXXXXXX";
    const int fd = mkstemp(path);
    VelotraRecorder r;
    ASSERT_EQ(r.setCamera(cam, cam->getRecordingProxy()), 0);
    r.setVideoSource(1);
    // An audio source is set here too, yet the probe below accepts h264 alone: time lapse has to
    // leave the sound out.
    r.setAudioSource(4);
    r.setOutputFormat(2);
    r.setVideoEncoder(2);
    ASSERT_EQ(r.setParameters(android::String8("video-param-camera-id=1;time-lapse-enable=1;"
                                               "time-between-time-lapse-frame-capture=200")),
              0);
    r.setOutputFile(fd, 0, 0);
    close(fd);
    ASSERT_EQ(r.start(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    ASSERT_EQ(r.stop(), 0);
    const std::string p(path);
    EXPECT_EQ(run("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + p + "'"), "h264\n");
    const std::string pts = run("ffprobe -v error -show_entries packet=pts_time -of csv=p=0 '" + p + "'");
    std::vector<double> times;
    // Splits the output into one number per line. For "0.000000\n0.066667\n" the first newline is
    // at 8, so the next number starts at 9. A last line without a newline is taken to the end of
    // the text and finishes the loop.
    for (size_t at = 0; at < pts.size();) {
        const size_t nl = pts.find('\n', at);
        times.push_back(std::atof(pts.substr(at, nl - at).c_str()));
        at = nl == std::string::npos ? pts.size() : nl + 1;
    }
    // Captures at 0, 200 and so on up to 1200 ms make 7 pictures in 1300 ms; 5 to 8 allows for
    // uneven starting and stopping.
    EXPECT_GE(times.size(), 5u);
    EXPECT_LE(times.size(), 8u);
    // Times follow the playback rate and not the capture interval: picture 3, taken about 600 ms
    // in, has to be stamped 0.2 s.
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i], double(i) / 15, 0.002) << i;
    unlink(path);
    android::SyntheticCamera::removeAll();
}

// A client draws pictures into the recorder's surface: an H.264 track of
// that size with every picture queued.
TEST(RecorderPeer, SurfaceRecording)
{
    platform::omx_vidcodec_install();
    char path[] = "/tmp/recsurfXXXXXX";
    const int fd = mkstemp(path);
    VelotraRecorder r;
    r.setVideoSource(2);
    r.setOutputFormat(2);
    r.setVideoEncoder(2);
    r.setVideoSize(176, 144);
    r.setVideoFrameRate(15);
    r.setOutputFile(fd, 0, 0);
    close(fd);
    // The producer exists only once the recorder has started, so the same query gives null here
    // and a surface after start.
    EXPECT_EQ(r.querySurfaceMediaSource(), nullptr);
    ASSERT_EQ(r.start(), 0);
    sp<android::IGraphicBufferProducer> producer = r.querySurfaceMediaSource();
    ASSERT_NE(producer, nullptr);
    sp<android::ANativeWindow> w = producer->window();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->connect(android::NATIVE_WINDOW_API_CPU), 0);
    ASSERT_EQ(w->setBuffersGeometry(176, 144, android::HAL_PIXEL_FORMAT_YCbCr_420_P), 0);
    ASSERT_EQ(w->setBufferCount(3), 0);
    const gralloc_module_t *gr = nullptr;
    ASSERT_EQ(hw_get_module(GRALLOC_HARDWARE_MODULE_ID, &gr), 0);
    const int kPictures = 12;
    for (int n = 0; n < kPictures; ++n) {
        sp<android::ANativeWindowBuffer> b;
        ASSERT_EQ(w->dequeueBuffer(&b), 0);
        void *vaddr = nullptr;
        ASSERT_EQ(gr->lock(gr, b->handle, android::GRALLOC_USAGE_SW_WRITE_OFTEN, 0, 0, 176, 144, &vaddr), 0);
        // The luma plane takes the height rounded up to a multiple of 16, and chroma begins after
        // that many rows. 144 is already a multiple and stays 144; 150 would become 160.
        const int stride = b->stride, rows = (b->height + 15) & ~15;
        uint8_t *y = static_cast<uint8_t *>(vaddr);
        // A diagonal ramp that moves by 8 levels from one picture to the next, so successive
        // pictures differ.
        for (int row = 0; row < 144; ++row)
            for (int x = 0; x < 176; ++x)
                y[row * stride + x] = uint8_t((x + row + 8 * n) & 0xff);
        // The two 4:2:0 chroma planes together are half the size of the luma plane; 0x80 is the
        // neutral value, which makes the picture grey.
        std::memset(y + stride * rows, 0x80, size_t(stride) * rows / 2);
        gr->unlock(gr, b->handle);
        // Nanoseconds, 1/15 s apart, although the loop queues a picture about every 20 ms.
        w->setBuffersTimestamp(int64_t(n) * 66666667);
        ASSERT_EQ(w->queueBuffer(b), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Gives the encoder time to take the last queued pictures before the stop; the count below
    // must be exactly 12.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(r.stop(), 0);
    const std::string p(path);
    EXPECT_EQ(run("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + p + "'"),
              "h264,176,144\n");
    EXPECT_EQ(std::atoi(run("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" +
                            p + "'").c_str()),
              kPictures);
    unlink(path);
}

// The frames of an AMR-NB file recorded from the microphone equal
// opencore's coding of what the engine's 8 kHz input carries (every
// second sample of the 16 kHz capture).
TEST(RecorderPeer, AmrFileFramesEqualTheEncoders)
{
    platform::omx_audiocodec_install();
    platform::audio_sim_reset();
    // Three seconds of samples, well beyond the 600 ms recorded, so the comparison below has input
    // for each frame in the file.
    std::vector<int16_t> capture(16000 * 3);
    // The added term runs from -150 to 150 and keeps the signal from repeating with the sine, so a
    // lost or shifted sample shows up as a different frame.
    for (size_t i = 0; i < capture.size(); ++i)
        capture[i] = int16_t(7000 * std::sin(2 * M_PI * 440 * double(i) / 16000) + int(i * 7919 % 301) - 150);
    platform::audio_sim_set_source(std::make_shared<platform::SampleSource>(capture));
    char path[] = "/tmp/recamrXXXXXX";
    const int fd = mkstemp(path);
    VelotraRecorder r;
    r.setAudioSource(4);
    r.setOutputFormat(3);
    r.setOutputFile(fd, 0, 0);
    ASSERT_EQ(r.start(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_EQ(r.stop(), 0);
    std::vector<uint8_t> file;
    // The descriptor was kept open for reading back. Duplicates of a descriptor share one file
    // offset, so it has to be put back to the start after the recorder's writes.
    lseek(fd, 0, SEEK_SET);
    uint8_t buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof(buf))) > 0;)
        file.insert(file.end(), buf, buf + n);
    close(fd);
    unlink(path);
    ASSERT_GT(file.size(), 6u + 32 * 10);
    ASSERT_EQ(std::string(file.begin(), file.begin() + 6), "#!AMR\n");
    // The argument 0 turns discontinuous transmission off, so silence is coded as full frames too.
    // The encoder carries state from frame to frame, hence one instance for the whole file, fed in
    // order from the first frame.
    void *enc = Encoder_Interface_init(0);
    size_t frames = 0;
    // Skips the 6-byte file header. An MR122 frame takes 32 bytes, one header byte and 31 of
    // speech, and holds 160 samples or 20 ms. An incomplete frame at the end is not compared.
    for (size_t at = 6; at + 32 <= file.size(); at += 32, ++frames) {
        std::vector<int16_t> speech(160);
        // Frame 1 starts at file sample 160, which is capture[320]: the even samples of the 16 kHz
        // signal make the 8 kHz one.
        for (size_t k = 0; k < 160; ++k)
            speech[k] = capture[2 * (frames * 160 + k)];
        unsigned char out[64];
        ASSERT_EQ(Encoder_Interface_Encode(enc, MR122, speech.data(), out, 0), 32);
        ASSERT_EQ(std::vector<uint8_t>(out, out + 32), std::vector<uint8_t>(file.begin() + ptrdiff_t(at),
                                                                             file.begin() + ptrdiff_t(at + 32)))
            << "frame " << frames;
    }
    Encoder_Interface_exit(enc);
    EXPECT_GE(frames, 20u);
    platform::audio_sim_reset();
}

// Feeds a fixed block of 16-bit samples to the codec as a media source. Neither start nor stop
// rewinds it, so one object serves one pass.
class PcmSource : public android::MediaSource {
public:
    explicit PcmSource(std::vector<int16_t> pcm) : pcm_(std::move(pcm)) {}
    android::status_t start(MetaData *) override { return android::OK; }
    android::status_t stop() override { return android::OK; }
    sp<MetaData> getFormat() override { return new MetaData; }
    // Piece lengths depend on the position: 97 samples at 0, 194 at 97, 177 at 291. They do not
    // line up with the 160-sample frames, and the last piece is cut to what is left.
    android::status_t read(MediaBuffer **out, const ReadOptions *) override
    {
        // Uneven pieces, so the encoder gathers its frames itself.
        const size_t n = std::min<size_t>(pcm_.size() - pos_, 97 + (pos_ % 211));
        if (n == 0)
            return android::ERROR_END_OF_STREAM;
        auto *b = new MediaBuffer(n * 2);
        std::memcpy(b->data(), pcm_.data() + pos_, n * 2);
        b->add_ref();
        // One sample at 8 kHz lasts 125 microseconds, so a piece starting at sample 97 is stamped
        // 12125.
        b->meta_data()->setInt64(android::kKeyTime, int64_t(pos_) * 125);
        pos_ += n;
        *out = b;
        return android::OK;
    }

private:
    std::vector<int16_t> pcm_;
    size_t pos_ = 0;
};

// Codes one second of PCM twice, directly with opencore and through the OMX encoder client, and
// requires the same bytes frame by frame together with regular timestamps.
TEST(RecorderPeer, AmrFramesEqualTheEncoders)
{
    platform::omx_audiocodec_install();
    std::vector<int16_t> pcm(160 * 50);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(6000 * std::sin(2 * M_PI * 700 * double(i) / 8000) + (int(i * 7919) % 200) - 100);
    std::vector<std::vector<uint8_t>> want;
    void *enc = Encoder_Interface_init(0);
    for (size_t f = 0; f < 50; ++f) {
        // opencore filters the speech it is given in place: a copy each.
        std::vector<int16_t> speech(pcm.begin() + ptrdiff_t(f * 160), pcm.begin() + ptrdiff_t(f * 160 + 160));
        unsigned char out[64];
        const int n = Encoder_Interface_Encode(enc, MR122, speech.data(), out, 0);
        want.emplace_back(out, out + n);
    }
    Encoder_Interface_exit(enc);

    sp<MetaData> meta = new MetaData;
    meta->setCString(android::kKeyMIMEType, android::MEDIA_MIMETYPE_AUDIO_AMR_NB);
    meta->setInt32(android::kKeySampleRate, 8000);
    meta->setInt32(android::kKeyChannelCount, 1);
    meta->setInt32(android::kKeyBitRate, 12200);
    // 320 bytes is one frame of input: 160 samples of two bytes.
    meta->setInt32(android::kKeyMaxInputSize, 320);
    sp<android::IOMX> omx = new platform::FakeOMX();
    sp<android::MediaSource> codec = android::OMXCodec::Create(omx, meta, true, new PcmSource(pcm));
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(codec->start(), android::OK);
    std::vector<std::vector<uint8_t>> got;
    std::vector<int64_t> times;
    MediaBuffer *b = nullptr;
    // The loop ends on any status but OK, an error as well as the end of the stream; the frame
    // count checked afterwards tells an early end from a complete run.
    while (codec->read(&b) == android::OK) {
        const uint8_t *d = static_cast<const uint8_t *>(b->data()) + b->range_offset();
        got.emplace_back(d, d + b->range_length());
        // Stays -1 if the buffer carries no time, which the comparison below then reports.
        int64_t t = -1;
        b->meta_data()->findInt64(android::kKeyTime, &t);
        times.push_back(t);
        b->release();
    }
    EXPECT_EQ(codec->stop(), android::OK);
    // Has to stop the test on a mismatch, since the loop below indexes want by the positions of
    // got.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], want[i]) << "frame " << i;
        // 160 samples at 125 microseconds make 20000, so frame 3 is due at 60000 whatever pieces
        // the source delivered.
        EXPECT_EQ(times[i], int64_t(i) * 20000);
    }
}

}  // namespace
}  // namespace velotra
