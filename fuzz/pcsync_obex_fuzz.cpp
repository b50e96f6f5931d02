// The OBEX engine and server over any packets in one work space: each
// input is a series of (16-bit length, bytes) pieces fed to the engine's
// receive buffer; the events it raises run as the main loop would, with
// test handlers answering m-obex GETs and PUTs of input-chosen sizes.
#include <pcsync/kvx_obex.h>
#include <pcsync/kvx_task.h>
#include <pcsync/kvx_transport.h>
#include <pcsync/mobex.h>
#include <platform/log_capture.h>
#include <android/log.h>

#include <cstdio>
#include <cstring>

namespace {

uint32_t g_reply_size = 0;
uint8_t g_more = 0;

void sink(const uint8_t *data, uint32_t length, int)
{
    // Every reply is a whole OBEX packet of the length it declares.
    if (length < 3 || uint32_t((data[1] << 8) | data[2]) != length)
        __builtin_trap();
}

void reply(MObexRequest *r)
{
    static uint8_t block[70000];
    kvxBufferAppend(r->replyData, block, g_reply_size);
    kvxBufferAppend(r->replyStatus, "\x00\x01", 2);
    if (r->totalSize && g_more)
        *r->totalSize = 0xFFFFFFFFu;
    if (r->moreData)
        *r->moreData = g_more & 1;
}

void drain()
{
    for (int i = 0; i < 64 && kvxMessageQueued(); ++i)
        kvxTaskDispatch(kvxMessageGet());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = [] {
        platform::log_set_stderr_priority(ANDROID_LOG_FATAL);
        if (!std::freopen("/dev/null", "w", stdout))
            return false;
        kvxObexInstallHandlers();
        kvxTransportSetReplyHook(sink);
        for (const char *name : {"smldsMObexHandlerContactsInfo", "smldsMObexHandlerSmsLoad",
                                 "smldsMObexHandlerFileRead", "smldsMObexHandlerContactsWrite",
                                 "smldsMObexHandlerFileWrite"})
            smldsMObexRegisterHandler(name, reply);
        return true;
    }();
    (void)once;
    if (size < 3)
        return 0;
    g_reply_size = ((data[0] << 8) | data[1]) % 70000;
    g_more = data[2];
    data += 3;
    size -= 3;
    kvxSetLinkMode(KVX_LINK_IDLE);
    if (!kvxObexEngineInit(KVX_OBEX_ENGINE_SERVER_MODE))
        return 0;
    while (size >= 2) {
        size_t n = (data[0] << 8) | data[1];
        data += 2;
        size -= 2;
        if (n > size)
            n = size;
        kvxObexWorkSpace *ws = kvxObexEngineGetWorkSpace();
        if (!ws)
            break;
        kvxBufferAppend(ws->tReceive.ptBuffer, data, static_cast<uint32_t>(n));
        kvxObexEngineIdle();
        drain();
        data += n;
        size -= n;
    }
    kvxObexEngineFreeWorkSpace();
    drain();
    return 0;
}
