// Open a 30-minute AVI, seek to 50% and read one video frame: savid in
// index mode 2 (the engine's) against libavformat, same file, same run.
// The file is made with ffmpeg on first use (AVI_BENCH_FILE overrides).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include <mediathumb/savid.h>
#include <mfal/mfal_testing.h>

namespace {

std::string bench_file()
{
    const char *e = std::getenv("AVI_BENCH_FILE");
    std::string path = e ? e : "/tmp/bench_avi_30min.avi";
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return path;
    }
    std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=25 "
                      "-f lavfi -i sine=sample_rate=22050 -t 1800 -c:v mpeg4 -g 50 -q:v 20 -c:a libmp3lame "
                      "-b:a 32k '" + path + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "bench_avi: could not make %s\n", path.c_str());
    return path;
}

const std::string &file()
{
    static const std::string f = bench_file();
    return f;
}

void BM_savid(benchmark::State &state)
{
    std::vector<uint8_t> buf(1 << 20);
    for (auto _ : state) {
        mfal::PosixFile pf(file());
        int32_t mode = SAVID_MODE_SEEKONLY, err = 0;
        savid_info info;
        savid *h = savid_create(pf.table(), &mode, &info, &err);
        if (!h) {
            state.SkipWithError("savid_create failed");
            return;
        }
        savids *s = savids_open(h, 0, &err);
        int64_t t = info.duration / 2, out = 0;
        savids_seek(s, &t, &out, 0);
        int32_t len = 0;
        int64_t st, en;
        savids_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en);
        benchmark::DoNotOptimize(len);
        savid_delete(h);
    }
}

void BM_libavformat(benchmark::State &state)
{
    AVPacket *pkt = av_packet_alloc();
    for (auto _ : state) {
        AVFormatContext *fc = nullptr;
        if (avformat_open_input(&fc, file().c_str(), nullptr, nullptr) != 0) {
            state.SkipWithError("avformat_open_input failed");
            break;
        }
        int v = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        AVStream *st = fc->streams[v];
        int64_t t = st->duration > 0 ? st->duration / 2 : 0;
        av_seek_frame(fc, v, t, AVSEEK_FLAG_BACKWARD);
        while (av_read_frame(fc, pkt) >= 0) {
            bool video = pkt->stream_index == v;
            benchmark::DoNotOptimize(pkt->size);
            av_packet_unref(pkt);
            if (video) break;
        }
        avformat_close_input(&fc);
    }
    av_packet_free(&pkt);
}

} // namespace

BENCHMARK(BM_savid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_libavformat)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
