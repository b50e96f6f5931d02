// velotra-host [--init] [--cp-tty PATH] [--cp-call-timeout MS]
// [--camera ID:FACING:ORIENT:SIZES:RATES]... [--display] [--capture WAV]
// [--playback WAV]: runs the streaming service in this process; --cp-tty
// points the CP link at PATH instead of "/dev/cpdatatty2",
// --cp-call-timeout bounds the wait of a two-way call to the CP (default
// 5000 ms). --camera adds a
// synthetic camera (e.g. 0:1:270:640x480,176x144:15,30) and registers the
// test service "media.camera", whose code 1 (int32 id) replies the
// camera's ICamera and recording-proxy binders, as an application hands
// them over; --display registers "test.display", whose code 1 replies a
// new buffer producer of a window that records what is queued to it.
// --capture makes the audio device's microphone hear the samples of WAV
// (16-bit mono, 8 or 16 kHz; silence after its end); --playback keeps
// what the speaker plays and writes it to WAV (16 kHz) when the process
// is told to end.
// A "media.player" stand-in is registered when none runs. Without --init
// it registers the service on the main thread and joins
// the binder pool there; with --init it starts it through
// MediaManager::Init. Prints "ready" once registered; ends on SIGTERM.
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <binder/ProcessState.h>
#include <camera/Camera.h>
#include <ui/MemoryWindow.h>
#include <platform/audio_sim.h>
#include <platform/media_player_fake.h>
#include <velotra/MediaManager.h>
#include <velotra/VelotraService.h>
#include <platform/omx_audiocodec.h>

#include "cpbinder/Binder.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

using android::Parcel;
using android::sp;
using android::status_t;

class CameraService : public android::BBinder {
protected:
    status_t onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags) override
    {
        if (code != 1)
            return BBinder::onTransact(code, data, reply, flags);
        int32_t id = -1;
        if (data.readInt32(&id) != android::OK)
            return android::BAD_VALUE;
        const sp<android::SyntheticCamera> cam = android::SyntheticCamera::find(id);
        if (cam == nullptr)
            return android::NAME_NOT_FOUND;
        reply->writeStrongBinder(android::IInterface::asBinder(sp<android::ICamera>(cam)));
        reply->writeStrongBinder(android::IInterface::asBinder(cam->getRecordingProxy()));
        return android::OK;
    }
};

class DisplayService : public android::BBinder {
protected:
    status_t onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags) override
    {
        if (code != 1)
            return BBinder::onTransact(code, data, reply, flags);
        const sp<android::IGraphicBufferProducer> p = new android::WindowProducer(new android::MemoryWindow());
        return reply->writeStrongBinder(android::IInterface::asBinder(p));
    }
};

bool number(const std::string &t, long lo, long hi, int *out)
{
    char *end = nullptr;
    const long v = std::strtol(t.c_str(), &end, 10);
    if (t.empty() || *end != '\0' || v < lo || v > hi)
        return false;
    *out = int(v);
    return true;
}

// ID:FACING:ORIENT:SIZES:RATES
bool parseCamera(const char *arg, android::SyntheticCameraConfig *c)
{
    std::string f[5];
    std::string s(arg);
    for (int i = 0; i < 5; ++i) {
        const size_t colon = s.find(':');
        if ((colon == std::string::npos) != (i == 4))
            return false;
        f[i] = s.substr(0, colon);
        s = colon == std::string::npos ? std::string() : s.substr(colon + 1);
    }
    if (!number(f[0], 0, 99, &c->id) || !number(f[1], 0, 1, &c->facing) || !number(f[2], 0, 359, &c->orientation))
        return false;
    android::Vector<android::Size> sizes;
    android::CameraParameters p;
    p.set(android::CameraParameters::KEY_SUPPORTED_VIDEO_SIZES, f[3].c_str());
    p.getSupportedVideoSizes(sizes);
    if (sizes.size() == 0 || f[4].empty())
        return false;
    c->videoSizes = f[3];
    c->frameRates = f[4];
    return true;
}

// The device runs at 16 kHz: an 8 kHz file is brought up by linear
// interpolation.
bool loadCapture(const char *path)
{
    std::vector<int16_t> samples;
    uint32_t rate = 0;
    std::string error;
    if (!platform::read_wav(path, &samples, &rate, &error, size_t(1) << 26)) {
        std::fprintf(stderr, "velotra-host: %s: %s\n", path, error.c_str());
        return false;
    }
    if (rate == 8000) {
        std::vector<int16_t> up(samples.size() * 2);
        for (size_t i = 0; i < samples.size(); ++i) {
            const int next = i + 1 < samples.size() ? samples[i + 1] : samples[i];
            up[2 * i] = samples[i];
            up[2 * i + 1] = int16_t((samples[i] + next) / 2);
        }
        samples.swap(up);
    } else if (rate != 16000) {
        std::fprintf(stderr, "velotra-host: %s: %u Hz (8000 or 16000 wanted)\n", path, unsigned(rate));
        return false;
    }
    platform::audio_sim_set_source(std::make_shared<platform::SampleSource>(std::move(samples)));
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    bool init = false, display = false, cameras = false;
    const char *cpTty = nullptr;
    int cpTimeout = 0;
    const char *capture = nullptr;
    const char *playback = nullptr;
    for (int i = 1; i < argc; ++i) {
        android::SyntheticCameraConfig cam;
        if (std::strcmp(argv[i], "--init") == 0) {
            init = true;
        } else if (std::strcmp(argv[i], "--cp-tty") == 0 && i + 1 < argc) {
            cpTty = argv[++i];
        } else if (std::strcmp(argv[i], "--cp-call-timeout") == 0 && i + 1 < argc &&
                   number(argv[i + 1], 1, 600000, &cpTimeout)) {
            ++i;
        } else if (std::strcmp(argv[i], "--camera") == 0 && i + 1 < argc && parseCamera(argv[i + 1], &cam)) {
            android::SyntheticCamera::add(cam);
            cameras = true;
            ++i;
        } else if (std::strcmp(argv[i], "--display") == 0) {
            display = true;
        } else if (std::strcmp(argv[i], "--capture") == 0 && i + 1 < argc) {
            capture = argv[++i];
        } else if (std::strcmp(argv[i], "--playback") == 0 && i + 1 < argc) {
            playback = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--init] [--cp-tty PATH] [--cp-call-timeout MS] "
                         "[--camera ID:FACING:ORIENT:SIZES:RATES]... [--display] [--capture WAV] [--playback WAV]\n",
                         argv[0]);
            return 2;
        }
    }
    if (capture != nullptr && !loadCapture(capture))
        return 1;
    std::shared_ptr<platform::MemorySink> sink;
    if (playback != nullptr) {
        sink = std::make_shared<platform::MemorySink>();
        platform::audio_sim_set_sink(sink);
    }
    // Every thread of the process inherits the mask; one waits for the end.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::thread([stop, sink, playback] {
        int sig = 0;
        sigwait(&stop, &sig);
        int status = 0;
        if (sink != nullptr) {
            const std::vector<int16_t> played = sink->samples();
            if (!platform::write_wav(playback, played.data(), played.size(), 16000)) {
                std::fprintf(stderr, "velotra-host: cannot write %s\n", playback);
                status = 1;
            }
        }
        std::fflush(stdout);
        _exit(status);
    }).detach();

    // The OMX audio encoders code through Debian's codecs and libaudcodec.
    platform::omx_audiocodec_install();
    // The send side reports to "media.player": the platform's, or ours
    // when none runs.
    if (android::defaultServiceManager()->checkService(android::String16(u"media.player")) == nullptr)
        platform::FakeMediaPlayerService::registerService();
    if (cameras)
        android::defaultServiceManager()->addService(android::String16(u"media.camera"), new CameraService());
    if (display)
        android::defaultServiceManager()->addService(android::String16(u"test.display"), new DisplayService());

    if (cpTimeout > 0)
        velotra::ProcessState::setCallTimeoutMs(cpTimeout);
    if (cpTty) {
        // Open the link now: the reader answers the CP's pings and lookups.
        velotra::ProcessState::setTtyPath(cpTty);
        velotra::ProcessState::self(true);
    }
    if (init) {
        if (velotra::SingletonT<velotra::MediaManager>::getInstance()->Init(nullptr, nullptr) != 0)
            return 1;
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;)
            pause();
    }
    startVelotraServer();
    android::ProcessState::self()->startThreadPool();
    std::printf("ready\n");
    std::fflush(stdout);
    android::IPCThreadState::self()->joinThreadPool(true);
    return 0;
}
