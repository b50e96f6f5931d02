// Received H.264 into the direct decoder and its window: byte 0 bit 0
// says the next two bytes give the length of an "avcc" record that
// follows; the rest is cut at 4-byte start codes into the units the
// receive side would hand over, each picture queued and released.
#include "media_source_fuzz_common.h"

#include <android/log.h>
#include <platform/log_capture.h>
#include <ui/GraphicBuffer.h>
#include <ui/MemoryWindow.h>
#include <velotra/VLH264Decoder.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace velotra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    if (size < 1)
        return 0;
    size_t pos = 1;
    std::vector<uint8_t> rec;
    if ((data[0] & 1) && size >= 3) {
        size_t n = data[1] | data[2] << 8;
        pos = 3;
        n = std::min(n, size - pos);
        rec.assign(data + pos, data + pos + n);
        pos += n;
    }
    android::sp<QueuedSource> src = new QueuedSource();
    std::vector<size_t> starts;
    for (size_t i = pos; i + 4 <= size; i++)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1)
            starts.push_back(i);
    for (size_t k = 0; k < starts.size() && src->q.size() < 64; k++) {
        const size_t a = starts[k], b = k + 1 < starts.size() ? starts[k + 1] : size;
        src->q.emplace_back(data + a, data + b);
    }
    if (starts.empty() && pos < size)
        src->q.emplace_back(data + pos, data + size);
    android::sp<android::MemoryWindow> win = new android::MemoryWindow();
    android::sp<VLH264Decoder> dec = new VLH264Decoder(96, kMediaFormatH264, nullptr, src, nullptr);
    android::sp<android::MetaData> m = new android::MetaData();
    m->setPointer(android::FOURCC('w', 'i', 'n', 'd'), win.get());
    dec->setConfig(m.get());
    if (!rec.empty()) {
        android::sp<android::MetaData> f = new android::MetaData();
        f->setData(android::FOURCC('a', 'v', 'c', 'c'), 0, rec.data(), rec.size());
        dec->setConfig(f.get());
    }
    dec->start();
    while (!src->q.empty()) {
        android::MediaBuffer *b = nullptr;
        if (dec->readBlock(&b, -1) != 0 || !b)
            continue;
        android::sp<android::GraphicBuffer> gb = b->graphicBuffer();
        if (gb.get())
            win->queueBuffer(static_cast<android::ANativeWindowBuffer *>(gb->nativeBuffer().get()));
        b->release();
    }
    dec->stop();
    return 0;
}
