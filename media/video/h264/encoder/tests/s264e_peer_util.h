// Helpers of the encoder's peer tests: source clips from ffmpeg's lavfi
// sources, encoding through the public interface with the reconstruction
// MD5s, and the peers' view of a stream (framemd5, trace_headers, PSNR).
#ifndef VIDCODEC_S264E_PEER_UTIL_H
#define VIDCODEC_S264E_PEER_UTIL_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include <vidcodec/s264e.h>

namespace s264e_test {

struct clip {
    int w = 0, h = 0;
    std::vector<std::vector<uint8_t>> frames;  // yuv420p
};

// `frames` pictures of a lavfi source ("testsrc2", "mandelbrot", ...).
clip make_clip(const std::string &source, int w, int h, int frames, int fps = 30);

using config = vcodec_cdsc;
// QP 26, IDR only first, one slice, deblocking on, Annex B, 30 fps.
config base_config(int w, int h);

struct encoded {
    std::vector<uint8_t> stream;
    std::vector<std::string> recon_md5;
    std::vector<int> bytes;  // per picture
    std::vector<int> qp;
};

// Encodes every frame (opts may set the per-call options of picture i).
encoded encode(const config &cfg, const clip &src, const std::function<void(int, int32_t[4])> &opts = nullptr);

struct tmp_file {
    explicit tmp_file(const std::vector<uint8_t> &data, const char *suffix = ".264");
    ~tmp_file();
    std::string path;
};

std::string run(const std::string &cmd);
std::vector<std::string> ffmpeg_md5(const std::string &path);
std::vector<std::string> s264d_md5(const std::vector<uint8_t> &stream);
// trace_headers of the stream's packets (the extradata copy left out).
std::string trace_headers(const std::string &path);
std::vector<int> trace_values(const std::string &trace, const std::string &field);
// Mean luma PSNR of a decoded stream against the clip.
double psnr_y(const std::string &stream_path, const clip &src);

}  // namespace s264e_test

#endif
