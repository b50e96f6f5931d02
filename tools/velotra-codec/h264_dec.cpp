// velotra-codec h264-dec: an Annex B file through VLH264Decoder into a
// memory window; every queued frame's visible picture goes to framemd5.
#include <media/stagefright/MetaData.h>
#include <ui/GraphicBuffer.h>
#include <ui/MemoryWindow.h>
#include <velotra/VLH264Decoder.h>
#include <velotra/VelotraCodecFactory.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "annexb_units.h"
#include "md5.h"

using namespace velotra;
using android::MediaBuffer;
using android::sp;

namespace {

// Hands out queued units (Annex B, 90 kHz time stamps), then ends (-1).
class UnitSource : public android::MediaSource {
public:
    // h264Dec also reads this queue directly: once it is empty, a failed readBlock there means the
    // end of the stream.
    std::deque<std::pair<std::vector<uint8_t>, int64_t>> units;
    android::status_t start(android::MetaData *) override { return 0; }
    android::status_t stop() override { return 0; }
    sp<android::MetaData> getFormat() override { return nullptr; }
    android::status_t read(MediaBuffer **out, const ReadOptions *) override
    {
        // The end is reported with *out left untouched, so a caller may use *out only after a 0
        // return.
        if (units.empty())
            return -1;
        *out = takeUnit(units);
        return 0;
    }
};

}  // namespace

// The units the receive side hands over: each parameter set or other
// non-slice unit alone, the slices of one picture together.
int h264Dec(bool avcc, const std::vector<uint8_t> &file, const char *out)
{
    // The whole file is cut into units and queued before the decoder is built, so the read loop
    // below only has to drain the queue.
    sp<UnitSource> src = new UnitSource();
    std::vector<uint8_t> sps, pps, pic;
    int64_t ts = 0;
    static const uint8_t sc[4] = {0, 0, 0, 1};
    // Queues the slices gathered so far as one picture. The time stamp moves on by 3600, one
    // picture at 25 a second on the 90 kHz clock, so a parameter set queued between pictures
    // carries the time of the picture after it.
    auto flushPic = [&]() {
        if (!pic.empty()) {
            src->units.push_back({pic, ts});
            ts += 3600;
            pic.clear();
        }
    };
    for (const auto &n : splitNals(file)) {
        // The unit type is the low five bits of the first byte: 0x65 gives 5, an IDR slice, and
        // 0x67 gives 7, an SPS. Units must not be empty here.
        const int type = n[0] & 0x1f;
        if (type == 1 || type == 5) {
            // The field is Exp-Golomb coded, where 0 is the single bit 1, so the top bit of the
            // byte after the unit header is enough to test.
            if (n.size() > 1 && (n[1] & 0x80))  // first_mb_in_slice 0: a new picture
                flushPic();
            pic.insert(pic.end(), sc, sc + 4);
            pic.insert(pic.end(), n.begin(), n.end());
            continue;
        }
        // The pending picture must be queued before this unit, or the unit would overtake slices
        // that came first in the file.
        flushPic();
        // With avcc no parameter set stays in the stream: the first SPS and the first PPS are kept
        // for the record, later ones are dropped.
        if (avcc && (type == 7 || type == 8)) {
            if (type == 7 && sps.empty())
                sps = n;
            if (type == 8 && pps.empty())
                pps = n;
            continue;
        }
        std::vector<uint8_t> u(sc, sc + 4);
        u.insert(u.end(), n.begin(), n.end());
        src->units.push_back({u, ts});
    }
    // No later unit follows the last picture to push it out.
    flushPic();
    // End-of-stream units, one per picture the decoder may still hold.
    for (uint32_t i = 0; i < 2 * VLH264Decoder::kMaxFrameBufs; i++)
        src->units.push_back({{0, 0, 0, 1, 11}, ts});

    sp<android::MemoryWindow> window = new android::MemoryWindow();
    sp<android::MediaSource> codec = VelotraCodecFactory::createCodec(96, kMediaFormatH264, false, src, nullptr, nullptr);
    VLH264Decoder *dec = static_cast<VLH264Decoder *>(codec.get());
    // The window is passed as a plain pointer, so the local reference has to outlive the codec.
    sp<android::MetaData> wind = new android::MetaData();
    wind->setPointer(android::FOURCC('w', 'i', 'n', 'd'), window.get());
    dec->setConfig(wind.get());
    if (avcc) {
        // Each length must fit the two-byte field written below.
        if (sps.empty() || pps.empty() || sps.size() > 65535 || pps.size() > 65535) {
            std::fprintf(stderr, "h264-dec: no SPS and PPS for --avcc\n");
            return 1;
        }
        std::vector<uint8_t> rec;
        // Lengths go low byte first: 300 is stored as 0x2C, 0x01.
        rec.push_back(uint8_t(sps.size()));
        rec.push_back(uint8_t(sps.size() >> 8));
        rec.insert(rec.end(), sps.begin(), sps.end());
        rec.push_back(uint8_t(pps.size()));
        rec.push_back(uint8_t(pps.size() >> 8));
        rec.insert(rec.end(), pps.begin(), pps.end());
        sp<android::MetaData> fmt = new android::MetaData();
        fmt->setData(android::FOURCC('a', 'v', 'c', 'c'), 0, rec.data(), rec.size());
        if (dec->setConfig(fmt.get()) != 0) {
            std::fprintf(stderr, "h264-dec: parameter-set record refused\n");
            return 1;
        }
    }
    if (dec->start(nullptr) != 0) {
        std::fprintf(stderr, "h264-dec: start failed\n");
        return 1;
    }
    for (;;) {
        MediaBuffer *picBuf = nullptr;
        // A failed read is not yet the end, since a unit may give no picture; the loop retries
        // until the source queue is drained.
        if (dec->readBlock(&picBuf, -1) != 0) {
            if (src->units.empty())
                break;
            continue;
        }
        int64_t us = 0;
        picBuf->meta_data()->findInt64(android::kKeyTime, &us);
        // Microseconds become nanoseconds, 40000 to 40000000. The stamp has to be set before
        // queueBuffer, as it applies to the next buffer queued.
        window->setBuffersTimestamp(us * 1000);
        sp<android::GraphicBuffer> gb = picBuf->graphicBuffer();
        sp<android::ANativeWindowBuffer> nb = static_cast<android::ANativeWindowBuffer *>(gb->nativeBuffer().get());
        window->queueBuffer(nb);
        picBuf->release();
    }
    // The counters are fetched while the codec still exists; dec is a plain pointer that dangles
    // after codec.clear().
    const uint32_t ok = dec->successFrames(), errs = dec->errorFrames(), omitted = dec->omittedFrames();
    dec->stop();
    codec.clear();
    const auto frames = window->frames();
    FILE *f = std::fopen(out, "w");
    if (!f)
        return 1;
    if (!frames.empty()) {
        // The crop's right and bottom edges are exclusive, so the width is right minus left with
        // no 1 added.
        const auto &c = frames[0].crop;
        std::fprintf(f,
                     "#format: frame checksums\n#version: 2\n#hash: MD5\n#tb 0: 1/25\n#media_type 0: video\n"
                     "#codec_id 0: rawvideo\n#dimensions 0: %dx%d\n#sar 0: 0/1\n#stream#, dts,        pts, "
                     "duration,     size, hash\n",
                     c.right - c.left, c.bottom - c.top);
    }
    long n = 0;
    for (const auto &fr : frames) {
        Md5 md5;
        md5.update((const uint8_t *)fr.yuv.data(), fr.yuv.size());
        // Both time columns are the frame's index in units of 1/25 s; the window's own time stamps
        // are not printed.
        std::fprintf(f, "0, %10ld, %10ld, %8d, %8zu, %s\n", n, n, 1, fr.yuv.size(), md5.hex().c_str());
        n++;
    }
    std::fclose(f);
    std::fprintf(stderr, "h264-dec: %zu frames (decoded %u, errors %u, omitted %u)\n", frames.size(), ok, errs,
                 omitted);
    return frames.empty() ? 1 : 0;
}
