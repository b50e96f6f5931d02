// velotra-side: one side of a media stream over the engine. recv takes one
// payload type from the first RTP source that arrives, through the receive
// side (InputStream, its decoders and renderer): pictures go onto a window
// that writes each queued one as a framemd5 line (packed yuv420p), audio
// plays into a WAV file. It prints "port N", its local RTP port, first.
#include <android/log.h>
#include <platform/audio_sim.h>
#include <platform/clock.h>
#include <platform/log_capture.h>
#include <platform/omx_vidcodec.h>
#include <ui/MemoryWindow.h>
#include <velotra/InputStream.h>
#include <velotra/InputStreamHost.h>
#include <velotra/MediaDescription.h>
#include <velotra/RtpSession.h>
#include <velotra/RtpSource.h>
#include <velotra/StreamAdapter.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "endpoint.h"
#include "md5.h"
#include "send_side.h"
#include "side_session.h"

using namespace velotra;

namespace {

// Returns the exit status for a usage error, so that main can return the call itself.
int usage()
{
    fprintf(stderr,
            "usage: velotra-side send|recv --codec NAME --pt N --remote IP:PORT [--octet-align] [--modes LIST]\n"
            "                    [--size WxH] [--fps N] [--bitrate N] [--capture WAV] [--image FILE.yuv]\n"
            "                    [--playback WAV] [--framemd5 OUT] [--yuv OUT.yuv] [--seconds S]\n"
            "       (NAME: amr, amr-wb, h264, h263-1998, h263-2000)\n");
    return 2;
}

// Zero or an empty string means the option was not given. Payload type 0 is within the accepted
// range, so havePt records its presence separately; haveRemote does the same for the endpoint.
struct Options {
    std::string codec, remoteIp, capture, image, playback, framemd5, yuv, modes;
    MediaFormatType type = kMediaFormatAMR;
    bool audio = true, v6 = false, octetAlign = false, havePt = false, haveRemote = false;
    uint32_t pt = 0, remotePort = 0, width = 0, height = 0, fps = 0, bitrate = 0;
    double seconds = 0;
};

bool parseUnsigned(const std::string &s, uint32_t &v, uint32_t max) { return tool_parse_unsigned(s, v, max); }

bool parseRemote(const std::string &s, Options &o) { return tool_parse_endpoint(s, o.remoteIp, o.remotePort, o.v6); }

// Sets the type and the audio flag together, so that they cannot disagree. An unknown name leaves
// the options untouched.
bool codecOf(const std::string &name, Options &o)
{
    static const struct {
        const char *name;
        MediaFormatType type;
        bool audio;
    } kCodecs[] = {{"amr", kMediaFormatAMR, true},
                   {"amr-wb", kMediaFormatAMRWB, true},
                   {"h264", kMediaFormatH264, false},
                   {"h263-1998", kMediaFormatH263_1998, false},
                   {"h263-2000", kMediaFormatH263_2000, false}};
    for (const auto &c : kCodecs)
        if (name == c.name) {
            o.type = c.type;
            o.audio = c.audio;
            return true;
        }
    return false;
}

// Starts at argument 2, as main has already taken the command. When an option is repeated, the
// later value replaces the earlier one.
bool parseArgs(int argc, char **argv, Options &o)
{
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        std::string v;
        // Takes the following argument as the option's value and advances i past it, so the loop
        // does not see it as an option. It fails at the end of the line.
        auto value = [&]() {
            if (i + 1 >= argc)
                return false;
            v = argv[++i];
            return true;
        };
        // The flag without a value has to be tested before value() is called, or it would swallow
        // the next option. Each branch after that call can rely on v being filled.
        if (a == "--octet-align") {
            o.octetAlign = true;
        } else if (!value()) {
            return false;
        } else if (a == "--codec") {
            if (!codecOf(v, o))
                return false;
            o.codec = v;
        } else if (a == "--pt") {
            if (!parseUnsigned(v, o.pt, 127))
                return false;
            o.havePt = true;
        } else if (a == "--remote") {
            if (!parseRemote(v, o))
                return false;
            o.haveRemote = true;
        } else if (a == "--modes") {
            o.modes = v;
        } else if (a == "--size") {
            const size_t x = v.find('x');
            // "176x144" splits at index 3 into 176 and 144. A zero side is refused because 0
            // already means that no size was given; a size that passes therefore has both sides
            // set, and later code need only test the width.
            if (x == std::string::npos || !parseUnsigned(v.substr(0, x), o.width, 4096) ||
                !parseUnsigned(v.substr(x + 1), o.height, 4096) || o.width == 0 || o.height == 0)
                return false;
        } else if (a == "--fps") {
            if (!parseUnsigned(v, o.fps, 120) || o.fps == 0)
                return false;
        } else if (a == "--bitrate") {
            if (!parseUnsigned(v, o.bitrate, 100000000) || o.bitrate == 0)
                return false;
        } else if (a == "--capture") {
            o.capture = v;
        } else if (a == "--image") {
            o.image = v;
        } else if (a == "--playback") {
            o.playback = v;
        } else if (a == "--framemd5") {
            o.framemd5 = v;
        } else if (a == "--yuv") {
            o.yuv = v;
        } else if (a == "--seconds") {
            char *end = nullptr;
            o.seconds = strtod(v.c_str(), &end);
            // The four tests refuse text with no number, trailing characters as in "5s", zero,
            // negative values and NaN (for which any comparison is false, hence the negated form),
            // and more than a day.
            if (end == v.c_str() || *end || !(o.seconds > 0) || o.seconds > 86400)
                return false;
        } else {
            return false;
        }
    }
    // Codec, payload type and remote address are required for both commands; what else a command
    // needs is checked by sendSide or recvSide.
    return !o.codec.empty() && o.havePt && o.haveRemote;
}

// The remote surface: a memory window whose queued pictures become
// framemd5 lines (time base 1/1000000, the picture's time stamp).
class Framemd5Window : public android::MemoryWindow {
public:
    // The window borrows both files and does not close them: recvSide owns them through guards
    // that must outlive it. Either may be null, and then that output is left out.
    Framemd5Window(FILE *out, FILE *yuv) : android::MemoryWindow(1), mOut(out), mYuv(yuv)
    {
        if (mOut != nullptr)
            fputs("#format: frame checksums\n#version: 2\n#hash: MD5\n#tb 0: 1/1000000\n", mOut);
    }

    // The base class takes the buffer first, and its error is passed on before any picture is
    // written. Then each frame it has ready is written out and counted.
    int queueBuffer(const android::sp<android::ANativeWindowBuffer> &buffer) override
    {
        const int rc = MemoryWindow::queueBuffer(buffer);
        if (rc != 0)
            return rc;
        for (const Frame &f : takeFrames()) {
            const auto *p = reinterpret_cast<const uint8_t *>(f.yuv.data());
            // Nanoseconds are cut to whole microseconds to match the header's time base: 33366700
            // becomes 33366. The same value fills both time columns, and the duration column is a
            // constant 1.
            const long long pts = f.timestampNs / 1000;
            if (mOut != nullptr)
                fprintf(mOut, "0, %10lld, %10lld,        1, %8zu, %s\n", pts, pts, f.yuv.size(),
                        md5_hex(p, f.yuv.size()).c_str());
            if (mYuv != nullptr)
                fwrite(p, 1, f.yuv.size(), mYuv);
            ++mPictures;
        }
        return 0;
    }

    int pictures() const { return mPictures; }

protected:
    // Protected because the object is reference counted: it is released through android::sp, not
    // by a direct delete or by leaving a scope.
    ~Framemd5Window() override = default;

private:
    FILE *mOut, *mYuv;
    int mPictures = 0;
};

// Gives the input stream its window, which is null for audio. The stream gets a raw pointer to
// this object, so the host has to outlive it.
class SideHost : public InputStreamHost {
public:
    explicit SideHost(const android::sp<android::ANativeWindow> &window) : mWindow(window) {}
    android::sp<android::ANativeWindow> getRemoteSurface() override { return mWindow; }
    void restoreRemoteSurface() override {}
    int32_t omxDecoderConfig() override { return 0; }

private:
    android::sp<android::ANativeWindow> mWindow;
};

// Runs one receive session from opening the outputs to writing the results. A failed start sets rc
// and skips the waiting, but still goes through the whole teardown.
int recvSide(const Options &o)
{
    if (o.audio ? o.playback.empty() : o.framemd5.empty()) {
        fprintf(stderr, "velotra-side: recv needs %s\n", o.audio ? "--playback WAV" : "--framemd5 OUT");
        return 2;
    }
    FILE *md5out = nullptr;
    if (!o.audio && (md5out = fopen(o.framemd5.c_str(), "w")) == nullptr) {
        fprintf(stderr, "velotra-side: cannot write %s\n", o.framemd5.c_str());
        return 1;
    }
    // Closes the file on each return path. It is declared before the window that writes to the
    // file, so it is destroyed after it.
    std::unique_ptr<FILE, int (*)(FILE *)> md5guard(md5out, [](FILE *f) { return f ? fclose(f) : 0; });
    FILE *yuvout = nullptr;
    if (!o.audio && !o.yuv.empty() && (yuvout = fopen(o.yuv.c_str(), "wb")) == nullptr) {
        fprintf(stderr, "velotra-side: cannot write %s\n", o.yuv.c_str());
        return 1;
    }
    std::unique_ptr<FILE, int (*)(FILE *)> yuvguard(yuvout, [](FILE *f) { return f ? fclose(f) : 0; });
    std::shared_ptr<platform::MemorySink> sink;
    // H.263 decodes on the platform's OMX components (their list under
    // PLATFORM_ROOT's /etc/media_codecs.xml).
    if (!o.audio)
        platform::omx_vidcodec_install();
    if (o.audio) {
        platform::audio_sim_reset();
        // Kept here as well as in the audio simulation, so that the played samples can still be
        // read once the stream is gone.
        sink = std::make_shared<platform::MemorySink>();
        platform::audio_sim_set_sink(sink);
    }
    const SideSession side = makeSideSession(o.audio, o.v6, o.remoteIp, o.remotePort);
    SessionDescriptionRef session = side.session;
    MediaDescriptionRef desc = side.desc;
    FormatParameterRef fp = desc->get_format_parameter(true, o.pt, o.type);
    if (fp == nullptr) {
        fprintf(stderr, "velotra-side: no payload parameters\n");
        return 1;
    }
    if (o.audio) {
        auto *amr = static_cast<AudioAMRFormatParameter *>(fp.get());
        android::Mutex::Autolock l(amr->mLock);
        // Without --size no dimensions are configured here, unlike on the send side, which fills
        // in defaults.
        amr->octet_align = o.octetAlign;
    } else if (o.width != 0) {
        fp->setConfig(kConfigVideoWidth, int32_t(o.width), nullptr, 0);
        fp->setConfig(kConfigVideoHeight, int32_t(o.height), nullptr, 0);
    }
    RtpSessionRef rtpSession = new RtpSession(o.audio, session, nullptr);
    StreamAdapterRef adapter = rtpSession->getStreamAdapter(desc.get(), desc, nullptr);
    if (adapter == nullptr) {
        fprintf(stderr, "velotra-side: cannot bind a local RTP port on %s\n", session->mLocalAddr.ip.c_str());
        return 1;
    }

    android::sp<Framemd5Window> window = o.audio ? nullptr : new Framemd5Window(md5out, yuvout);
    // The OMX decoders find their window connected by the media side, as a
    // surface is; the direct H.264 decoder connects it itself.
    if (window != nullptr && o.type != kMediaFormatH264)
        window->connect(android::NATIVE_WINDOW_API_MEDIA);
    SideHost host(window);
    int streamId = 0;
    android::sp<InputStream> stream =
        new InputStream(o.pt, 0, o.type, adapter, desc, nullptr, &streamId, &host);
    // The source the stream reads (the one made for SSRC 0, which takes the
    // first that arrives).
    RtpSourceRef source = adapter->getRtpSource(o.pt, 0, o.type);
    // A separate reference to the source's media object, needed at the end to wake a blocked read.
    // It is null when no source was found, and the teardown tests for that.
    android::sp<android::MediaSource> jb = source != nullptr ? source->getMeidaSource() : nullptr;
    int rc = 0;
    // The adapter's direction is set before the stream is prepared and started; a failure at one
    // step skips those after it.
    if (adapter->setDirection(1) != android::OK) {
        fprintf(stderr, "velotra-side: the stream did not start\n");
        rc = 1;
    } else if (stream->prepare() != android::OK || stream->start() != android::OK) {
        fprintf(stderr, "velotra-side: the receive side did not start\n");
        rc = 1;
    }
    // The port goes out once the receive side runs, so that a sender started
    // on it loses nothing.
    printf("port %u\n", unsigned(rtpSession->getRtpPort()));
    fflush(stdout);
    // Timing begins only now, so that --seconds does not include the time taken to set up.
    const int64_t start = platform::monotonic_now_ns();
    int64_t lastPacket = 0;
    uint32_t lastCount = 0;
    while (rc == 0) {
        platform::clock_sleep_ns(10000000);
        const int64_t now = platform::monotonic_now_ns();
        // Arrival is noticed by polling the count every 10 ms, so lastPacket is late by about one
        // poll at most. It stays 0 until something arrives, and the idle test depends on that: the
        // silence before the first packet does not end the run. If the last packet is seen at 3.00
        // s, the loop ends at about 4.00 s.
        const uint32_t count = rtpSession->rtpRecvCount();
        if (count != lastCount) {
            lastCount = count;
            lastPacket = now;
        }
        // A given time is a fixed limit measured from the start, and it ends the run even while
        // packets are still coming.
        if (o.seconds > 0 && now - start >= int64_t(o.seconds * 1e9))
            break;
        // Without --seconds, the stream ends a second after its last packet.
        if (o.seconds <= 0 && lastPacket != 0 && now - lastPacket >= 1000000000)
            break;
    }
    // What the jitter buffer holds still plays out.
    if (rc == 0)
        platform::clock_sleep_ns(400000000);
    platform::log_set_stderr_priority(ANDROID_LOG_FATAL);  // stopping ends reads with errors
    // The decoder's read waits on the jitter buffer: stopping the source
    // wakes it, so the stream's frame loop can end.
    adapter->setDirection(0);
    if (jb != nullptr)
        jb->stop();
    // Comes after the wake-up above, since the stream's loop may still be inside a read. The host
    // and window are still alive here, as the stream may use them until it is released.
    stream->stop();
    if (source != nullptr)
        source->stop();
    stream.clear();
    rtpSession.clear();
    adapter.clear();
    endAudioGroup();
    if (o.audio) {
        // Read after the stream and the audio group have ended, so that the last samples played
        // are included. The sink is then detached from the simulation before the file is written
        // at 16 kHz.
        const std::vector<int16_t> played = sink->samples();
        platform::audio_sim_set_sink(nullptr);
        if (!platform::write_wav(o.playback, played.data(), played.size(), 16000)) {
            fprintf(stderr, "velotra-side: cannot write %s\n", o.playback.c_str());
            return 1;
        }
        fprintf(stderr, "velotra-side: %u packets, %zu samples\n", lastCount, played.size());
    } else {
        // The local reference keeps the window alive after the stream is released, so its count
        // can still be read.
        fprintf(stderr, "velotra-side: %u packets, %d pictures\n", lastCount, window->pictures());
    }
    return rc;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const std::string cmd = argv[1];
    Options o;
    // The command is checked before the options are parsed, and either failure gives the usage
    // text and status 2.
    if ((cmd != "send" && cmd != "recv") || !parseArgs(argc, argv, o))
        return usage();
    if (cmd == "send") {
        // Copies across only what sending uses. The playback, framemd5 and yuv paths are accepted
        // on the command line but have no effect here, just as recvSide does not look at the
        // capture, image, modes, fps or bit rate.
        SendArgs a;
        a.type = o.type;
        a.audio = o.audio;
        a.v6 = o.v6;
        a.octetAlign = o.octetAlign;
        a.pt = o.pt;
        a.remotePort = o.remotePort;
        a.width = o.width;
        a.height = o.height;
        a.fps = o.fps;
        a.bitrate = o.bitrate;
        a.remoteIp = o.remoteIp;
        a.capture = o.capture;
        a.image = o.image;
        a.modes = o.modes;
        a.seconds = o.seconds;
        return sendSide(a);
    }
    return recvSide(o);
}
