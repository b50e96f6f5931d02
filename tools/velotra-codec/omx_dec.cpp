// velotra-codec omx-dec: an H.264 (Annex B) or H.263 file through
// omxCodecT and a fake component, one access unit or picture per source
// buffer; every output picture's visible part goes to framemd5. With
// --window the pictures travel in window buffers: each is queued to a
// memory window with its time stamp and marked "rend".
#include <media/stagefright/MediaErrors.h>
#include <ui/MemoryWindow.h>
#include <velotra/MediaBufferWrapper.h>
#include <velotra/omxCodecT.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "annexb_units.h"
#include "md5.h"
#include "omx_common.h"

using namespace velotra;
using android::MediaBuffer;
using android::sp;

namespace {

// Serves the queued units in order, then reports the end of the stream. The queue has to be filled
// before the codec starts, as an empty one already means the end.
class UnitSource : public android::MediaSource {
public:
    std::deque<std::pair<std::vector<uint8_t>, int64_t>> units;
    sp<android::MetaData> format = new android::MetaData();
    android::status_t start(android::MetaData *) override { return 0; }
    android::status_t stop() override { return 0; }
    sp<android::MetaData> getFormat() override { return format; }
    android::status_t read(MediaBuffer **out, const ReadOptions *) override
    {
        *out = nullptr;
        if (units.empty())
            return android::ERROR_END_OF_STREAM;
        *out = takeUnit(units);
        return 0;
    }
};

// Access units with start codes; the first SPS and PPS go to the
// parameter-set record instead when avcc is set.
void h264Units(const std::vector<uint8_t> &file, bool avcc, UnitSource *src, std::vector<uint8_t> *rec)
{
    static const uint8_t sc[4] = {0, 0, 0, 1};
    std::vector<uint8_t> sps, pps, au;
    bool auHasSlice = false;
    int64_t ts = 0;
    // Closes the current access unit. An empty one is neither queued nor given a time step, so
    // calling this twice in a row does no harm.
    auto flush = [&] {
        if (!au.empty()) {
            src->units.push_back({au, ts});
            ts += 3600;  // 25 pictures a second at 90 kHz
        }
        au.clear();
        auHasSlice = false;
    };
    for (const auto &n : splitNals(file)) {
        const int type = n[0] & 0x1f;
        const bool slice = type == 1 || type == 5;
        // A new access unit starts at a slice whose first_mb_in_slice is 0 (coded as a leading 1
        // bit), or at a non-slice unit after a slice. SPS, PPS, IDR slice, then another picture's
        // slice thus become two units: the first three together at 0, the last at 3600.
        if ((slice && auHasSlice && n.size() > 1 && (n[1] & 0x80)) || (!slice && auHasSlice))
            flush();
        // Only the first SPS and PPS are taken out; later ones stay in the stream, where they can
        // announce a change. This comes after the flush, so a removed set still ends the picture
        // before it.
        if (avcc && ((type == 7 && sps.empty()) || (type == 8 && pps.empty()))) {
            (type == 7 ? sps : pps) = n;
            continue;
        }
        au.insert(au.end(), sc, sc + 4);
        au.insert(au.end(), n.begin(), n.end());
        auHasSlice |= slice;
    }
    flush();
    // If a set is absent or too long for its 16-bit length, the record stays empty, and omxDec
    // reports that as an error.
    if (avcc && !sps.empty() && !pps.empty() && sps.size() <= 65535 && pps.size() <= 65535) {
        rec->push_back(uint8_t(sps.size()));
        rec->push_back(uint8_t(sps.size() >> 8));
        rec->insert(rec->end(), sps.begin(), sps.end());
        rec->push_back(uint8_t(pps.size()));
        rec->push_back(uint8_t(pps.size() >> 8));
        rec->insert(rec->end(), pps.begin(), pps.end());
    }
}

// Pictures of a raw H.263 stream, cut at picture start codes.
void h263Units(const std::vector<uint8_t> &s, UnitSource *src)
{
    // A picture start code is 22 bits: sixteen zeros, then 100000. The mask 0xFC ignores the two
    // low bits of the third byte, which already belong to the next field. Bytes before the first
    // start code are dropped, and without any start code nothing is queued.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= s.size(); i++)
        if (s[i] == 0 && s[i + 1] == 0 && (s[i + 2] & 0xFC) == 0x80)
            starts.push_back(i);
    for (size_t k = 0; k < starts.size(); k++) {
        // A picture runs up to the next start code, the last one to the end of the file.
        const size_t a = starts[k], b = k + 1 < starts.size() ? starts[k + 1] : s.size();
        src->units.push_back({std::vector<uint8_t>(s.begin() + long(a), s.begin() + long(b)), int64_t(k) * 3600});
    }
}

// A cropped picture, its three planes packed without row padding, with the size of the visible
// part.
struct Picture {
    std::string yuv;
    int width, height;
};

// The visible part of a planar 4:2:0 picture of w x h.
std::string cropPlanar(const uint8_t *d, int w, int h, int l, int t, int r, int b)
{
    std::string out;
    // The crop edges are inclusive: 0 to 175 is 176 columns.
    const int cw = r - l + 1, ch = b - t + 1;
    for (int y = 0; y < ch; y++)
        out.append(reinterpret_cast<const char *>(d) + size_t(t + y) * w + l, size_t(cw));
    // The chroma planes follow the luma directly with rows of w / 2 bytes. At 176x144, u starts at
    // 25344 and v 6336 bytes later, at 31680. Odd visible sizes round up to a whole chroma sample.
    const uint8_t *u = d + size_t(w) * h, *v = u + size_t(w / 2) * (h / 2);
    for (const uint8_t *p : {u, v})
        for (int y = 0; y < (ch + 1) / 2; y++)
            out.append(reinterpret_cast<const char *>(p) + size_t(t / 2 + y) * (w / 2) + l / 2, size_t((cw + 1) / 2));
    return out;
}

}  // namespace

int omxDec(const char *mime, const char *component, bool window, bool avcc, int width, int height, const char *in,
           const char *outPath)
{
    std::vector<uint8_t> file;
    if (!readWholeFile(in, file)) {
        std::fprintf(stderr, "omx-dec: cannot read %s\n", in);
        return 1;
    }
    // Must come before the service and the codec are created, which need the component list.
    if (!omxPrepareRoot()) {
        std::fprintf(stderr, "omx-dec: cannot prepare the platform root\n");
        return 1;
    }
    const bool avc = !strcmp(mime, "video/avc");
    sp<UnitSource> src = new UnitSource();
    std::vector<uint8_t> rec;
    if (avc)
        h264Units(file, avcc, src.get(), &rec);
    else
        h263Units(file, src.get());
    // Also catches --avcc with H.263 input, where no record is ever built.
    if (avcc && rec.empty()) {
        std::fprintf(stderr, "omx-dec: no SPS and PPS for --avcc\n");
        return 1;
    }
    sp<android::MetaData> meta = new android::MetaData();
    meta->setCString(android::kKeyMIMEType, mime);
    meta->setInt32(android::kKeyWidth, width);
    meta->setInt32(android::kKeyHeight, height);
    if (!rec.empty())
        meta->setData(omxkeys::kKeyAVCC, 0, rec.data(), rec.size());
    sp<android::MemoryWindow> win;
    if (window) {
        win = new android::MemoryWindow(2);
        win->connect(android::NATIVE_WINDOW_API_MEDIA);
    }
    sp<platform::FakeOMX> omx = omxService();
    // Without --window the window reference is null and pictures arrive as plain memory buffers.
    sp<android::MediaSource> codec = omxCodecT::Create(omx, meta, false, src, component, 0, win);
    if (codec == nullptr) {
        std::fprintf(stderr, "omx-dec: no component for %s\n", mime);
        return 1;
    }
    if (codec->start() != 0) {
        std::fprintf(stderr, "omx-dec: start failed\n");
        return 1;
    }
    std::vector<Picture> pictures;
    int formatChanges = 0, status = 0, timeouts = 0;
    for (;;) {
        MediaBuffer *buf = nullptr;
        const android::status_t err = codec->read(&buf);
        // This result brings no picture. The new size is picked up below, where the format is
        // fetched again for each buffer.
        if (err == android::INFO_FORMAT_CHANGED) {
            formatChanges++;
            continue;
        }
        // The codec gives up after 3 s without output; a slow (loaded)
        // machine may need longer: up to a minute without a picture.
        if (err == -ETIMEDOUT && ++timeouts < 20)
            continue;
        // The twentieth timeout in a row also gets here and then ends the loop as a failed read;
        // any other result starts the count afresh.
        timeouts = 0;
        if (err == android::ERROR_END_OF_STREAM)
            break;
        if (err != 0) {
            std::fprintf(stderr, "omx-dec: read failed (%d)\n", err);
            status = 1;
            break;
        }
        sp<android::MetaData> fmt = codec->getFormat();
        int32_t w = 0, h = 0, l = 0, t = 0, r = 0, b = 0;
        fmt->findInt32(android::kKeyWidth, &w);
        fmt->findInt32(android::kKeyHeight, &h);
        // Without a crop rectangle the whole picture is visible, so a width of 176 gives a right
        // edge of 175.
        if (!fmt->findRect(omxkeys::kKeyCropRect, &l, &t, &r, &b))
            l = t = 0, r = w - 1, b = h - 1;
        const bool empty = static_cast<MediaBufferWrapper *>(buf)->info().length == 0;
        if (empty) {
            // The end-of-stream buffer carries no picture; a window buffer
            // goes back through the codec (cancelled).
        } else if (buf->graphicBuffer() != nullptr) {
            int64_t us = 0;
            buf->meta_data()->findInt64(android::kKeyTime, &us);
            // The stamp applies to the next buffer queued, so it is set first.
            win->setBuffersTimestamp(us * 1000);
            sp<android::ANativeWindowBuffer> nb =
                static_cast<android::ANativeWindowBuffer *>(buf->graphicBuffer()->nativeBuffer().get());
            // The mark is set only if the window took the buffer, and before the release below,
            // which hands the buffer back to the codec.
            if (win->queueBuffer(nb) == 0)
                buf->meta_data()->setInt32(omxkeys::kKeyRendered, 1);
        } else if (buf->range_length() >= size_t(w) * h * 3 / 2) {
            // Only a buffer with a full frame, 38016 bytes at 176x144, is copied here; a shorter
            // one is skipped. The copy is needed because the buffer is released below.
            pictures.push_back({cropPlanar(static_cast<const uint8_t *>(buf->data()) + buf->range_offset(), w, h, l,
                                           t, r, b),
                                r - l + 1, b - t + 1});
        }
        buf->release();
    }
    codec->stop();
    codec.clear();
    // Window pictures are collected once the codec has stopped. Their crop has exclusive right and
    // bottom edges, unlike the inclusive rectangle used above.
    if (window)
        for (const auto &f : win->frames())
            pictures.push_back({f.yuv, f.crop.right - f.crop.left, f.crop.bottom - f.crop.top});
    FILE *f = std::fopen(outPath, "w");
    if (!f)
        return 1;
    // The header takes the last picture's size, so after a size change in the stream it shows the
    // final one.
    if (!pictures.empty())
        std::fprintf(f,
                     "#format: frame checksums\n#version: 2\n#hash: MD5\n#tb 0: 1/25\n#media_type 0: video\n"
                     "#codec_id 0: rawvideo\n#dimensions 0: %dx%d\n#sar 0: 0/1\n#stream#, dts,        pts, "
                     "duration,     size, hash\n",
                     pictures.back().width, pictures.back().height);
    long n = 0;
    for (const auto &p : pictures) {
        Md5 md5;
        md5.update(reinterpret_cast<const uint8_t *>(p.yuv.data()), p.yuv.size());
        std::fprintf(f, "0, %10ld, %10ld, %8d, %8zu, %s\n", n, n, 1, p.yuv.size(), md5.hex().c_str());
        n++;
    }
    std::fclose(f);
    std::fprintf(stderr, "omx-dec: %zu pictures, %d format changes\n", pictures.size(), formatChanges);
    // Pictures decoded before a read error are still written, but the exit code is 1.
    return status || pictures.empty() ? 1 : 0;
}
