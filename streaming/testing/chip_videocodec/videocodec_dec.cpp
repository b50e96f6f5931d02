// KOVA6410 H.264 decoder over libvidcodec's s264d. Input arrives in the
// caller's static stream buffer, a ring; a decode call takes all of it,
// cuts it into NAL units for s264d and writes each picture it gets into
// a free registered frame buffer, found by physical address.
#include <chip/videocodec.h>

#include <string.h>

#include <deque>
#include <new>
#include <vector>

#include <vidcodec/s264d.h>

namespace {

// Turns H.264 bytes from a ring into pictures in registered frame buffers, with one handle holding
// all the state. The caller asks for the write position, copies data in and reports the byte
// count. The sequence header must be parsed before buffers can be registered, and pictures decoded
// before that are dropped. Decoded pictures queue in pending, and each decode call hands out at
// most one, so output can lag behind input. A buffer takes a picture only after
// DecoderFrameDisplayed has released it, and this includes newly registered ones.
constexpr size_t kMaxPending = 16;  // pictures waiting for a free buffer
constexpr uint32_t kMaxBufs = 32;

// The planes point into the chip's contiguous memory and are not owned here. free means the
// decoder may write to the buffer; it is false while the caller holds it.
struct FrameBuf {
    uint8_t *y, *u, *v;
    bool free;
};

struct Kova6410Dec {
    uint8_t *ring;
    // The unread bytes start at rd and run for fill bytes, wrapping at ringSize. Keeping a count
    // instead of a write index tells a full ring from an empty one.
    uint32_t ringSize, rd = 0, fill = 0;
    s264d_ctx *dec = nullptr;
    bool haveSeq = false;
    _RuxaKova6410DecParsedSeqInfo seq{};
    std::vector<FrameBuf> bufs;
    std::deque<std::vector<uint8_t>> pending;  // aligned W x H 4:2:0 pictures
    bool failed = false;
};

// Exp-Golomb reader over an RBSP; reading past the end sets short_.
class Bits {
public:
    // Keeps a reference, so the vector must outlive the reader.
    explicit Bits(const std::vector<uint8_t> &b) : b_(b) {}
    // Reads n bits, highest first. The position stays at the end once the data runs out, so later
    // reads give 0 too and callers can check isShort() once after several fields.
    uint32_t u(int n)
    {
        uint32_t v = 0;
        while (n--) {
            if (pos_ >= b_.size() * 8) {
                short_ = true;
                return 0;
            }
            v = v << 1 | ((b_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
            pos_++;
        }
        return v;
    }
    // Counts the zeros before the first 1, then reads as many bits again: 00101 has two zeros, so
    // it gives 3 + 1 = 4. More than 31 zeros cannot fit the result and set bad_.
    uint32_t ue()
    {
        int zeros = 0;
        while (!short_ && u(1) == 0)
            if (++zeros > 31) {
                bad_ = true;
                return 0;
            }
        return zeros ? (1u << zeros) - 1 + u(zeros) : 0;
    }
    // Maps the codes 1, 2, 3, 4 to 1, -1, 2, -2.
    int32_t se()
    {
        const uint32_t k = ue();
        return k & 1 ? (int32_t)((k + 1) / 2) : -(int32_t)(k / 2);
    }
    bool isShort() const { return short_; }
    bool bad() const { return bad_; }

private:
    const std::vector<uint8_t> &b_;
    size_t pos_ = 0;
    bool short_ = false, bad_ = false;
};

std::vector<uint8_t> ringBytes(const Kova6410Dec &d)
{
    std::vector<uint8_t> out(d.fill);
    // With a ring of 1024, rd 1000 and fill 100, 24 bytes come from the end and 76 from the start.
    // rd and fill stay as they are, so the caller decides whether the input is used up.
    const uint32_t first = d.fill < d.ringSize - d.rd ? d.fill : d.ringSize - d.rd;
    memcpy(out.data(), d.ring + d.rd, first);
    memcpy(out.data() + first, d.ring, d.fill - first);
    return out;
}

// NAL units of an Annex B stream: [start, end) after the start code,
// trailing zero bytes dropped.
std::vector<std::pair<size_t, size_t>> nalUnits(const std::vector<uint8_t> &s)
{
    std::vector<std::pair<size_t, size_t>> out;
    size_t i = 0, start = SIZE_MAX;
    // Until a start code is seen, start is SIZE_MAX and nothing is stored, which drops leading
    // bytes. Trimming zeros also removes the first byte of a following 4-byte start code: 00 00 00
    // 01 67 42 00 00 00 01 68 gives [4, 6) and [10, 11).
    auto close = [&](size_t end) {
        while (end > start && s[end - 1] == 0)
            end--;
        if (start != SIZE_MAX && end > start)
            out.push_back({start, end});
    };
    while (i + 3 <= s.size()) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            close(i);
            start = i + 3;
            i += 3;
        } else {
            i++;
        }
    }
    close(s.size());
    return out;
}

// Returns 0 or a decoder status, and writes seq only on success. Fields that are not needed must
// still be read, as each one's position depends on the lengths of those before it.
int parseSps(const uint8_t *p, size_t n, _RuxaKova6410DecParsedSeqInfo *seq)
{
    std::vector<uint8_t> rbsp;
    rbsp.reserve(n);
    for (size_t i = 1; i < n; i++) {  // past the NAL header
        // Drops the emulation prevention byte: 00 00 03 01 in the stream stands for 00 00 01 in
        // the header.
        if (i >= 3 && p[i] == 3 && p[i - 1] == 0 && p[i - 2] == 0 && rbsp.size() >= 2 &&
            rbsp[rbsp.size() - 1] == 0 && rbsp[rbsp.size() - 2] == 0)
            continue;
        rbsp.push_back(p[i]);
    }
    Bits b(rbsp);
    const uint32_t profile = b.u(8);
    b.u(16);  // constraint flags, level
    b.ue();   // sps id
    uint32_t chroma = 1;
    // Only these profiles carry the chroma format, bit depths and scaling matrices; for the others
    // 4:2:0 is implied.
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 ||
        profile == 83 || profile == 86 || profile == 118 || profile == 128) {
        chroma = b.ue();
        if (chroma == 3)
            b.u(1);
        if (b.ue() != 0 || b.ue() != 0)  // bit depths
            return RUXA_STATUS_NOTSUPPORTED_ERR;
        b.u(1);
        if (b.u(1)) {  // scaling matrices
            for (int i = 0; i < (chroma == 3 ? 12 : 8) && !b.isShort(); i++) {
                if (!b.u(1))
                    continue;
                int last = 8, next = 8;
                // The list values are discarded, but next has to be tracked because a 0 ends the
                // deltas early. With last at 8, a delta of -8 gives 256 % 256 = 0 and the list
                // stops.
                for (int j = 0; j < (i < 6 ? 16 : 64) && next != 0; j++) {
                    next = (last + b.se() + 256) % 256;
                    last = next ? next : last;
                }
            }
        }
    }
    // Running out of bits can itself give a wrong chroma value, so a short header asks for more
    // data before the format is refused.
    if (chroma != 1)
        return b.isShort() ? RUXA_STATUS_RETRY : RUXA_STATUS_NOTSUPPORTED_ERR;
    b.ue();  // log2_max_frame_num - 4
    const uint32_t pocType = b.ue();
    if (pocType == 0) {
        b.ue();
    } else if (pocType == 1) {
        b.u(1);
        b.se();
        b.se();
        const uint32_t cycle = b.ue();
        if (cycle > 255)
            return RUXA_STATUS_NOTSUPPORTED_ERR;
        for (uint32_t i = 0; i < cycle; i++)
            b.se();
    }
    const uint32_t refs = b.ue();
    b.u(1);
    const uint32_t wMbs = b.ue() + 1, hMbs = b.ue() + 1;
    const uint32_t frameOnly = b.u(1);
    if (!frameOnly)
        return b.isShort() ? RUXA_STATUS_RETRY : RUXA_STATUS_NOTSUPPORTED_ERR;
    b.u(1);
    uint32_t cl = 0, cr = 0, ct = 0, cb = 0;
    if (b.u(1)) {
        cl = b.ue(), cr = b.ue(), ct = b.ue(), cb = b.ue();
    }
    // Must come before the range checks, since fields read past the end hold no real values.
    if (b.isShort())
        return RUXA_STATUS_RETRY;
    if (b.bad() || refs > 16 || wMbs * 16 > 4080 || hMbs * 16 > 4080 || (cl + cr) * 2 >= wMbs * 16 ||
        (ct + cb) * 2 >= hMbs * 16)
        return RUXA_STATUS_NOTSUPPORTED_ERR;
    seq->FrameAlignedWidth = (int32_t)wMbs * 16;
    seq->FrameAlignedHeight = (int32_t)hMbs * 16;
    // Crop offsets count two pixels each in 4:2:0 frames. For 1080p, 68 macroblock rows give 1088
    // lines, and a bottom crop of 4 leaves 1080.
    seq->FrameROI = {(int32_t)cl * 2, (int32_t)ct * 2, (int32_t)(wMbs * 16 - (cl + cr) * 2),
                     (int32_t)(hMbs * 16 - (ct + cb) * 2)};
    seq->FrameRateNumerator = 0;
    seq->FrameRateDenominator = 1;
    seq->MinFrameBufferCount = (int32_t)refs + 2;
    seq->ReorderDelay = 0;
    seq->H264_RecommendedSliceSaveBufSize = 0;
    return 0;
}

// Keeps a copy of one output picture, the whole aligned frame.
void keepPicture(Kova6410Dec &d, const simgp_img &img)
{
    const _RuxaKova6410DecParsedSeqInfo &s = d.seq;
    // The copy below takes its geometry from the parsed header, so a picture of another size is
    // dropped until the matching header has been parsed.
    if (!d.haveSeq || img.width[0] != s.FrameROI.width || img.height[0] != s.FrameROI.height)
        return;
    const int W = s.FrameAlignedWidth, H = s.FrameAlignedHeight;
    std::vector<uint8_t> pic((size_t)W * H * 3 / 2);
    // The plane pointer is at the corner of the visible area; stepping back by the crop offset
    // reaches the corner of the aligned frame.
    const uint8_t *y = img.plane[0] - (ptrdiff_t)s.FrameROI.y * img.stride[0] - s.FrameROI.x;
    for (int r = 0; r < H; r++)
        memcpy(&pic[(size_t)r * W], y + (ptrdiff_t)r * img.stride[0], W);
    for (int p = 1; p <= 2; p++) {
        const uint8_t *c = img.plane[p] - (ptrdiff_t)(s.FrameROI.y / 2) * img.stride[p] - s.FrameROI.x / 2;
        // The planes are packed without padding, U after luma and V after U. For 1920 x 1088 they
        // start at 2088960 and 2611200.
        uint8_t *o = &pic[(size_t)W * H + (p - 1) * (size_t)(W / 2) * (H / 2)];
        for (int r = 0; r < H / 2; r++)
            memcpy(o + (size_t)r * (W / 2), c + (ptrdiff_t)r * img.stride[p], W / 2);
    }
    // When the queue is full the oldest picture is lost, not the new one.
    if (d.pending.size() >= kMaxPending)
        d.pending.pop_front();
    d.pending.push_back(std::move(pic));
}

}  // namespace

extern "C" int DecoderInitAlloc_Kova6410(const _RuxaKova6410DecInitPar *init, const RuxaKova6410Callbacks *,
                                         uint32_t *, void **handle)
{
    if (!init || !handle || init->VideoStreamFormat != 5 || !init->virAddrStaticBitstreamBuf ||
        init->StaticBitstreamBufSize < 1024)
        return -1;
    s264_init();
    vcodec_cdsc cdsc{};
    cdsc.h264d.annexb = 1;
    cdsc.h264d.conceal = 1;
    int err = 0;
    s264d_ctx *dec = s264d_create(&cdsc, &err);
    if (!dec)
        return -1;
    Kova6410Dec *d = new (std::nothrow) Kova6410Dec();
    if (!d) {
        s264d_delete(dec);
        return -1;
    }
    d->ring = (uint8_t *)init->virAddrStaticBitstreamBuf;
    d->ringSize = init->StaticBitstreamBufSize;
    d->dec = dec;
    *handle = d;
    return 0;
}

// The free count covers the space on both sides of the ring's end, so the caller has to wrap its
// own copy there.
extern "C" int DecoderGetStaticStmBufInfo_Kova6410(void *handle, int, uint8_t **writePtr, uint32_t *freeBytes,
                                                   int, int)
{
    Kova6410Dec *d = (Kova6410Dec *)handle;
    if (!d || !writePtr || !freeBytes)
        return -1;
    *writePtr = d->ring + (d->rd + d->fill) % d->ringSize;
    *freeBytes = d->ringSize - d->fill;
    return 0;
}

extern "C" int DecoderStaticStmBufDataFilled_Kova6410(void *handle, uint32_t bytes)
{
    Kova6410Dec *d = (Kova6410Dec *)handle;
    // Keeps fill within ringSize, which the unsigned subtractions here and in ringBytes rely on.
    if (!d || bytes > d->ringSize - d->fill)
        return -1;
    d->fill += bytes;
    return 0;
}

extern "C" int DecoderParseSeqHeader_Kova6410(void *handle, _RuxaKova6410DecParsedSeqInfo *seq)
{
    Kova6410Dec *d = (Kova6410Dec *)handle;
    if (!d || !seq)
        return -1;
    const std::vector<uint8_t> s = ringBytes(*d);
    for (const auto &u : nalUnits(s)) {
        // Type 7 is a sequence parameter set. The first one found decides the result, even if a
        // later one would parse.
        if ((s[u.first] & 0x1f) != 7)
            continue;
        _RuxaKova6410DecParsedSeqInfo got{};
        const int rc = parseSps(&s[u.first], u.second - u.first, &got);
        if (rc == 0) {
            d->seq = got;
            d->haveSeq = true;
            *seq = got;
        }
        return rc;
    }
    return RUXA_STATUS_NEED_INPUT;
}

extern "C" int DecoderRegisterFrameBufs_Kova6410(void *handle, const RuxaKova6410DecFrameAddrInfo *bufs,
                                                 uint32_t count, int, const RuxaKova6410SliceSaveBuf *)
{
    Kova6410Dec *d = (Kova6410Dec *)handle;
    if (!d || !bufs || count == 0 || count > kMaxBufs || !d->haveSeq)
        return -1;
    const uint32_t luma = (uint32_t)d->seq.FrameAlignedWidth * (uint32_t)d->seq.FrameAlignedHeight;
    // Built aside, so a failed lookup leaves the earlier registration in force.
    std::vector<FrameBuf> out;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t *y = (uint8_t *)kova6410_os_api_pcontmem_lookup(bufs[i].phyY, luma);
        uint8_t *u = (uint8_t *)kova6410_os_api_pcontmem_lookup(bufs[i].phyU, luma / 4);
        uint8_t *v = (uint8_t *)kova6410_os_api_pcontmem_lookup(bufs[i].phyV, luma / 4);
        if (!y || !u || !v)
            return -1;
        out.push_back({y, u, v, false});
    }
    d->bufs = std::move(out);
    return 0;
}

extern "C" int DecodeFrame_Kova6410(void *handle, int, uint32_t *output, int)
{
    Kova6410Dec *d = (Kova6410Dec *)handle;
    if (!d || !output)
        return -1;
    const bool hadInput = d->fill > 0;
    if (hadInput) {
        std::vector<uint8_t> s = ringBytes(*d);
        // The input is consumed before decoding, so an early error return does not feed the same
        // bytes again.
        d->rd = (d->rd + d->fill) % d->ringSize;
        d->fill = 0;
        for (const auto &u : nalUnits(s)) {
            vcodec_bs bs{};
            // s264d was created for Annex B input, so the unit is passed with the three start code
            // bytes that precede it.
            bs.addr = &s[u.first - 3];
            bs.size = bs.bsize = (int32_t)(u.second - u.first + 3);
            simgp_img img;
            vcodec_stat st{};
            const int rc = s264d_decode(d->dec, &bs, &img, &st);
            // Running out of memory ends the call; after other errors the loop goes on with the
            // next unit.
            if (rc == VCODEC_ERR_NOMEM)
                return RUXA_STATUS_FRAME_ERR;
            if (rc >= 0 && st.pic_out)
                keepPicture(*d, img);
            if ((s[u.first] & 0x1f) == 11) {  // end of stream: hand out what the decoder holds
                // Stops at the queue limit, because keepPicture would otherwise push out older
                // pictures.
                while (d->pending.size() < kMaxPending && s264d_dpb_flush(d->dec, &img, &st) == 0)
                    keepPicture(*d, img);
            }
        }
    } else if (d->pending.empty()) {
        simgp_img img;
        vcodec_stat st{};
        while (d->pending.size() < kMaxPending && s264d_dpb_flush(d->dec, &img, &st) == 0)
            keepPicture(*d, img);
    }
    if (d->pending.empty())
        return hadInput ? RUXA_STATUS_NOERR : RUXA_STATUS_NEED_INPUT;
    for (uint32_t i = 0; i < d->bufs.size(); i++) {
        FrameBuf &b = d->bufs[i];
        if (!b.free)
            continue;
        const std::vector<uint8_t> &pic = d->pending.front();
        const size_t luma = pic.size() * 2 / 3;
        memcpy(b.y, pic.data(), luma);
        memcpy(b.u, pic.data() + luma, luma / 4);
        memcpy(b.v, pic.data() + luma + luma / 4, luma / 4);
        // pic refers to the front element, so it may be removed only after the three copies.
        d->pending.pop_front();
        b.free = false;
        output[0] = i;
        return RUXA_STATUS_FRAME_DECODED;
    }
    // The picture stays queued, and a later call delivers it once a buffer has been released.
    return RUXA_STATUS_BUFFER_FULL;
}

extern "C" int DecoderFrameDisplayed_Kova6410(void *handle, uint32_t index)
{
    Kova6410Dec *d = (Kova6410Dec *)handle;
    if (!d || index >= d->bufs.size())
        return -1;
    d->bufs[index].free = true;
    return 0;
}

// Drops unread input and waiting pictures but keeps the sequence data, the registered buffers and
// their free flags, so decoding can go on without a new registration.
extern "C" int DecoderFlush_Kova6410(void *handle)
{
    Kova6410Dec *d = (Kova6410Dec *)handle;
    if (!d)
        return -1;
    d->pending.clear();
    d->rd = d->fill = 0;
    s264d_dpb_flush(d->dec, nullptr, nullptr);
    return 0;
}

// The ring and the frame buffers remain the caller's. Clearing the handle makes a second call
// return -1.
extern "C" int DecoderFree_Kova6410(void **handle)
{
    if (!handle || !*handle)
        return -1;
    Kova6410Dec *d = (Kova6410Dec *)*handle;
    s264d_delete(d->dec);
    delete d;
    *handle = nullptr;
    return 0;
}
