// BnMediaSession::onTransact and BnMediaStream::onTransact over arbitrary
// requests, served by real AP-mode server objects (an audio and a video
// session, a stream of each) and their CP-mode forms.
//   input: target byte (bits 0-1: audio session, video session, audio
//   stream, video stream; bit 2: CP mode; bit 3: no interface token),
//   code byte, then the request after the token.
#include <android/log.h>
#include <binder/Parcel.h>
#include <platform/log_capture.h>
#include <velotra/MediaLog.h>
#include <velotra/MediaManager.h>
#include <velotra/MediaSession.h>
#include <velotra/MediaSessionClient.h>
#include <velotra/MediaStream.h>
#include <velotra/MediaStreamClient.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace android;
using namespace velotra;

namespace {

struct Pair {
    sp<MediaSessionClient> session;
    sp<MediaStreamClient> stream;
};

// A released session or stream is unlinked at once rather than 300 or
// 200 ms later, so runs do not pile up engine objects.
void renew(Pair *p, bool audio, bool cp)
{
    MediaManager *m = SingletonT<MediaManager>::getInstance();
    if (p->session == nullptr || (!cp && p->session->mediaSession() == nullptr)) {
        if (p->stream != nullptr)
            p->stream->release();
        p->stream.clear();
        p->session = new MediaSessionClient(audio, cp);
        if (!cp) {
            Media_TransportAddress_t local{};
            strcpy(local.address, "127.0.0.1");
            p->session->setLocalAddr(local);
        }
    }
    if (p->stream == nullptr || (!cp && p->stream->mediaStream() == nullptr)) {
        p->stream = new MediaStreamClient(p->session, String8("127.0.0.2"), cp);
    }
    (void)m;
}

void settle(Pair *p, const sp<MediaSession> &engine, const sp<MediaStream> &stream)
{
    MediaManager *m = SingletonT<MediaManager>::getInstance();
    if (engine != nullptr && stream != nullptr && p->stream->mediaStream() == nullptr)
        engine->DoDestroyStream(stream);
    if (engine != nullptr && p->session->mediaSession() == nullptr)
        m->DoDestroySession(engine.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Pair pairs[4];
    static bool init = [] {
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
        return true;
    }();
    (void)init;
    if (size < 2)
        return 0;
    const uint8_t target = data[0];
    const uint32_t code = data[1] % 16;
    const bool audio = (target & 1) == 0;
    const bool isStream = (target & 2) != 0;
    const bool cp = (target & 4) != 0;
    Pair *p = &pairs[(audio ? 0 : 1) + (cp ? 2 : 0)];
    renew(p, audio, cp);
    const sp<MediaSession> engine = p->session->mediaSession();
    const sp<MediaStream> stream = p->stream->mediaStream();

    Parcel request, reply;
    if (!(target & 8))
        request.writeInterfaceToken(isStream ? IMediaStream::descriptor : IMediaSession::descriptor);
    request.write(data + 2, size - 2);
    request.setDataPosition(0);
    if (isStream)
        p->stream->onTransact(code, request, &reply, 0);
    else
        p->session->onTransact(code, request, &reply, 0);
    // Read the reply back as a client would.
    reply.setDataPosition(0);
    while (reply.dataAvail() >= 4)
        reply.readInt32();
    // A stream handed out by code 1 goes with the reply; its engine stream
    // stays listed until the looper's removal.
    reply.freeData();
    settle(p, engine, stream);
    media_log_filter_remove_all();
    set_media_log_priority(5);
    return 0;
}
