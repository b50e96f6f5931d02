// ER AAC LC, LD and ELD streams from the test generator (heaac-gen --aot),
// with and without VCB11, RVLC and HCR, decoded by saacd and, in the same
// process, by libfaad (every LC and LD form; it has no ELD) and libavcodec's
// aac decoder (the forms without the resilience tools, which it refuses). The 16-bit outputs must
// agree within the AAC peer bounds: rms 2 LSB, max 8 LSB.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include <neaacdec.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <audcodec/saacd.h>

#include "adts_split.h"

namespace {

// Builds paths under FIXTURE_DIR, or under the working directory when the variable is unset. An
// empty name gives the fixture directory itself, which the test prints when it finds no cases.
std::string fixture(const std::string &name)
{
    const char *d = getenv("FIXTURE_DIR");
    return std::string(d ? d : ".") + "/erdec/" + name;
}

// One parsed fixture: asc goes to a decoder once when it is set up, then each entry of units is
// the payload of one decode call, in stream order.
struct er_stream {
    std::vector<uint8_t> asc;
    std::vector<std::vector<uint8_t>> units;
};

// Reads a four-byte header whose last byte is the length of the configuration, the configuration,
// then units that each follow a 16-bit big-endian length. With f[3] = 5 the first length sits at
// offset 9, and bytes 01 02 there announce 258 bytes. A unit running past the end fails the read,
// with the earlier units already stored in s; a single leftover byte ends the loop quietly.
bool read_er(const std::string &path, er_stream &s)
{
    std::vector<uint8_t> f;
    // The size test has to come before f[3] is read; the short circuit keeps the order.
    if (!read_all(path, f) || f.size() < 4 || f.size() < 4u + f[3])
        return false;
    s.asc.assign(f.begin() + 4, f.begin() + 4 + f[3]);
    size_t p = 4u + f[3];
    while (p + 2 <= f.size()) {
        const size_t n = size_t(f[p]) << 8 | f[p + 1];
        p += 2;
        if (p + n > f.size())
            return false;
        s.units.emplace_back(f.begin() + long(p), f.begin() + long(p + n));
        p += n;
    }
    return true;
}

struct pcm {
    // errors counts the units a decoder rejected, or is -1 when a peer could not be opened.
    // channels stays 0 until a unit has produced output.
    int channels = 0, errors = 0;
    size_t frame = 0;  // samples per channel of one unit
    // Interleaved samples of the whole stream. A rejected unit adds nothing, so everything after
    // it moves forward, which is why the test insists on zero errors before it compares.
    std::vector<int16_t> v;
};

// If no decoder can be created the result is empty with errors still 0; the caller catches that
// through its check for empty output.
pcm decode_ours(const er_stream &s)
{
    pcm out;
    saac_init();
    acodec_cdsc c{};
    c.aacd.interleave = 1;
    int err = 0;
    saacd_ctx *h = saacd_create(&c, &err);
    if (!h)
        return out;
    saacd_decode_asi(h, s.asc.data(), int(s.asc.size()));
    // Sized for the largest unit and reused, so each unit's samples are appended to out.v before
    // the next call overwrites them.
    std::vector<int16_t> buf(SAACD_MAX_FRAME * SAACD_MAX_CHANNELS);
    acodec_stat st{};
    for (const auto &u : s.units) {
        acodec_bs bs{u.data(), int32_t(u.size()), int32_t(u.size())};
        acodec_pcm p{};
        p.buf[0] = buf.data();
        if (saacd_decode(h, &bs, &p, &st) != 0) {
            out.errors++;
            continue;
        }
        out.channels = p.channels;
        // samples[0] counts all channels together: 1024 samples in stereo make a frame of 512.
        out.frame = size_t(p.samples[0]) / size_t(p.channels);
        out.v.insert(out.v.end(), buf.begin(), buf.begin() + p.samples[0]);
    }
    saacd_delete(h);
    return out;
}

pcm decode_faad(const er_stream &s)
{
    pcm out;
    NeAACDecHandle h = NeAACDecOpen();
    NeAACDecConfigurationPtr cfg = NeAACDecGetCurrentConfiguration(h);
    cfg->outputFormat = FAAD_FMT_16BIT;
    // Without this libfaad may fold multichannel streams down to stereo, and the channel counts
    // would no longer match.
    cfg->downMatrix = 0;
    NeAACDecSetConfiguration(h, cfg);
    unsigned long rate = 0;
    unsigned char ch = 0;
    if (NeAACDecInit2(h, const_cast<unsigned char *>(s.asc.data()), (unsigned long)s.asc.size(), &rate, &ch) < 0) {
        NeAACDecClose(h);
        out.errors = -1;
        return out;
    }
    for (const auto &u : s.units) {
        NeAACDecFrameInfo fi;
        // The returned samples belong to the decoder and last only until its next call, hence the
        // copy below.
        const int16_t *o = static_cast<const int16_t *>(
            NeAACDecDecode(h, &fi, const_cast<unsigned char *>(u.data()), (unsigned long)u.size()));
        if (fi.error) {
            // The post-increment lets only the first error of a stream print its message.
            if (!out.errors++)
                printf("faad: %s\n", NeAACDecGetErrorMessage(fi.error));
            continue;
        }
        // A unit without output is no error here. It leaves v shorter than ours, which the test
        // takes as a delay of one frame.
        if (!o || !fi.samples)
            continue;
        out.channels = fi.channels;
        out.frame = fi.samples / fi.channels;
        out.v.insert(out.v.end(), o, o + fi.samples);
    }
    NeAACDecClose(h);
    return out;
}

pcm decode_ffmpeg(const er_stream &s)
{
    pcm out;
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    // The context owns extradata and avcodec_free_context frees it, so it must come from the
    // av_malloc family. The zeroed padding is there because libavcodec's bit readers may read
    // beyond the end.
    ctx->extradata = static_cast<uint8_t *>(av_mallocz(s.asc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    memcpy(ctx->extradata, s.asc.data(), s.asc.size());
    ctx->extradata_size = int(s.asc.size());
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        out.errors = -1;
        return out;
    }
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frm = av_frame_alloc();
    for (const auto &u : s.units) {
        // Packet data needs the same padding, which the unit itself lacks. The packet only borrows
        // d, which lives until this unit's frames have been received.
        std::vector<uint8_t> d(u.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        memcpy(d.data(), u.data(), u.size());
        pkt->data = d.data();
        pkt->size = int(u.size());
        if (avcodec_send_packet(ctx, pkt) < 0) {
            out.errors++;
            continue;
        }
        // A packet may yield no frame or several, so the decoder is drained before the next one is
        // sent.
        while (avcodec_receive_frame(ctx, frm) == 0) {
            const int nc = frm->ch_layout.nb_channels;
            out.channels = nc;
            out.frame = size_t(frm->nb_samples);
            for (int i = 0; i < frm->nb_samples; i++)
                for (int c = 0; c < nc; c++) {
                    // This decoder outputs planar float, one plane per channel; the inner loop
                    // over channels interleaves it like the other outputs.
                    const float x = reinterpret_cast<const float *>(frm->extended_data[c])[i];
                    // Rounds to the nearest 16-bit step. Full scale 1.0 becomes 32768 and is
                    // clamped to 32767, where a plain cast would flip the sign.
                    const long q = lrintf(x * 32768.0f);
                    out.v.push_back(int16_t(q > 32767 ? 32767 : q < -32768 ? -32768 : q));
                }
        }
    }
    av_frame_free(&frm);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}

struct diff {
    // The defaults exceed both bounds, so a comparison that covered no samples fails instead of
    // passing as a perfect match.
    double rms = 1e9;
    int max = 1 << 30;
    size_t n = 0;
};

// ours against ref, ref delayed by lag samples per channel
diff compare(const pcm &ours, const pcm &ref, size_t lag, size_t skip)
{
    diff d;
    const size_t ch = size_t(ours.channels);
    double acc = 0;
    int mx = 0;
    size_t n = 0;
    for (size_t i = skip * ch; i < ours.v.size() && i + lag * ch < ref.v.size() + lag * ch; i++) {
        if (i < lag * ch)
            continue;
        // With a lag of 512 in stereo, ours[1024] is held against ref[0]; earlier samples of ours
        // have no counterpart.
        const size_t j = i - lag * ch;
        if (j >= ref.v.size())
            break;
        const int e = abs(int(ours.v[i]) - int(ref.v[j]));
        acc += double(e) * e;
        mx = e > mx ? e : mx;
        n++;
    }
    if (n) {
        d.rms = sqrt(acc / double(n));
        d.max = mx;
        d.n = n;
    }
    return d;
}

double level(const pcm &p)
{
    double a = 0;
    for (int16_t x : p.v)
        a += double(x) * x;
    return p.v.empty() ? 0 : sqrt(a / double(p.v.size()));
}

struct er_case {
    std::string name, flags;
};

// Each line is a name, a space and the generator flags; a line without a space is a name with
// empty flags. A file that cannot be opened gives no cases, which the test reports.
std::vector<er_case> cases()
{
    std::vector<er_case> v;
    std::ifstream f(fixture("cases.txt"));
    std::string line;
    while (std::getline(f, line)) {
        const size_t sp = line.find(' ');
        v.push_back({line.substr(0, sp), sp == std::string::npos ? "" : line.substr(sp + 1)});
    }
    return v;
}

std::string strip_tools(std::string f)
{
    // The leading space goes with the flag, so "--aot 23 --hcr --rate 48000" becomes "--aot 23
    // --rate 48000" and can equal another case's flags character for character.
    for (const char *t : {" --vcb11", " --rvlc", " --hcr"}) {
        const size_t p = f.find(t);
        if (p != std::string::npos)
            f.erase(p, strlen(t));
    }
    return f;
}

// The generator's tool-free twin of a stream with the resilience tools (same
// seed, same signal), or "".
std::string twin_of(const std::vector<er_case> &all, const er_case &c)
{
    const std::string want = strip_tools(c.flags);
    for (const auto &o : all)
        if (o.name != c.name && o.flags == want)
            return o.name;
    return "";
}

TEST(ErPeer, MatchesFaadAndFfmpeg)
{
    const auto all = cases();
    ASSERT_FALSE(all.empty()) << "no fixtures in " << fixture("");
    for (const auto &c : all) {
        SCOPED_TRACE(c.name);
        er_stream s;
        ASSERT_TRUE(read_er(fixture(c.name + ".er"), s));
        const pcm ours = decode_ours(s);
        EXPECT_EQ(ours.errors, 0);
        ASSERT_FALSE(ours.v.empty());
        const bool tools = c.flags.find("--vcb11") != std::string::npos ||
                           c.flags.find("--rvlc") != std::string::npos || c.flags.find("--hcr") != std::string::npos;
        const bool mono = c.flags.find("--channels 1") != std::string::npos;
        const bool f480 = c.flags.find("--frame 480") != std::string::npos;
        const bool eld = c.flags.find("--aot 39") != std::string::npos;
        const size_t rp = c.flags.find("--rate ");
        // Skips the 7 characters of "--rate ". A case without the flag gets rate 0 and so falls
        // under the libfaad skip for low rates.
        const int rate = rp == std::string::npos ? 0 : atoi(c.flags.c_str() + rp + 7);
        int peers = 0;
        for (int which = 0; which < 2; which++) {
            const char *name = which ? "ffmpeg" : "faad";
            // libavcodec refuses the resilience tools, and its 480-sample LD
            // frames differ from faad's and ours (which agree); libfaad
            // refuses mono ER streams and takes rates of 24 kHz and less for
            // implicit SBR
            // libavcodec decodes the tool-free twin of a stream with the tools
            // instead, where the fixture has one
            const std::string twin = which && tools ? twin_of(all, c) : "";
            // A null reason means the peer runs. The 480-sample exclusion applies to LD only, so
            // ELD at 480 samples is still compared with libavcodec.
            const char *why = which ? (tools && twin.empty() ? "refuses the resilience tools"
                                       : f480 && !eld    ? "480-sample frames differ"
                                                         : nullptr)
                                    : eld ? "has no ELD" : (mono ? "refuses mono ER streams" : rate <= 24000 ? "expects SBR at 24 kHz and less" : nullptr);
            if (why) {
                printf("[ %-12s vs %-6s ] skipped: %s\n", c.name.c_str(), name, why);
                continue;
            }
            er_stream ts;
            if (!twin.empty()) {
                ASSERT_TRUE(read_er(fixture(twin + ".er"), ts));
                printf("[ %-12s vs %-6s ] on the tool-free twin %s\n", c.name.c_str(), name, twin.c_str());
            }
            // Ours always comes from the original stream, so a twin comparison also checks that
            // the tools leave the decoded signal unchanged.
            const pcm ref = which ? decode_ffmpeg(twin.empty() ? s : ts) : decode_faad(s);
            ASSERT_EQ(ref.errors, 0) << name;
            ASSERT_EQ(ref.channels, ours.channels) << name;
            // a peer that holds back its first unit is one frame behind
            const size_t lag = ref.v.size() < ours.v.size() ? ours.frame : 0;
            const diff d = compare(ours, ref, lag, 0);
            printf("[ %-12s vs %-6s ] rms %.3f LSB  max %d LSB  samples %zu  (level ours %.1f peer %.1f)\n",
                   c.name.c_str(), name, d.rms, d.max, d.n / size_t(ours.channels), level(ours), level(ref));
            // Keeps a peer that returned only a short stretch from passing on those few samples.
            EXPECT_GT(d.n, ours.v.size() / 2) << name;
            EXPECT_LE(d.rms, 2.0) << name;
            EXPECT_LE(d.max, 8) << name;
            peers++;
        }
        // A case that both peers skip must fail, or it would count as verified without any
        // comparison.
        EXPECT_GE(peers, 1);
    }
}

}  // namespace
