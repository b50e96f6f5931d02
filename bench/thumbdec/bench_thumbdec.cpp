// One 720p VP8 key frame (VP8_KF_IVF) decoded per iteration, as a
// thumbnail extract runs it (decoder created, one frame, deleted): svp8td
// into a picture of the coded size, libvpx and libavcodec (one thread).
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <mediathumb/svc1td.h>
#include <mediathumb/svp8td.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// The whole file named by the environment variable var ("" when unset).
std::string read_env_file(const char *var)
{
    const char *p = getenv(var);
    if (!p) return std::string();
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct Input {
    std::string file;
    int w = 0, h = 0;
    bool ok = false;
    const uint8_t *records() const { return reinterpret_cast<const uint8_t *>(file.data()) + 32; }
    size_t records_size() const { return file.size() - 32; }
    const uint8_t *frame() const { return records() + 12; }
    size_t frame_size() const
    {
        const uint8_t *r = records();
        return r[0] | r[1] << 8 | r[2] << 16 | size_t(r[3]) << 24;
    }
};

const Input &input()
{
    static Input in = [] {
        Input r;
        r.file = read_env_file("VP8_KF_IVF");
        if (r.file.size() < 44) return r;
        const uint8_t *d = reinterpret_cast<const uint8_t *>(r.file.data());
        r.w = d[12] | d[13] << 8;
        r.h = d[14] | d[15] << 8;
        r.ok = r.frame_size() <= r.records_size() - 12;
        return r;
    }();
    return in;
}

// One of our thumbnail decoders, as a thumbnail extract runs it (decoder
// created, one frame into a w x h YUV 4:2:0 picture, deleted) per iteration.
struct OurDecoder {
    void *(*create)(int32_t option, int32_t *err);
    int32_t (*decode)(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out, sthmbc_info *info);
    void (*destroy)(void *handle);
    int32_t option;
};

void run_ours(benchmark::State &state, const OurDecoder &dec, int w, int h, const uint8_t *data, size_t size)
{
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<uint8_t> px(size_t(w) * h + 2 * size_t(cw) * ch);
    simgp_img img;
    memset(&img, 0, sizeof img);
    img.fmt = SIMGP_FMT_YUV420;
    for (int p = 0; p < 3; ++p) {
        img.width[p] = img.stride[p] = p ? cw : w;
        img.height[p] = img.buf_height[p] = p ? ch : h;
    }
    img.plane[0] = px.data();
    img.plane[1] = px.data() + size_t(w) * h;
    img.plane[2] = img.plane[1] + size_t(cw) * ch;
    sthmb_bitb b{};
    b.addr = const_cast<uint8_t *>(data);
    b.data_size = int64_t(size);
    sthmbc_opt opt = {w, h, 2, 0};
    for (auto _ : state) {
        int32_t err;
        void *d = dec.create(dec.option, &err);
        sthmbc_info info;
        if (dec.decode(d, &b, &opt, &img, &info) != 0) return state.SkipWithError("decode failed");
        dec.destroy(d);
        benchmark::DoNotOptimize(px.data());
    }
}

// libavcodec's decoder id (one thread) opened per iteration, as run_ours
// does: coded size w x h when not 0, extradata, then one packet; with
// drain, end of stream is sent before the picture is taken.
void run_libavcodec(benchmark::State &state, AVCodecID id, int w, int h, const uint8_t *extra, size_t extra_size,
                    const uint8_t *data, size_t size, bool drain)
{
    const AVCodec *codec = avcodec_find_decoder(id);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *fr = av_frame_alloc();
    for (auto _ : state) {
        AVCodecContext *c = avcodec_alloc_context3(codec);
        c->thread_count = 1;
        if (w) {
            c->width = w;
            c->height = h;
        }
        if (extra_size) {
            c->extradata = static_cast<uint8_t *>(av_mallocz(extra_size + AV_INPUT_BUFFER_PADDING_SIZE));
            memcpy(c->extradata, extra, extra_size);
            c->extradata_size = int(extra_size);
        }
        avcodec_open2(c, codec, nullptr);
        pkt->data = const_cast<uint8_t *>(data);
        pkt->size = int(size);
        avcodec_send_packet(c, pkt);
        if (drain) avcodec_send_packet(c, nullptr);
        if (avcodec_receive_frame(c, fr) != 0) return state.SkipWithError("libavcodec gave no picture");
        benchmark::DoNotOptimize(fr->data[0]);
        av_frame_unref(fr);
        avcodec_free_context(&c);
    }
    av_frame_free(&fr);
    av_packet_free(&pkt);
}

void vp8_ours(benchmark::State &state)
{
    const Input &in = input();
    if (!in.ok) return state.SkipWithError("VP8_KF_IVF not set or unreadable");
    run_ours(state, {svp8td_create, svp8td_decode, svp8td_delete, 2}, in.w, in.h, in.records(), in.records_size());
}

void vp8_libvpx(benchmark::State &state)
{
    const Input &in = input();
    if (!in.ok) return state.SkipWithError("VP8_KF_IVF not set or unreadable");
    for (auto _ : state) {
        vpx_codec_ctx_t c;
        vpx_codec_dec_cfg_t cfg = {1, 0, 0};
        vpx_codec_dec_init(&c, vpx_codec_vp8_dx(), &cfg, 0);
        vpx_codec_decode(&c, in.frame(), unsigned(in.frame_size()), nullptr, 0);
        vpx_codec_iter_t it = nullptr;
        vpx_image_t *img = vpx_codec_get_frame(&c, &it);
        if (!img) return state.SkipWithError("libvpx gave no picture");
        benchmark::DoNotOptimize(img->planes[0]);
        vpx_codec_destroy(&c);
    }
}

void vp8_libavcodec(benchmark::State &state)
{
    const Input &in = input();
    if (!in.ok) return state.SkipWithError("VP8_KF_IVF not set or unreadable");
    run_libavcodec(state, AV_CODEC_ID_VP8, 0, 0, nullptr, 0, in.frame(), in.frame_size(), false);
}

// One 720p main-profile VC-1 I picture in an RCV file (VC1_RCV): svc1td
// and libavcodec's WMV3 decoder (one thread, STRUCT_C as extradata).
struct Rcv {
    std::string file;
    int w = 0, h = 0;
    bool ok = false;
};

const Rcv &rcv()
{
    static Rcv in = [] {
        Rcv r;
        r.file = read_env_file("VC1_RCV");
        if (r.file.size() < 44) return r;
        const uint8_t *d = reinterpret_cast<const uint8_t *>(r.file.data());
        r.h = d[12] | d[13] << 8;
        r.w = d[16] | d[17] << 8;
        const size_t len = d[36] | d[37] << 8 | size_t(d[38]) << 16;
        r.ok = len + 44 <= r.file.size();
        return r;
    }();
    return in;
}

void vc1_ours(benchmark::State &state)
{
    const Rcv &in = rcv();
    if (!in.ok) return state.SkipWithError("VC1_RCV not set or unreadable");
    run_ours(state, {svc1td_create, svc1td_decode, svc1td_delete, 0}, in.w, in.h,
             reinterpret_cast<const uint8_t *>(in.file.data()), in.file.size());
}

void vc1_libavcodec(benchmark::State &state)
{
    const Rcv &in = rcv();
    if (!in.ok) return state.SkipWithError("VC1_RCV not set or unreadable");
    const uint8_t *d = reinterpret_cast<const uint8_t *>(in.file.data());
    run_libavcodec(state, AV_CODEC_ID_WMV3, in.w, in.h, d + 8, 4, d + 44, size_t(d[36] | d[37] << 8 | d[38] << 16),
                   false);
}

// One 720p advanced-profile VC-1 I picture, a start-code stream
// (VC1_ADV): svc1td, and libavcodec's VC-1 decoder with the sequence
// header and entry point as extradata and the frame as the packet.
struct Adv {
    std::string file;
    size_t frame = 0; // offset of the frame start code
    int w = 0, h = 0;
    bool ok = false;
};

const Adv &adv()
{
    static Adv in = [] {
        Adv r;
        r.file = read_env_file("VC1_ADV");
        const uint8_t *d = reinterpret_cast<const uint8_t *>(r.file.data());
        for (size_t i = 0; i + 4 <= r.file.size(); ++i)
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0x0D) {
                r.frame = i;
                break;
            }
        if (!r.frame || r.file.size() < 12) return r;
        // MAX_CODED_WIDTH and HEIGHT: 12 bits each from bit 16 of the header.
        const uint32_t v = uint32_t(d[6]) << 24 | uint32_t(d[7]) << 16 | uint32_t(d[8]) << 8 | d[9];
        r.w = int(2 * ((v >> 20) + 1));
        r.h = int(2 * (((v >> 8) & 0xFFF) + 1));
        r.ok = true;
        return r;
    }();
    return in;
}

void vc1_adv_ours(benchmark::State &state)
{
    const Adv &in = adv();
    if (!in.ok) return state.SkipWithError("VC1_ADV not set or unreadable");
    run_ours(state, {svc1td_create, svc1td_decode, svc1td_delete, 0}, in.w, in.h,
             reinterpret_cast<const uint8_t *>(in.file.data()), in.file.size());
}

void vc1_adv_libavcodec(benchmark::State &state)
{
    const Adv &in = adv();
    if (!in.ok) return state.SkipWithError("VC1_ADV not set or unreadable");
    const uint8_t *d = reinterpret_cast<const uint8_t *>(in.file.data());
    run_libavcodec(state, AV_CODEC_ID_VC1, 0, 0, d, in.frame, d + in.frame, in.file.size() - in.frame, true);
}

} // namespace

BENCHMARK(vc1_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(vc1_adv_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(vc1_adv_libavcodec)->Unit(benchmark::kMillisecond);
BENCHMARK(vc1_libavcodec)->Unit(benchmark::kMillisecond);
BENCHMARK(vp8_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(vp8_libvpx)->Unit(benchmark::kMillisecond);
BENCHMARK(vp8_libavcodec)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
