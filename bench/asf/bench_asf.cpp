// ASF parsing, ours (swmfd/swmfds through a pread table) against
// libavformat on the same 30-minute WMV in the same run:
//   read_all     open, then every frame of every stream to the end (ours
//                reads each stream in its own pass, as the engine does;
//                libavformat demuxes all packets in one)
//   seek50       open, seek to half the duration (at or before: our mode
//                0, AVSEEK_FLAG_BACKWARD), read one video frame; with the
//                Simple Index and without it (our crawl of send times,
//                libavformat's timestamp search)
//   seeks10      one open file, ten such seeks (5%, 15%, ... 95%) with a
//                video frame read after each
// The files are made on first use under ASF_BENCH_DIR (default /tmp):
// 20 s of 320x240 WMV2 at 25 fps (GOP 50) with 64 kbit/s WMA2, looped to
// 30 minutes by stream copy; the copy without index is asf_rewrite.py's
// sidefile output with its side file deleted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include <mediathumb/swmf.h>
#include <mfal/mfal_testing.h>

namespace {

bool exists(const std::string &p)
{
    FILE *f = std::fopen(p.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

struct Files {
    std::string indexed, plain;
};

const Files &files()
{
    static const Files f = [] {
        const char *e = std::getenv("ASF_BENCH_DIR");
        const std::string dir = e ? e : "/tmp";
        Files r{dir + "/bench_asf_30min.wmv", dir + "/bench_asf_30min_noindex.wmv"};
        const std::string chunk = dir + "/bench_asf_chunk.wmv";
        const std::string ff = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
        if (!exists(r.indexed)) {
            std::string a = ff + "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=sample_rate=44100 -t 20 "
                                 "-c:v wmv2 -g 50 -b:v 400k -c:a wmav2 -b:a 64k '" + chunk + "'";
            std::string b = ff + "-stream_loop 89 -i '" + chunk + "' -c copy '" + r.indexed + "'";
            if (std::system(a.c_str()) != 0 || std::system(b.c_str()) != 0)
                std::fprintf(stderr, "bench_asf: could not make %s\n", r.indexed.c_str());
            std::remove(chunk.c_str());
        }
        if (!exists(r.plain)) {
            std::string c = std::string("python3 '") + ASF_BENCH_REWRITE + "' sidefile '" + r.indexed + "' '" + r.plain + "'";
            if (std::system(c.c_str()) != 0) std::fprintf(stderr, "bench_asf: could not make %s\n", r.plain.c_str());
            std::remove((r.plain + ".index").c_str());
        }
        return r;
    }();
    return f;
}

struct Ours {
    explicit Ours(const std::string &path) : pf(path) { h = swmfd_create(pf.table(), nullptr, &info, &err); }
    ~Ours() { swmfd_delete(h); }
    int video() const
    {
        for (int i = 0; i < info.stream_count; i++)
            if (info.kinds[i] == SWMF_KIND_VIDEO) return i;
        return -1;
    }
    mfal::PosixFile pf;
    swmfd *h = nullptr;
    swmfd_info info{};
    int32_t err = 0;
};

bool read_one(swmfds *s, std::vector<uint8_t> &buf, int32_t *len)
{
    int64_t st, en;
    return swmfds_get_frm(s, buf.data(), int32_t(buf.size()), len, &st, &en, nullptr) == 0;
}

void BM_ours_read_all(benchmark::State &state)
{
    std::vector<uint8_t> buf(1 << 20);
    int64_t frames = 0;
    for (auto _ : state) {
        Ours o(files().indexed);
        if (!o.h) {
            state.SkipWithError("swmfd_create failed");
            return;
        }
        for (int i = 0; i < o.info.stream_count; i++) {
            int32_t err = 0;
            swmfds *s = swmfds_open(o.h, i, &err);
            int32_t len = 0;
            while (s && read_one(s, buf, &len)) frames++;
            swmfds_close(s);
        }
    }
    state.counters["frames"] = benchmark::Counter(double(frames) / double(state.iterations()));
}

void BM_lavf_read_all(benchmark::State &state)
{
    AVPacket *pkt = av_packet_alloc();
    int64_t frames = 0;
    for (auto _ : state) {
        AVFormatContext *fc = nullptr;
        if (avformat_open_input(&fc, files().indexed.c_str(), nullptr, nullptr) != 0) {
            state.SkipWithError("avformat_open_input failed");
            break;
        }
        while (av_read_frame(fc, pkt) >= 0) {
            frames++;
            av_packet_unref(pkt);
        }
        avformat_close_input(&fc);
    }
    av_packet_free(&pkt);
    state.counters["frames"] = benchmark::Counter(double(frames) / double(state.iterations()));
}

// Seeks to fraction q of the duration and reads one video frame.
bool ours_seek(Ours &o, swmfds *s, double q, std::vector<uint8_t> &buf)
{
    const int64_t t = int64_t(double(o.info.duration) * q);
    int64_t out = 0;
    int32_t len = 0;
    if (swmfds_seek(s, &t, &out, 0) != 0 || !read_one(s, buf, &len)) return false;
    benchmark::DoNotOptimize(len);
    return true;
}

void ours_seeks(benchmark::State &state, const std::string &path, int n)
{
    std::vector<uint8_t> buf(1 << 20);
    for (auto _ : state) {
        Ours o(path);
        int32_t err = 0;
        swmfds *s = o.h ? swmfds_open(o.h, o.video(), &err) : nullptr;
        if (!s) {
            state.SkipWithError("open failed");
            return;
        }
        for (int k = 0; k < n; k++)
            if (!ours_seek(o, s, n == 1 ? 0.5 : 0.05 + 0.1 * k, buf)) {
                state.SkipWithError("seek failed");
                return;
            }
    }
}

bool lavf_seek(AVFormatContext *fc, int v, AVPacket *pkt, double q)
{
    AVStream *st = fc->streams[v];
    const int64_t d = st->duration > 0 ? st->duration : av_rescale_q(fc->duration, AV_TIME_BASE_Q, st->time_base);
    if (av_seek_frame(fc, v, int64_t(double(d) * q), AVSEEK_FLAG_BACKWARD) < 0) return false;
    while (av_read_frame(fc, pkt) >= 0) {
        const bool video = pkt->stream_index == v;
        benchmark::DoNotOptimize(pkt->size);
        av_packet_unref(pkt);
        if (video) return true;
    }
    return false;
}

void lavf_seeks(benchmark::State &state, const std::string &path, int n)
{
    AVPacket *pkt = av_packet_alloc();
    for (auto _ : state) {
        AVFormatContext *fc = nullptr;
        if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) != 0) {
            state.SkipWithError("avformat_open_input failed");
            break;
        }
        const int v = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        for (int k = 0; k < n; k++)
            if (!lavf_seek(fc, v, pkt, n == 1 ? 0.5 : 0.05 + 0.1 * k)) {
                state.SkipWithError("seek failed");
                break;
            }
        avformat_close_input(&fc);
    }
    av_packet_free(&pkt);
}

void BM_ours_seek50_index(benchmark::State &s) { ours_seeks(s, files().indexed, 1); }
void BM_lavf_seek50_index(benchmark::State &s) { lavf_seeks(s, files().indexed, 1); }
void BM_ours_seek50_noindex(benchmark::State &s) { ours_seeks(s, files().plain, 1); }
void BM_lavf_seek50_noindex(benchmark::State &s) { lavf_seeks(s, files().plain, 1); }
void BM_ours_seeks10_index(benchmark::State &s) { ours_seeks(s, files().indexed, 10); }
void BM_lavf_seeks10_index(benchmark::State &s) { lavf_seeks(s, files().indexed, 10); }
void BM_ours_seeks10_noindex(benchmark::State &s) { ours_seeks(s, files().plain, 10); }
void BM_lavf_seeks10_noindex(benchmark::State &s) { lavf_seeks(s, files().plain, 10); }

} // namespace

BENCHMARK(BM_ours_read_all)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lavf_read_all)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ours_seek50_index)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_lavf_seek50_index)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ours_seek50_noindex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_lavf_seek50_noindex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ours_seeks10_index)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_lavf_seeks10_index)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ours_seeks10_noindex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_lavf_seeks10_noindex)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    files(); // made before any timing
    av_log_set_level(AV_LOG_FATAL); // its timestamp search warns on every probe without an index
    // where both land (a check of like for like, not timed)
    for (const std::string *p : {&files().indexed, &files().plain}) {
        Ours o(*p);
        int32_t err = 0;
        swmfds *s = o.h ? swmfds_open(o.h, o.video(), &err) : nullptr;
        const int64_t t = o.info.duration / 2;
        int64_t out = -1, st = -1, en = 0;
        int32_t len = 0;
        std::vector<uint8_t> buf(1 << 20);
        if (s && swmfds_seek(s, &t, &out, 0) == 0) swmfds_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en, nullptr);
        AVFormatContext *fc = nullptr;
        AVPacket *pkt = av_packet_alloc();
        double lt = -1;
        if (avformat_open_input(&fc, p->c_str(), nullptr, nullptr) == 0) {
            const int v = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            AVStream *vs = fc->streams[v];
            av_seek_frame(fc, v, vs->duration / 2, AVSEEK_FLAG_BACKWARD);
            while (av_read_frame(fc, pkt) >= 0) {
                const bool video = pkt->stream_index == v;
                if (video) lt = double(pkt->dts) * av_q2d(vs->time_base);
                av_packet_unref(pkt);
                if (video) break;
            }
            avformat_close_input(&fc);
        }
        av_packet_free(&pkt);
        std::fprintf(stderr, "%s: seek to %.3f s, ours at %.3f s (%d bytes), libavformat at %.3f s\n", p->c_str(),
                     double(t) / 1e7, double(st) / 1e7, len, lt);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
