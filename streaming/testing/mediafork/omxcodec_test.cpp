// The fork's OMX codec client over the fake components: decoders against
// ffmpeg's decode of the same x264 stream, the choice of component by the
// platform's codec list and the software preference, camera frames given
// to an encoder as metadata, and the AAC object types its coder has not.
#include <media/stagefright/OMXCodec.h>

#include <media/hardware/MetadataBufferType.h>
#include <media/stagefright/MediaCodecList.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <OMX_IVCommon.h>
#include <platform/log_capture.h>
#include <platform/omx_audiocodec.h>
#include <platform/omx_fake.h>
#include <platform/omx_vidcodec.h>
#include <platform/test_root.h>
#include <ui/ANativeWindow.h>
#include <ui/MemoryWindow.h>

#include <md5.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace android;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs a shell command and returns what it wrote to standard output. Standard error is not
// collected unless the command redirects it with 2>&1, and the exit status is dropped, so callers
// judge by the text alone. A popen that fails gives an empty string.
std::string run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Reads the whole file as bytes. A file that cannot be opened yields an empty vector rather than
// an error, so the tests assert on the size or content afterwards.
Bytes readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// FIXTURE_DIR has to be set in the environment: building a std::string from the null that getenv
// returns otherwise is undefined.
std::string fixture(const char *name) { return std::string(getenv("FIXTURE_DIR")) + "/media_writers/" + name; }

struct Unit {
    Bytes data;
    int64_t timeUs;
};

// Access units of an Annex B stream with delimiters, 15 fps.
std::vector<Unit> accessUnits(const Bytes &s)
{
    // A unit begins at a four-byte start code followed by a NAL of type 9, the access unit
    // delimiter. A delimiter behind a three-byte start code is not seen as a boundary.
    std::vector<size_t> at;
    for (size_t i = 0; i + 4 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0 && s[i + 3] == 1 && (s[i + 4] & 0x1F) == 9)
            at.push_back(i);
    std::vector<Unit> v;
    if (at.empty())
        return v;
    // Bytes ahead of the first delimiter are joined to the first unit. The stream's size is added
    // as a last boundary, so unit k is the range from at[k] to at[k + 1], the final one included.
    at[0] = 0;
    at.push_back(s.size());
    // Times come from the index with integer division: unit 1 is at 66666 us, unit 2 at 133333 us,
    // unit 15 at exactly 1000000 us.
    for (size_t k = 0; k + 1 < at.size(); ++k)
        v.push_back({Bytes(s.begin() + long(at[k]), s.begin() + long(at[k + 1])), int64_t(k) * 1000000 / 15});
    return v;
}

// Splits an Annex B unit into NALs without their start codes. Both start code lengths work: the
// search is for 00 00 01, and the extra leading zero of a four-byte code is trimmed from the end
// of the NAL before it.
std::vector<Bytes> nals(const Bytes &au)
{
    std::vector<Bytes> out;
    size_t i = 0, start = SIZE_MAX;
    // Ends the open NAL at the given offset. Trailing zeros belong to the next start code or to
    // padding, since a NAL does not end in a zero byte. Before the first start code start is
    // SIZE_MAX, so nothing is emitted; a NAL left empty is dropped too.
    auto close = [&](size_t end) {
        while (end > start && au[end - 1] == 0)
            --end;
        if (start != SIZE_MAX && end > start)
            out.emplace_back(au.begin() + long(start), au.begin() + long(end));
    };
    while (i + 3 <= au.size()) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            close(i);
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    close(au.size());
    return out;
}

// Hands out its units, then the end of stream.
class UnitSource : public MediaSource {
public:
    UnitSource(sp<MetaData> format, std::vector<Unit> units) : mFormat(format), mUnits(std::move(units)) {}
    status_t start(MetaData *) override { return OK; }
    status_t stop() override { return OK; }
    sp<MetaData> getFormat() override { return mFormat; }
    // Copies the next unit into a new buffer with its time in kKeyTime, and takes a reference for
    // the reader. Read options are ignored, so there is no seeking, and start does not rewind: a
    // source serves its units once.
    status_t read(MediaBuffer **out, const ReadOptions *) override
    {
        std::lock_guard<std::mutex> g(mLock);
        if (mNext >= mUnits.size())
            return ERROR_END_OF_STREAM;
        const Unit &u = mUnits[mNext++];
        auto *b = new MediaBuffer(u.data.size());
        memcpy(b->data(), u.data.data(), u.data.size());
        b->add_ref();
        b->meta_data()->setInt64(kKeyTime, u.timeUs);
        *out = b;
        return OK;
    }

private:
    sp<MetaData> mFormat;
    std::vector<Unit> mUnits;
    // Guards mNext, as the codec may read from a thread other than the test's.
    std::mutex mLock;
    size_t mNext = 0;
};

// Frames handed out as metadata records naming frames it keeps; counts
// the buffers that came back.
class MetadataFrames : public MediaSource, public MediaBufferObserver {
public:
    // Builds count planar 4:2:0 pictures with flat chroma of 0x80 and a luma ramp that moves with
    // the picture number, so that neighbouring pictures differ. For x = 10, y = 4, n = 2 the luma
    // is 30 + 4 + 10 = 44; larger sums wrap at 256.
    MetadataFrames(int w, int h, int count)
    {
        for (int n = 0; n < count; ++n) {
            Bytes f(size_t(w) * h * 3 / 2, 0x80);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    f[size_t(y) * w + x] = uint8_t((x * 3 + y + 5 * n) & 0xff);
            mFrames.push_back(std::move(f));
        }
    }
    status_t start(MetaData *) override { return OK; }
    status_t stop() override { return OK; }
    sp<MetaData> getFormat() override
    {
        sp<MetaData> m = new MetaData;
        m->setCString(kKeyMIMEType, "video/raw");
        return m;
    }
    // Hands out a small record holding the frame's size and address in place of its pixels. The
    // address points into mFrames, so that vector must not change after the constructor, and this
    // source must outlive the records it gave out.
    status_t read(MediaBuffer **out, const ReadOptions *) override
    {
        std::lock_guard<std::mutex> g(mLock);
        if (mNext >= mFrames.size())
            return ERROR_END_OF_STREAM;
        const Bytes &f = mFrames[mNext];
        VideoFrameMetadata m{kMetadataBufferTypeCameraSource, uint32_t(f.size()),
                             uint64_t(reinterpret_cast<uintptr_t>(f.data()))};
        auto *b = new MediaBuffer(sizeof m);
        memcpy(b->data(), &m, sizeof m);
        // Registering as observer is what brings the buffer back to signalBufferReturned when its
        // last reference goes; without it mOut would never fall again.
        b->setObserver(this);
        b->add_ref();
        b->meta_data()->setInt64(kKeyTime, int64_t(mNext) * 1000000 / 15);
        ++mNext;
        ++mOut;
        *out = b;
        return OK;
    }
    // Counts the buffer as returned, then detaches this source from it and deletes it. The lock
    // covers only the counter and is let go before the delete.
    void signalBufferReturned(MediaBuffer *b) override
    {
        {
            std::lock_guard<std::mutex> g(mLock);
            --mOut;
        }
        b->setObserver(nullptr);
        delete b;
    }
    // Buffers read but not yet returned. Zero after the encoder has stopped shows that it leaked
    // none.
    int outstanding()
    {
        std::lock_guard<std::mutex> g(mLock);
        return mOut;
    }
    const std::vector<Bytes> &frames() const { return mFrames; }

private:
    std::vector<Bytes> mFrames;
    std::mutex mLock;
    size_t mNext = 0;
    int mOut = 0;
};

// Describes the fixture's H.264 stream, 176x144, without codec configuration, so a decoder has to
// find the parameter sets in the stream itself unless the caller adds an avcC.
sp<MetaData> avcFormat()
{
    sp<MetaData> m = new MetaData;
    m->setCString(kKeyMIMEType, MEDIA_MIMETYPE_VIDEO_AVC);
    m->setInt32(kKeyWidth, 176);
    m->setInt32(kKeyHeight, 144);
    return m;
}

// Encoder settings for 176x144 planar input whose stride and slice height equal the picture size,
// so a frame is 176 * 144 * 3 / 2 = 38016 bytes with no padding. This is the size the frame
// sources here produce.
sp<MetaData> encoderFormat(const char *mime)
{
    sp<MetaData> m = new MetaData;
    m->setCString(kKeyMIMEType, mime);
    m->setInt32(kKeyWidth, 176);
    m->setInt32(kKeyHeight, 144);
    m->setInt32(kKeyStride, 176);
    m->setInt32(kKeySliceHeight, 144);
    m->setInt32(kKeyColorFormat, OMX_COLOR_FormatYUV420Planar);
    m->setInt32(kKeyFrameRate, 15);
    m->setInt32(kKeyBitRate, 256000);
    return m;
}

// Everything the codec hands out until the end of stream.
std::vector<MediaBuffer *> readAll(const sp<MediaSource> &codec)
{
    // The caller owns the returned buffers and must release them. A read error ends the loop just
    // as the end of stream does, which is why callers check the number of buffers. The limit of
    // 10000 keeps a codec that never ends from hanging the test.
    std::vector<MediaBuffer *> out;
    for (int i = 0; i < 10000; ++i) {
        MediaBuffer *b = nullptr;
        if (codec->read(&b) != OK || b == nullptr)
            break;
        out.push_back(b);
    }
    return out;
}

// Has ffmpeg decode the file and returns one MD5 per picture, in output order. In framemd5 output
// the lines starting with # are headers, and the hash is the last comma-separated field, so the
// text after the last comma is taken without its leading spaces.
std::vector<std::string> ffmpegHashes(const std::string &path)
{
    std::vector<std::string> v;
    std::istringstream in(run("ffmpeg -nostdin -v error -i '" + path + "' -f framemd5 -"));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            v.push_back(line.substr(line.find_first_not_of(' ', line.rfind(',') + 1)));
    return v;
}

class OMXCodecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The backends are installed before a component can be asked for. Creation records are
        // held by OMXCodec itself, not by the fixture, so they are cleared here to keep an earlier
        // test's entries out.
        platform::omx_vidcodec_install();
        platform::omx_audiocodec_install();
        OMXCodec::clearCreations();
        mOMX = new platform::FakeOMX();
    }
    sp<platform::FakeOMX> mOMX;
};

// x264's stream through the H.264 decoder: every picture equals ffmpeg's
// decode, at its unit's time, in Annex B, after an avcC with
// length-prefixed units, and when the format announced another size (the
// output port changes to the stream's).
TEST_F(OMXCodecTest, DecoderPicturesEqualFfmpegs)
{
    const Bytes stream = readFile(fixture("v.h264"));
    const std::vector<Unit> aus = accessUnits(stream);
    // Thirty units and thirty hashes establish one picture per unit. The comparisons below rely on
    // it when they use the same index for pictures, hashes and unit times.
    ASSERT_EQ(aus.size(), 30u);
    const std::vector<std::string> want = ffmpegHashes(fixture("v.h264"));
    ASSERT_EQ(want.size(), 30u);
    // Form 0 feeds the Annex B units as they are, form 1 an avcC with length-prefixed units, and
    // form 2 Annex B under a format that claims 320x240.
    for (int form = 0; form < 3; ++form) {
        const bool avcc = form == 1;
        SCOPED_TRACE(form);
        sp<MetaData> format = avcFormat();
        if (form == 2) {
            format->setInt32(kKeyWidth, 320);
            format->setInt32(kKeyHeight, 240);
        }
        std::vector<Unit> units = aus;
        if (avcc) {
            Bytes sps, pps;
            // The parameter sets are taken from the first unit by NAL type: 7 is the SPS, 8 the
            // PPS. If there are several of a kind, the last one is kept.
            for (const Bytes &n : nals(aus[0].data)) {
                if ((n[0] & 0x1F) == 7)
                    sps = n;
                if ((n[0] & 0x1F) == 8)
                    pps = n;
            }
            ASSERT_FALSE(sps.empty());
            // The avcC header: version 1, then profile, constraint flags and level copied from the
            // SPS bytes after its NAL header. The low two bits of 0xFF are 3, meaning four-byte
            // lengths; the low five bits of 0xE1 give one SPS. Its length follows in 16 bits, high
            // byte first.
            Bytes rec = {1, sps[1], sps[2], sps[3], 0xFF, 0xE1, uint8_t(sps.size() >> 8), uint8_t(sps.size())};
            rec.insert(rec.end(), sps.begin(), sps.end());
            rec.insert(rec.end(), {1, uint8_t(pps.size() >> 8), uint8_t(pps.size())});
            rec.insert(rec.end(), pps.begin(), pps.end());
            format->setData(kKeyAVCC, 0, rec.data(), rec.size());
            for (Unit &u : units) {
                Bytes out;
                for (const Bytes &n : nals(u.data)) {
                    const int type = n[0] & 0x1F;
                    // The parameter sets are left out of the units, so the decoder can get them
                    // only from the avcC record.
                    if (type == 7 || type == 8)
                        continue;
                    // The length is four bytes, big endian, as the record announced: a NAL of 300
                    // bytes is preceded by 00 00 01 2C.
                    const uint32_t len = uint32_t(n.size());
                    out.insert(out.end(), {uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len)});
                    out.insert(out.end(), n.begin(), n.end());
                }
                u.data = out;
            }
        }
        sp<MediaSource> dec = OMXCodec::Create(mOMX, format, false, new UnitSource(format, units));
        ASSERT_NE(dec, nullptr);
        EXPECT_STREQ(static_cast<OMXCodec *>(dec.get())->componentName(), "OMX.google.h264.decoder");
        ASSERT_EQ(dec->start(), OK);
        // All thirty pictures are held before the first is released, so the codec must be able to
        // go on without getting an output buffer back.
        std::vector<MediaBuffer *> pictures = readAll(dec);
        ASSERT_EQ(pictures.size(), 30u);
        // The format is asked for after decoding, when form 2 must have replaced the announced
        // 320x240 by the stream's 176x144.
        sp<MetaData> out = dec->getFormat();
        int32_t w = 0, h = 0;
        const char *mime = nullptr;
        EXPECT_TRUE(out->findCString(kKeyMIMEType, &mime) && !strcmp(mime, "video/raw"));
        EXPECT_TRUE(out->findInt32(kKeyWidth, &w) && out->findInt32(kKeyHeight, &h));
        EXPECT_EQ(w, 176);
        EXPECT_EQ(h, 144);
        for (size_t i = 0; i < pictures.size(); ++i) {
            MediaBuffer *b = pictures[i];
            EXPECT_EQ(b->range_length(), size_t(176 * 144 * 3 / 2)) << i;
            // Hashing only the buffer's valid range compares the picture with ffmpeg's tightly
            // packed planes; padding between rows would change the hash.
            EXPECT_EQ(md5_hex(static_cast<const uint8_t *>(b->data()) + b->range_offset(), b->range_length()),
                      want[i])
                << i;
            int64_t t = -1;
            EXPECT_TRUE(b->meta_data()->findInt64(kKeyTime, &t));
            EXPECT_EQ(t, aus[i].timeUs) << i;
            b->release();
        }
        EXPECT_EQ(dec->stop(), OK);
    }
}

// Without a codec list the software components; with the platform's list
// its order (the chip's components first) unless software is preferred
// (flag 1); a named component is the only candidate.
TEST_F(OMXCodecTest, ComponentChoiceAndSoftwarePreference)
{
    sp<MetaData> enc = encoderFormat(MEDIA_MIMETYPE_VIDEO_AVC);
    sp<MediaSource> none = new UnitSource(avcFormat(), {});
    // Creates a codec and returns its component's name, or "none" when creation fails. The name is
    // copied to a string before the codec goes out of scope. The codecs are never started, so an
    // empty source is enough.
    auto name = [&](bool encoder, uint32_t flags, const char *match = nullptr) {
        sp<MediaSource> c = OMXCodec::Create(mOMX, encoder ? enc : avcFormat(), encoder, none, match, flags);
        return c == nullptr ? std::string("none") : std::string(static_cast<OMXCodec *>(c.get())->componentName());
    };
    // The list is reset and the root pointed at a new directory before the first creation, so the
    // first two checks run with no media_codecs.xml to find.
    MediaCodecList::reset();
    const std::string root = platform_test::make_root("omxcodec");
    ASSERT_FALSE(root.empty());
    setenv("PLATFORM_ROOT", root.c_str(), 1);
    EXPECT_EQ(name(false, 0), "OMX.google.h264.decoder");
    EXPECT_EQ(name(true, 0), "OMX.google.h264.encoder");

    mkdir((root + "/etc").c_str(), 0755);
    const Bytes xml = readFile(std::string(getenv("TEST_SRC_DIR")) + "/platform/omx/media_codecs.xml");
    ASSERT_FALSE(xml.empty());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the list is loaded again.
    std::ofstream(root + "/etc/media_codecs.xml", std::ios::binary).write(reinterpret_cast<const char *>(xml.data()),
                                                                          std::streamsize(xml.size()));
    // Drops the list state from the first two checks; without this the file just written might not
    // be read.
    MediaCodecList::reset();
    EXPECT_EQ(name(false, 0), "OMX.TOLQUIN.VIDEO.HW.KOVA6410DECODER");
    EXPECT_EQ(name(false, OMXCodec::kPreferSoftwareCodecs), "OMX.google.h264.decoder");
    EXPECT_EQ(name(true, 0), "OMX.TOLQUIN.VIDEO.HW.KOVA6410ENCODER");
    EXPECT_EQ(name(true, OMXCodec::kPreferSoftwareCodecs), "OMX.google.h264.encoder");
    // A name given explicitly wins over the software preference, and a name that nobody provides
    // gives no codec instead of falling back to another.
    EXPECT_EQ(name(false, OMXCodec::kPreferSoftwareCodecs, "OMX.QNF.h264.decoder"), "OMX.QNF.h264.decoder");
    EXPECT_EQ(name(false, 0, "OMX.nobody.decoder"), "none");
    // A failed attempt is recorded as well. The last record is that of OMX.nobody.decoder: a
    // decoder that was not created.
    const auto made = OMXCodec::creations();
    ASSERT_FALSE(made.empty());
    EXPECT_FALSE(made.back().created);
    EXPECT_FALSE(made.back().encoder);
    // A decoder into a native window is not made here.
    sp<ANativeWindow> window = new MemoryWindow();
    platform::log_capture_begin();
    EXPECT_EQ(OMXCodec::Create(mOMX, avcFormat(), false, none, nullptr, 0, window), nullptr);
    platform::log_capture_end();
    // Undoes the process-wide state, so tests that run later do not choose components from this
    // root's list.
    MediaCodecList::reset();
    unsetenv("PLATFORM_ROOT");
}

// Frames named by metadata: coded in place when the component takes
// metadata, copied in when it refuses; the same pictures either way, and
// every frame goes back to its source.
TEST_F(OMXCodecTest, MetadataFramesAreCoded)
{
    std::vector<std::vector<std::string>> decoded;
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "copied" : "in place");
        platform::FakeFaults f;
        // The fault makes the component turn down metadata input, which forces the client to copy
        // the pixels named by the record. It is set before Create, and set anew in both passes
        // because they share one mOMX.
        f.refuseMetaData = refuse;
        mOMX->setFaults("OMX.google.h264.encoder", f);
        sp<MetadataFrames> src = new MetadataFrames(176, 144, 20);
        sp<MediaSource> enc = OMXCodec::Create(mOMX, encoderFormat(MEDIA_MIMETYPE_VIDEO_AVC), true, src, nullptr,
                                               OMXCodec::kStoreMetaDataInVideoBuffers);
        ASSERT_NE(enc, nullptr);
        EXPECT_EQ(static_cast<OMXCodec *>(enc.get())->metaDataInInputBuffers(), !refuse);
        ASSERT_EQ(enc->start(), OK);
        std::vector<MediaBuffer *> units = readAll(enc);
        Bytes stream;
        size_t pictures = 0;
        for (MediaBuffer *b : units) {
            const uint8_t *p = static_cast<const uint8_t *>(b->data()) + b->range_offset();
            stream.insert(stream.end(), p, p + b->range_length());
            // Buffers marked as codec configuration carry headers and no picture. They stay in the
            // stream, where ffmpeg needs them, but are left out of the count.
            int32_t config = 0;
            if (!b->meta_data()->findInt32(kKeyIsCodecConfig, &config) || !config)
                ++pictures;
            b->release();
        }
        EXPECT_EQ(pictures, 20u);
        EXPECT_EQ(enc->stop(), OK);
        // Checked after stop, when the encoder may no longer hold an input buffer.
        EXPECT_EQ(src->outstanding(), 0);
        // The process id keeps test runs that share a temporary directory from overwriting each
        // other's file.
        const std::string path = ::testing::TempDir() + "/omxmeta_" + std::to_string(getpid()) + ".h264";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(stream.data()),
                                                    std::streamsize(stream.size()));
        // With -v error ffmpeg prints nothing for a stream it decodes cleanly, so empty output,
        // standard error included, means no complaint.
        EXPECT_EQ(run("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1"), "");
        decoded.push_back(ffmpegHashes(path));
        EXPECT_EQ(decoded.back().size(), 20u);
        unlink(path.c_str());
    }
    // Both passes code the same pictures with the same settings, so equal hashes show that the
    // copy hands the encoder the same pixels as the in-place path.
    EXPECT_EQ(decoded[0], decoded[1]);
}

// Raw frames a source keeps until its input is ended (a camera that
// hands over what it holds at the end); a stop without that end drops them.
class HeldFrames : public MediaSource, public EndOfInputSource {
public:
    explicit HeldFrames(int count)
    {
        for (int n = 0; n < count; ++n) {
            Bytes f(176 * 144 * 3 / 2, 0x80);
            for (size_t i = 0; i < 176 * 144; ++i)
                f[i] = uint8_t((i * 7 + size_t(n) * 11) & 0xff);
            mFrames.push_back(std::move(f));
        }
    }
    status_t start(MetaData *) override { return OK; }
    // Wakes a blocked reader. If the input was not ended before, the read returns end of stream
    // and the frames are dropped; if it was, reads go on delivering the frames that are left.
    status_t stop() override
    {
        std::lock_guard<std::mutex> g(mLock);
        mStopped = true;
        mCv.notify_all();
        return OK;
    }
    void signalEndOfInput() override
    {
        std::lock_guard<std::mutex> g(mLock);
        mEnded = true;
        mCv.notify_all();
    }
    sp<MetaData> getFormat() override
    {
        sp<MetaData> m = new MetaData;
        m->setCString(kKeyMIMEType, "video/raw");
        return m;
    }
    // Blocks until the input is ended or the source stopped. The wait releases the lock, so the
    // other two calls can get in and set their flags.
    status_t read(MediaBuffer **out, const ReadOptions *) override
    {
        std::unique_lock<std::mutex> g(mLock);
        mCv.wait(g, [&] { return mEnded || mStopped; });
        // Only mEnded decides whether frames are given out, so an end followed by a stop still
        // delivers the rest.
        if (!mEnded || mNext >= mFrames.size())
            return ERROR_END_OF_STREAM;
        const Bytes &f = mFrames[mNext];
        auto *b = new MediaBuffer(f.size());
        memcpy(b->data(), f.data(), f.size());
        b->add_ref();
        b->meta_data()->setInt64(kKeyTime, int64_t(mNext) * 1000000 / 15);
        ++mNext;
        *out = b;
        return OK;
    }

private:
    std::vector<Bytes> mFrames;
    std::mutex mLock;
    std::condition_variable mCv;
    bool mEnded = false, mStopped = false;
    size_t mNext = 0;
};

// A stop while the reader still waits for its first unit lets the
// encoder code what its source holds: every frame reaches the reader.
TEST_F(OMXCodecTest, StopBeforeTheFirstUnitCodesWhatTheSourceHolds)
{
    sp<HeldFrames> src = new HeldFrames(9);
    sp<MediaSource> enc = OMXCodec::Create(mOMX, encoderFormat(MEDIA_MIMETYPE_VIDEO_AVC), true, src);
    ASSERT_NE(enc, nullptr);
    ASSERT_EQ(enc->start(), OK);
    std::vector<MediaBuffer *> units;
    // The reader has to be on its own thread: the source gives nothing until its input is ended,
    // so the first read blocks. units belongs to that thread until the join.
    std::thread reader([&] { units = readAll(enc); });
    auto *codec = static_cast<OMXCodec *>(enc.get());
    // Waits until the reader is really inside the codec, since a stop before that would test
    // another case. Polling once a millisecond up to 60000 times bounds the wait to about a
    // minute.
    for (int i = 0; i < 60000 && codec->readersWaiting() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(codec->readersWaiting(), 1);
    // For the nine frames to arrive, stop must end the source's input and let the encoder drain
    // before it shuts down.
    EXPECT_EQ(enc->stop(), OK);
    reader.join();
    size_t pictures = 0;
    for (MediaBuffer *b : units) {
        int32_t config = 0;
        if (!b->meta_data()->findInt32(kKeyIsCodecConfig, &config) || !config)
            ++pictures;
        b->release();
    }
    EXPECT_EQ(pictures, 9u);
}

// libaudcodec's encoder codes AAC LC only: HE-AAC and ELD are refused
// with the reason instead of coded as LC.
TEST_F(OMXCodecTest, AacObjectTypesTheCoderHasNotAreRefused)
{
    struct Case {
        int object;
        bool made;
    } cases[] = {{2, true}, {5, false}, {39, false}, {29, false}, {23, false}};
    // These are MPEG-4 audio object types: 2 is AAC LC, 5 is SBR (HE-AAC), 29 adds parametric
    // stereo, 23 is low delay and 39 is ELD.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.object);
        sp<MetaData> m = new MetaData;
        m->setCString(kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_AAC);
        m->setInt32(kKeySampleRate, 44100);
        m->setInt32(kKeyChannelCount, 2);
        m->setInt32(kKeyBitRate, 96000);
        m->setInt32(kKeyAACProfile, c.object);
        // Capture surrounds Create alone, so the refusal has to be logged there and not at a later
        // start.
        platform::log_capture_begin();
        sp<MediaSource> enc = OMXCodec::Create(mOMX, m, true, new UnitSource(m, {}));
        const auto lines = platform::log_capture_end();
        EXPECT_EQ(enc != nullptr, c.made);
        bool said = false;
        for (const auto &l : lines)
            said |= l.find("AAC object type " + std::to_string(c.object) + " is not coded") != std::string::npos;
        // The message is required for a refusal and must be absent for LC.
        EXPECT_EQ(said, !c.made);
    }
}

}  // namespace
