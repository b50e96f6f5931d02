// velotra-side send: one send side (OutputStream) for the given time.
// Audio comes from a WAV through the microphone stand-in; video from a
// synthetic camera, lent through the video-phone object, whose every
// frame is the I420 image. The process serves its own "media.player",
// which records the send side's battery reports.
#include "send_side.h"
#include "side_session.h"

#include <android/log.h>
#include <camera/Camera.h>
#include <platform/audio_sim.h>
#include <platform/clock.h>
#include <platform/log_capture.h>
#include <platform/media_player_fake.h>
#include <platform/omx_vidcodec.h>
#include <velotra/IMSVideoPhoneClient.h>
#include <velotra/MediaDescription.h>
#include <velotra/OutputStream.h>
#include <velotra/RtpSession.h>
#include <velotra/StreamAdapter.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

using namespace velotra;

namespace {

// "7,2" into modes; each must be a mode of the band.
bool parseModes(const std::string &text, bool wb, ByteVector *modes)
{
    // Walks the list with pos at the start of the next item. "7,2" yields 7 and moves pos to 2,
    // then yields 2 and moves pos to 4, past the size of 3, which ends the loop. The test is <= so
    // that "7," comes round once more for its empty last item and is refused.
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find(',', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(pos, end - pos);
        // One digit covers every mode, so "07" or a space before the digit is refused by its
        // length.
        if (item.empty() || item.size() > 1 || item[0] < '0' || item[0] > (wb ? '8' : '7'))
            return false;
        modes->push_back(uint8_t(item[0] - '0'));
        // Duplicates are kept and count: "7,7" gives two entries, and a tenth entry fails the
        // whole list.
        if (modes->size() > 9)
            return false;
        pos = end + 1;
    }
    return !modes->empty();
}

// The microphone runs at 16 kHz: an 8 kHz capture is interpolated.
bool loadCapture(const std::string &path, std::vector<int16_t> *out)
{
    std::vector<int16_t> in;
    uint32_t rate = 0;
    std::string error;
    if (!platform::read_wav(path, &in, &rate, &error, size_t(16000) * 3600)) {
        fprintf(stderr, "velotra-side: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    if (rate == 16000) {
        *out = std::move(in);
        return true;
    }
    if (rate != 8000) {
        fprintf(stderr, "velotra-side: %s: %u Hz (8000 or 16000 expected)\n", path.c_str(), rate);
        return false;
    }
    out->resize(in.size() * 2);
    // Each input sample is followed by the mean of itself and its successor; the last one has none
    // and is repeated. 100, 200 becomes 100, 150, 200, 200. The sum is formed in int, so two loud
    // samples cannot overflow 16 bits before the halving.
    for (size_t i = 0; i < in.size(); ++i) {
        const int next = i + 1 < in.size() ? in[i + 1] : in[i];
        (*out)[2 * i] = in[i];
        (*out)[2 * i + 1] = int16_t((in[i] + next) / 2);
    }
    return true;
}

bool loadImage(const std::string &path, size_t size, std::vector<uint8_t> *out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        fprintf(stderr, "velotra-side: cannot read %s\n", path.c_str());
        return false;
    }
    // Asks for one byte more than the picture holds, so that a file that is too long shows up as
    // well as one that is too short: only exactly size bytes give a matching gcount(). The spare
    // byte is cut off again afterwards.
    out->assign(size + 1, 0);
    f.read(reinterpret_cast<char *>(out->data()), std::streamsize(out->size()));
    if (size_t(f.gcount()) != size) {
        fprintf(stderr, "velotra-side: %s is not one I420 picture of %zu bytes\n", path.c_str(), size);
        return false;
    }
    out->resize(size);
    return true;
}

}  // namespace

// Arguments and input files are checked before the player is registered or a port is bound. Once
// the output stream exists, a failed start only sets rc, so that the teardown and the summary line
// still run.
int sendSide(const SendArgs &o)
{
    if (o.audio ? o.capture.empty() : o.image.empty()) {
        fprintf(stderr, "velotra-side: send needs %s\n", o.audio ? "--capture WAV" : "--image FILE.yuv");
        return 2;
    }
    const bool wb = o.type == kMediaFormatAMRWB;
    ByteVector modes;
    // An empty list means no restriction was asked for. A list given with a video codec is a usage
    // error, not ignored.
    if (!o.modes.empty() && (!o.audio || !parseModes(o.modes, wb, &modes))) {
        fprintf(stderr, "velotra-side: --modes takes AMR%s modes 0 to %d for audio\n", wb ? "-WB" : "", wb ? 8 : 7);
        return 2;
    }
    // Zero stands for an option that was not given. With the defaults the image file must hold 176
    // * 144 * 3 / 2 = 38016 bytes.
    const uint32_t width = o.width != 0 ? o.width : 176, height = o.height != 0 ? o.height : 144;
    const uint32_t fps = o.fps != 0 ? o.fps : 15;
    std::vector<int16_t> samples;
    std::vector<uint8_t> image;
    if (o.audio ? !loadCapture(o.capture, &samples) : !loadImage(o.image, size_t(width) * height * 3 / 2, &image))
        return 1;
    // The capture is at 16 kHz by now, whatever the file's rate: 8000 samples read at 8 kHz have
    // become 16000 and last 1 second. This has to be worked out here, since samples is moved into
    // the audio source further down.
    const double seconds = o.seconds > 0 ? o.seconds : o.audio ? double(samples.size()) / 16000 : 5.0;

    android::status_t err = android::OK;
    android::sp<platform::FakeMediaPlayerService> player = platform::FakeMediaPlayerService::registerService(&err);
    if (player == nullptr) {
        fprintf(stderr, "velotra-side: cannot register media.player (%d); PLATFORM_ROOT must be writable\n", err);
        return 1;
    }
    if (!o.audio)
        platform::omx_vidcodec_install();  // H.263 encodes on the platform's OMX components
    else {
        // The reset comes first, so that it cannot undo the source set after it.
        platform::audio_sim_reset();
        platform::audio_sim_set_source(std::make_shared<platform::SampleSource>(std::move(samples)));
    }

    const SideSession side = makeSideSession(o.audio, o.v6, o.remoteIp, o.remotePort);
    SessionDescriptionRef session = side.session;
    MediaDescriptionRef desc = side.desc;
    // The first argument is false on the send side; recvSide passes true for its own parameters.
    FormatParameterRef fp = desc->get_format_parameter(false, o.pt, o.type);
    if (fp == nullptr) {
        fprintf(stderr, "velotra-side: no payload parameters\n");
        return 1;
    }
    if (o.audio) {
        auto *amr = static_cast<AudioAMRFormatParameter *>(fp.get());
        // Held to the end of this branch, so that both AMR fields change under one lock. With no
        // --modes, mode_set keeps the value it came with.
        android::Mutex::Autolock l(amr->mLock);
        amr->octet_align = o.octetAlign;
        if (!modes.empty())
            amr->mode_set = modes;
    } else {
        fp->setConfig(kConfigVideoWidth, int32_t(width), nullptr, 0);
        fp->setConfig(kConfigVideoHeight, int32_t(height), nullptr, 0);
        // As a video-call application sets them: baseline profile, lowest
        // level (the OMX values).
        fp->setConfig(kConfigVideoProfile, 1, nullptr, 0);
        fp->setConfig(kConfigVideoLevel, 1, nullptr, 0);
        // Guards the direct field writes below; the setConfig calls are made before it is taken. A
        // bit rate that was not given is stored as 0.
        android::Mutex::Autolock l(fp->mLock);
        fp->frame_rate = fps;
        fp->bit_rate = o.bitrate;
        fp->sample_rate = 90000;
    }
    RtpSessionRef rtpSession = new RtpSession(o.audio, session, nullptr);
    StreamAdapterRef adapter = rtpSession->getStreamAdapter(desc.get(), desc, nullptr);
    if (adapter == nullptr) {
        fprintf(stderr, "velotra-side: cannot bind a local RTP port on %s\n", session->mLocalAddr.ip.c_str());
        return 1;
    }

    // The camera, lent by the video-phone object as the application set it.
    IMSVideoPhoneClient *phone = o.audio ? nullptr : IMSVideoPhoneClient::instance();
    intptr_t cameraToken = 0;
    VTCameraItem camera;
    if (phone != nullptr) {
        android::SyntheticCameraConfig cfg;
        cfg.id = 0;
        cfg.videoSizes = std::to_string(width) + "x" + std::to_string(height);
        cfg.frameRates = std::to_string(fps);
        cfg.frameFormat = android::CameraParameters::PIXEL_FORMAT_YUV420P_I420;
        // The picture's bytes move into the camera's configuration, so image is not to be used
        // after this.
        cfg.image = std::move(image);
        android::SyntheticCamera::add(cfg);
        const android::sp<android::SyntheticCamera> cam = android::SyntheticCamera::find(0);
        // Lending takes two steps: setCamera yields a token, and the token is exchanged for the
        // camera and proxy handed to the stream. The same token gives the camera back at the end,
        // so it is kept until then.
        if (phone->setCamera(cam, cam->getRecordingProxy(), &cameraToken) != android::OK ||
            phone->getCameraItemFromToken(cameraToken, &camera) != android::OK) {
            fprintf(stderr, "velotra-side: the video phone lent no camera\n");
            return 1;
        }
    }

    int streamId = 0;
    android::sp<OutputStream> out = new OutputStream(o.pt, o.type, adapter, desc, nullptr, &streamId);
    if (phone != nullptr)
        out->setCamera(camera.camera, camera.cameraProxy);
    printf("port %u\n", unsigned(rtpSession->getRtpPort()));
    // Output to a pipe is buffered, so without the flush a reader waiting for the port would see
    // nothing until the process ends.
    fflush(stdout);
    int rc = 0;
    // The direction is set before the start, and if that fails the start is not attempted.
    if (adapter->setDirection(2) != android::OK || out->start() != android::OK) {
        fprintf(stderr, "velotra-side: the send side did not start\n");
        rc = 1;
    }
    if (rc == 0)
        platform::clock_sleep_ns(int64_t(seconds * 1e9));
    // The counters are read while the stream still has its writer, before stop() and clear().
    // Without a writer they stay zero from the initialiser.
    RtpSendInfo sent{};
    if (out->writer() != nullptr)
        sent = out->writer()->getRTPSent();
    platform::log_set_stderr_priority(ANDROID_LOG_FATAL);  // stopping ends reads with errors
    out->stop();
    // This reference to the stream goes before the camera is returned, and the adapter goes before
    // its session.
    out.clear();
    if (phone != nullptr)
        phone->restoreCameraFromToken(cameraToken);
    adapter.clear();
    rtpSession.clear();
    endAudioGroup();
    fprintf(stderr, "velotra-side: %u packets, %u payload bytes, battery", sent.packetCount, sent.octetCount);
    for (uint32_t flags : player->batteryData())
        fprintf(stderr, " %u", flags);
    fprintf(stderr, "\n");
    return rc;
}
