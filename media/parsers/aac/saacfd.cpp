// AAC file parser: ADTS and ADIF transport, duration, a 5-second seek
// index, frame reading and seeking.
#include <cstdlib>
#include <cstring>

#include <vornff/saacfd.h>
#include <vornff/vornff_id3.h>
#include <vornff/vornff.h>
#include <vornscmn/scmn.h>

namespace {

constexpr int64_t kIdxStep = 50000000;   // 5 s
constexpr int64_t kBlockDur = 10240000000LL; // 1024 samples x 10^7
constexpr int32_t kMaxFrame = SAACFD_MAX_FRAME;
constexpr int32_t kWalkBytes = SAACFD_MAX_FRAME;
constexpr int kIdxPerBlk = 128;

// Sampling-frequency indices 0 to 12; 13 and 14 are reserved, 15 escapes.
constexpr int kRateCount = 13;
constexpr int32_t kRates[kRateCount] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                        22050, 16000, 12000, 11025, 8000,  7350};

// Channels of an ADTS channel configuration (7 is 7.1).
int32_t channels_of_config(int cfg)
{
    return cfg == 7 ? 8 : cfg;
}

} // namespace

struct saacfd_idx_blk {
    int64_t time[kIdxPerBlk];
    int64_t pos[kIdxPerBlk];
    saacfd_idx_blk *next;
    int32_t used;
};

struct saacfd {
    uint32_t tag;
    saacfd *self;
    saacf_fal fal;
    saacfd_info info;
    int64_t cur_time;
    saacfd_idx_blk *idx_head;
    saacfd_idx_blk *idx_cur;
    int64_t next_idx_time;
    int32_t estimated;
    int32_t profile;
    int64_t raw_start;
    int32_t header_chcfg; // channel configuration field of the last ADTS header
    int32_t asc_chcfg;    // channel configuration for the AudioSpecificConfig
    uint8_t *id3;         // an ID3v2 tag at the file start, whole (its covers point into it)
    scmn_tags tags;
    int32_t has_tags;
};

namespace {

bool valid(const saacfd *h)
{
    return h && h->tag == VORNFF_TAG_SACD;
}

// ADTS header on the bytes at the read index (syncword already seen).
int parse_adts(saacfd *h, saacfd_frm_hdr *hdr)
{
    uint8_t b[7];
    if (saacf_fal_peek(&h->fal, b, 7) != 7)
        return -3;
    const int id = (b[1] >> 3) & 1;
    const int layer = (b[1] >> 1) & 3;
    const int prot_absent = b[1] & 1;
    const int profile = b[2] >> 6;
    const int sfi = (b[2] >> 2) & 15;
    const int chcfg = ((b[2] & 1) << 2) | (b[3] >> 6);
    const int flen = ((b[3] & 3) << 11) | (b[4] << 3) | (b[5] >> 5);
    const int fullness = ((b[5] & 31) << 6) | (b[6] >> 2);
    if (id == 1 && (layer != 0 || profile == 3))
        return -3;
    if (sfi >= kRateCount)
        return -3;
    const int hlen = prot_absent ? 7 : 9;
    if (flen == 0 || flen < hlen)
        return -3;
    std::memset(hdr, 0, sizeof(*hdr));
    hdr->sample_rate = kRates[sfi];
    hdr->channel_config = chcfg;
    h->header_chcfg = chcfg;
    hdr->vbr = fullness == 0x7FF;
    hdr->frame_length = flen;
    hdr->frame_dur = kBlockDur / hdr->sample_rate;
    hdr->profile = profile;
    hdr->protection_absent = prot_absent;
    if (chcfg == 0) {
        uint8_t *tmp = static_cast<uint8_t *>(scmn_malloc_align32(2048 + hlen));
        if (tmp) {
            const int32_t n = saacf_fal_peek(&h->fal, tmp, 2048 + hlen);
            if (n > hlen) {
                const saacfd_saacd_in in{tmp + hlen, n - hlen};
                int32_t len = 0, ch = 0;
                if (saacfd_saacd_pre(hdr->sample_rate, &in, &len, &ch) == 0)
                    hdr->channel_config = ch;
            }
            scmn_mfree_align32(tmp);
        }
    }
    return 0;
}

bool is_sync(uint32_t w)
{
    return (w >> 20) == 0xFFF;
}

bool at_end(saacfd *h)
{
    saacf_fal_peek1(&h->fal, 0);
    return h->fal.eof && h->fal.rd == h->fal.wr;
}

int32_t buffered(const saacf_fal *r)
{
    return (r->wr - r->rd) & (r->size - 1);
}

// Minimal MSB-first reader over a scratch buffer with an end check.
struct Bits {
    scmn_bsr bs;
    int total;
    bool over;
    int used() const { return 8 * static_cast<int>(bs.cur - bs.start) - bs.bits_left; }
    uint32_t get(int n)
    {
        if (over || total - used() < n) {
            over = true;
            return 0;
        }
        return n ? static_cast<uint32_t>(scmn_bsr_read(&bs, n)) : 0;
    }
    void skip(int n)
    {
        while (n > 0) {
            const int k = n > 24 ? 24 : n;
            get(k);
            n -= k;
        }
    }
};

// program_config_element of an ADIF header; channels counted over the
// front, side, back and LFE lists.
int adif_pce(Bits &b, int *object_type, int *sfi, int *channels)
{
    b.get(4);
    *object_type = static_cast<int>(b.get(2));
    *sfi = static_cast<int>(b.get(4));
    const int front = static_cast<int>(b.get(4));
    const int side = static_cast<int>(b.get(4));
    const int back = static_cast<int>(b.get(4));
    const int lfe = static_cast<int>(b.get(2));
    const int assoc = static_cast<int>(b.get(3));
    const int cc = static_cast<int>(b.get(4));
    if (b.get(1))
        b.get(4);
    if (b.get(1))
        b.get(4);
    if (b.get(1))
        b.get(3);
    int ch = 0;
    for (int i = 0; i < front + side + back; i++) {
        ch += b.get(1) ? 2 : 1;
        b.get(4);
    }
    ch += lfe;
    b.skip(4 * lfe + 4 * assoc + 5 * cc);
    b.skip((8 - (b.used() & 7)) & 7);
    b.skip(8 * static_cast<int>(b.get(8)));
    *channels = ch;
    return b.over ? -3 : 0;
}

// ADIF header after the "ADIF" identifier (which the reader stands on).
int parse_adif(saacfd *h, saacfd_frm_hdr *hdr)
{
    uint8_t *tmp = static_cast<uint8_t *>(scmn_malloc_align32(256));
    if (!tmp)
        return -3;
    saacf_fal_skip(&h->fal, 4);
    saacf_fal_peek1(&h->fal, 0);
    const int32_t n = saacf_fal_peek(&h->fal, tmp, 256);
    Bits b{};
    scmn_bsr_init(&b.bs, tmp, n, nullptr);
    b.total = 8 * n;
    if (b.get(1))
        b.skip(72);
    b.get(1);
    b.get(1);
    const int bstype = static_cast<int>(b.get(1));
    const int bitrate = static_cast<int>(b.get(23));
    const int npce = static_cast<int>(b.get(4));
    int ot = 1, sfi = 0, ch = 0;
    int r = 0;
    for (int i = 0; i <= npce && r == 0; i++) {
        if (bstype == 0)
            b.get(20);
        r = adif_pce(b, &ot, &sfi, &ch);
        // Reserved and escape indices are refused.
        if (r == 0 && sfi >= kRateCount)
            r = -3;
    }
    const int used = (b.used() + 7) / 8;
    scmn_mfree_align32(tmp);
    if (r)
        return r;
    saacf_fal_skip(&h->fal, used);
    std::memset(hdr, 0, sizeof(*hdr));
    hdr->sample_rate = kRates[sfi];
    hdr->channel_config = ch > 15 ? 15 : ch;
    hdr->bit_rate = bitrate;
    hdr->vbr = bstype;
    hdr->frame_dur = kBlockDur / hdr->sample_rate;
    hdr->profile = ot;
    h->profile = ot;
    return 0;
}

// Length of the next ADIF raw data block, or a negative code.
int32_t measure_block(saacfd *h, int32_t *len)
{
    saacf_fal_peek1(&h->fal, 0);
    int32_t avail = buffered(&h->fal);
    if (avail <= 0)
        return 1;
    if (avail > kWalkBytes)
        avail = kWalkBytes;
    uint8_t *tmp = static_cast<uint8_t *>(scmn_malloc_align32(avail));
    if (!tmp)
        return -1;
    saacf_fal_peek(&h->fal, tmp, avail);
    const saacfd_saacd_in in{tmp, avail};
    int32_t ch = 0;
    const int32_t r = saacfd_saacd_pre(h->info.sample_rate, &in, len, &ch);
    scmn_mfree_align32(tmp);
    if (r)
        return r;
    return *len > 0 ? 0 : -5;
}

int64_t get_pos(saacfd *h)
{
    int64_t p = 0;
    saacf_fal_getpos(&h->fal, &p);
    return p;
}

void free_index(saacfd *h)
{
    saacfd_idx_blk *b = h->idx_head;
    while (b) {
        saacfd_idx_blk *n = b->next;
        scmn_mfree_align32(b);
        b = n;
    }
    h->idx_head = h->idx_cur = nullptr;
}

saacfd_idx_blk *new_blk()
{
    auto *b = static_cast<saacfd_idx_blk *>(scmn_malloc_align32(sizeof(saacfd_idx_blk)));
    if (b)
        std::memset(b, 0, sizeof(*b));
    return b;
}

// Scans frames from the first one; limit 0 means all. Returns the number
// of frames counted, total duration and byte sum; *more tells whether a
// frame follows the last counted one.
void scan(saacfd *h, int limit, int64_t *total, int64_t *bytes, bool *more)
{
    saacfd_frm_hdr hdr;
    int counted = 0;
    *total = 0;
    *bytes = 0;
    *more = false;
    while (saacfd_seek_frm(h, &hdr) == 0) {
        if (limit && counted == limit) {
            *more = true;
            break;
        }
        if (h->info.vbr && *total >= h->next_idx_time) {
            const int64_t p = get_pos(h);
            saacfd_add_idx(h, total, &p);
        }
        *total += hdr.frame_dur;
        *bytes += hdr.frame_length;
        counted++;
        if (saacf_fal_skip(&h->fal, hdr.frame_length) != 0)
            break;
    }
}

} // namespace

extern "C" {

int32_t saacfd_frequency_index(int32_t rate)
{
    for (int i = 0; i < kRateCount; i++)
        if (kRates[i] == rate)
            return i;
    return -1;
}

int32_t saacfd_seek_frm(saacfd *h, saacfd_frm_hdr *hdr)
{
    if (!valid(h) || !hdr)
        return SAACFD_ERR_HANDLE;
    for (;;) {
        const uint32_t w = saacf_fal_peek4(&h->fal, 0);
        if (at_end(h))
            return 1;
        if (is_sync(w) && parse_adts(h, hdr) == 0) {
            const int32_t fl = hdr->frame_length;
            const uint32_t nw = saacf_fal_peek4(&h->fal, fl);
            if (is_sync(nw) && buffered(&h->fal) >= fl + 4) {
                if (fl <= kMaxFrame)
                    return 0;
                if (saacf_fal_skip(&h->fal, fl) != 0)
                    return 1;
                continue;
            }
            const int b0 = saacf_fal_peek1(&h->fal, fl);
            const int b1 = saacf_fal_peek1(&h->fal, fl + 1);
            const int b2 = saacf_fal_peek1(&h->fal, fl + 2);
            if (buffered(&h->fal) >= fl + 3 &&
                ((b0 == 'T' && b1 == 'A' && b2 == 'G') || (b0 == 'A' && b1 == 'P' && b2 == 'E')))
                return 0;
            if (h->fal.eof && buffered(&h->fal) == fl)
                return 0;
        }
        if (saacf_fal_skip(&h->fal, 1) != 0)
            return 1;
    }
}

namespace {

// Header bits every frame of an ADTS stream repeats: syncword, ID, layer,
// protection, profile, sampling frequency and channel configuration.
constexpr uint32_t kFixedMask = 0xFFFFFDC0u;

// Bytes at offset off from the read index, through the buffer or, past
// it, by moving the reader (put back by the caller).
bool peek_at(saacfd *h, int64_t start, int64_t off, uint8_t *dst, int n, bool *moved)
{
    if (off + n <= buffered(&h->fal) && !*moved) {
        for (int i = 0; i < n; i++)
            dst[i] = static_cast<uint8_t>(saacf_fal_peek1(&h->fal, static_cast<int32_t>(off) + i));
        return true;
    }
    const int64_t p = start + off;
    *moved = true;
    return saacf_fal_setpos(&h->fal, &p) == 0 && saacf_fal_peek(&h->fal, dst, n) == n;
}

bool is_tag(const uint8_t *b)
{
    return !std::memcmp(b, "TAG", 3) || !std::memcmp(b, "APE", 3) || !std::memcmp(b, "ID3", 3);
}

// A header at the read index starts an ADTS stream when the next two
// frames carry the same fixed header; the third may be replaced by the
// end of the file or a trailing tag. One frame alone is not a stream.
// The read index is kept.
bool adts_confirmed(saacfd *h, int32_t first_len)
{
    int64_t start = 0, size = 0;
    if (saacf_fal_getpos(&h->fal, &start) != 0)
        return false;
    saacf_fal_getsize(&h->fal, &size);
    const uint32_t fixed = saacf_fal_peek4(&h->fal, 0) & kFixedMask;
    int64_t off = 0;
    int32_t len = first_len;
    bool ok = false, moved = false;
    for (int k = 0; k < 2; k++) {
        off += len;
        if (size > 0 && start + off >= size) {
            ok = k == 1 && start + off == size; // a frame running past the end is no proof
            break;
        }
        const bool in_buffer = !moved && off + 7 <= buffered(&h->fal);
        if (!in_buffer && size <= 0) {
            // no size: the reader is not moved; the end shows in the buffer
            ok = k == 1 && h->fal.eof && off == buffered(&h->fal);
            break;
        }
        uint8_t b[7];
        if (!peek_at(h, start, off, b, 7, &moved))
            break;
        if (k == 1 && is_tag(b)) {
            ok = true;
            break;
        }
        const uint32_t w = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        len = ((b[3] & 3) << 11) | (b[4] << 3) | (b[5] >> 5);
        if ((w & kFixedMask) != fixed || len < ((b[1] & 1) ? 7 : 9))
            break;
        ok = k == 1;
    }
    if (moved)
        saacf_fal_setpos(&h->fal, &start);
    return ok;
}

} // namespace

int32_t saacfd_seek_frm0(saacfd *h, saacfd_frm_hdr *hdr, int32_t *kind)
{
    if (!valid(h) || !hdr)
        return SAACFD_ERR_HANDLE;
    const int64_t zero = 0;
    saacf_fal_setpos(&h->fal, &zero);
    for (;;) {
        const uint32_t w = saacf_fal_peek4(&h->fal, 0);
        if (at_end(h))
            return -3;
        if (is_sync(w) && parse_adts(h, hdr) == 0) {
            if (adts_confirmed(h, hdr->frame_length)) {
                h->profile = hdr->profile;
                if (kind)
                    *kind = 1;
                return 0;
            }
        }
        if (w == 0x41444946u) { // "ADIF"
            if (parse_adif(h, hdr) != 0)
                return -3;
            if (kind)
                *kind = 0;
            return 0;
        }
        if (saacf_fal_skip(&h->fal, 1) != 0)
            return -3;
    }
}

int32_t saacfd_add_idx(saacfd *h, const int64_t *time, const int64_t *pos)
{
    if (!valid(h) || !time || !pos)
        return SAACFD_ERR_HANDLE;
    if (!h->idx_cur)
        return SAACFD_ERR_NOMEM;
    if (h->idx_cur->used == kIdxPerBlk) {
        saacfd_idx_blk *b = new_blk();
        if (!b)
            return 0; // entry dropped
        h->idx_cur->next = b;
        h->idx_cur = b;
    }
    saacfd_idx_blk *b = h->idx_cur;
    b->time[b->used] = *time;
    b->pos[b->used] = *pos;
    b->used++;
    h->next_idx_time += kIdxStep;
    return 0;
}

int32_t saacfd_get_info(saacfd *h, saacfd_info *out)
{
    if (!valid(h))
        return SAACFD_ERR_HANDLE;
    saacfd_info &in = h->info;
    const int64_t hint = in.duration;
    const int64_t zero = 0;
    saacf_fal_setpos(&h->fal, &zero);
    int64_t size = 0;
    saacf_fal_getsize(&h->fal, &size);
    saacfd_frm_hdr hdr;
    int32_t kind = 0;
    if (saacfd_seek_frm0(h, &hdr, &kind) != 0)
        return -3;
    in.format_tag = 255;
    in.kind = kind;
    in.max_frame = kMaxFrame;
    in.sample_rate = hdr.sample_rate;
    in.bits_per_sample = 16;
    h->asc_chcfg = hdr.channel_config;
    in.channels = kind == 1 && h->header_chcfg == 7 ? channels_of_config(7) : hdr.channel_config;
    in.vbr = hdr.vbr;
    if (kind == 0) {
        h->raw_start = get_pos(h);
        in.byte_rate = hdr.bit_rate >> 3;
        if (in.byte_rate > 0)
            in.duration = (size - h->raw_start) * 10000000LL / in.byte_rate;
        else
            in.duration = hint > 0 ? hint : 0;
        in.has_duration = 1;
    } else {
        h->idx_head = h->idx_cur = new_blk();
        if (!h->idx_head)
            return -1;
        const int64_t first = get_pos(h);
        saacfd_add_idx(h, &zero, &first);
        in.has_duration = 1;
        if (hint == SAACFD_HINT_NONE) {
            in.duration = 0;
            in.has_duration = 0;
        } else if (hint != SAACFD_HINT_SCAN && hint != SAACFD_HINT_SCAN_1000) {
            in.duration = hint;
            in.byte_rate = hint > 0 ? static_cast<int32_t>(size * 10000000LL / hint) : 0;
        } else {
            int64_t total = 0, bytes = 0;
            bool more = false;
            scan(h, hint == SAACFD_HINT_SCAN ? 0 : 1000, &total, &bytes, &more);
            if (!more) {
                in.duration = total;
                in.byte_rate = total > 0 ? static_cast<int32_t>(size * 10000000LL / total) : 0;
            } else {
                in.duration = bytes > 0
                    ? static_cast<int64_t>(static_cast<double>(size) * static_cast<double>(total) /
                                           static_cast<double>(bytes))
                    : 0;
                in.byte_rate = 0;
            }
            saacf_fal_setpos(&h->fal, &first);
        }
    }
    if (out)
        *out = in;
    return 0;
}

namespace {

// An ID3v2 tag in front of the stream (as ffmpeg's ADTS muxer writes it)
// gives the file's tags; a tag larger than 16 MiB is not read.
void read_id3(saacfd *h, const scmn_mfal *table)
{
    void *f = table->open(table, VORNFF_OPEN_HEADER);
    if (!f) return;
    uint8_t head[10];
    const int64_t size = table->read(f, head, 10) == 10 ? vornff_id3v2_size(head) : 0;
    if (size > 10 && size <= (16 << 20)) {
        auto *tag = static_cast<uint8_t *>(std::malloc(size_t(size)));
        if (tag) {
            std::memcpy(tag, head, 10);
            int64_t got = 10;
            while (got < size) {
                const int32_t n = table->read(f, tag + got, int32_t(size - got));
                if (n <= 0) break;
                got += n;
            }
            if (vornff_id3v2_tags(tag, got, &h->tags) > 0) {
                h->id3 = tag;
                h->has_tags = 1;
            } else {
                vornff_tags_free(&h->tags);
                std::free(tag);
            }
        }
    }
    table->close(f);
}

} // namespace

saacfd *saacfd_create(const scmn_mfal *table, const int64_t *hint, saacfd_info *out, int32_t *error)
{
    int32_t dummy;
    int32_t *err = error ? error : &dummy;
    auto *h = static_cast<saacfd *>(scmn_malloc_align32(sizeof(saacfd)));
    if (!h) {
        *err = SAACFD_ERR_NOMEM;
        return nullptr;
    }
    std::memset(h, 0, sizeof(*h));
    h->tag = VORNFF_TAG_SACD;
    h->self = h;
    h->profile = 1;
    const int32_t r = saacf_fal_create(&h->fal, table, 4612);
    if (r < 0) {
        *err = r == -4 ? SAACFD_ERR_OPEN : SAACFD_ERR_NOMEM;
        scmn_mfree_align32(h);
        return nullptr;
    }
    h->info.duration = hint ? *hint : 0;
    const int32_t gi = saacfd_get_info(h, nullptr);
    if (gi != 0) {
        *err = gi == -1 ? SAACFD_ERR_NOMEM : SAACFD_ERR_FORMAT;
        free_index(h);
        saacf_fal_delete(&h->fal);
        h->tag = 0;
        scmn_mfree_align32(h);
        return nullptr;
    }
    h->cur_time = 0;
    read_id3(h, table);
    if (out)
        *out = h->info;
    *err = 0;
    return h;
}

int32_t saacfd_delete(saacfd *h)
{
    if (!valid(h))
        return SAACFD_ERR_HANDLE;
    free_index(h);
    const int32_t r = saacf_fal_delete(&h->fal);
    vornff_tags_free(&h->tags);
    std::free(h->id3);
    h->tag = 0;
    scmn_mfree_align32(h);
    return r;
}

scmn_tags *saacfd_get_tags(saacfd *h) { return valid(h) && h->has_tags ? &h->tags : nullptr; }

int32_t saacfd_get_frm(saacfd *h, uint8_t *buf, int32_t capacity, int32_t *length, int64_t *start,
                       int64_t *end)
{
    if (!valid(h))
        return SAACFD_ERR_HANDLE;
    int32_t len_dummy;
    if (!length)
        length = &len_dummy;
    *length = 0;
    // A caller that gives no capacity holds the documented maximum.
    const int32_t cap = capacity > 0 ? capacity : kMaxFrame;
    if (h->info.kind == 1) {
        saacfd_frm_hdr hdr;
        if (saacfd_seek_frm(h, &hdr) != 0)
            return 1;
        const int32_t hlen = hdr.protection_absent ? 7 : 9;
        const int32_t payload = hdr.frame_length - hlen;
        const int64_t t0 = h->cur_time;
        const int64_t t1 = t0 + hdr.frame_dur;
        if (start && end) {
            *start = t0;
            *end = t1;
        }
        *length = payload;
        if (!buf)
            return payload >= kMaxFrame ? SAACFD_ERR_FORMAT : 0;
        int32_t res = 0;
        if (payload >= kMaxFrame || payload > cap) {
            saacf_fal_skip(&h->fal, hdr.frame_length);
            res = SAACFD_ERR_FORMAT;
        } else {
            saacf_fal_skip(&h->fal, hlen);
            *length = saacf_fal_read(&h->fal, buf, payload);
        }
        h->cur_time = t1;
        if (t0 >= h->next_idx_time && !h->estimated) {
            const int64_t p = get_pos(h);
            saacfd_add_idx(h, &h->cur_time, &p);
        }
        return res;
    }
    if (h->info.kind == 0) {
        int32_t len = 0;
        if (measure_block(h, &len) != 0)
            return 1;
        *length = len;
        if (!buf)
            return 0;
        if (len > cap)
            return SAACFD_ERR_FORMAT;
        if (saacf_fal_read(&h->fal, buf, len) != len)
            return 1;
        const int64_t t0 = h->cur_time;
        const int64_t t1 = t0 + kBlockDur / h->info.sample_rate;
        if (start && end) {
            *start = t0;
            *end = t1;
        }
        h->cur_time = t1;
        return 0;
    }
    return SAACFD_ERR_STREAM;
}

int32_t saacfd_seek(saacfd *h, const int64_t *target, int64_t *reached)
{
    if (!valid(h) || !target)
        return SAACFD_ERR_HANDLE;
    int64_t reached_dummy;
    if (!reached)
        reached = &reached_dummy;
    const int64_t tgt = *target < 0 ? 0 : *target;
    if (h->info.kind == 0) {
        if (h->cur_time >= tgt) {
            saacf_fal_setpos(&h->fal, &h->raw_start);
            h->cur_time = 0;
        }
        const int64_t dur = kBlockDur / h->info.sample_rate;
        while (h->cur_time < tgt) {
            int32_t len = 0;
            const int32_t m = measure_block(h, &len);
            if (m == 1) {
                *reached = h->cur_time;
                return 1;
            }
            if (m != 0) {
                saacf_fal_setpos(&h->fal, &h->raw_start);
                h->cur_time = 0;
                *reached = 0;
                return SAACFD_ERR_STREAM;
            }
            if (saacf_fal_skip(&h->fal, len) != 0) {
                *reached = h->cur_time;
                return 1;
            }
            h->cur_time += dur;
        }
        *reached = h->cur_time;
        return 0;
    }
    if (h->info.kind != 1)
        return SAACFD_ERR_STREAM;
    saacfd_frm_hdr hdr;
    if (h->next_idx_time < tgt) {
        if (h->info.duration <= 0 || !h->idx_head)
            return 1;
        int64_t size = 0;
        saacf_fal_getsize(&h->fal, &size);
        const int64_t pos = static_cast<int64_t>(static_cast<double>(tgt) /
                                                     static_cast<double>(h->info.duration) *
                                                     static_cast<double>(size) +
                                                 static_cast<double>(h->idx_head->pos[0]));
        if (saacf_fal_setpos(&h->fal, &pos) != 0 || saacfd_seek_frm(h, &hdr) != 0)
            return 1;
        *reached = tgt;
        h->cur_time = tgt;
        h->estimated = 1;
        return 0;
    }
    h->estimated = 0;
    saacfd_idx_blk *b = h->idx_head;
    if (!b || b->used == 0)
        return 1;
    while (b->next && b->next->used > 0 && b->next->time[0] <= tgt)
        b = b->next;
    int lo = 0, hi = b->used - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (b->time[mid] == tgt) {
            lo = mid;
            break;
        }
        if (b->time[mid] < tgt)
            lo = mid;
        else
            hi = mid - 1;
    }
    int64_t t = b->time[lo];
    saacf_fal_setpos(&h->fal, &b->pos[lo]);
    int32_t res = 0;
    for (;;) {
        if (saacfd_seek_frm(h, &hdr) != 0) {
            res = 1;
            break;
        }
        if (t + hdr.frame_dur >= tgt)
            break;
        t += hdr.frame_dur;
        if (saacf_fal_skip(&h->fal, hdr.frame_length) != 0) {
            res = 1;
            break;
        }
    }
    *reached = t;
    h->cur_time = t;
    return res;
}

int32_t saacfd_get_fmt(saacfd *h, uint8_t *buf, int32_t capacity, int32_t *length)
{
    if (!valid(h))
        return SAACFD_ERR_HANDLE;
    const int idx = saacfd_frequency_index(h->info.sample_rate);
    if (idx < 0) {
        if (length)
            *length = 0;
        return SAACFD_ERR_STREAM;
    }
    if (!buf) {
        if (capacity != 0)
            return SAACFD_ERR_HANDLE;
        if (length)
            *length = 2;
        return 0;
    }
    if (capacity < 2)
        return SAACFD_ERR_HANDLE;
    buf[0] = static_cast<uint8_t>(((h->profile + 1) << 3) | (idx >> 1));
    buf[1] = static_cast<uint8_t>(((idx & 1) << 7) | ((h->asc_chcfg & 15) << 3));
    if (length)
        *length = 2;
    return 0;
}

} // extern "C"
