// BnMediaSession::onTransact and BnMediaStream::onTransact over arbitrary
// requests, served by real AP-mode server objects (an audio and a video
// session, a stream of each) and their CP-mode forms.
//   input: target byte (bits 0-1: audio session, video session, audio
//   stream, video stream; bit 2: CP mode; bit 3: no interface token),
//   code byte, then the request after the token.
#include <android/log.h>
#include <binder/Parcel.h>
#include <platform/log_capture.h>
#include <platform/media_player_fake.h>
#include <velotra/MediaLog.h>
#include <velotra/MediaManager.h>
#include <velotra/MediaSession.h>
#include <velotra/MediaSessionClient.h>
#include <velotra/MediaStream.h>
#include <velotra/MediaStreamClient.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace android;
using namespace velotra;

namespace {

struct Pair {
    sp<MediaSessionClient> session;
    sp<MediaStreamClient> stream;
};

Pair g_pairs[4];

// A released session or stream is unlinked at once rather than 300 or
// 200 ms later; its removal message still holds it until then.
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

int threadCount()
{
    FILE *f = fopen("/proc/self/status", "r");
    if (f == nullptr)
        return 0;
    char line[128];
    int n = 0;
    while (fgets(line, sizeof line, f) != nullptr)
        if (sscanf(line, "Threads: %d", &n) == 1)
            break;
    fclose(f);
    return n;
}

// Released sessions and streams live on until the engine's delayed
// removal (300 and 200 ms), each with its looper and codec threads. At
// fuzzing rates thousands of them pile up and thread creation fails, so
// wait for the removals while too many threads are alive.
void awaitRemovals()
{
    constexpr int kMaxThreads = 192;
    for (int i = 0; i < 4000 && threadCount() > kMaxThreads; ++i)
        usleep(1000);
}

// Threads named as an RTP session's looper. One blocks up to a second in
// its receive wait, the wait's message held only on its stack.
int receiveLoopers()
{
    DIR *d = opendir("/proc/self/task");
    if (d == nullptr)
        return 0;
    int n = 0;
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
        FILE *f = fopen(path.c_str(), "r");
        if (f == nullptr)
            continue;
        char name[32] = "";
        if (fgets(name, sizeof name, f) != nullptr && strncmp(name, "rtp session", 11) == 0)
            ++n;
        fclose(f);
    }
    closedir(d);
    return n;
}

// Before the exit's leak check every session goes, and its threads with
// it. With threads created and ended by the thousand the sanitizer can
// lose track of a running one and miss what its stack holds, so the check
// runs once they are gone (a bounded wait: the removal takes 300 ms, a
// receive wait up to a second more).
void quiesce()
{
    for (Pair &p : g_pairs) {
        if (p.stream != nullptr)
            p.stream->release();
        p.stream.clear();
        p.session.clear();
    }
    MediaManager *m = SingletonT<MediaManager>::getInstance();
    for (int i = 0; i < 1000 && (m->sessionCount() != 0 || receiveLoopers() != 0); ++i)
        usleep(10000);
}

}  // namespace

// Leaks are looked for at exit only (-detect_leaks=0 first, so a later
// flag still wins): the engine keeps memory between inputs, and a check
// after an input runs while the engine's threads do.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static std::vector<char *> args;
    static char flag[] = "-detect_leaks=0";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, flag);
    args.push_back(nullptr);
    *argc = int(args.size()) - 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Pair *const pairs = g_pairs;
    static sp<platform::FakeMediaPlayerService> player;
    static bool init = [] {
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
        // Services register under a root of our own, never the machine's.
        static char root[] = "/tmp/media_session_fuzz_XXXXXX";
        if (mkdtemp(root) == nullptr)
            abort();
        setenv("PLATFORM_ROOT", root, 1);
        atexit([] { std::filesystem::remove_all(root); });
        atexit(quiesce);
        // A sending stream reports to "media.player", which the platform
        // always runs.
        player = platform::FakeMediaPlayerService::registerService();
        if (player == nullptr)
            abort();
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
    awaitRemovals();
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
    player->clear();
    media_log_filter_remove_all();
    set_media_log_priority(5);
    return 0;
}
