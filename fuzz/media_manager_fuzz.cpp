// BnMediaManager::onTransact over arbitrary requests, served by a real
// AP-mode MediaManagerClient (and a CP-mode one) over the engine's
// manager.
//   input: code byte, flags byte (bit 0: no interface token, bit 1: CP
//   mode, bit 2: add a session first), then the request after the token.
#include <android/log.h>
#include <binder/Parcel.h>
#include <platform/log_capture.h>
#include <velotra/MediaLog.h>
#include <velotra/MediaManager.h>
#include <velotra/MediaManagerClient.h>

#include <cstddef>
#include <cstdint>

using namespace android;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static sp<velotra::MediaManagerClient> ap = [] {
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
        return sp<velotra::MediaManagerClient>(new velotra::MediaManagerClient(false));
    }();
    static sp<velotra::MediaManagerClient> cp = new velotra::MediaManagerClient(true);
    if (size < 2)
        return 0;
    const uint32_t code = data[0] % 20;
    const uint8_t flags = data[1];
    velotra::MediaManager *m = velotra::SingletonT<velotra::MediaManager>::getInstance();
    sp<velotra::MediaSession> session;
    if (flags & 4)
        session = m->CreateMediaSession(true);
    Parcel request, reply;
    if (!(flags & 1))
        request.writeInterfaceToken(velotra::IMediaManager::descriptor);
    request.write(data + 2, size - 2);
    request.setDataPosition(0);
    const sp<velotra::MediaManagerClient> &target = (flags & 2) ? cp : ap;
    target->onTransact(code, request, &reply, 0);
    // Read the reply back as a client would.
    reply.setDataPosition(0);
    while (reply.dataAvail() >= 4)
        reply.readInt32();
    if (session != nullptr)
        m->DoDestroySession(session.get());
    // Keep the process's settings from drifting between runs.
    m->SetMediaConfig(velotra::bAudioRedundant, 0);
    media_log_filter_remove_all();
    set_media_log_priority(5);
    return 0;
}
