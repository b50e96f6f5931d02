// Open, seek to half the duration and read one video frame: the FLV
// parser against libavformat, on the same files in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <mediathumb/sflvd.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

std::string path(const char *name)
{
    const char *dir = std::getenv("FLV_BENCH_DIR");
    return std::string(dir ? dir : "/tmp/flv-bench") + "/" + name;
}

// pread-backed table: each handle keeps its own position.
struct Fd {
    int fd;
    int64_t pos;
};
struct FileTable {
    std::string name;
    scmn_mfal t{};
    explicit FileTable(std::string n) : name(std::move(n))
    {
        t.user = this;
        t.open = [](const scmn_mfal *tb, int32_t) -> void * {
            const int fd = ::open(static_cast<FileTable *>(tb->user)->name.c_str(), O_RDONLY);
            return fd < 0 ? nullptr : new Fd{fd, 0};
        };
        t.close = [](void *f) -> int32_t {
            ::close(static_cast<Fd *>(f)->fd);
            delete static_cast<Fd *>(f);
            return 0;
        };
        t.read = [](void *f, void *b, int32_t n) -> int32_t {
            auto *d = static_cast<Fd *>(f);
            const ssize_t r = ::pread(d->fd, b, size_t(n), d->pos);
            if (r > 0) d->pos += r;
            return int32_t(r);
        };
        t.tell = [](void *f, int64_t *p) -> int32_t {
            *p = static_cast<Fd *>(f)->pos;
            return 0;
        };
        t.seek = [](void *f, const int64_t *p) -> int32_t {
            static_cast<Fd *>(f)->pos = *p;
            return 0;
        };
        t.skip = [](void *f, const int64_t *d) -> int32_t {
            static_cast<Fd *>(f)->pos += *d;
            return 0;
        };
        t.size = [](void *f, int64_t *s) -> int32_t {
            const off_t e = ::lseek(static_cast<Fd *>(f)->fd, 0, SEEK_END);
            *s = e;
            return e < 0 ? -1 : 0;
        };
    }
};

void ours(benchmark::State &st, const char *name)
{
    FileTable ft(path(name));
    std::vector<uint8_t> buf(1 << 20);
    for (auto _ : st) {
        const int64_t hint = 0;
        sflvd_info info;
        int32_t err = 0;
        sflvd *h = sflvd_create(&ft.t, &hint, &info, &err);
        if (!h) {
            st.SkipWithError("open");
            return;
        }
        const int v = info.kind[0] == SFLVD_KIND_VIDEO ? 0 : 1;
        sflvds *s = sflvds_open(h, v, &err);
        const int64_t t = info.duration / 2;
        int64_t reached = 0, a, b;
        int32_t len = 0;
        if (!s || sflvds_seek(s, &t, &reached, 0) != 0 ||
            sflvds_get_frm(s, buf.data(), int32_t(buf.size()), &len, &a, &b) != 0)
            st.SkipWithError("seek");
        benchmark::DoNotOptimize(len);
        sflvds_close(s);
        sflvd_delete(h);
    }
}

void lavf(benchmark::State &st, const char *name)
{
    const std::string p = path(name);
    for (auto _ : st) {
        AVFormatContext *ctx = nullptr;
        if (avformat_open_input(&ctx, p.c_str(), nullptr, nullptr) != 0) {
            st.SkipWithError("open");
            return;
        }
        // FLV streams appear as their tags are read
        avformat_find_stream_info(ctx, nullptr);
        int v = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (v < 0) v = 0;
        // the demuxer's duration comes from onMetaData, as ours does
        const int64_t half = ctx->duration > 0 ? ctx->duration / 2 : int64_t(900) * AV_TIME_BASE;
        const int r = av_seek_frame(ctx, -1, half, AVSEEK_FLAG_BACKWARD);
        if (r < 0) {
            st.SkipWithError(("seek " + std::to_string(r) + " at " + std::to_string(half)).c_str());
            avformat_close_input(&ctx);
            return;
        }
        AVPacket *pkt = av_packet_alloc();
        while (av_read_frame(ctx, pkt) >= 0) {
            const bool done = pkt->stream_index == v;
            av_packet_unref(pkt);
            if (done) break;
        }
        av_packet_free(&pkt);
        avformat_close_input(&ctx);
    }
}

BENCHMARK_CAPTURE(ours, index, "long_idx.flv")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(lavf, index, "long_idx.flv")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ours, no_index, "long.flv")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(lavf, no_index, "long.flv")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
