// velotra-codec: runs files through the engine's direct codecs, built by
// the codec factory.
//   amr-enc [--wb] [--mode M] IN.wav OUT.amr
//   amr-dec [--wb] IN.amr OUT.wav
//   h264-dec [--avcc] IN.h264 OUT.framemd5
//   h264-enc --size WxH --fps F --bitrate B [--slice-size N] IN.yuv OUT.h264
//   omx-dec --mime video/avc|video/3gpp [--component NAME] [--window] [--avcc] [--size WxH] IN OUT.framemd5
//   omx-enc --mime video/avc|video/3gpp --size WxH --fps F --bitrate B [--ifi S] [--component NAME] IN.yuv OUT
#include <log/log.h>
#include <platform/log_capture.h>
#include <velotra/VLAMRCodec.h>
#include <velotra/VelotraCodecFactory.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

// These entry points are declared by hand, so a changed parameter list must be changed here as
// well or the program no longer links.
int h264Dec(bool avcc, const std::vector<uint8_t> &file, const char *out);
int h264Enc(int w, int h, int fps, int bitrate, int sliceSize, const char *in, const char *out);
int omxDec(const char *mime, const char *component, bool window, bool avcc, int width, int height, const char *in,
           const char *out);
int omxEnc(const char *mime, const char *component, int w, int h, int fps, int bitrate, int ifi, const char *in,
           const char *out);

using namespace velotra;
using android::MediaBuffer;
using android::sp;

namespace {

// The storage headers are written and compared by strlen, so the terminating zero never reaches a
// file.
const char kNarrowMagic[] = "#!AMR\n";
const char kWideMagic[] = "#!AMR-WB\n";

// Gives 2 for a wrong command line, apart from the 1 used when a run fails.
int usage()
{
    std::fprintf(stderr,
                 "usage: velotra-codec amr-enc [--wb] [--mode M] IN.wav OUT.amr\n"
                 "       velotra-codec amr-dec [--wb] IN.amr OUT.wav\n"
                 "       velotra-codec h264-dec [--avcc] IN.h264 OUT.framemd5\n"
                 "       velotra-codec h264-enc --size WxH --fps F --bitrate B [--slice-size N] IN.yuv OUT.h264\n"
                 "       velotra-codec omx-dec --mime video/avc|video/3gpp [--component NAME] [--window] [--avcc]\n"
                 "                     [--size WxH] IN OUT.framemd5\n"
                 "       velotra-codec omx-enc --mime video/avc|video/3gpp --size WxH --fps F --bitrate B [--ifi S]\n"
                 "                     [--component NAME] IN.yuv OUT\n");
    return 2;
}

// Appends to out, so callers pass an empty vector. A read error gives false although the bytes
// read so far stay in it.
bool readFile(const char *path, std::vector<uint8_t> &out)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        out.insert(out.end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The top byte is widened to unsigned before the shift, as a value of 0x80 or more shifted by 24
// would not fit an int.
uint32_t le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

// The PCM of a 16-bit mono WAV file at the given rate.
bool parseWav(const std::vector<uint8_t> &f, uint32_t rate, std::vector<uint8_t> &pcm)
{
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(f.data() + 8, "WAVE", 4) != 0)
        return false;
    bool fmtOk = false;
    size_t pos = 12;
    // Walks the chunks, each with a four-byte name and a four-byte length, while a full header is
    // left. Unknown chunks are skipped.
    while (pos + 8 <= f.size()) {
        uint32_t len = le32(&f[pos + 4]);
        size_t body = pos + 8;
        // A length beyond the end of the file is cut to what is there, so a recording whose header
        // was never completed still gives its samples.
        if (len > f.size() - body)
            len = uint32_t(f.size() - body);
        if (std::memcmp(&f[pos], "fmt ", 4) == 0 && len >= 16) {
            // Format tag 1 is plain PCM; then come the channel count, the rate and, at offset 14,
            // the bits per sample.
            fmtOk = le16(&f[body]) == 1 && le16(&f[body + 2]) == 1 && le32(&f[body + 4]) == rate &&
                    le16(&f[body + 14]) == 16;
        } else if (std::memcmp(&f[pos], "data", 4) == 0) {
            // The format has to be known before the samples are accepted, so a data chunk ahead of
            // a matching format chunk is refused.
            if (!fmtOk)
                return false;
            // An odd last byte is half a sample and is dropped: a length of 321 gives 320 bytes.
            pcm.assign(f.begin() + long(body), f.begin() + long(body + (len & ~1u)));
            return true;
        }
        // Chunks are padded to an even length, so a 5-byte body moves the position on by 6.
        pos = body + len + (len & 1);
    }
    return false;
}

bool writeWav(const char *path, uint32_t rate, const std::vector<uint8_t> &pcm)
{
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return false;
    // The header has a fixed 44 bytes, filled field by field in little-endian order whatever the
    // host's byte order.
    uint8_t h[44];
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h[at + i] = uint8_t(v >> (8 * i));
    };
    auto put16 = [&](int at, uint16_t v) {
        h[at] = uint8_t(v);
        h[at + 1] = uint8_t(v >> 8);
    };
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the samples.
    put32(4, uint32_t(36 + pcm.size()));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, rate);
    // Bytes per second are the rate times 2 for 16-bit mono: 16000 at 8000 Hz. The block size of 2
    // below follows from the same layout.
    put32(28, rate * 2);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, uint32_t(pcm.size()));
    bool ok = std::fwrite(h, 1, 44, f) == 44 && std::fwrite(pcm.data(), 1, pcm.size(), f) == pcm.size();
    // The close comes first in the test so that it also happens after a failed write.
    return std::fclose(f) == 0 && ok;
}

// Hands out queued frames with their time stamps, then ends (-1).
class QueueSource : public android::MediaSource {
public:
    // The unit of the time stamp is the filler's choice: amrEnc queues microseconds, amrDec counts
    // samples. Both also watch this queue to know when to stop reading.
    std::deque<std::pair<std::vector<uint8_t>, int64_t>> frames;
    android::status_t start(android::MetaData *) override { return 0; }
    android::status_t stop() override { return 0; }
    sp<android::MetaData> getFormat() override { return nullptr; }
    android::status_t read(MediaBuffer **out, const ReadOptions *) override
    {
        if (frames.empty())
            return -1;
        auto &fr = frames.front();
        // One spare byte keeps the allocation non-zero for an empty frame; set_range then hides it
        // from the reader.
        auto *b = new MediaBufferWrapper(fr.first.size() + 1);
        if (!fr.first.empty())
            std::memcpy(b->data(), fr.first.data(), fr.first.size());
        b->set_range(0, fr.first.size());
        // The time goes into the wrapper's info, not under kKeyTime in the metadata as the video
        // sources do.
        b->info().timestamp = fr.second;
        b->add_ref();
        // Removed only now, because fr refers to the queue's front element up to here.
        frames.pop_front();
        *out = b;
        return 0;
    }
};

int amrEnc(bool wb, int mode, const char *in, const char *out)
{
    uint32_t rate = wb ? 16000 : 8000;
    // A frame is 20 ms: 160 samples or 320 bytes at 8000 Hz, 320 samples or 640 bytes at 16000 Hz.
    size_t frameBytes = wb ? 640 : 320;
    std::vector<uint8_t> file, pcm;
    if (!readFile(in, file) || !parseWav(file, rate, pcm)) {
        std::fprintf(stderr, "amr-enc: %s: not a 16-bit mono %u Hz WAV file\n", in, rate);
        return 1;
    }
    sp<QueueSource> src = new QueueSource();
    // Frames are spaced 20000 microseconds apart. A rest shorter than a frame is not encoded.
    for (size_t at = 0, n = 0; at + frameBytes <= pcm.size(); at += frameBytes, ++n)
        src->frames.push_back({std::vector<uint8_t>(pcm.begin() + long(at), pcm.begin() + long(at + frameBytes)),
                               int64_t(n) * 20000});
    SessionDescriptionRef session = new SessionDescription(true);
    MediaDescriptionRef desc = session->createMediaDesc();
    sp<android::MediaSource> enc = VelotraCodecFactory::createCodec(
        97, wb ? kMediaFormatAMRWB : kMediaFormatAMR, true, src, desc, nullptr);
    if (enc == nullptr || enc->start() != 0) {
        std::fprintf(stderr, "amr-enc: encoder start failed\n");
        return 1;
    }
    // Mode -1 means none was asked for, and the encoder keeps its own setting. The mode is passed
    // on as a bit rate, after the start.
    if (mode >= 0) {
        sp<android::MetaData> meta = new android::MetaData();
        meta->setInt32(android::kKeyBitRate, transformtoAMRBitRate(wb, uint8_t(mode)));
        static_cast<MediaSourceT *>(enc.get())->setConfig(meta.get());
    }
    FILE *f = std::fopen(out, "wb");
    if (!f) {
        std::fprintf(stderr, "amr-enc: cannot write %s\n", out);
        return 1;
    }
    const char *magic = wb ? kWideMagic : kNarrowMagic;
    bool ok = std::fwrite(magic, 1, std::strlen(magic), f) == std::strlen(magic);
    int status = 0;
    // Ends when the source is drained, so each read has to consume input. A read may succeed
    // without a buffer, which only means there is nothing to write yet.
    while (ok && !src->frames.empty()) {
        MediaBuffer *b = nullptr;
        android::status_t r = enc->read(&b, nullptr);
        if (r != 0) {
            std::fprintf(stderr, "amr-enc: encode failed (%d)\n", int(r));
            status = 1;
            break;
        }
        if (!b)
            continue;
        // The bytes are written just as they come, with no frame header added here.
        ok = std::fwrite(static_cast<uint8_t *>(b->data()) + b->range_offset(), 1, b->range_length(), f) ==
             b->range_length();
        b->release();
    }
    enc->stop();
    // The file is closed first in the test, so this also happens when a write has already failed.
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "amr-enc: cannot write %s\n", out);
        return 1;
    }
    return status;
}

int amrDec(bool wb, const char *in, const char *out)
{
    std::vector<uint8_t> file;
    const char *magic = wb ? kWideMagic : kNarrowMagic;
    size_t ml = std::strlen(magic);
    if (!readFile(in, file) || file.size() < ml || std::memcmp(file.data(), magic, ml) != 0) {
        std::fprintf(stderr, "amr-dec: %s: not an %s storage file\n", in, wb ? "AMR-WB" : "AMR");
        return 1;
    }
    sp<QueueSource> src = new QueueSource();
    int64_t ts = 0;
    int status = 0;
    for (size_t pos = ml; pos < file.size();) {
        // The frame type sits in bits 3 to 6 of the header byte: 0x3C gives 7. A negative size
        // marks a type that has no frame.
        int bytes = chipAmrFrameBytes(wb, (file[pos] >> 3) & 15);
        // The size does not include the header byte, hence the 1 added. A bad frame stops the
        // parsing, but the frames before it are still decoded and the exit code becomes 1.
        if (bytes < 0 || file.size() - pos < size_t(bytes) + 1) {
            std::fprintf(stderr, "amr-dec: bad or cut frame at byte %zu\n", pos);
            status = 1;
            break;
        }
        src->frames.push_back({std::vector<uint8_t>(file.begin() + long(pos), file.begin() + long(pos) + bytes + 1), ts});
        // Time advances in samples, 20 ms a frame: 160 at 8000 Hz or 320 at 16000 Hz.
        ts += wb ? 320 : 160;
        pos += size_t(bytes) + 1;
    }
    SessionDescriptionRef session = new SessionDescription(true);
    MediaDescriptionRef desc = session->createMediaDesc();
    sp<android::MediaSource> dec = VelotraCodecFactory::createCodec(
        97, wb ? kMediaFormatAMRWB : kMediaFormatAMR, false, src, desc, nullptr);
    if (dec == nullptr || dec->start() != 0) {
        std::fprintf(stderr, "amr-dec: decoder start failed\n");
        return 1;
    }
    std::vector<uint8_t> pcm;
    while (!src->frames.empty()) {
        MediaBuffer *b = nullptr;
        // A failure or a missing buffer ends decoding early; the samples gathered so far are still
        // written.
        if (dec->read(&b, nullptr) != 0 || !b)
            break;
        auto *p = static_cast<uint8_t *>(b->data()) + b->range_offset();
        pcm.insert(pcm.end(), p, p + b->range_length());
        b->release();
    }
    dec->stop();
    if (!writeWav(out, wb ? 16000 : 8000, pcm)) {
        std::fprintf(stderr, "amr-dec: cannot write %s\n", out);
        return 1;
    }
    return status;
}

}  // namespace

int main(int argc, char **argv)
{
    // VELOTRA_CODEC_LOG=1 keeps every engine log line on stderr.
    platform::log_set_stderr_priority(getenv("VELOTRA_CODEC_LOG") ? ANDROID_LOG_VERBOSE : ANDROID_LOG_ERROR);
    if (argc < 2)
        return usage();
    std::string cmd = argv[1];
    bool wb = false, avcc = false;
    // Zero stands for an option not given, which the checks before each call rely on; the slice
    // size has a default.
    int encW = 0, encH = 0, encFps = 0, encRate = 0, encSlice = 1200;
    int mode = -1;
    const bool omx = cmd == "omx-dec" || cmd == "omx-enc";
    const char *mime = nullptr, *component = nullptr;
    bool window = false;
    int ifi = 1;
    // Only omx-dec can do without --size, so it alone gets a default picture size.
    if (cmd == "omx-dec")
        encW = 176, encH = 144;
    std::vector<const char *> files;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as a number within lo and hi. With no argument left, end stays
        // null and the test fails, which matters for --ifi, whose range includes the -1 used as
        // filler. Trailing characters, as in 25x, are refused too.
        auto num = [&](long lo, long hi, int &v) {
            char *end = nullptr;
            long x = i + 1 < argc ? std::strtol(argv[++i], &end, 10) : -1;
            if (!end || *end || x < lo || x > hi)
                return false;
            v = int(x);
            return true;
        };
        if (omx && a == "--mime" && i + 1 < argc) {
            mime = argv[++i];
            if (strcmp(mime, "video/avc") && strcmp(mime, "video/3gpp"))
                return usage();
        } else if (omx && a == "--component" && i + 1 < argc) {
            component = argv[++i];
        } else if (cmd == "omx-dec" && a == "--window") {
            window = true;
        } else if (cmd == "omx-enc" && a == "--ifi") {
            if (!num(-1, 3600, ifi))
                return usage();
        } else if ((cmd == "h264-enc" || omx) && a == "--size" && i + 1 < argc) {
            // Both sides have to lie within 1 to 4080, which also keeps the frame size
            // computations within range.
            if (std::sscanf(argv[++i], "%dx%d", &encW, &encH) != 2 || encW < 1 || encH < 1 || encW > 4080 ||
                encH > 4080)
                return usage();
        } else if ((cmd == "h264-enc" || cmd == "omx-enc") && a == "--fps") {
            if (!num(1, 240, encFps))
                return usage();
        } else if ((cmd == "h264-enc" || cmd == "omx-enc") && a == "--bitrate") {
            if (!num(1, 240000000, encRate))
                return usage();
        } else if (cmd == "h264-enc" && a == "--slice-size") {
            if (!num(0, 1 << 20, encSlice))
                return usage();
        } else if (a == "--avcc" && (cmd == "h264-dec" || cmd == "omx-dec")) {
            avcc = true;
        } else if (a == "--wb") {
            wb = true;
        } else if (a == "--mode" && cmd == "amr-enc" && i + 1 < argc) {
            char *end = nullptr;
            long m = std::strtol(argv[++i], &end, 10);
            // Mode 8 is let through for now, since --wb may still follow; it is checked after the
            // loop.
            if (!end || *end || m < 0 || m > 8)
                return usage();
            mode = int(m);
        } else if (!a.empty() && a[0] == '-') {
            // Catches unknown options, options of another command and those whose value is
            // missing, so this branch has to stay behind all the option tests.
            return usage();
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2)
        return usage();
    if (cmd == "amr-enc") {
        // Narrowband has modes 0 to 7; only wideband has an eighth.
        if (mode == 8 && !wb)
            return usage();
        return amrEnc(wb, mode, files[0], files[1]);
    }
    if (cmd == "amr-dec")
        return amrDec(wb, files[0], files[1]);
    if (cmd == "h264-enc") {
        // The height needs no test of its own, as --size sets both sides together.
        if (!encW || !encFps || !encRate)
            return usage();
        return h264Enc(encW, encH, encFps, encRate, encSlice, files[0], files[1]);
    }
    if (cmd == "omx-dec") {
        if (!mime)
            return usage();
        return omxDec(mime, component, window, avcc, encW, encH, files[0], files[1]);
    }
    if (cmd == "omx-enc") {
        // All of these are required; the component may stay null and the I-frame interval defaults
        // to 1.
        if (!mime || !encW || !encFps || !encRate)
            return usage();
        return omxEnc(mime, component, encW, encH, encFps, encRate, ifi, files[0], files[1]);
    }
    if (cmd == "h264-dec") {
        // This command gets its input already loaded, while the other entry points open their
        // files themselves.
        std::vector<uint8_t> file;
        if (!readFile(files[0], file)) {
            std::fprintf(stderr, "h264-dec: %s: cannot read\n", files[0]);
            return 1;
        }
        return h264Dec(avcc, file, files[1]);
    }
    // Reached only by an unknown command name given with two file arguments.
    return usage();
}
