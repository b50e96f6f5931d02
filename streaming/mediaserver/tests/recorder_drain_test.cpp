// A camera recording stopped in the middle of a group of pictures holds
// every frame the camera delivered: stop lets the camera source hand over
// the frames it holds and the encoder code them (ffprobe counts the
// pictures). RECORDING_SECONDS sets the length (3 s by default; the slow
// run records 60 s).
#include <velotra/VelotraRecorder.h>

#include <camera/Camera.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/OMXCodec.h>
#include <platform/audio_sim.h>
#include <platform/omx_vidcodec.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace velotra {
namespace {

using android::sp;

std::string run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    pclose(p);
    return out;
}

TEST(RecorderDrain, StopMidGroupKeepsEveryDeliveredFrame)
{
    const char *env = getenv("RECORDING_SECONDS");
    const int seconds = env ? atoi(env) : 3;
    ASSERT_GT(seconds, 0);
    platform::omx_vidcodec_install();
    platform::audio_sim_reset();
    android::OMXCodec::clearCreations();
    android::SyntheticCameraConfig cfg;
    cfg.id = 3;
    cfg.videoSizes = "176x144";
    cfg.frameRates = "15";
    ASSERT_TRUE(android::SyntheticCamera::add(cfg));
    sp<android::SyntheticCamera> cam = android::SyntheticCamera::find(3);
    ASSERT_NE(cam, nullptr);
    char path[] = "/tmp/recdrainXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    VelotraRecorder r;
    ASSERT_EQ(r.setCamera(cam, cam->getRecordingProxy()), 0);
    r.setVideoSource(1);
    r.setOutputFormat(2);
    r.setVideoEncoder(2);
    r.setVideoSize(176, 144);
    r.setVideoFrameRate(15);
    ASSERT_EQ(r.setParameters(android::String8("video-param-camera-id=3;video-param-i-frames-interval=1")), 0);
    r.setOutputFile(fd, 0, 0);
    close(fd);
    ASSERT_EQ(r.start(), 0);
    // Seven frames into a one-second group: the camera's frame count is
    // the event waited for (its clock paces it).
    const int target = seconds * 15 + 7;
    for (int i = 0; i < 600000 && cam->framesDelivered() < target; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(cam->framesDelivered(), target);
    // The camera's thread hands a frame over outside its lock: one frame
    // counted before the stop may still be on its way and meet a stopped
    // source, which gives it back unrecorded.
    const int before = cam->framesDelivered();
    ASSERT_EQ(r.stop(), 0);
    // Every frame goes back to the camera, the last perhaps after the stop
    // returned (the camera thread's callback).
    for (int i = 0; i < 60000 && cam->framesReturned() < cam->framesDelivered(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int delivered = cam->framesDelivered();
    const std::string p(path);
    EXPECT_EQ(run("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + p + "'"),
              "h264,176,144\n");
    const int frames = atoi(run("ffprobe -v error -count_frames -select_streams v -show_entries "
                                "stream=nb_read_frames -of csv=p=0 '" + p + "'").c_str());
    EXPECT_GE(frames, before - 1) << "recorded " << frames << " of " << before << " delivered before the stop";
    EXPECT_LE(frames, delivered) << "recorded " << frames << " of " << delivered;
    // Every picture decodes (at the camera's own times: a loaded host
    // delivers frames unevenly, so no frame-rate conversion).
    EXPECT_EQ(run("ffmpeg -nostdin -v error -i '" + p +
                  "' -map 0:v -fps_mode passthrough -enc_time_base -1 -f null - 2>&1"),
              "");
    EXPECT_EQ(cam->framesReturned(), delivered);
    // The encoder was given the camera's frames as metadata.
    bool metadata = false;
    for (const auto &c : android::OMXCodec::creations())
        metadata |= c.created && c.encoder && (c.flags & android::OMXCodec::kStoreMetaDataInVideoBuffers);
    EXPECT_TRUE(metadata);
    printf("%d s: %d frames delivered (%d before the stop), %d in the file\n", seconds, delivered, before, frames);
    unlink(path);
    android::SyntheticCamera::removeAll();
}

}  // namespace
}  // namespace velotra
