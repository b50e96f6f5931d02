// File writers against ffprobe/ffmpeg: real encoded frames in, files that
// the peer reads back with the expected streams, durations and frames.
#include <media/stagefright/AACWriter.h>
#include <media/stagefright/AMRWriter.h>
#include <media/stagefright/MPEG4Writer.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include <gtest/gtest.h>

#ifdef HAVE_AMR_ENCODERS
#include <opencore-amrnb/interf_enc.h>
#include <vo-amrwbenc/enc_if.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace android;

namespace {

using Bytes = std::vector<uint8_t>;

struct Frame {
    Bytes data;
    int64_t time_us;
    bool config = false;
    int64_t decode_us = INT64_MIN;  // none: the decoding time is the presentation time
};

// Hands out frames in order; optionally stops before frame gate_ until
// the test opens it, and may repeat its frames without end.
class ListSource : public MediaSource {
public:
    ListSource(sp<MetaData> format, std::vector<Frame> frames, bool endless = false)
        : format_(format), frames_(std::move(frames)), endless_(endless)
    {
    }
    status_t start(MetaData *) override { return OK; }
    status_t stop() override
    {
        std::lock_guard<std::mutex> g(m_);
        stopped_ = true;
        cv_.notify_all();
        return OK;
    }
    sp<MetaData> getFormat() override { return format_; }
    status_t read(MediaBuffer **out, const ReadOptions *) override
    {
        std::unique_lock<std::mutex> g(m_);
        waiting_at_ = next_;
        cv_.notify_all();
        cv_.wait(g, [&] { return stopped_ || next_ < gate_; });
        if (stopped_)
            return ERROR_END_OF_STREAM;
        size_t n = frames_.size();
        if (next_ >= n && !endless_)
            return ERROR_END_OF_STREAM;
        const Frame &f = frames_[next_ % n];
        int64_t span = frames_.back().time_us + (frames_.back().time_us - frames_[n - 2].time_us);
        auto *b = new MediaBuffer(f.data.size());
        memcpy(b->data(), f.data.data(), f.data.size());
        b->add_ref();
        if (f.config)
            b->meta_data()->setInt32(kKeyIsCodecConfig, 1);
        else
            b->meta_data()->setInt64(kKeyTime, f.time_us + int64_t(next_ / n) * span);
        if (!f.config && f.decode_us != INT64_MIN)
            b->meta_data()->setInt64(kKeyDecodingTime, f.decode_us + int64_t(next_ / n) * span);
        ++next_;
        *out = b;
        return OK;
    }
    void gate(size_t at)
    {
        std::lock_guard<std::mutex> g(m_);
        gate_ = at;
        cv_.notify_all();
    }
    void waitAt(size_t at)
    {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait(g, [&] { return waiting_at_ == at; });
    }

private:
    ~ListSource() override = default;
    sp<MetaData> format_;
    std::vector<Frame> frames_;
    bool endless_;
    std::mutex m_;
    std::condition_variable cv_;
    size_t next_ = 0, gate_ = SIZE_MAX, waiting_at_ = SIZE_MAX;
    bool stopped_ = false;
};

class Listener : public MediaWriterListener {
public:
    void notify(int msg, int ext1, int ext2) override
    {
        std::lock_guard<std::mutex> g(m_);
        events_.push_back({msg, ext1, ext2});
        cv_.notify_all();
    }
    bool waitFor(int msg, int ext1)
    {
        std::unique_lock<std::mutex> g(m_);
        return cv_.wait_for(g, std::chrono::seconds(60), [&] {
            for (auto &e : events_)
                if (e[0] == msg && e[1] == ext1)
                    return true;
            return false;
        });
    }
    std::vector<std::array<int, 3>> events()
    {
        std::lock_guard<std::mutex> g(m_);
        return events_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::array<int, 3>> events_;
};

Bytes readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// ffprobe -show_streams -show_format, flat keys.
std::map<std::string, std::string> probe(const std::string &path)
{
    std::map<std::string, std::string> m;
    std::istringstream in(run("ffprobe -v error -show_streams -show_format -of flat '" + path + "'"));
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string v = line.substr(eq + 1);
        if (v.size() >= 2 && v.front() == '"')
            v = v.substr(1, v.size() - 2);
        m[line.substr(0, eq)] = v;
    }
    return m;
}

std::string decodeErrors(const std::string &path)
{
    return run("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1");
}

std::string fixture(const char *name) { return std::string(getenv("FIXTURE_DIR")) + "/media_writers/" + name; }

std::vector<Frame> amrFrames(bool wide, int count)
{
    std::vector<Frame> v;
#ifdef HAVE_AMR_ENCODERS
    int n = wide ? 320 : 160, rate = wide ? 16000 : 8000;
    std::vector<short> pcm(n);
    void *nb = wide ? nullptr : Encoder_Interface_init(0);
    void *wb = wide ? E_IF_init() : nullptr;
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < n; ++k)
            pcm[k] = short(8000 * sin(2 * M_PI * 440 * double(i * n + k) / rate));
        uint8_t out[64];
        int len = wide ? E_IF_encode(wb, 8, pcm.data(), out, 0)
                       : Encoder_Interface_Encode(nb, MR122, pcm.data(), out, 0);
        v.push_back({Bytes(out, out + len), int64_t(i) * 20000});
    }
    if (nb)
        Encoder_Interface_exit(nb);
    if (wb)
        E_IF_exit(wb);
#else
    // Without the encoders (cross builds): frames of the highest mode with
    // a fixed pseudo-random payload.
    uint32_t x = 12345;
    for (int i = 0; i < count; ++i) {
        Bytes f(wide ? 61 : 32);
        f[0] = uint8_t((wide ? 8 : 7) << 3 | 4);
        for (size_t k = 1; k < f.size(); ++k) {
            x = x * 1103515245u + 12345u;
            f[k] = uint8_t(x >> 24);
        }
        v.push_back({f, int64_t(i) * 20000});
    }
#endif
    return v;
}

sp<MetaData> audioFormat(const char *mime, int rate, int channels)
{
    sp<MetaData> m = new MetaData;
    m->setCString(kKeyMIMEType, mime);
    m->setInt32(kKeySampleRate, rate);
    m->setInt32(kKeyChannelCount, channels);
    return m;
}

sp<MetaData> videoFormat(const char *mime)
{
    sp<MetaData> m = new MetaData;
    m->setCString(kKeyMIMEType, mime);
    m->setInt32(kKeyWidth, 176);
    m->setInt32(kKeyHeight, 144);
    return m;
}

// ADTS frames without headers, the configuration first.
std::vector<Frame> aacFrames()
{
    Bytes s = readFile(fixture("a.aac"));
    std::vector<Frame> v;
    size_t i = 0;
    int64_t k = 0;
    while (i + 7 <= s.size() && s[i] == 0xFF && (s[i + 1] & 0xF0) == 0xF0) {
        size_t len = size_t(s[i + 3] & 3) << 11 | size_t(s[i + 4]) << 3 | s[i + 5] >> 5;
        size_t head = (s[i + 1] & 1) ? 7 : 9;
        if (len < head || i + len > s.size())
            break;
        if (v.empty()) {
            int object = (s[i + 2] >> 6) + 1, index = (s[i + 2] >> 2) & 15;
            int ch = (s[i + 2] & 1) << 2 | s[i + 3] >> 6;
            v.push_back({Bytes{uint8_t(object << 3 | index >> 1), uint8_t((index & 1) << 7 | ch << 3)}, 0, true});
        }
        v.push_back({Bytes(s.begin() + long(i + head), s.begin() + long(i + len)), k * 1024 * 1000000 / 44100});
        ++k;
        i += len;
    }
    return v;
}

// Splits a video elementary stream where match(p) holds.
template <class M> std::vector<Frame> splitVideo(const char *name, M match)
{
    Bytes s = readFile(fixture(name));
    std::vector<size_t> at;
    for (size_t i = 0; i + 4 < s.size(); ++i)
        if (match(&s[i]))
            at.push_back(i);
    std::vector<Frame> v;
    if (at.empty())
        return v;
    at[0] = 0;  // headers go with the first picture
    at.push_back(s.size());
    for (size_t k = 0; k + 1 < at.size(); ++k)
        v.push_back({Bytes(s.begin() + long(at[k]), s.begin() + long(at[k + 1])), int64_t(k) * 1000000 / 15});
    return v;
}

std::vector<Frame> h264Frames()
{
    return splitVideo("v.h264", [](const uint8_t *p) { return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1 && (p[4] & 0x1F) == 9; });
}
// x264 with B pictures: access units in decoding order with the times the
// MP4 that ffmpeg wrote gives them.
std::vector<Frame> bFrames()
{
    std::vector<Frame> v = splitVideo("vb.h264", [](const uint8_t *p) {
        return p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[3] & 0x1F) == 9;
    });
    std::ifstream in(fixture("vb.times"));
    std::string line;
    for (size_t i = 0; std::getline(in, line) && i < v.size(); ++i) {
        double pts = 0, dts = 0;
        if (sscanf(line.c_str(), "%lf,%lf", &pts, &dts) != 2)
            return {};
        v[i].time_us = llround(pts * 1e6);
        v[i].decode_us = llround(dts * 1e6);
    }
    return v;
}

// The NAL units of an Annex B access unit.
std::vector<Bytes> nals(const Bytes &au)
{
    std::vector<Bytes> out;
    size_t i = 0, start = SIZE_MAX;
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

std::vector<Frame> h263Frames()
{
    return splitVideo("v.h263", [](const uint8_t *p) { return p[0] == 0 && p[1] == 0 && (p[2] & 0xFC) == 0x80; });
}
std::vector<Frame> m4vFrames()
{
    return splitVideo("v.m4v", [](const uint8_t *p) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xB6; });
}

std::string tmpPath(const char *ext)
{
    static int n = 0;
    char buf[256];
    snprintf(buf, sizeof buf, "%s/writer_%d_%d.%s", testing::TempDir().c_str(), getpid(), n++, ext);
    return buf;
}

bool waitEOS(const sp<MediaWriter> &w)
{
    for (int i = 0; i < 20000; ++i) {
        if (w->reachedEOS())
            return true;
        usleep(1000);
    }
    return false;
}

Bytes concat(const char *head, const std::vector<Frame> &frames, size_t from = 0, size_t to = SIZE_MAX)
{
    Bytes b(head, head + strlen(head));
    for (size_t i = from; i < frames.size() && i < to; ++i)
        b.insert(b.end(), frames[i].data.begin(), frames[i].data.end());
    return b;
}

// AMR frames of a file as ffmpeg copies them out.
Bytes amrOf(const std::string &path)
{
    std::string out = path + ".amr";
    run("ffmpeg -nostdin -v error -y -i '" + path + "' -map 0:a -c:a copy -f amr '" + out + "'");
    Bytes b = readFile(out);
    unlink(out.c_str());
    return b;
}

struct StreamWant {
    const char *codec;
    int rate;  // audio sample rate, or 0 for video
    int channels;
};

void expectStreams(const std::string &path, const std::vector<StreamWant> &want, double duration)
{
    auto m = probe(path);
    ASSERT_EQ(m["format.nb_streams"], std::to_string(want.size())) << path;
    for (size_t i = 0; i < want.size(); ++i) {
        std::string k = "streams.stream." + std::to_string(i) + ".";
        EXPECT_EQ(m[k + "codec_name"], want[i].codec);
        if (want[i].rate) {
            EXPECT_EQ(m[k + "sample_rate"], std::to_string(want[i].rate));
            EXPECT_EQ(m[k + "channels"], std::to_string(want[i].channels));
        } else {
            EXPECT_EQ(m[k + "width"], "176");
            EXPECT_EQ(m[k + "height"], "144");
            EXPECT_EQ(m[k + "nb_frames"], "30");
            EXPECT_EQ(m[k + "side_data_list.side_data.0.rotation"], "-90");  // 90 degrees clockwise
            // One sync sample per 15-frame group.
            std::string flags = run("ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 '" +
                                    path + "'");
            EXPECT_EQ(std::count(flags.begin(), flags.end(), 'K'), 2) << flags;
        }
    }
    EXPECT_NEAR(atof(m["format.duration"].c_str()), duration, 0.2) << path;
    EXPECT_EQ(decodeErrors(path), "") << path;
}

int openOut(const std::string &path) { return open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644); }

}  // namespace

struct Mp4Case {
    const char *name;
    int file_type;
    bool amr_nb, amr_wb, aac;
    const char *video;  // mime or null
    std::vector<StreamWant> want;
};

TEST(MPEG4Writer, TracksReadBackByFfprobe)
{
    const Mp4Case cases[] = {
        {"amrnb", 1, true, false, false, nullptr, {{"amr_nb", 8000, 1}}},
        {"amrwb", 2, false, true, false, nullptr, {{"amr_wb", 16000, 1}}},
        {"aac_h264", 2, false, false, true, MEDIA_MIMETYPE_VIDEO_AVC, {{"aac", 44100, 1}, {"h264", 0, 0}}},
        {"h263_amrnb", 1, true, false, false, MEDIA_MIMETYPE_VIDEO_H263, {{"amr_nb", 8000, 1}, {"h263", 0, 0}}},
        {"mpeg4", 2, false, false, false, MEDIA_MIMETYPE_VIDEO_MPEG4, {{"mpeg4", 0, 0}}},
    };
    for (const Mp4Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = tmpPath(c.file_type == 1 ? "3gp" : "mp4");
        int fd = openOut(path);
        ASSERT_GE(fd, 0);
        sp<MPEG4Writer> w = new MPEG4Writer(fd);
        close(fd);  // the writer holds its own descriptor
        std::vector<Frame> amr;
        if (c.amr_nb || c.amr_wb) {
            amr = amrFrames(c.amr_wb, 100);
            ASSERT_EQ(w->addSource(new ListSource(
                          audioFormat(c.amr_wb ? MEDIA_MIMETYPE_AUDIO_AMR_WB : MEDIA_MIMETYPE_AUDIO_AMR_NB,
                                      c.amr_wb ? 16000 : 8000, 1),
                          amr)),
                      OK);
        }
        if (c.aac) {
            ASSERT_EQ(w->addSource(new ListSource(audioFormat(MEDIA_MIMETYPE_AUDIO_AAC, 44100, 1), aacFrames())), OK);
        }
        if (c.video) {
            auto frames = !strcmp(c.video, MEDIA_MIMETYPE_VIDEO_AVC)    ? h264Frames()
                          : !strcmp(c.video, MEDIA_MIMETYPE_VIDEO_H263) ? h263Frames()
                                                                        : m4vFrames();
            ASSERT_EQ(frames.size(), 30u);
            ASSERT_EQ(w->addSource(new ListSource(videoFormat(c.video), frames)), OK);
        }
        w->setInterleaveDuration(500000);
        EXPECT_EQ(w->setGeoData(375000, -1221234), OK);
        sp<MetaData> params = new MetaData;
        params->setInt32(kKeyFileType, c.file_type);
        params->setInt64(kKeyTime, 0);
        if (c.video)
            params->setInt32(kKeyRotation, 90);
        ASSERT_EQ(w->start(params.get()), OK);
        ASSERT_TRUE(waitEOS(w));
        ASSERT_EQ(w->stop(), OK);
        expectStreams(path, c.want, 2.0);
        if (!amr.empty()) {
            EXPECT_EQ(amrOf(path), concat(c.amr_wb ? "#!AMR-WB\n" : "#!AMR\n", amr));
        }
        if (c.file_type == 2 && c.aac) {
            auto m = probe(path);
            EXPECT_EQ(m["format.tags.location"], "+37.5000-122.1234/");
        }
        unlink(path.c_str());
    }
}

std::vector<double> column(const std::string &text)
{
    std::vector<double> v;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            v.push_back(atof(line.c_str()));
    return v;
}

std::vector<std::string> hashes(const std::string &path)
{
    std::vector<std::string> v;
    std::istringstream in(run("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -f framemd5 -"));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            v.push_back(line.substr(line.rfind(',') + 1));
    return v;
}

// An x264 stream with B pictures, given as Annex B units, as length-
// prefixed units after an avcC buffer, or after the format's avcC with
// 2-byte lengths: ffprobe reads the source's presentation times back and
// ffmpeg decodes the same pictures as from ffmpeg's own MP4.
TEST(MPEG4Writer, BPicturesKeepTheirPresentationTimes)
{
    const std::vector<Frame> au = bFrames();
    ASSERT_EQ(au.size(), 30u);
    std::vector<double> pts;
    bool reordered = false;
    for (size_t i = 0; i < au.size(); ++i) {
        pts.push_back(au[i].time_us / 1e6);
        reordered |= au[i].time_us != au[i].decode_us;
    }
    ASSERT_TRUE(reordered);
    // Parameter sets of the first unit, for the avcC record.
    Bytes sps, pps;
    for (const Bytes &n : nals(au[0].data)) {
        if ((n[0] & 0x1F) == 7 && sps.empty())
            sps = n;
        if ((n[0] & 0x1F) == 8 && pps.empty())
            pps = n;
    }
    ASSERT_FALSE(sps.empty());
    ASSERT_FALSE(pps.empty());
    const std::vector<std::string> want = hashes(fixture("vb.mp4"));
    ASSERT_EQ(want.size(), 30u);
    enum Form { kAnnexB, kAvccBuffer, kAvccFormat };
    for (Form form : {kAnnexB, kAvccBuffer, kAvccFormat}) {
        SCOPED_TRACE(form);
        const size_t lengthBytes = form == kAvccFormat ? 2 : 4;
        Bytes avcc = {1, sps[1], sps[2], sps[3], uint8_t(0xFC | (lengthBytes - 1)), 0xE1};
        avcc.push_back(uint8_t(sps.size() >> 8));
        avcc.push_back(uint8_t(sps.size()));
        avcc.insert(avcc.end(), sps.begin(), sps.end());
        avcc.push_back(1);
        avcc.push_back(uint8_t(pps.size() >> 8));
        avcc.push_back(uint8_t(pps.size()));
        avcc.insert(avcc.end(), pps.begin(), pps.end());
        std::vector<Frame> frames;
        if (form == kAvccBuffer)
            frames.push_back({avcc, 0, true});
        for (const Frame &f : au) {
            if (form == kAnnexB) {
                frames.push_back(f);
                continue;
            }
            Frame g = f;
            g.data.clear();
            for (const Bytes &n : nals(f.data)) {
                const int type = n[0] & 0x1F;
                if (type == 7 || type == 8)
                    continue;
                for (size_t k = lengthBytes; k-- > 0;)
                    g.data.push_back(uint8_t(n.size() >> (8 * k)));
                g.data.insert(g.data.end(), n.begin(), n.end());
            }
            frames.push_back(g);
        }
        sp<MetaData> format = videoFormat(MEDIA_MIMETYPE_VIDEO_AVC);
        if (form == kAvccFormat)
            format->setData(kKeyAVCC, 0, avcc.data(), avcc.size());
        std::string path = tmpPath("mp4");
        int fd = openOut(path);
        sp<MPEG4Writer> w = new MPEG4Writer(fd);
        close(fd);
        ASSERT_EQ(w->addSource(new ListSource(format, frames)), OK);
        sp<MetaData> params = new MetaData;
        params->setInt32(kKeyFileType, 2);
        ASSERT_EQ(w->start(params.get()), OK);
        ASSERT_TRUE(waitEOS(w));
        ASSERT_EQ(w->stop(), OK);
        const std::vector<double> got = column(
            run("ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 '" + path + "'"));
        ASSERT_EQ(got.size(), pts.size());
        double worst = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i], pts[i], 0.0001) << i;
            worst = std::max(worst, std::fabs(got[i] - pts[i]));
        }
        printf("form %d: %zu packets, presentation times within %.6f s of the source's\n", int(form), got.size(),
               worst);
        const std::vector<double> dts = column(
            run("ffprobe -v error -select_streams v -show_entries packet=dts_time -of csv=p=0 '" + path + "'"));
        for (size_t i = 1; i < dts.size(); ++i)
            EXPECT_LT(dts[i - 1], dts[i]) << i;
        auto m = probe(path);
        EXPECT_EQ(m["streams.stream.0.profile"], "High");
        EXPECT_EQ(m["streams.stream.0.has_b_frames"], "2");
        EXPECT_EQ(decodeErrors(path), "");
        EXPECT_EQ(hashes(path), want);
        EXPECT_NEAR(atof(m["format.duration"].c_str()), 2.0, 0.1);
        unlink(path.c_str());
    }
}

// Start metadata: the movie's time scale, and progress reports per track
// each half second of its presentation time.
TEST(MPEG4Writer, MovieTimeScaleAndProgressReports)
{
    std::string path = tmpPath("mp4");
    int fd = openOut(path);
    sp<MPEG4Writer> w = new MPEG4Writer(fd);
    close(fd);
    sp<Listener> l = new Listener;
    w->setListener(l);
    ASSERT_EQ(w->addSource(new ListSource(videoFormat(MEDIA_MIMETYPE_VIDEO_AVC), h264Frames())), OK);
    ASSERT_EQ(w->addSource(new ListSource(audioFormat(MEDIA_MIMETYPE_AUDIO_AMR_NB, 8000, 1), amrFrames(false, 100))),
              OK);
    sp<MetaData> params = new MetaData;
    params->setInt32(kKeyFileType, 2);
    params->setInt32(kKeyTimeScale, 600);
    params->setInt64(kKeyTrackTimeStatus, 500000);
    ASSERT_EQ(w->start(params.get()), OK);
    ASSERT_TRUE(waitEOS(w));
    ASSERT_EQ(w->stop(), OK);
    std::map<int, std::vector<int>> reports;
    for (const auto &e : l->events()) {
        ASSERT_EQ(e[0], MEDIA_RECORDER_TRACK_EVENT_INFO);
        ASSERT_EQ(e[1] & 0x0FFFFFFF, MEDIA_RECORDER_TRACK_INFO_PROGRESS_IN_TIME);
        reports[e[1] >> 28].push_back(e[2]);
    }
    // Video at 15 fps: the first pictures at or past 0.5, 1.0 and 1.5 s;
    // AMR frames fall on them.
    EXPECT_EQ(reports[0], (std::vector<int>{533, 1000, 1533}));
    EXPECT_EQ(reports[1], (std::vector<int>{500, 1000, 1500}));
    // mvhd: version and flags, two times, then the time scale and duration.
    const Bytes file = readFile(path);
    const Bytes tag = {'m', 'v', 'h', 'd'};
    auto at = std::search(file.begin(), file.end(), tag.begin(), tag.end());
    ASSERT_NE(at, file.end());
    const size_t o = size_t(at - file.begin()) + 4 + 4 + 8;
    auto be32 = [&](size_t i) {
        return uint32_t(file[i]) << 24 | uint32_t(file[i + 1]) << 16 | uint32_t(file[i + 2]) << 8 | file[i + 3];
    };
    EXPECT_EQ(be32(o), 600u);
    EXPECT_NEAR(be32(o + 4) / 600.0, 2.0, 0.05);
    EXPECT_NEAR(atof(probe(path)["format.duration"].c_str()), 2.0, 0.05);
    EXPECT_EQ(decodeErrors(path), "");
    unlink(path.c_str());
}

TEST(AMRWriter, FileIsHeaderAndFrames)
{
    for (bool wide : {false, true}) {
        std::string path = tmpPath(wide ? "awb" : "amr");
        int fd = openOut(path);
        sp<AMRWriter> w = new AMRWriter(fd);
        close(fd);
        auto frames = amrFrames(wide, 100);
        EXPECT_EQ(w->addSource(new ListSource(audioFormat(MEDIA_MIMETYPE_AUDIO_AAC, 8000, 1), frames)),
                  ERROR_UNSUPPORTED);
        ASSERT_EQ(w->addSource(new ListSource(
                      audioFormat(wide ? MEDIA_MIMETYPE_AUDIO_AMR_WB : MEDIA_MIMETYPE_AUDIO_AMR_NB, 8000, 1), frames)),
                  OK);
        ASSERT_EQ(w->start(), OK);
        ASSERT_TRUE(waitEOS(w));
        ASSERT_EQ(w->stop(), OK);
        EXPECT_EQ(readFile(path), concat(wide ? "#!AMR-WB\n" : "#!AMR\n", frames));
        expectStreams(path, {{wide ? "amr_wb" : "amr_nb", wide ? 16000 : 8000, 1}}, 2.0);
        unlink(path.c_str());
    }
}

TEST(AACWriter, AdtsReadBackByFfprobe)
{
    std::string path = tmpPath("aac");
    int fd = openOut(path);
    sp<AACWriter> w = new AACWriter(fd);
    close(fd);
    auto frames = aacFrames();
    ASSERT_GT(frames.size(), 80u);
    sp<MetaData> format = audioFormat(MEDIA_MIMETYPE_AUDIO_AAC, 44100, 1);
    format->setInt32(kKeyAACProfile, 2);
    ASSERT_EQ(w->addSource(new ListSource(format, frames)), OK);
    ASSERT_EQ(w->start(), OK);
    ASSERT_TRUE(waitEOS(w));
    ASSERT_EQ(w->stop(), OK);
    // Same ADTS stream as the encoder's, header for header.
    EXPECT_EQ(readFile(path), readFile(fixture("a.aac")));
    expectStreams(path, {{"aac", 44100, 1}}, 2.0);
    unlink(path.c_str());
}

TEST(MediaWriters, LimitsReportAndLeaveValidFiles)
{
    auto frames = amrFrames(false, 50);
    struct Case {
        bool mp4;
        int64_t max_size, max_us;
        int info;
    } cases[] = {
        {true, 0, 1000000, MEDIA_RECORDER_INFO_MAX_DURATION_REACHED},
        {true, 3000, 0, MEDIA_RECORDER_INFO_MAX_FILESIZE_REACHED},
        {false, 0, 1000000, MEDIA_RECORDER_INFO_MAX_DURATION_REACHED},
        {false, 2000, 0, MEDIA_RECORDER_INFO_MAX_FILESIZE_REACHED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.info + (c.mp4 ? 1000 : 0));
        std::string path = tmpPath(c.mp4 ? "3gp" : "amr");
        int fd = openOut(path);
        sp<MediaWriter> w;
        if (c.mp4)
            w = new MPEG4Writer(fd);
        else
            w = new AMRWriter(fd);
        close(fd);
        sp<Listener> l = new Listener;
        w->setListener(l);
        if (c.max_size)
            w->setMaxFileSize(c.max_size);
        if (c.max_us)
            w->setMaxFileDuration(c.max_us);
        ASSERT_EQ(w->addSource(new ListSource(audioFormat(MEDIA_MIMETYPE_AUDIO_AMR_NB, 8000, 1), frames, true)), OK);
        ASSERT_EQ(w->start(), OK);
        ASSERT_TRUE(l->waitFor(MEDIA_RECORDER_EVENT_INFO, c.info));
        ASSERT_EQ(w->stop(), OK);
        Bytes file = readFile(path);
        Bytes amr = c.mp4 ? amrOf(path) : file;
        ASSERT_GT(amr.size(), 6u);
        size_t count = (amr.size() - 6) / 32;  // 12.2 kbit/s frames
        EXPECT_EQ(amr.size(), 6 + count * 32);
        if (c.max_size) {
            EXPECT_LE(int64_t(file.size()), c.max_size);
        }
        if (c.max_us) {
            EXPECT_EQ(count, 50u);
        }
        for (size_t i = 0; i < count; ++i)
            ASSERT_TRUE(std::equal(frames[i % 50].data.begin(), frames[i % 50].data.end(), amr.begin() + 6 + long(i) * 32));
        EXPECT_EQ(decodeErrors(path), "");
        if (c.max_us) {
            EXPECT_NEAR(atof(probe(path)["format.duration"].c_str()), 1.0, 0.2);
        }
        unlink(path.c_str());
    }
}

TEST(MediaWriters, PauseLeavesNoGap)
{
    auto frames = amrFrames(false, 150);
    std::string path = tmpPath("3gp");
    int fd = openOut(path);
    sp<MPEG4Writer> w = new MPEG4Writer(fd);
    close(fd);
    sp<ListSource> src = new ListSource(audioFormat(MEDIA_MIMETYPE_AUDIO_AMR_NB, 8000, 1), frames);
    src->gate(50);
    ASSERT_EQ(w->addSource(src), OK);
    sp<MetaData> params = new MetaData;
    params->setInt32(kKeyFileType, 1);
    ASSERT_EQ(w->start(params.get()), OK);
    src->waitAt(50);
    ASSERT_EQ(w->pause(), OK);
    src->gate(100);
    src->waitAt(100);
    ASSERT_EQ(w->start(), OK);  // resume
    src->gate(SIZE_MAX);
    ASSERT_TRUE(waitEOS(w));
    ASSERT_EQ(w->stop(), OK);
    Bytes want = concat("#!AMR\n", frames, 0, 50);
    Bytes tail = concat("", frames, 100);
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(amrOf(path), want);
    EXPECT_NEAR(atof(probe(path)["format.duration"].c_str()), 2.0, 0.05);
    EXPECT_EQ(decodeErrors(path), "");
    unlink(path.c_str());
}

TEST(MPEG4Writer, StartTimeOffsetLeavesOutTheFirstSamples)
{
    auto frames = amrFrames(false, 100);
    std::string path = tmpPath("3gp");
    int fd = openOut(path);
    sp<MPEG4Writer> w = new MPEG4Writer(fd);
    close(fd);
    w->setStartTimeOffsetMs(500);
    ASSERT_EQ(w->addSource(new ListSource(audioFormat(MEDIA_MIMETYPE_AUDIO_AMR_NB, 8000, 1), frames)), OK);
    ASSERT_EQ(w->start(), OK);
    ASSERT_TRUE(waitEOS(w));
    ASSERT_EQ(w->stop(), OK);
    EXPECT_EQ(amrOf(path), concat("#!AMR\n", frames, 25));
    EXPECT_NEAR(atof(probe(path)["format.duration"].c_str()), 1.5, 0.05);
    unlink(path.c_str());
}

TEST(MediaWriters, StopWithoutStartAndWriteFailures)
{
    {
        int fd = open("/dev/null", O_WRONLY);
        sp<MPEG4Writer> w = new MPEG4Writer(fd);
        close(fd);
        EXPECT_EQ(w->stop(), OK);
        EXPECT_EQ(w->stop(), OK);
        EXPECT_NE(w->start(), OK);
        sp<AMRWriter> a = new AMRWriter(-1);
        EXPECT_NE(a->initCheck(), OK);
        EXPECT_EQ(a->stop(), OK);
    }
    auto frames = amrFrames(false, 100);
    // The descriptor fails at once: start reports it.
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        int fd;
        int pipefd[2] = {-1, -1};
        if (kind & 1) {
            ASSERT_EQ(pipe(pipefd), 0);
            close(pipefd[0]);  // nobody reads: EPIPE
            fd = pipefd[1];
        } else {
            fd = open("/dev/full", O_WRONLY);
            ASSERT_GE(fd, 0);
        }
        sp<MediaWriter> w;
        if (kind < 2)
            w = new MPEG4Writer(fd);
        else
            w = new AMRWriter(fd);
        close(fd);
        ASSERT_EQ(w->addSource(new ListSource(audioFormat(MEDIA_MIMETYPE_AUDIO_AMR_NB, 8000, 1), frames)), OK);
        EXPECT_NE(w->start(), OK);
        EXPECT_EQ(w->stop(), OK);  // nothing ran
    }
    // The reader goes away during the run: the listener hears of it and
    // stop returns the error.
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        int pipefd[2];
        ASSERT_EQ(pipe(pipefd), 0);
        sp<MediaWriter> w;
        if (kind == 0)
            w = new MPEG4Writer(pipefd[1]);
        else
            w = new AMRWriter(pipefd[1]);
        close(pipefd[1]);
        sp<Listener> l = new Listener;
        w->setListener(l);
        sp<ListSource> src = new ListSource(audioFormat(MEDIA_MIMETYPE_AUDIO_AMR_NB, 8000, 1), frames);
        src->gate(10);
        ASSERT_EQ(w->addSource(src), OK);
        ASSERT_EQ(w->start(), OK);
        src->waitAt(10);
        char head[6];
        EXPECT_EQ(read(pipefd[0], head, sizeof head), 6);
        close(pipefd[0]);
        src->gate(SIZE_MAX);
        ASSERT_TRUE(l->waitFor(MEDIA_RECORDER_EVENT_ERROR, MEDIA_RECORDER_ERROR_UNKNOWN));
        EXPECT_NE(w->stop(), OK);
    }
}
