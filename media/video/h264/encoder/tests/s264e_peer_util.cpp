/*
 * Produces test clips, runs the encoder over them and collects what decoders make of the stream.
 * Raw pictures generated by ffmpeg go through one encoder handle, which yields the stream and an
 * MD5 per reconstructed picture. The stream is then put in a temporary file, from which ffmpeg
 * gives picture hashes, a header trace or decoded samples for a PSNR. Failures show up as empty or
 * short results, so callers should compare counts before contents.
 */
#include "s264e_peer_util.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include <md5.h>
#include <pic_writer.h>
#include <vidcodec/s264d.h>

#include "s264d_decode_md5.h"

namespace s264e_test {

// Returns the command's standard output as raw bytes, zeros included, because the length from
// fread is used. The command goes through the shell, so callers quote their arguments. The exit
// status is not reported, and a pipe that cannot be opened gives an empty string.
std::string run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

clip make_clip(const std::string &source, int w, int h, int frames, int fps)
{
    // One ffmpeg run per distinct clip of the process.
    static std::map<std::string, clip> cache;
    // The spaces keep adjacent numbers apart; without them, 17 by 6 and 1 by 76 would share a key.
    const std::string key = source + " " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(frames) +
                            " " + std::to_string(fps);
    const auto hit = cache.find(key);
    if (hit != cache.end())
        return hit->second;
    clip c;
    c.w = w;
    c.h = h;
    // The options are appended as "=size=...", so source has to be a bare lavfi filter name
    // without options of its own.
    const std::string raw = run("ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i '" + source +
                                "=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=" +
                                std::to_string(fps) + "' -frames:v " + std::to_string(frames) +
                                " -pix_fmt yuv420p -f rawvideo -");
    // Chroma dimensions round up, so a 5x3 picture takes 15 + 2 * 3 * 2 = 27 bytes. The loop below
    // drops an incomplete picture at the end.
    const size_t cw = (w + 1) / 2, ch = (h + 1) / 2, fs = (size_t)w * h + 2 * cw * ch;
    for (size_t off = 0; off + fs <= raw.size(); off += fs)
        c.frames.emplace_back(raw.begin() + (long)off, raw.begin() + (long)(off + fs));
    cache[key] = c;
    return c;
}

// Words left at zero give one slice per picture and no IDR picture after the first unless one is
// forced.
config base_config(int w, int h)
{
    config c;
    memset(&c, 0, sizeof c);
    c.word[S264E_CFG_WIDTH] = w;
    c.word[S264E_CFG_HEIGHT] = h;
    c.word[S264E_CFG_QP] = 26;
    c.word[S264E_CFG_FRAMERATE] = 30;
    c.word[S264E_CFG_REF_FRAMES] = 1;
    // ffmpeg reads the stream from a bare file with no container, so it needs start codes to find
    // the NAL units.
    c.word[S264E_CFG_ANNEXB] = 1;
    c.word[S264E_CFG_DEBLOCK] = 1;
    return c;
}

// Stops at the first picture that fails or gives no output, leaving fewer hashes than source
// pictures; if no handle can be created, everything is empty. opts is called with the picture
// index before each picture.
encoded encode(const config &cfg, const clip &src, const std::function<void(int, int32_t[4])> &opts)
{
    encoded e;
    s264_init();
    int err = 0;
    s264e_ctx *h = s264e_create(&cfg, &err);
    if (!h)
        return e;
    std::vector<uint8_t> buf(8 * (size_t)src.w * src.h + 65536);
    vcodec_bs bs{buf.data(), (int32_t)buf.size(), (int32_t)buf.size(), 0, 0};
    s264e_stat st;
    // Copies from the front of buf, so it must run after each successful call, before the next one
    // reuses the buffer.
    auto append = [&](int n) { e.stream.insert(e.stream.end(), buf.begin(), buf.begin() + n); };
    if (s264e_encode_sps(h, &bs, &st) == 0)
        append(st.bytes);
    if (s264e_encode_pps(h, &bs, &st) == 0)
        append(st.bytes);
    const int cw = (src.w + 1) / 2, ch = (src.h + 1) / 2;
    for (size_t i = 0; i < src.frames.size(); i++) {
        simgp_img pic;
        memset(&pic, 0, sizeof pic);
        uint8_t *f = const_cast<uint8_t *>(src.frames[i].data());
        pic.width[0] = src.w;
        pic.height[0] = src.h;
        pic.width[1] = pic.width[2] = cw;
        pic.height[1] = pic.height[2] = ch;
        pic.stride[0] = src.w;
        pic.stride[1] = pic.stride[2] = cw;
        pic.plane[0] = f;
        // The planes lie back to back: at 100x100, Cb starts at byte 10000 and Cr at 12500.
        pic.plane[1] = f + (size_t)src.w * src.h;
        pic.plane[2] = pic.plane[1] + (size_t)cw * ch;
        pic.fmt = SIMGP_FMT_YUV420;
        // Zeroed for each picture, so an option set for one, such as a forced IDR, does not carry
        // over to the next.
        int32_t o[4] = {0, 0, 0, 0};
        if (opts)
            opts((int)i, o);
        bs.size = (int32_t)buf.size();
        if (s264e_encode(h, &pic, opts ? o : nullptr, &bs, &st) != 0 || !st.pic_out)
            break;
        append(st.bytes);
        e.bytes.push_back(st.bytes);
        e.qp.push_back(st.qp);
        // Packing the reconstruction as yuv420p gives the same byte layout that framemd5 hashes,
        // which makes the two MD5s comparable.
        const std::string yuv = pic_yuv420p(st.recon);
        e.recon_md5.push_back(md5_hex((const uint8_t *)yuv.data(), yuv.size()));
    }
    s264e_delete(h);
    return e;
}

tmp_file::tmp_file(const std::vector<uint8_t> &data, const char *suffix)
{
    // mkstemp needs the six X characters at the end of the template, so the suffix can only be
    // added afterwards, by renaming.
    char tmpl[] = "/tmp/s264e_test_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0)
        close(fd);
    path = std::string(tmpl) + suffix;
    rename(tmpl, path.c_str());
    FILE *f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
}

// The file goes away with the object, which must therefore outlive every command that reads its
// path.
tmp_file::~tmp_file() { unlink(path.c_str()); }

// Passthrough keeps ffmpeg from repeating or dropping pictures to even out the frame rate, so
// there is one hash per decoded picture. Each data line ends with the hash after its last space,
// and header lines start with #.
std::vector<std::string> ffmpeg_md5(const std::string &path)
{
    const std::string out = run("ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -i '" + path +
                                "' -fps_mode passthrough -f framemd5 -");
    std::vector<std::string> md5s;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t k = line.rfind(' ');
        md5s.push_back(line.substr(k + 1));
    }
    return md5s;
}

std::vector<std::string> s264d_md5(const std::vector<uint8_t> &data) { return s264d_decode_md5(data); }

std::string trace_headers(const std::string &path)
{
    // The trace is written to the log on standard error, hence the redirection and the default log
    // level. Stream copy parses the units without decoding pictures.
    const std::string all = run("ffmpeg -nostdin -nostats -hide_banner -i '" + path +
                                "' -c:v copy -bsf:v trace_headers -f null - 2>&1");
    // Parameter sets may also be traced as extradata before the first packet; cutting there keeps
    // them from being counted twice.
    const size_t k = all.find("Packet:");
    return k == std::string::npos ? std::string() : all.substr(k);
}

std::vector<int> trace_values(const std::string &trace, const std::string &field)
{
    std::vector<int> v;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        // A log prefix of three words and the bit position come before the name. Comparing the
        // whole word keeps frame_num from matching log2_max_frame_num_minus4.
        std::string tag, at, addr, pos, name;
        if (!(f >> tag >> at >> addr >> pos >> name) || name != field)
            continue;
        const size_t eq = line.rfind("= ");
        if (eq != std::string::npos)
            v.push_back(atoi(line.c_str() + eq + 2));
    }
    return v;
}

// Averages the PSNR of the single pictures rather than taking one PSNR of the total error.
// Pictures missing from the decoded output are not counted, and with none at all the result is 0.
double psnr_y(const std::string &stream_path, const clip &src)
{
    const std::string raw = run("ffmpeg -nostdin -hide_banner -loglevel error -i '" + stream_path +
                                "' -pix_fmt yuv420p -f rawvideo -");
    const size_t cw = (src.w + 1) / 2, ch = (src.h + 1) / 2, fs = (size_t)src.w * src.h + 2 * cw * ch;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < src.frames.size() && (i + 1) * fs <= raw.size(); i++, n++) {
        double se = 0;
        for (size_t k = 0; k < (size_t)src.w * src.h; k++) {
            // Without the cast, a sample of 200 would read as -56 where char is signed.
            const int d = (uint8_t)raw[i * fs + k] - src.frames[i][k];
            se += d * d;
        }
        const double mse = se / ((double)src.w * src.h);
        // Identical pictures have no finite PSNR and count as 100 dB; a mean squared error of 1
        // gives about 48.1 dB.
        sum += mse > 0 ? 10 * log10(255.0 * 255.0 / mse) : 100.0;
    }
    return n ? sum / n : 0;
}

}  // namespace s264e_test
