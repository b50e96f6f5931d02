// Coding for the fake OMX video components through libvidcodec: the
// H.264 and H.263 decoders and encoders.
#include <platform/omx_fake.h>
#include <platform/omx_vidcodec.h>

#include <vidcodec/s263.h>
#include <vidcodec/s263d.h>
#include <vidcodec/s263e.h>
#include <vidcodec/s264d.h>
#include <vidcodec/s264e.h>
#include <vidcodec/smp4ve.h>

#include <cstring>
#include <vector>

namespace platform {

namespace {

// Copies plane pointers and strides, not pixels. The planes remain the decoder's memory, so a
// receiver that keeps the picture has to copy it.
OmxPicture toPicture(const simgp_img &img)
{
    OmxPicture p{};
    for (int i = 0; i < 3; i++) {
        p.plane[i] = img.plane[i];
        p.stride[i] = img.stride[i];
    }
    p.width = img.width[0];
    p.height = img.height[0];
    return p;
}

class H264Decoder : public OmxVideoBackend {
public:
    // The library is initialised before the context is created. A failed creation leaves mCtx
    // null, which decode reports as -1.
    H264Decoder()
    {
        s264_init();
        vcodec_cdsc cdsc{};
        cdsc.h264d.annexb = 1;
        cdsc.h264d.conceal = 1;
        int err = 0;
        mCtx = s264d_create(&cdsc, &err);
    }
    ~H264Decoder() override
    {
        if (mCtx)
            s264d_delete(mCtx);
    }
    // Cuts the buffer at three-byte start codes and gives the decoder one NAL per call. Bytes
    // ahead of the first start code are skipped, and a buffer without one decodes to nothing and
    // still returns 0. A NAL that the decoder rejects is passed over and the next one tried.
    int decode(const uint8_t *d, size_t n, bool eos, const std::function<void(const OmxPicture &)> &out) override
    {
        if (!mCtx)
            return -1;
        std::vector<size_t> starts;
        for (size_t i = 0; i + 3 <= n; i++)
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
                starts.push_back(i);
        for (size_t k = 0; k < starts.size(); k++) {
            // A NAL runs to the next start code or to the end of the buffer. With two four-byte
            // start codes and a 10-byte NAL between them, the starts are 1 and 15, so the first
            // range also takes the second code's leading zero as a trailing byte.
            const size_t a = starts[k], b = k + 1 < starts.size() ? starts[k + 1] : n;
            vcodec_bs bs{};
            bs.addr = const_cast<uint8_t *>(d + a);
            bs.size = bs.bsize = int32_t(b - a);
            simgp_img img;
            vcodec_stat st{};
            // img is filled only when a picture comes out, so it is not touched otherwise.
            if (s264d_decode(mCtx, &bs, &img, &st) >= 0 && st.pic_out)
                out(toPicture(img));
        }
        // At the end of the stream the pictures still held in the decoded picture buffer, kept
        // back for reordering, are drained in output order until the flush reports no more.
        if (eos) {
            simgp_img img;
            vcodec_stat st{};
            while (s264d_dpb_flush(mCtx, &img, &st) == 0)
                out(toPicture(img));
        }
        return 0;
    }
    // True if the buffer has a coded slice, NAL types 1 to 5. Parameter sets (7, 8) and delimiters
    // (9) by themselves do not count as a picture.
    bool carriesPicture(const uint8_t *d, size_t n) override
    {
        for (size_t i = 0; i + 3 < n; i++)
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && (d[i + 3] & 0x1f) >= 1 && (d[i + 3] & 0x1f) <= 5)
                return true;
        return false;
    }
    std::vector<uint8_t> codecConfig() override { return {}; }
    int encode(const uint8_t *, size_t, bool, std::vector<uint8_t> *, bool *) override { return -1; }

private:
    s264d_ctx *mCtx = nullptr;
};

class H263Decoder : public OmxVideoBackend {
public:
    H263Decoder()
    {
        s263_init();
        vcodec_cdsc cdsc{};
        cdsc.dec.conceal = 1;
        int err = 0;
        mCtx = s263d_create(&cdsc, &err);
    }
    ~H263Decoder() override
    {
        if (mCtx)
            s263d_delete(mCtx);
    }
    // Decodes pictures one after another until fewer than four bytes are left. The end-of-stream
    // flag is unused, since pictures are handed out as they are decoded and nothing is drained at
    // the end.
    int decode(const uint8_t *d, size_t n, bool, const std::function<void(const OmxPicture &)> &out) override
    {
        if (!mCtx)
            return -1;
        size_t off = 0;
        while (off + 3 < n) {
            vcodec_bs bs{};
            bs.addr = const_cast<uint8_t *>(d + off);
            bs.size = bs.bsize = int32_t(n - off);
            simgp_img img;
            vcodec_stat st{};
            const int rc = s263d_decode(mCtx, &bs, &img, &st);
            // These three errors would not go away with more data, so they end the call. Other
            // errors only cost the bytes they consumed, and the search goes on behind them.
            if (rc == VCODEC_ERR_NOMEM || rc == VCODEC_ERR_ARG || rc == VCODEC_ERR_NOINIT)
                return rc;
            if (rc >= 0 && st.pic_out)
                out(toPicture(img));
            // Advances by at least one byte; without that a call that consumed nothing would
            // repeat forever.
            off += st.consumed > 0 ? size_t(st.consumed) : 1;
        }
        return 0;
    }
    // The same bound as the loop in decode: with three bytes or fewer it would not run at all.
    bool carriesPicture(const uint8_t *, size_t n) override { return n > 3; }
    std::vector<uint8_t> codecConfig() override { return {}; }
    int encode(const uint8_t *, size_t, bool, std::vector<uint8_t> *, bool *) override { return -1; }

private:
    s263d_ctx *mCtx = nullptr;
};

// Planar 4:2:0 of the picture from the component's input layout.
bool toPlanar(const OmxBackendConfig &c, const uint8_t *f, size_t size, std::vector<uint8_t> &pic)
{
    // A stride or slice height that is not set falls back to the picture's own size, meaning no
    // padding.
    const int w = c.width, h = c.height, s = c.stride > 0 ? c.stride : w, rows = c.sliceHeight > 0 ? c.sliceHeight : h;
    // The buffer must hold the padded layout in full. For 176x144 with stride 192 and 160 rows
    // that is 192 * 160 * 3 / 2 = 46080 bytes, while the packed result takes 38016.
    if (s < w || rows < h || size < size_t(s) * rows * 3 / 2)
        return false;
    pic.resize(size_t(w) * h * 3 / 2);
    uint8_t *y = pic.data(), *u = y + size_t(w) * h, *v = u + size_t(w) * h / 4;
    for (int r = 0; r < h; r++)
        std::memcpy(y + size_t(r) * w, f + size_t(r) * s, size_t(w));
    // Chroma begins after all luma rows, padding rows included: at 192 * 160 = 30720 in that
    // example.
    const uint8_t *c0 = f + size_t(s) * rows;
    for (int r = 0; r < h / 2; r++)
        for (int x = 0; x < w / 2; x++) {
            // Semi-planar chroma is U and V bytes in turn, in rows of the full stride. Any other
            // format is read as planar: rows of half the stride, with V after rows / 2 rows of U,
            // which is 96 * 80 = 7680 bytes past U in the example.
            if (c.colorFormat == OMX_COLOR_FormatYUV420SemiPlanar) {
                u[size_t(r) * (w / 2) + x] = c0[size_t(r) * s + 2 * x];
                v[size_t(r) * (w / 2) + x] = c0[size_t(r) * s + 2 * x + 1];
            } else {
                u[size_t(r) * (w / 2) + x] = c0[size_t(r) * (s / 2) + x];
                v[size_t(r) * (w / 2) + x] = c0[size_t(s / 2) * (rows / 2) + size_t(r) * (s / 2) + x];
            }
        }
    return true;
}

// Describes a packed picture to the encoder without copying it. The image points into pic, which
// must stay alive and must not be resized while the image is in use. At 176x144 U starts at 25344
// and V at 31680.
simgp_img planarImage(std::vector<uint8_t> &pic, int w, int h)
{
    simgp_img img;
    std::memset(&img, 0, sizeof img);
    img.plane[0] = pic.data();
    img.plane[1] = pic.data() + size_t(w) * h;
    img.plane[2] = img.plane[1] + size_t(w) * h / 4;
    img.stride[0] = w;
    img.stride[1] = img.stride[2] = w / 2;
    img.width[0] = w;
    img.height[0] = h;
    img.width[1] = img.width[2] = w / 2;
    img.height[1] = img.height[2] = h / 2;
    img.fmt = SIMGP_FMT_YUV420;
    return img;
}

class H264Encoder : public OmxVideoBackend {
public:
    explicit H264Encoder(const OmxBackendConfig &c) : mConfig(c)
    {
        s264_init();
        vcodec_cdsc cd{};
        // A frame rate that is missing or above the encoder's limit becomes 15.
        const int fps = c.fps > 0 && c.fps <= S264E_MAX_FRAMERATE ? c.fps : 15;
        // pFrames counts the P frames between two intra frames, so the period is one more: 14
        // gives 15, and 0 gives 1, all intra. All ones means no further intra frames and is
        // carried as 0. The cap keeps the addition from overflowing.
        const int period = c.pFrames == 0xFFFFFFFFu ? 0 : int(std::min<uint32_t>(c.pFrames, 100000) + 1);
        cd.word[S264E_CFG_WIDTH] = c.width;
        cd.word[S264E_CFG_HEIGHT] = c.height;
        cd.word[S264E_CFG_FRAMERATE] = fps;
        cd.word[S264E_CFG_REF_FRAMES] = 1;
        cd.word[S264E_CFG_ANNEXB] = 1;
        cd.word[S264E_CFG_DEBLOCK] = 1;
        // Rate control is used only with a bitrate above 100 and a period other than 1; otherwise
        // the quantiser is fixed at 26. Under rate control a period of 0 is replaced by 100000.
        if (c.bitrate > 100 && period != 1) {
            cd.word[S264E_CFG_BITRATE] = std::min(c.bitrate, S264E_MAX_BITRATE);
            cd.word[S264E_CFG_QP_MIN] = 10;
            cd.word[S264E_CFG_QP_MAX] = 51;
            cd.word[S264E_CFG_IDR_PERIOD] = period == 0 ? 100000 : period;
        } else {
            cd.word[S264E_CFG_QP] = 26;
            cd.word[S264E_CFG_IDR_PERIOD] = period;
        }
        int err = 0;
        mCtx = s264e_create(&cd, &err);
        // Scratch output shared by codecConfig and encode, which copy their result out before
        // returning. At 176x144 it is 38016 + 8192 = 46208 bytes.
        mOut.resize(size_t(c.width) * c.height * 3 / 2 + 8192);
    }
    ~H264Encoder() override
    {
        if (mCtx)
            s264e_delete(mCtx);
    }
    int decode(const uint8_t *, size_t, bool, const std::function<void(const OmxPicture &)> &) override
    {
        return -1;
    }
    bool carriesPicture(const uint8_t *, size_t) override { return false; }
    std::vector<uint8_t> codecConfig() override
    {
        std::vector<uint8_t> cfg;
        if (!mCtx)
            return cfg;
        // SPS first, then PPS, as a decoder needs them in that order. One that fails to encode is
        // left out.
        for (int i = 0; i < 2; i++) {
            vcodec_bs bs{};
            bs.addr = mOut.data();
            bs.size = bs.bsize = int32_t(mOut.size());
            s264e_stat st{};
            if ((i ? s264e_encode_pps(mCtx, &bs, &st) : s264e_encode_sps(mCtx, &bs, &st)) == 0)
                cfg.insert(cfg.end(), mOut.begin(), mOut.begin() + st.bytes);
        }
        return cfg;
    }
    // Repacks the frame into mPic and codes it. On failure out and sync are left as they were, so
    // the caller must look at the return value first.
    int encode(const uint8_t *f, size_t size, bool forceIntra, std::vector<uint8_t> *out, bool *sync) override
    {
        if (!mCtx || !toPlanar(mConfig, f, size, mPic))
            return -1;
        simgp_img img = planarImage(mPic, mConfig.width, mConfig.height);
        vcodec_bs bs{};
        bs.addr = mOut.data();
        bs.size = bs.bsize = int32_t(mOut.size());
        s264e_stat st{};
        int32_t opt[4] = {forceIntra ? 1 : 0, 0, 0, 0};
        const int rc = s264e_encode(mCtx, &img, opt, &bs, &st);
        if (rc != 0)
            return rc;
        out->assign(mOut.begin(), mOut.begin() + st.bytes);
        *sync = st.nal_type == 5;
        return 0;
    }

private:
    OmxBackendConfig mConfig;
    s264e_ctx *mCtx = nullptr;
    std::vector<uint8_t> mOut, mPic;
};

// libvidcodec's H.263 and MPEG-4 Visual encoders share one call form; the
// MPEG-4 VOS-to-VOL headers are its configuration.
struct PlainEncoderOps {
    int (*init)();
    void *(*create)(vcodec_cdsc_enc *cd, int *err);
    int (*encode)(void *h, const simgp_img *in, const vcodec_enc_opt *opt, vcodec_bs *out, vcodec_enc_stat *stat);
    // Gives the length of the header in result[1].
    int (*header)(void *h, vcodec_bs *out, int32_t result[2]);  // null: no configuration
    void (*destroy)(void *h);
};

const PlainEncoderOps kH263Ops = {s263_init, [](vcodec_cdsc_enc *cd, int *err) { return s263e_create(cd, err); },
                                  s263e_encode, nullptr, s263e_delete};
const PlainEncoderOps kMpeg4Ops = {smp4v_init, smp4ve_create, smp4ve_encode, smp4ve_encode_header, smp4ve_delete};

class PlainEncoder : public OmxVideoBackend {
public:
    // Keeps a reference to the ops table, so the table must outlive the encoder; both tables here
    // are at namespace scope. A bitrate of 100 or less is passed as 0.
    PlainEncoder(const OmxBackendConfig &c, const PlainEncoderOps &ops) : mConfig(c), mOps(ops)
    {
        mOps.init();
        vcodec_cdsc_enc cd;
        std::memset(&cd, 0, sizeof cd);
        cd.width = c.width;
        cd.height = c.height;
        cd.qp = 8;
        cd.bitrate = c.bitrate > 100 ? c.bitrate : 0;
        cd.framerate = c.fps > 0 ? c.fps : 15;
        // All ones in pFrames becomes a period of 100000, 0 stays 0, and other values count the
        // intra frame as well: 14 gives 15. The cap keeps the largest result at 100000.
        cd.intra_period = c.pFrames == 0xFFFFFFFFu ? 100000 : c.pFrames == 0 ? 0 : int(std::min<uint32_t>(c.pFrames, 99999) + 1);
        int err = 0;
        mCtx = mOps.create(&cd, &err);
        mOut.resize(size_t(c.width) * c.height * 4 + 4096);
    }
    ~PlainEncoder() override
    {
        if (mCtx)
            mOps.destroy(mCtx);
    }
    int decode(const uint8_t *, size_t, bool, const std::function<void(const OmxPicture &)> &) override
    {
        return -1;
    }
    bool carriesPicture(const uint8_t *, size_t) override { return false; }
    std::vector<uint8_t> codecConfig() override
    {
        std::vector<uint8_t> cfg;
        if (!mCtx || !mOps.header)
            return cfg;
        vcodec_bs bs{};
        bs.addr = mOut.data();
        bs.bsize = int32_t(mOut.size());
        int32_t result[2] = {0, 0};
        // The length reported by the header call is checked against the buffer before it is used.
        // On any failure the configuration is empty.
        if (mOps.header(mCtx, &bs, result) == 0 && result[1] > 0 && size_t(result[1]) <= mOut.size())
            cfg.assign(mOut.begin(), mOut.begin() + result[1]);
        return cfg;
    }
    int encode(const uint8_t *f, size_t size, bool forceIntra, std::vector<uint8_t> *out, bool *sync) override
    {
        if (!mCtx || !toPlanar(mConfig, f, size, mPic))
            return -1;
        simgp_img img = planarImage(mPic, mConfig.width, mConfig.height);
        vcodec_bs bs{};
        bs.addr = mOut.data();
        bs.bsize = int32_t(mOut.size());
        vcodec_enc_opt opt{};
        opt.force_intra = forceIntra;
        vcodec_enc_stat st;
        // Zeroed before the call, so that fields the encoder does not fill are not read as
        // garbage.
        std::memset(&st, 0, sizeof st);
        const int rc = mOps.encode(mCtx, &img, &opt, &bs, &st);
        if (rc != 0)
            return rc;
        out->assign(mOut.begin(), mOut.begin() + st.bytes);
        *sync = st.pic_type == 0;
        return 0;
    }

private:
    OmxBackendConfig mConfig;
    const PlainEncoderOps &mOps;
    void *mCtx = nullptr;
    std::vector<uint8_t> mOut, mPic;
};

// Chooses the backend by direction and coding, or returns null for what is not covered; MPEG-4 is
// there for encoding only. The size is checked first because the encoders' constructors allocate
// their output buffers from it. A backend whose codec context could not be made is still returned,
// and its decode or encode then gives -1.
OmxVideoBackend *create(const OmxBackendConfig &c)
{
    if (c.width <= 0 || c.height <= 0 || c.width > VCODEC_MAX_SIDE || c.height > VCODEC_MAX_SIDE)
        return nullptr;
    if (!c.encoder)
        return c.coding == OMX_VIDEO_CodingAVC    ? static_cast<OmxVideoBackend *>(new H264Decoder())
               : c.coding == OMX_VIDEO_CodingH263 ? new H263Decoder()
                                                  : nullptr;
    return c.coding == OMX_VIDEO_CodingAVC    ? static_cast<OmxVideoBackend *>(new H264Encoder(c))
           : c.coding == OMX_VIDEO_CodingH263 ? new PlainEncoder(c, kH263Ops)
           : c.coding == OMX_VIDEO_CodingMPEG4 ? static_cast<OmxVideoBackend *>(new PlainEncoder(c, kMpeg4Ops))
                                               : nullptr;
}

}  // namespace

// Registers the factory and creates nothing yet; components made before this call cannot get their
// backend from it.
void omx_vidcodec_install() { omx_set_backend_factory(create); }

}  // namespace platform
