// Helpers of the H.263 / MPEG-4 Visual encoder tests: an encoder driver
// that keeps every reconstruction, our decoders over the stream, ffmpeg
// runs and PSNR.
#ifndef VIDCODEC_H263_ENC_TESTS_VENC_TEST_UTIL_H
#define VIDCODEC_H263_ENC_TESTS_VENC_TEST_UTIL_H

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <vidcodec/s263d.h>
#include <vidcodec/s263e.h>
#include <vidcodec/smp4vd.h>
#include <vidcodec/smp4ve.h>

namespace venc_test {

// The helpers that take no size assume this CIF format.
constexpr int kW = 352, kH = 288;
// One yuv420p picture is full-size luma plus two quarter-size chroma planes, here 152064 bytes.
constexpr size_t kFrame = (size_t)kW * kH * 3 / 2;

// Clips are looked up under FIXTURE_DIR, or under the current directory when the variable is not
// set.
inline std::string fixture(const std::string &name)
{
    const char *dir = getenv("FIXTURE_DIR");
    return std::string(dir ? dir : ".") + "/venc_clips/" + name;
}

// A file that cannot be opened gives an empty vector, just as an empty file does, so callers have
// to check the size.
inline std::vector<uint8_t> read_all(const std::string &path)
{
    std::vector<uint8_t> d;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return d;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        d.insert(d.end(), buf, buf + n);
    fclose(f);
    return d;
}

inline bool write_all(const std::string &path, const std::vector<uint8_t> &d)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(d.data(), 1, d.size(), f) == d.size();
    // fclose() comes first in the expression so that the file is closed even after a short write.
    // Its result counts too, because buffered data may fail to reach the disk only then.
    return fclose(f) == 0 && ok;
}

// Packs a simgp_img picture (w x h) into yuv420p bytes.
inline void pack(const simgp_img &img, int w, int h, std::vector<uint8_t> &out)
{
    // The output is resized to exactly one packed picture. The width and height must be even, or
    // the halved chroma planes would not add up to this size.
    out.resize((size_t)w * h * 3 / 2);
    uint8_t *d = out.data();
    for (int p = 0; p < 3; p++) {
        const int pw = p ? w / 2 : w, ph = p ? h / 2 : h;
        for (int r = 0; r < ph; r++, d += pw)
            memcpy(d, img.plane[p] + (ptrdiff_t)r * img.stride[p], (size_t)pw);
    }
}

// Samples of the three planes are weighted alike when a whole picture is passed. If every sample
// is off by one, the result is 10 * log10(65025), about 48.1 dB.
inline double psnr(const uint8_t *a, const uint8_t *b, size_t n)
{
    double se = 0;
    for (size_t i = 0; i < n; i++) {
        const int d = a[i] - b[i];
        se += d * d;
    }
    // Identical data would divide by zero, so it gets a fixed 99 dB, which callers can still
    // average and compare.
    if (se == 0)
        return 99.0;
    return 10 * log10(255.0 * 255.0 * (double)n / se);
}

// pic_off and pic_bytes get an entry for each successful encode call, while recon grows only for
// coded pictures. Once a picture is dropped, the same index no longer means the same picture in
// both.
struct encoded {
    std::vector<uint8_t> stream;
    std::vector<size_t> pic_off;  // start of each picture's bytes (MPEG-4: after the headers)
    std::vector<std::vector<uint8_t>> recon;  // per coded picture
    std::vector<int> pic_bytes;
    size_t coded = 0;
    // MPEG-4 video packets: count, and those over the limit that hold
    // more than their first macroblock's share (checked by the caller).
    size_t packets = 0;
    // The last packet of a VOP ends with the picture and not at the limit, so its size says
    // nothing about the limit.
    std::vector<int> packet_sizes;   // all packets but the last of each VOP
};

// Encodes frames of src (yuv420p CIF) with create record cd.
inline int encode(bool mpeg4, vcodec_cdsc_enc cd, const std::vector<uint8_t> &src, size_t frames, encoded *e,
                  bool keep_recon = true)
{
    void *h;
    int err = 0;
    if (mpeg4) {
        smp4v_init();
        h = smp4ve_create(&cd, &err);
    } else {
        s263_init();
        h = s263e_create(&cd, &err);
    }
    // A failed create without an error code still returns non-zero, so callers can test for 0
    // alone.
    if (!h)
        return err ? err : -1;
    // The buffer has room for two raw pictures and is reused by each call, so the bytes are
    // appended to the stream before the next picture is coded.
    std::vector<uint8_t> buf(kFrame * 2);
    vcodec_bs bs{};
    bs.addr = buf.data();
    bs.bsize = (int32_t)buf.size();
    int rc = 0;
    if (mpeg4) {
        int32_t res[2];
        rc = smp4ve_encode_header(h, &bs, res);
        e->stream.insert(e->stream.end(), buf.begin(), buf.begin() + res[1]);
    }
    // A failed header call leaves rc set, so no picture is coded and the handle is still deleted
    // below.
    for (size_t f = 0; f < frames && !rc; f++) {
        // Pictures repeat when more are asked for than src holds: with 30 in the clip, f = 31
        // takes picture 1. src must hold at least one whole picture, as its picture count is the
        // divisor.
        const uint8_t *p = src.data() + (f % (src.size() / kFrame)) * kFrame;
        simgp_img img{};
        img.plane[0] = const_cast<uint8_t *>(p);
        img.plane[1] = img.plane[0] + kW * kH;
        img.plane[2] = img.plane[1] + kW * kH / 4;
        img.stride[0] = kW;
        img.stride[1] = img.stride[2] = kW / 2;
        vcodec_enc_stat st{};
        rc = mpeg4 ? smp4ve_encode(h, &img, nullptr, &bs, &st) : s263e_encode(h, &img, nullptr, &bs, &st);
        if (rc)
            break;
        e->pic_off.push_back(e->stream.size());
        e->stream.insert(e->stream.end(), buf.begin(), buf.begin() + st.bytes);
        e->pic_bytes.push_back(st.bytes);
        // The packet record is filled in for MPEG-4 only. The zeroed status keeps this branch from
        // running for H.263.
        if (st.vp) {
            e->packets += (size_t)st.packets;
            for (int k = 0; k + 1 < st.packets; k++)
                e->packet_sizes.push_back(st.vp->size[k]);
        }
        // Type 4 marks a picture that was not coded. Its status still points at the last
        // reference, so storing it would add a duplicate that no decoder outputs.
        if (st.pic_type != 4) {
            e->coded++;
            // The planes belong to the encoder and are used again for later pictures, so they are
            // copied at once. Callers that need only sizes turn this off, as 300 pictures take
            // about 45 MB.
            if (keep_recon) {
                std::vector<uint8_t> r;
                pack(st.recon, kW, kH, r);
                e->recon.push_back(std::move(r));
            }
        }
    }
    if (mpeg4)
        smp4ve_delete(h);
    else
        s263e_delete(h);
    return rc;
}

// Our decoder over the whole stream: every picture out, packed.
inline bool decode_ours(bool mpeg4, const std::vector<uint8_t> &s, std::vector<std::vector<uint8_t>> *out)
{
    vcodec_cdsc c{};
    int err = 0;
    void *h = mpeg4 ? (void *)(smp4v_init(), smp4vd_create(&c, &err)) : (void *)(s263_init(), s263d_create(&c, &err));
    if (!h)
        return false;
    size_t off = 0;
    bool ok = true;
    while (off < s.size()) {
        vcodec_bs bs{};
        bs.addr = const_cast<uint8_t *>(s.data() + off);
        bs.size = bs.bsize = (int32_t)(s.size() - off);
        simgp_img img{};
        vcodec_stat st{};
        const int rc = mpeg4 ? smp4vd_decode((smp4vd_ctx *)h, &bs, &img, &st)
                             : s263d_decode((s263d_ctx *)h, &bs, &img, &st);
        // Pictures decoded before the error stay in out, and the handle is still released below.
        if (rc < 0) {
            ok = false;
            break;
        }
        if (st.pic_out) {
            std::vector<uint8_t> p;
            pack(img, kW, kH, p);
            out->push_back(std::move(p));
        }
        // At least one byte is skipped, so a call that consumes nothing cannot loop forever.
        off += st.consumed > 0 ? (size_t)st.consumed : 1;
    }
    if (mpeg4) {
        // Flush the picture held for reordering.
        vcodec_bs bs{};
        uint8_t dummy = 0;
        bs.addr = &dummy;
        bs.size = bs.bsize = VCODEC_BS_SIZE_EOS;
        simgp_img img{};
        vcodec_stat st{};
        // The flush comes after the loop so that the held picture is added last, in output order.
        if (smp4vd_decode((smp4vd_ctx *)h, &bs, &img, &st) >= 0 && st.pic_out) {
            std::vector<uint8_t> p;
            pack(img, kW, kH, p);
            out->push_back(std::move(p));
        }
        smp4vd_delete((smp4vd_ctx *)h);
    } else {
        s263d_delete((s263d_ctx *)h);
    }
    return ok;
}

// ffmpeg's decode of the stream as raw yuv420p.
inline std::vector<uint8_t> decode_ffmpeg(bool mpeg4, const std::vector<uint8_t> &s, const std::string &tag)
{
    // named after the process too: other builds on the host run this test
    const std::string dir = testing::TempDir(), base = dir + "/venc_" + std::to_string(getpid()) + "_" + tag;
    const std::string in = base + (mpeg4 ? ".m4v" : ".h263");
    const std::string out = base + ".yuv";
    if (!write_all(in, s))
        return {};
    // Passthrough makes ffmpeg write each decoded picture once, without repeating or dropping any
    // to keep a frame rate, so the output can be compared by index.
    const std::string cmd = std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -f ") +
                            (mpeg4 ? "m4v" : "h263") + " -i " + in + " -vsync passthrough -f rawvideo -pix_fmt yuv420p " + out;
    // Failure is reported as an empty result, which the callers' size checks catch.
    if (system(cmd.c_str()) != 0)
        return {};
    std::vector<uint8_t> d = read_all(out);
    unlink(in.c_str());
    unlink(out.c_str());
    return d;
}

// Fields not set here stay zero. Callers then change single fields, such as the frame rate or the
// w options, before creating the encoder.
inline vcodec_cdsc_enc base_record(int qp, int bitrate, int intra_period)
{
    vcodec_cdsc_enc cd{};
    cd.width = kW;
    cd.height = kH;
    cd.qp = qp;
    cd.bitrate = bitrate;
    cd.framerate = 30;
    cd.intra_period = intra_period;
    return cd;
}

}  // namespace venc_test

#endif
