// velotra-host [--init] [--cp-tty PATH] [--cp-call-timeout MS]
// [--camera ID:FACING:ORIENT:SIZES:RATES]... [--display]: runs the
// streaming service in this process; --cp-tty points the CP link at PATH
// instead of "/dev/cpdatatty2", --cp-call-timeout bounds the wait of a
// two-way call to the CP (default 5000 ms). --camera adds a
// synthetic camera (e.g. 0:1:270:640x480,176x144:15,30) and registers the
// test service "media.camera", whose code 1 (int32 id) replies the
// camera's ICamera and recording-proxy binders, as an application hands
// them over; --display registers "test.display", whose code 1 replies a
// new buffer producer of a window that records what is queued to it.
// Without --init it registers the service on the main thread and joins
// the binder pool there; with --init it starts it through
// MediaManager::Init. Prints "ready" once registered; ends on SIGTERM.
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <binder/ProcessState.h>
#include <camera/Camera.h>
#include <ui/MemoryWindow.h>
#include <velotra/MediaManager.h>
#include <velotra/VelotraService.h>

#include "cpbinder/Binder.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <cstdio>
#include <cstring>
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

}  // namespace

int main(int argc, char **argv)
{
    bool init = false, display = false, cameras = false;
    const char *cpTty = nullptr;
    int cpTimeout = 0;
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
        } else {
            std::fprintf(stderr,
                         "usage: %s [--init] [--cp-tty PATH] [--cp-call-timeout MS] [--camera ID:FACING:ORIENT:SIZES:RATES]... "
                         "[--display]\n",
                         argv[0]);
            return 2;
        }
    }
    // Every thread of the process inherits the mask; one waits for the end.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::thread([stop] {
        int sig = 0;
        sigwait(&stop, &sig);
        std::fflush(stdout);
        _exit(0);
    }).detach();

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
