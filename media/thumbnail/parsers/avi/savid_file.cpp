// AVI file level: the RIFF walk, stream records, durations, regions, tags.
#include <cinttypes>

#include <vornscmn/scmn.h>

#include "savid_internal.h"

namespace {

constexpr int64_t kMaxHeaderChunk = 16 << 20; // header chunks kept in memory

const scmn_mfal *M(savid *h) { return &h->mfal; }

// Allocates a buffer that the caller owns and leaves the file just behind the payload. On failure
// nothing is kept and *out is not written.
bool read_payload(savid *h, void *f, int64_t size, uint8_t **out)
{
    int64_t pos = 0;
    // The claimed size is checked against the bytes left in the file before it is used for an
    // allocation, so a damaged header cannot request memory for data that does not exist.
    if (!io_tell(M(h), f, &pos) || size > kMaxHeaderChunk || size > h->file_size - pos) return false;
    // The extra byte holds a terminating zero, so text payloads can be used as C strings, and it
    // keeps the request above zero for an empty payload.
    auto *p = static_cast<uint8_t *>(std::malloc(size_t(size) + 1));
    if (!p) return false;
    if (!io_readx(M(h), f, p, size)) {
        std::free(p);
        return false;
    }
    p[size] = 0;
    *out = p;
    return true;
}

// Seeks from the payload start rather than from the current position, so it lands on the next
// chunk however much of this one was read.
bool skip_to_end(savid *h, void *f, int64_t payload_start, int64_t size)
{
    return io_seek(M(h), f, payload_start + size);
}

// Builds a chunk id in file byte order, with the first character in the lowest byte: n = 12 and
// "wb" give "12wb". Numbers wrap at 100.
uint32_t nn_id(int32_t n, const char *two)
{
    return uint32_t('0' + (n / 10) % 10) | uint32_t('0' + n % 10) << 8 | uint32_t(uint8_t(two[0])) << 16 |
           uint32_t(uint8_t(two[1])) << 24;
}

// Steps over empty ids, such as zero padding, eight bytes at a time. Ten are tolerated and the
// eleventh ends the walk normally.
int32_t h_zero(const scmn_mfal *, void *, savid *h, const savid_chunk *)
{
    return ++h->zero_chunks >= 11 ? 1 : 0;
}

// Reads just the form type and returns 0, so the next step reads the first chunk inside. The walk
// is flat: containers are entered, not recursed into. Another form ends the walk with 1, which
// header_parse turns into an error if no movi list was found.
int32_t h_riff(const scmn_mfal *, void *f, savid *h, const savid_chunk *)
{
    uint8_t t[4];
    if (!io_readx(M(h), f, t, 4)) return -1;
    uint32_t form = le32(t);
    return form == fcc("AVI ") || form == fcc("AVIX") ? 0 : 1;
}

// Leaves the payload unread, so the children of the list come up as the next chunks of the walk.
int32_t h_descend(const scmn_mfal *, void *, savid *, const savid_chunk *) { return 0; }

int32_t h_avih(const scmn_mfal *, void *f, savid *h, const savid_chunk *c)
{
    const int64_t size = c->size;
    if (size == 0) return 0;
    // A second non-empty main header is taken as the start of another file. The flag makes
    // savid_riff_parse report a normal end, and the values of the first header stay.
    if (h->avih_read) {
        h->second_avih = 1;
        return 1;
    }
    int64_t p = 0;
    if (!io_tell(M(h), f, &p)) return -1;
    // Zeroed first, so the fields that a short header lacks read as 0.
    uint8_t b[56] = {};
    int64_t n = size < 56 ? size : 56; // a short avih is read as far as it goes
    if (!io_readx(M(h), f, b, n)) return -1;
    for (int i = 0; i < 14; i++) h->avih[i] = le32(b + 4 * i);
    h->avih_read = 1;
    return skip_to_end(h, f, p, size) ? 0 : -1;
}

int32_t h_strl(const scmn_mfal *, void *f, savid *h, const savid_chunk *c)
{
    const int64_t size = c->size;
    int64_t p = 0;
    if (!io_tell(M(h), f, &p)) return -1;
    // With the stream table full the whole list is skipped; descending would hand its strf and
    // strn to the last stream accepted.
    if (h->nstrm >= SAVID_MAX_STREAMS) return io_skip(M(h), f, size) ? 0 : -1;
    // Kept for h_strh, which jumps here when it refuses a stream.
    h->strl_end = p + size;
    return 0;
}

// Creates the stream that the following strf, strn, strd and indx chunks attach to. Until strf
// arrives the codec tag is the handler from this header.
int32_t h_strh(const scmn_mfal *, void *f, savid *h, const savid_chunk *c)
{
    const int64_t size = c->size;
    if (h->nstrm >= SAVID_MAX_STREAMS || size < 56) return -1;
    int64_t p = 0;
    uint8_t b[56];
    if (!io_tell(M(h), f, &p) || !io_readx(M(h), f, b, 56)) return -1;
    if (!skip_to_end(h, f, p, size)) return -1;
    uint32_t type = le32(b);
    // Counts dropped streams too. Chunk ids in the movi list carry the stream's number in the
    // file, which differs from its place in strm once a stream has been refused.
    int32_t file_index = h->strh_seen++;
    int kvid = 0, kaud = 0;
    for (int i = 0; i < h->nstrm; i++) {
        kvid += h->strm[i]->strh.type == fcc("vids");
        kaud += h->strm[i]->strh.type == fcc("auds");
    }
    // At most 16 video and 16 audio streams are kept. Jumping to the end of the strl list also
    // passes the chunks that belong to the refused stream, which last_stream would otherwise
    // assign to the one before.
    if ((type == fcc("vids") && kvid >= 16) || (type == fcc("auds") && kaud >= 16)) {
        if (h->strl_end <= 0) return -1;
        return io_seek(M(h), f, h->strl_end) ? 0 : -1;
    }
    auto *s = static_cast<savids *>(std::calloc(1, sizeof(savids)));
    if (!s) return -1;
    savid_strh &t = s->strh;
    t.type = type;
    t.handler = le32(b + 4);
    t.flags = le32(b + 8);
    t.prio_lang = le32(b + 12);
    t.init_frames = le32(b + 16);
    t.scale = le32(b + 20);
    t.rate = le32(b + 24);
    t.start = le32(b + 28);
    t.length = le32(b + 32);
    t.sugg_buf = le32(b + 36);
    // Rounded up to an even size, as chunks are padded: 4097 becomes 4098.
    t.sugg_buf += t.sugg_buf & 1;
    t.quality = le32(b + 40);
    t.sample_size = le32(b + 44);
    for (int i = 0; i < 4; i++) t.rect[i] = int16_t(le16(b + 48 + 2 * i));
    s->codec_tag = t.handler;
    s->kind = type == fcc("vids") ? SAVID_KIND_VIDEO : type == fcc("auds") ? SAVID_KIND_AUDIO : SAVID_KIND_OTHER;
    s->number = h->nstrm;
    s->file_index = file_index;
    s->file = h;
    // From here the handle owns the stream, and savid_delete frees it together with its buffers.
    h->strm[h->nstrm++] = s;
    return 0;
}

savids *last_stream(savid *h) { return h->nstrm ? h->strm[h->nstrm - 1] : nullptr; }

int32_t h_strf(const scmn_mfal *, void *f, savid *h, const savid_chunk *c)
{
    const int64_t size = c->size;
    savids *s = last_stream(h);
    if (!s) return -1;
    // The first format of a stream wins; a repeated one is skipped, so the buffer already held is
    // neither replaced nor leaked.
    if (s->strf || size == 0) return io_skip(M(h), f, size) ? 0 : -1;
    if (!read_payload(h, f, size, &s->strf)) return -1;
    s->strf_size = int32_t(size);
    if (s->kind == SAVID_KIND_VIDEO) {
        // Offset 16 of the bitmap header is the compression code, which names the codec more
        // reliably than the handler stored by h_strh.
        s->codec_tag = fld32(s->strf, s->strf_size, 16);
    } else if (s->kind == SAVID_KIND_AUDIO) {
        uint32_t tag = fld16(s->strf, s->strf_size, 0);
        s->codec_tag = tag;
        uint32_t srate = fld32(s->strf, s->strf_size, 4);
        // Variable-rate MP3 with one frame per chunk, recognised by a block size of 1152 samples
        // and a stream rate of 1. The timing is rebuilt from the sample rate: 1152 / 44100 gives
        // about 26 ms per frame. A scale above 1 also lets savid_frmtime_ctor treat the stream as
        // frame based.
        if (tag == 0x55 && fld16(s->strf, s->strf_size, 12) == 1152 && s->strh.rate == 1 && srate != 1) {
            s->strh.scale = 1152;
            s->strh.rate = srate;
        }
    }
    return 0;
}

int32_t h_strn(const scmn_mfal *, void *f, savid *h, const savid_chunk *c)
{
    const int64_t size = c->size;
    savids *s = last_stream(h);
    if (!s) return -1;
    if (s->name.data || size == 0) return io_skip(M(h), f, size) ? 0 : -1;
    if (!read_payload(h, f, size, &s->name.data)) return -1;
    s->name.encoding = SCMN_TEXT_8BIT;
    // The size was already rounded up by riff_step, so the length can include the pad byte.
    s->name.length = int32_t(size);
    return 0;
}

int32_t h_strd(const scmn_mfal *, void *f, savid *h, const savid_chunk *c)
{
    const int64_t size = c->size;
    savids *s = last_stream(h);
    if (!s) return -1;
    if (s->strd || size == 0) return io_skip(M(h), f, size) ? 0 : -1;
    if (!read_payload(h, f, size, &s->strd)) return -1;
    s->strd_size = int32_t(size);
    return 0;
}

// Records where the stream's super index lies, but keeps the position only if the index proves
// usable. A cleared position makes header_parse fall back to idx1 for the whole file.
int32_t h_indx(const scmn_mfal *, void *f, savid *h, const savid_chunk *c)
{
    const int64_t size = c->size;
    savids *s = last_stream(h);
    if (!s) return -1;
    int64_t p = 0;
    if (!io_tell(M(h), f, &p)) return -1;
    // The payload starts 8 bytes behind the chunk header, and the index reader is given the
    // header's position.
    s->indx_pos = p - 8;
    s->indx_size = int32_t(size);
    odml_entry *e = nullptr;
    int32_t n = 0;
    bool ok = odml_read_supidx_head(M(h), f, s->indx_pos, h->file_size, &e, &n, nullptr) == 0;
    // In full mode the first entry is followed to check that an "ix" chunk really stands there.
    // The other modes just compare its offset with the file size.
    if (ok && h->mode == SAVID_MODE_FULL) {
        uint8_t id[4];
        ok = io_seek(M(h), f, e[0].offset) && io_readx(M(h), f, id, 4) && id[0] == 'i' && id[1] == 'x';
    }
    if (ok && e[0].offset >= h->file_size) ok = false;
    if (!ok) {
        s->indx_pos = 0;
        s->indx_size = 0;
    }
    std::free(e);
    // The checks above moved the file position, so the walk is first brought back to the payload
    // and then past it.
    return io_seek(M(h), f, p) && io_skip(M(h), f, size) ? 0 : -1;
}

int32_t h_info(const scmn_mfal *, void *f, savid *h, const savid_chunk *c)
{
    const int64_t size = c->size;
    if (h->info_read) return 0; // later lists: descend, their chunks are unknown
    if (!read_payload(h, f, size, &h->info_buf)) return -1;
    h->info_size = int32_t(size);
    h->info_read = 1;
    return 0;
}

// Notes the place of the first idx1 without reading its entries. The chunk is marked as met even
// if its end cannot be read, so a later one is skipped and make_duration knows that the file had
// an index.
int32_t h_idx1(const scmn_mfal *, void *f, savid *h, const savid_chunk *c)
{
    const int64_t size = c->size;
    if (h->idx1_met) return io_skip(M(h), f, size) ? 0 : -1;
    int64_t p = 0;
    if (!io_tell(M(h), f, &p)) return -1;
    h->idx1_met = 1;
    h->idx1_pos = p;
    // The cap fits an int32_t and is a multiple of 16, the size of one entry, so no partial entry
    // is counted.
    h->idx1_size = int32_t(size > 0x7FFFFFF0 ? 0x7FFFFFF0 : size);
    h->idx1_count = h->idx1_size / 16;
    if (size > 0 && savi_check_file_read(M(h), f, size) == 0) return io_skip(M(h), f, size) ? 0 : -1;
    // An index cut off by the end of the file is dropped. Position 0 means no index to the code
    // that follows.
    h->idx1_pos = 0;
    h->idx1_size = 0;
    h->idx1_count = 0;
    return 0;
}

// Records a media region as start and end positions, with the start behind the list type. Full
// mode goes on to look for more regions and the index; the other modes stop at the first one.
int32_t h_movi(const scmn_mfal *, void *f, savid *h, const savid_chunk *c)
{
    const int64_t size = c->size;
    int64_t p = 0;
    if (!io_tell(M(h), f, &p)) return -1;
    int64_t end = p + size;
    // A recording that was cut off claims more than the file holds. The region is then shortened
    // to the end of the file instead of being refused, unless nothing is left of it.
    if (end > h->file_size || (h->mode == SAVID_MODE_FULL && savi_check_file_read(M(h), f, size) != 0)) {
        if (p >= h->file_size) return -1;
        end = h->file_size;
    }
    savid_movi_seg *node = nullptr;
    // The first region is stored inside the handle and later ones are allocated and appended. A
    // start and end of 0 mean that the first slot is still free.
    if (h->seg.start == 0 && h->seg.end == 0) {
        node = &h->seg;
    } else {
        node = static_cast<savid_movi_seg *>(std::calloc(1, sizeof *node));
        if (!node) return -1;
        savid_movi_seg *t = &h->seg;
        while (t->next) t = t->next;
        t->next = node;
    }
    node->start = p;
    node->end = end;
    h->last_movi_end = end;
    if (h->mode != SAVID_MODE_FULL) return 1;
    if (io_seek(M(h), f, end)) return 0;
    // If the end cannot be reached, the region just added is taken out again, in the way that
    // matches how it was stored: the embedded slot is cleared, an allocated node is unlinked and
    // freed.
    if (node == &h->seg) {
        h->seg = savid_movi_seg{};
    } else {
        savid_movi_seg *t = &h->seg;
        while (t->next != node) t = t->next;
        t->next = nullptr;
        std::free(node);
    }
    return -1;
}

// Must order ids exactly as the sort in handler_table does, or the binary search misses entries.
// Comparing rather than subtracting avoids a wrong sign for ids more than 2^31 apart.
int cmp_handler(const void *key, const void *elem, void *)
{
    uint32_t k = *static_cast<const uint32_t *>(key), e = static_cast<const savid_riff_handler *>(elem)->id;
    return k < e ? -1 : k > e ? 1 : 0;
}

// Holds list types such as "hdrl" and "movi" next to plain chunk ids, because riff_step replaces
// the id of a LIST by its type before the lookup.
const savid_riff_handler *handler_table(int32_t *count)
{
    static savid_riff_handler t[] = {
        {0, h_zero},           {fcc("RIFF"), h_riff}, {fcc("hdrl"), h_descend}, {fcc("avih"), h_avih},
        {fcc("strl"), h_strl}, {fcc("strh"), h_strh}, {fcc("strf"), h_strf},    {fcc("strn"), h_strn},
        {fcc("strd"), h_strd}, {fcc("indx"), h_indx}, {fcc("INFO"), h_info},    {fcc("idx1"), h_idx1},
        {fcc("movi"), h_movi},
    };
    // The initialiser of a local static runs once, even with several threads, so the table is
    // sorted before its first use and not touched afterwards.
    static bool sorted = [] {
        std::qsort(t, sizeof t / sizeof t[0], sizeof t[0], [](const void *a, const void *b) {
            uint32_t x = static_cast<const savid_riff_handler *>(a)->id,
                     y = static_cast<const savid_riff_handler *>(b)->id;
            return x < y ? -1 : x > y ? 1 : 0;
        });
        return true;
    }();
    (void)sorted;
    *count = int32_t(sizeof t / sizeof t[0]);
    return t;
}

// The self pointer adds to the tag: a byte copy of a handle at another address has the right tag
// but is still refused.
bool valid(const savid *h) { return h && h->tag == SAVID_TAG && h->self == h; }

// One step of the walk: chunks without a handler are skipped up to the
// first one that has one, whose result is returned; 1 when no header is
// left, -1 for a list type that cannot be read or a failed skip.
int32_t riff_step(const scmn_mfal *m, void *f, const savid_riff_handler *table, int32_t count, savid *h)
{
    for (;;) {
        uint8_t b[8];
        // Fewer than 8 bytes left is the normal end of the file, not an error.
        if (io_read(m, f, b, 8) != 8) return 1;
        savid_chunk c{le32(b), int64_t(le32(b + 4))};
        if (c.id == fcc("LIST")) {
            if (!io_readx(m, f, b, 4)) return -1;
            // The list type has been read, so the remaining size shrinks by 4: a list of 4096
            // bytes leaves 4092. A size below 4 becomes 0 rather than negative.
            c.id = le32(b);
            c.size = c.size >= 4 ? c.size - 4 : 0;
        }
        // Chunks are padded to an even length, so an odd size would leave the next header read one
        // byte off.
        c.size = even(c.size);
        auto *e = static_cast<const savid_riff_handler *>(
            savid_bsearch(table, count, sizeof *table, &c.id, cmp_handler, nullptr));
        if (!e || !e->fn) {
            if (c.size && !io_skip(m, f, c.size)) return -1;
            continue;
        }
        return e->fn(m, f, h, &c);
    }
}

void set_frmrate_and_kind(savid *h, savids *s)
{
    s->file_size = h->file_size;
    if (s->strh.rate) {
        // In 100 ns units: 250 frames with scale 1 and rate 25 give 250 * 1 * 10000000 / 25 =
        // 100000000, or 10 seconds. A rate of 0 leaves the duration at 0.
        s->duration = int64_t(uint64_t(s->strh.length) * s->strh.scale * 10000000ull / s->strh.rate);
        // Half the scale is added to round to the nearest whole rate: (30000 + 500) / 1001 = 30.
        if (s->strh.scale) s->fps = int32_t((uint64_t(s->strh.rate) + s->strh.scale / 2) / s->strh.scale);
    }
    if (s->strh.type == fcc("vids")) {
        s->kind = SAVID_KIND_VIDEO;
        // The ids use the number in the file, not the place in strm. Video data may come under
        // either of two ids, audio under one.
        s->set = {{nn_id(s->file_index, "dc"), nn_id(s->file_index, "db")}, 2};
    } else if (s->strh.type == fcc("auds")) {
        s->kind = SAVID_KIND_AUDIO;
        s->set = {{nn_id(s->file_index, "wb")}, 1};
    } else {
        s->kind = SAVID_KIND_OTHER;
        s->set = {};
    }
}

bool divx_tag(uint32_t t)
{
    static const char *const k[] = {"divx", "DIVX", "DIV3", "div3", "div4", "div5",
                                    "div6", "DX50", "DX51", "dx50", "dx51"};
    for (const char *n : k)
        if (t == fcc(n)) return true;
    return false;
}

// Walks the headers, settles which index is used and completes the streams. It returns 0, or -1 if
// the file size is unknown, -6 for a failed walk or no movi list, -2 for audio without a format or
// lack of memory, and -3 if a DRM stream cannot be added.
int32_t header_parse(savid *h, void *f)
{
    if (h->mfal.size(f, &h->file_size) != 0) return -1;
    int32_t n = 0;
    const savid_riff_handler *table = handler_table(&n);
    int32_t r = savid_riff_parse(&h->mfal, f, table, n, h);
    if (r != 1 || (h->seg.start == 0 && h->seg.end == 0)) return -6;
    h->first_movi = h->seg.start;
    h->odml = 1;
    // The per-stream indexes are used only when all streams have one; a single missing index falls
    // back to idx1.
    for (int i = 0; i < h->nstrm; i++)
        if (!(h->strm[i]->indx_pos && h->strm[i]->indx_size)) h->odml = 0;
    if (!h->odml && h->idx1_pos <= 0) {
        if (h->mode == SAVID_MODE_NONE) {
            h->idx1_size = h->idx1_count = 0;
        } else {
            // No idx1 was recorded, so one is assumed right behind the last media region, and 8 is
            // added for its chunk header: a region ending at 5000 gives 5008. The size is taken as
            // everything up to the end of the file. In full mode decide_offsets checks the guess
            // unless the per-stream indexes are in use.
            int64_t p = h->last_movi_end + 8;
            if (p >= h->file_size) {
                h->idx1_size = h->idx1_count = 0;
                h->mode = SAVID_MODE_NONE;
            } else {
                h->idx1_pos = p;
                int64_t sz = h->file_size - p;
                h->idx1_size = int32_t(sz > 0x7FFFFFF0 ? 0x7FFFFFF0 : sz);
                h->idx1_count = h->idx1_size / 16;
            }
        }
    }
    h->nvid = h->naud = h->ndrm = 0;
    for (int i = 0; i < h->nstrm; i++) {
        savids *s = h->strm[i];
        if (s->strh.type == fcc("auds") && (!s->strf || s->strf_size == 0)) return -2;
        // The timing reads the strf buffer for audio, so it is set up after the check that this
        // buffer exists.
        savid_frmtime_ctor(&s->ft, s);
        set_frmrate_and_kind(h, s);
        h->nvid += s->kind == SAVID_KIND_VIDEO;
        h->naud += s->kind == SAVID_KIND_AUDIO;
    }
    // The count is fixed before the loop because DRM streams are appended to the same array while
    // it runs.
    int nstreams = h->nstrm;
    for (int i = 0; i < nstreams; i++) {
        savids *v = h->strm[i];
        // A DivX video with strd data gets a companion DRM stream. One per file is allowed; a
        // second one, or a full stream table, fails the open.
        if (v->kind != SAVID_KIND_VIDEO || !v->strd || !divx_tag(v->codec_tag)) continue;
        if (h->ndrm || h->nstrm >= SAVID_MAX_STREAMS) return -3;
        auto *d = static_cast<savids *>(std::calloc(1, sizeof(savids)));
        if (!d) return -2;
        // Values are copied one by one. The buffers strf, strd and name stay null in the new
        // stream, so savid_delete does not free the video's buffers twice.
        d->strh = v->strh;
        d->strh.type = fcc("drms");
        d->strh.handler = fcc("divx");
        d->codec_tag = fcc("divx");
        d->ft = v->ft;
        d->duration = v->duration;
        d->fps = v->fps;
        d->drm_video = v;
        d->number = h->nstrm;
        d->kind = SAVID_KIND_DRM;
        // The companion's data has the video's number with the letters "dd": video 1 has "01dc"
        // and its DRM data "01dd".
        d->set = {{nn_id(v->file_index, "dd")}, 1};
        d->file = h;
        d->file_size = h->file_size;
        h->strm[h->nstrm++] = d;
        h->ndrm++;
    }
    return 0;
}

// Finds out whether idx1 offsets count from the start of the file. The position of the first frame
// is compared with the offset in the index; abs_offsets is set on a match and otherwise stays 0.
// It also drops an index position with no idx1 header before it.
void decide_offsets(savid *h, void *f)
{
    uint32_t hdr[2];
    int64_t F = 0;
    if (!io_seek(M(h), f, h->seg.start) || savid_first_frame_fpos(M(h), f, &F, &h->seg.end, hdr) != 0) return;
    uint8_t b[16];
    // The header lies 8 bytes before the payload. Without a non-empty idx1 there the index is
    // cleared, and savid_create then lowers seek_cap unless it finds another index.
    if (!io_seek(M(h), f, h->idx1_pos - 8) || !io_readx(M(h), f, b, 8) || le32(b) != fcc("idx1") ||
        le32(b + 4) == 0) {
        h->idx1_pos = 0;
        h->idx1_size = h->idx1_count = 0;
        return;
    }
    int n = h->idx1_count < 100 ? h->idx1_count : 100;
    for (int i = 0; i < n; i++) {
        if (!io_readx(M(h), f, b, 16)) return;
        // Entries that do not name a stream chunk, such as those for "rec " lists, say nothing
        // about the first frame and are passed over.
        if (!savi_is_known_fourcc(le32(b))) continue;
        // The entry's offset has 32 bits, so a first frame beyond 4 GiB cannot match. The first
        // usable entry that differs from F ends the test.
        if (F > 0xFFFFFFFFll || le32(b + 8) != uint64_t(F)) return;
        int64_t kept = 0;
        uint8_t id[4];
        if (!io_tell(M(h), f, &kept) || !io_seek(M(h), f, F) || !io_readx(M(h), f, id, 4)) return;
        // the chunk found there is the one the entry names (the first chunk
        // need not belong to stream 0)
        if (le32(id) == le32(b)) {
            h->abs_offsets = 1;
            return;
        }
        // Checking the id moved the file position, so reading resumes at the next index entry.
        if (!io_seek(M(h), f, kept)) return;
    }
}

void make_duration(savid *h)
{
    // Frame count times microseconds per frame, in 100 ns units: 250 * 40000 * 10 = 100000000, or
    // 10 seconds.
    uint64_t dh = uint64_t(h->avih[4]) * h->avih[0] * 10;
    int64_t ds = 0;
    for (int i = 0; i < h->nstrm; i++) {
        savids *s = h->strm[i];
        if (!s->strh.rate) continue;
        int64_t t = int64_t(float(s->strh.scale) * 1e7f / float(s->strh.rate));
        int64_t d = int64_t(s->strh.length) * t;
        uint32_t len = s->strh.length;
        // A stream's length is believed if it does not exceed the index size in bytes. With no
        // index met, or just one stream, there is no such test.
        bool a = !h->idx1_met || len <= uint32_t(h->idx1_size) || h->nstrm == 1;
        bool b = h->mode != SAVID_MODE_SEEKONLY || len <= uint32_t(h->idx1_size) || h->nstrm == 1;
        if ((h->odml || (a && b)) && d > ds) ds = d;
    }
    int64_t Dh = int64_t(dh);
    // The main header's duration is used if it is longer than the longest stream's, but at most
    // twice as long: for 10 seconds of stream, 15 is accepted and 25 is not. Without a stream
    // duration the result is 0.
    h->info.duration = (ds < Dh && Dh - ds <= ds) ? Dh : ds;
}

void add_range(savid *h, int32_t kind, int64_t pos, int64_t len)
{
    // Regions beyond the table are dropped silently. The caller adds media first, then the
    // indexes, so the indexes are lost first.
    if (h->info.range_count >= SAVID_MAX_RANGES) return;
    h->info.ranges[h->info.range_count++] = {kind, 0, pos, len};
}

// Fills the record that the savid_get_info calls copy out. It needs seek_cap and the corrected
// frame count in avih[4], so savid_create sets both beforehand.
void make_records(savid *h)
{
    savid_info &in = h->info;
    for (int i = 0; i < h->nstrm; i++) {
        savids *s = h->strm[i];
        in.kinds[i] = s->kind;
        in.codec_tags[i] = s->codec_tag;
        std::memset(&s->rec, 0, sizeof s->rec);
        int64_t mf = int64_t(s->strh.sugg_buf);
        if (s->kind == SAVID_KIND_AUDIO) {
            savid_info_aud &a = s->rec.aud;
            a.stream = s->number;
            a.format_tag = int32_t(fld16(s->strf, s->strf_size, 0));
            // The suggested size plus 4096 bytes of room, rounded up to a multiple of 8: 1002
            // gives 5098 and then 5104. The mask keeps the result from turning negative.
            a.max_frame = int32_t(((mf + 4096 + 7) & ~7ll) & 0x7FFFFFFF);
            a.channels = int32_t(fld16(s->strf, s->strf_size, 2));
            a.sample_rate = int32_t(fld32(s->strf, s->strf_size, 4));
            a.avg_bytes_per_sec = int32_t(fld32(s->strf, s->strf_size, 8));
            a.bits_per_sample = int32_t(fld16(s->strf, s->strf_size, 14));
            a.seek_cap = in.seek_cap;
            a.mt = scmn_fcc2mt_aud(uint32_t(a.format_tag));
            // Overrides what savid_frmtime_ctor derived from the stream header, so AAC time is
            // counted in frames and not in bytes.
            if (a.mt == SCMN_MT_AAC) s->ft.frame_based = 1;
            a.language = fcc("und\0");
            // The record shares the name's buffer with the stream, so it is valid until
            // savid_delete.
            a.name = s->name;
            s->mt = a.mt;
        } else if (s->kind == SAVID_KIND_VIDEO) {
            savid_info_vid &v = s->rec.vid;
            v.stream = s->number;
            v.codec_tag = s->codec_tag;
            v.max_frame = int32_t(((mf + 32768 + 7) & ~7ll) & 0x7FFFFFFF);
            // The picture size comes from the format if both values are positive, then from the
            // stream's rectangle, then from the main header. A negative height, which marks a
            // top-down bitmap, moves on to the rectangle.
            int32_t w = int32_t(fld32(s->strf, s->strf_size, 4)), ht = int32_t(fld32(s->strf, s->strf_size, 8));
            if (w > 0 && ht > 0) {
                v.width = w;
                v.height = ht;
            } else if (s->strh.rect[2] && s->strh.rect[3]) {
                v.width = s->strh.rect[2] - s->strh.rect[0];
                v.height = s->strh.rect[3] - s->strh.rect[1];
            } else {
                v.width = int32_t(h->avih[8]);
                v.height = int32_t(h->avih[9]);
            }
            v.frame_count = int32_t(h->avih[4]);
            v.seek_cap = in.seek_cap;
            v.fps = s->fps;
            v.mt = scmn_fcc2mt_vid(s->codec_tag);
            s->mt = v.mt;
        } else if (s->kind == SAVID_KIND_DRM) {
            savid_info_drm &d = s->rec.drm;
            d.stream = s->number;
            d.codec_tag = fcc("divx");
            d.max_frame = int32_t(((mf + 2048 + 7) & ~7ll) & 0x7FFFFFFF);
            d.seek_cap = in.seek_cap;
            d.video_stream = s->drm_video->number;
            d.frame_count = int32_t(h->avih[4]);
            d.mt = scmn_fcc2mt_drm(fcc("divx"));
            s->mt = d.mt;
        } else {
            s->mt = SCMN_MT_VIDEO_OTHER;
        }
    }
}

// The first value for a slot wins, and a repeated tag counts as success. The copy gets its own
// terminating zero, since the payload need not have one.
bool copy_tag(scmn_text_slot *slot, const uint8_t *p, uint32_t n)
{
    if (slot->text.data) return true;
    auto *d = static_cast<uint8_t *>(std::malloc(n + 1));
    if (!d) return false;
    std::memcpy(d, p, n);
    d[n] = 0;
    slot->text = {SCMN_TEXT_8BIT, int32_t(n), d};
    return true;
}

void make_tags(savid *h)
{
    if (!h->info_read) return;
    // Set as soon as an INFO list was read, even if no tag is found in it. It points into the
    // handle, so copies of the info depend on the handle's lifetime.
    h->info.tags = &h->tags;
    int64_t off = 0, n = h->info_size;
    if (n <= 8) return;
    while (off + 8 <= n) {
        uint32_t id = le32(h->info_buf + off);
        uint32_t sz = le32(h->info_buf + off + 4);
        // A size of 0, or one that runs past the list, ends the loop; the tags found so far are
        // kept.
        if (sz == 0 || sz > n || off + 8 + sz > n) break;
        const uint8_t *p = h->info_buf + off + 8;
        scmn_text_slot *slot = id == fcc("INAM") || id == fcc("ISBJ") ? &h->tags.title
                               : id == fcc("IART")                    ? &h->tags.artist
                               : id == fcc("IGNR")                    ? &h->tags.genre
                               : id == fcc("ICRD")                    ? &h->tags.date
                               : id == fcc("IPRD")                    ? &h->tags.album
                                                                      : nullptr;
        if (slot) copy_tag(slot, p, sz);
        // the track ("3" or "3/12")
        if ((id == fcc("IPRT") || id == fcc("ITRK")) && !h->tags.track_number) {
            uint32_t i = 0;
            int32_t v = 0, total = 0;
            // The limit stops the number at six digits, well before it could overflow. "3/12"
            // gives track 3 of 12; "3" leaves the total at 0.
            for (; i < sz && p[i] >= '0' && p[i] <= '9' && v < 100000; ++i) v = v * 10 + (p[i] - '0');
            if (i < sz && p[i] == '/')
                for (++i; i < sz && p[i] >= '0' && p[i] <= '9' && total < 100000; ++i) total = total * 10 + (p[i] - '0');
            h->tags.track_number = v;
            h->tags.track_total = total;
        }
        off += 8 + even(sz);
    }
}

// Takes the bytes of all media regions, subtracts what the audio needs and spreads the rest over
// the video's duration. That works for exactly one video stream with nothing but audio beside it.
// Chunk headers count as video, so the result is an estimate.
void estimate_video_rate(savid *h)
{
    if (h->nvid != 1 || h->naud + h->nvid != h->nstrm) return;
    int64_t total = 0;
    for (savid_movi_seg *g = &h->seg; g; g = g->next) {
        if (g->end < g->start) return;
        total += g->end - g->start;
    }
    int64_t audio = 0;
    savids *v = nullptr;
    for (int i = 0; i < h->nstrm; i++) {
        savids *s = h->strm[i];
        if (s->kind == SAVID_KIND_AUDIO) {
            // bytes = rate x seconds, without overflow: a header's rate and
            // length can claim more than any file holds
            const int64_t rate = int64_t(fld32(s->strf, s->strf_size, 8));
            const int64_t d = s->duration > 0 ? s->duration : 0;
            const int64_t whole = d / 10000000, part = d % 10000000;
            // Dividing first tests the claim without multiplying, and stops if the audio would
            // take more bytes than are left.
            if (rate && whole > (total - audio) / rate) return;
            audio += rate * whole + rate * part / 10000000;
        } else {
            v = s;
        }
    }
    // Keeps the multiplication by 10000000 below within 64 bits.
    if (total > INT64_MAX / 10000000) return;
    if (v && total - audio > 0 && v->duration > 0) {
        // With 10000000 bytes in total, audio at 16000 per second and 10 seconds, 9840000 bytes
        // remain, which is 984000 per second.
        int64_t r = (total - audio) * 10000000 / v->duration;
        v->rec.vid.avg_bytes_per_sec = int32_t(r > 0x7FFFFFFF ? 0x7FFFFFFF : r);
    }
}

} // namespace

// ---------------------------------------------------------------- helpers

SAVID_API int32_t savid_riff_parse(const scmn_mfal *mfal, void *file, const savid_riff_handler *table, int32_t count,
                                   savid *h)
{
    if (!mfal || !file || (!table && count > 0)) return -7;
    // A handler returns 0 to go on, 1 to end the walk well and a negative value on failure, so the
    // loop runs until something other than 0 comes back.
    for (;;) {
        int32_t r = riff_step(mfal, file, table, count, h);
        if (r == 0) continue;
        // a second main header (a second file appended) ends the walk well
        return r != 1 && valid(h) && h->second_avih ? 1 : r;
    }
}

SAVID_API int32_t savids_riff_parse_avix(const scmn_mfal *mfal, void *file, const savid_riff_handler *table,
                                         int32_t count, savid *h)
{
    // Runs a single step and returns 0 as it is, so the caller decides whether to go on.
    if (!mfal || !file || (!table && count > 0)) return -7;
    return riff_step(mfal, file, table, count, h);
}

// Accepts "ix" or a data type such as "dc" or "wb", combined with a stream number from 00 to 09.
// Both the index check and the search for the first frame rely on it.
SAVID_API int32_t savi_is_known_fourcc(uint32_t id)
{
    uint8_t c0 = id & 0xFF, c1 = (id >> 8) & 0xFF, c2 = (id >> 16) & 0xFF, c3 = id >> 24;
    if (c0 == 'i' && c1 == 'x') return c2 == '0' && c3 >= '0' && c3 <= '9';
    if (c0 != '0' || c1 < '0' || c1 > '9') return 0;
    static const char *const k[] = {"dc", "wb", "db", "dd", "sb", "st", "ch", "pc"};
    for (const char *t : k)
        if (c2 == uint8_t(t[0]) && c3 == uint8_t(t[1])) return 1;
    return 0;
}

int32_t savid_fcc_belongs_to_strm(uint32_t id, const savid_chunkset *set)
{
    for (int i = 0; i < set->count && i < 4; i++)
        if (set->id[i] == id) return 1;
    return 0;
}

SAVID_API int32_t savid_array_find(int32_t value, const int32_t *array, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        if (array[i] == value) return i;
    return -1;
}

// Turns the id of a DRM chunk into the ids of its video by keeping the number: "01dd" gives "01db"
// and "01dc".
int32_t savid_fcc_vid_from_drm(savid_chunkset *set, uint32_t id)
{
    uint32_t nn = id & 0xFFFF;
    set->id[0] = nn | uint32_t('d') << 16 | uint32_t('b') << 24;
    set->id[1] = nn | uint32_t('d') << 16 | uint32_t('c') << 24;
    set->count = 2;
    return 0;
}

// The array must be sorted in the order that compare uses. An empty array gives null, since hi
// starts at -1.
SAVID_API void *savid_bsearch(const void *base, int32_t count, int32_t size, const void *key,
                              int (*compare)(const void *, const void *, void *), void *ctx)
{
    int32_t lo = 0, hi = count - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        const void *e = static_cast<const uint8_t *>(base) + int64_t(mid) * size;
        int c = compare(key, e, ctx);
        if (c == 0) return const_cast<void *>(e);
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}

SAVID_API void savid_print_fourcc(uint32_t, int32_t) {}

// Tests that a range exists by reading its last 4 bytes, without reading the rest. Ranges under 4
// bytes fail. The file position is put back, which h_movi and h_idx1 depend on.
int32_t savi_check_file_read(const scmn_mfal *m, void *f, int64_t size)
{
    int64_t p = 0;
    if (size < 4 || !io_tell(m, f, &p)) return -1;
    uint8_t b[4];
    int64_t q = 0;
    bool ok = io_seek(m, f, p + size - 4) && io_readx(m, f, b, 4) && io_tell(m, f, &q) && q == p + size;
    if (!io_seek(m, f, p)) return -1;
    return ok ? 0 : -1;
}

// The new byte enters at the top and the oldest leaves at the bottom, so the window equals the
// last four bytes read as a little-endian id.
int32_t strm_read_next_byte(const scmn_mfal *m, void *f, uint32_t *window)
{
    uint8_t b;
    if (io_read(m, f, &b, 1) != 1) return -1;
    *window = uint32_t(b) << 24 | *window >> 8;
    return 0;
}

// Finds the first frame in two ways: by following chunk headers for up to 500 steps, then, if that
// fails, by sliding over the bytes. Reading starts at the current position, which the caller must
// set. The second way gives a position but does not fill hdr.
int32_t savid_first_frame_fpos(const scmn_mfal *m, void *f, int64_t *pos, const int64_t *end, uint32_t hdr[2])
{
    int64_t start = 0;
    if (!io_tell(m, f, &start)) return -1;
    for (int i = 0; i < 500; i++) {
        if (!io_tell(m, f, pos)) break;
        if (end && *pos >= *end) break;
        uint8_t b[8];
        if (!io_readx(m, f, b, 8)) break;
        hdr[0] = le32(b);
        hdr[1] = le32(b + 4);
        int64_t size = hdr[1];
        if (hdr[0] == fcc("LIST")) {
            uint8_t t[4];
            if (!io_readx(m, f, t, 4)) return -1;
            // A "rec " list groups frames, so it is entered; other lists are skipped whole.
            if (le32(t) == fcc("rec ")) continue;
            size -= 4;
        } else if (savi_is_known_fourcc(hdr[0])) {
            return 0;
        }
        if (size > 0) {
            size = even(size);
            int64_t here = 0;
            if (!io_tell(m, f, &here)) break;
            // A chunk that would run past the end has a size that cannot be right, so it is not
            // skipped and the next header is read directly behind this one.
            if (end && here + size > *end) continue;
            if (!io_skip(m, f, size)) break;
        }
    }
    if (!io_seek(m, f, start)) return -1;
    uint8_t w[4];
    if (!io_readx(m, f, w, 4)) return -1;
    uint32_t win = le32(w);
    int64_t p = start + 4;
    for (;;) {
        if (strm_read_next_byte(m, f, &win) != 0) return -1;
        p++;
        // The byte search gives up after 32767 bytes rather than scanning the whole region.
        if (p - start > 32767) return -1;
        if (savi_is_known_fourcc(win)) {
            *pos = p - 4;
            return 0;
        }
    }
}

// The end is exclusive, so a position equal to it belongs to no region, or to the next one if that
// starts there.
savid_movi_seg *savid_find_movi(int64_t pos, savid_movi_seg *list)
{
    for (savid_movi_seg *g = list; g; g = g->next)
        if (g->start <= pos && pos < g->end) return g;
    return nullptr;
}

// ------------------------------------------------------------- frame time

int32_t savid_frmtime_ctor(savid_frmtime *ft, const savids *s)
{
    *ft = savid_frmtime{};
    const savid_strh &h = s->strh;
    bool audio = h.type == fcc("auds");
    if (audio) {
        if (!s->strf || s->strf_size == 0) return -1;
        ft->byte_rate = fld32(s->strf, s->strf_size, 8);
    }
    // The length of one frame in 100 ns units: scale 1 and rate 25 give 400000. Without a rate the
    // main header's microseconds per frame are used, so s->file must be set before.
    ft->frame_dur = h.rate ? float(double(h.scale) * 1e7 / double(h.rate)) : float(s->file->avih[0]) * 10.0f;
    // Audio counts in frames if it has no fixed sample size and a scale above 1; other audio is
    // timed by its byte rate. Video and the rest count in frames.
    ft->frame_based = audio ? (h.sample_size == 0 && h.scale > 1) : 1;
    return 0;
}

// Copies the rates but not the position: the new clock starts at 0.
void savid_frmtime_cpy_ctor(savid_frmtime *dst, const savid_frmtime *src)
{
    *dst = savid_frmtime{};
    dst->byte_rate = src->byte_rate;
    dst->frame_dur = src->frame_dur;
    dst->frame_based = src->frame_based;
}

void savid_frmtime_set(savid_frmtime *ft, const int64_t *time) { ft->start = ft->end = time ? *time : 0; }

// The limits lie just inside the int64_t range, because converting a float beyond it is undefined.
int64_t savid_frmtime_to_time(const savid_frmtime *ft, int32_t n)
{
    float v = float(n) * ft->frame_dur;
    if (v >= 9.2e18f) return INT64_MAX;
    if (v <= -9.2e18f) return INT64_MIN;
    return int64_t(v);
}

// The inverse of savid_frmtime_to_time, rounded down: 1000000 / 400000 gives frame 2. Byte-timed
// streams give 0, as does a frame length that is not positive.
uint32_t savid_frmtime_to_frm(const savid_frmtime *ft, int64_t time)
{
    if (!ft->frame_based || !(ft->frame_dur > 0)) return 0;
    float v = float(time) / ft->frame_dur;
    if (v <= 0) return 0;
    if (v >= 4294967295.0f) return 0xFFFFFFFFu;
    return uint32_t(v);
}

// Moves the clock by one chunk and reports the time it covers. Going forward, the old end becomes
// the start; going back, the old start becomes the end. With frames of 400000, two steps give 0 to
// 400000 and 400000 to 800000, and a step of -1 returns to the first pair.
void savid_frmtime_upd(savid_frmtime *ft, int32_t n, int32_t bytes, int64_t *start_out, int64_t *end_out)
{
    if (ft->frame_based) {
        if (n >= 0) {
            ft->start = ft->end;
            ft->end += savid_frmtime_to_time(ft, n);
        } else {
            ft->end = ft->start;
            ft->start += savid_frmtime_to_time(ft, n);
        }
    } else {
        // 16000 bytes at 32000 per second last 5000000 units, or half a second. Without a byte
        // rate the time stands still.
        int64_t d = int64_t(bytes) * 10000000;
        int64_t q = ft->byte_rate ? d / ft->byte_rate : 0;
        if (bytes > 0) {
            ft->start = ft->end;
            ft->end += q;
        } else {
            ft->end = ft->start;
            ft->start += q;
        }
    }
    if (start_out) *start_out = ft->start;
    if (end_out) *end_out = ft->end;
}

// ------------------------------------------------------------- entry points

SAVID_API savid *savid_create(const scmn_mfal *mfal, const int32_t *mode, savid_info *info, int32_t *err)
{
    int32_t dummy = 0;
    if (!err) err = &dummy;
    if (!mfal || !mode || !info || *mode < 0 || *mode > 2) {
        *err = -7;
        return nullptr;
    }
    void *f = mfal->open(mfal, VORNFF_OPEN_HEADER);
    if (!f) {
        *err = -4;
        return nullptr;
    }
    auto *h = static_cast<savid *>(std::calloc(1, sizeof(savid)));
    if (!h) {
        mfal->close(f);
        *err = -10;
        return nullptr;
    }
    // Set before parsing, because savid_riff_parse checks the handle with valid() and savid_delete
    // ignores one that fails it.
    h->tag = SAVID_TAG;
    h->self = h;
    h->mfal = *mfal;
    h->mode = *mode;
    int32_t r = header_parse(h, f);
    if (r == 0 && h->nstrm == 0) r = -2;
    if (r == 0) {
        // Needed only when idx1 is the index in use. The test reads frames and index entries, so
        // it is limited to full mode.
        if (h->mode == SAVID_MODE_FULL && h->idx1_pos > 0 && h->idx1_size && !h->odml) decide_offsets(h, f);
        if (h->nvid) {
            // The shortest non-zero video length lowers the main header's frame count: 300 in the
            // header and 250 in the stream give 250. It has to happen before make_duration and
            // make_records read avih[4].
            uint32_t least = 0;
            for (int i = 0; i < h->nstrm; i++) {
                savids *s = h->strm[i];
                if (s->kind == SAVID_KIND_VIDEO && s->strh.length && (!least || s->strh.length < least))
                    least = s->strh.length;
            }
            if (least && least < h->avih[4]) h->avih[4] = least;
        }
        h->info = savid_info{};
        if (h->idx1_pos <= 0)
            h->info.seek_cap = h->odml ? 3 : 1;
        else
            h->info.seek_cap = h->mode == SAVID_MODE_NONE ? 1 : 3;
        make_duration(h);
        for (savid_movi_seg *g = &h->seg; g; g = g->next) add_range(h, SCMN_REGION_MEDIA, g->start, g->end - g->start);
        if (h->idx1_pos > 0) add_range(h, SCMN_REGION_INDEX, h->idx1_pos, h->idx1_size);
        for (int i = 0; i < h->nstrm; i++)
            if (h->strm[i]->indx_pos > 0 && h->strm[i]->indx_size)
                add_range(h, SCMN_REGION_INDEX, h->strm[i]->indx_pos, h->strm[i]->indx_size);
        h->info.stream_count = h->nstrm;
        h->info.video_count = h->nvid;
        h->info.audio_count = h->naud;
        h->info.drm_count = h->ndrm;
        make_records(h);
        make_tags(h);
        // Comes after make_records, which clears the records and would erase the rate stored here.
        estimate_video_rate(h);
    }
    mfal->close(f);
    // The handle may be half built, and savid_delete copes with that because calloc left the
    // unused pointers null. The caller's info is not written on failure.
    if (r != 0) {
        savid_delete(h);
        *err = r;
        return nullptr;
    }
    *info = h->info;
    *err = 0;
    return h;
}

SAVID_API void savid_delete(savid *h)
{
    if (!valid(h)) return;
    for (int i = 0; i < h->nstrm; i++) {
        savids *s = h->strm[i];
        // The stream is closed before its buffers are freed.
        savids_close(s);
        std::free(s->name.data);
        std::free(s->strf);
        std::free(s->strd);
        std::free(s->idx_table);
        std::free(s);
    }
    // Begins at the second region, since the first is part of the handle itself.
    for (savid_movi_seg *g = h->seg.next; g;) {
        savid_movi_seg *n = g->next;
        std::free(g);
        g = n;
    }
    std::free(h->info_buf);
    // Walks the tag slots as an array, so the nine must lie next to each other in the tags, with
    // title first.
    scmn_text_slot *slots = &h->tags.title;
    for (int i = 0; i < 9; i++) std::free(slots[i].text.data);
    h->tag = 0;
    h->self = nullptr;
    std::free(h);
}

SAVID_API int32_t savid_get_info(savid *h, savid_info *info)
{
    if (!valid(h)) return -7;
    // Opened streams may know a longer duration from their index. The stored duration can grow
    // here but not shrink, so a later call can report more than savid_create did.
    for (int i = 0; i < h->nstrm; i++) {
        savids *s = h->strm[i];
        if (!s->opened || !s->indx.get_duration) continue;
        int64_t d = 0;
        s->indx.get_duration(&s->indx, &d, s);
        if (d > h->info.duration) h->info.duration = d;
    }
    if (info) *info = h->info;
    return 0;
}

namespace {
// Checks handle, index and kind together, so the three getters below cannot read a record of the
// wrong type.
savids *stream_of(savid *h, int32_t i, int32_t kind)
{
    if (!valid(h) || i < 0 || i >= h->nstrm || h->strm[i]->kind != kind) return nullptr;
    return h->strm[i];
}
} // namespace

SAVID_API int32_t savid_get_info_vid(savid *h, int32_t i, savid_info_vid *rec)
{
    savids *s = stream_of(h, i, SAVID_KIND_VIDEO);
    if (!s || !rec) return -7;
    *rec = s->rec.vid;
    return 0;
}

SAVID_API int32_t savid_get_info_aud(savid *h, int32_t i, savid_info_aud *rec)
{
    savids *s = stream_of(h, i, SAVID_KIND_AUDIO);
    if (!s || !rec) return -7;
    *rec = s->rec.aud;
    return 0;
}

SAVID_API int32_t savid_get_info_drm(savid *h, int32_t i, savid_info_drm *rec)
{
    savids *s = stream_of(h, i, SAVID_KIND_DRM);
    if (!s || !rec) return -7;
    *rec = s->rec.drm;
    return 0;
}

// Returns the codec's extra bytes behind the standard header: 18 bytes for audio, 40 for video.
// The incoming value of *len is not read, so call once with a null buffer for the length and then
// with one large enough. No extra data gives length 0 and still success.
SAVID_API int32_t savid_get_format(savid *h, int32_t i, uint8_t *buf, int32_t *len)
{
    if (!valid(h) || i < 0 || i >= h->nstrm || !len) return -7;
    savids *s = h->strm[i];
    int32_t skip = s->kind == SAVID_KIND_AUDIO ? 18 : s->kind == SAVID_KIND_VIDEO ? 40 : -1;
    *len = skip < 0 || !s->strf || s->strf_size <= skip ? 0 : s->strf_size - skip;
    if (buf && *len) std::memcpy(buf, s->strf + skip, size_t(*len));
    return 0;
}

SAVID_API int32_t savid_get_strd(savid *h, uint8_t *buf, int32_t *len)
{
    if (!valid(h) || !len) return -7;
    *len = 0;
    for (int i = 0; i < h->nstrm; i++) {
        savids *s = h->strm[i];
        if (s->kind != SAVID_KIND_VIDEO || !s->strd) continue;
        *len = s->strd_size > 8 ? s->strd_size - 8 : 0;
        if (buf && *len) std::memcpy(buf, s->strd + 8, size_t(*len));
        break;
    }
    return 0;
}

namespace {
// Writes little-endian values and moves its pointer forward. It does not know the buffer's size,
// so savid_dump checks the room beforehand.
struct out_buf {
    uint8_t *p;
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; i++) *p++ = uint8_t(v >> (8 * i));
    }
    void u64(uint64_t v)
    {
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
};
} // namespace

// Writes the state in a fixed layout, field by field, so struct padding does not matter. A null
// buffer returns 0 without reporting the size needed.
SAVID_API int32_t savid_dump(savid *h, uint8_t *buf, int32_t flag, int32_t bufsize)
{
    if (!valid(h) || flag == 0) return -7;
    if (!buf) return 0;
    int32_t nseg = 0;
    for (savid_movi_seg *g = &h->seg; g; g = g->next) nseg++;
    // The fixed fields take 792 bytes and each region two 64-bit positions: two regions need 824.
    // Adding a field below means changing this number too.
    int64_t need = 792 + 16 * int64_t(nseg);
    if (bufsize < need) return -8;
    out_buf o{buf};
    const savid_info &in = h->info;
    o.u32(h->tag);
    o.u32(uint32_t(in.stream_count));
    o.u32(uint32_t(in.video_count));
    o.u32(uint32_t(in.audio_count));
    o.u32(uint32_t(in.drm_count));
    for (int i = 0; i < 32; i++) o.u32(uint32_t(in.kinds[i]));
    for (int i = 0; i < 32; i++) o.u32(in.codec_tags[i]);
    o.u64(uint64_t(in.duration));
    o.u32(uint32_t(in.seek_cap));
    o.u32(uint32_t(in.range_count));
    for (int i = 0; i < 16; i++) {
        o.u32(uint32_t(in.ranges[i].kind));
        // Fills the gap that keeps the following 64-bit position aligned within the range entry.
        o.u32(0);
        o.u64(uint64_t(in.ranges[i].pos));
        o.u64(uint64_t(in.ranges[i].len));
    }
    o.u32(uint32_t(uintptr_t(in.tags))); // the low half on 64-bit
    o.u32(0);
    for (int i = 0; i < 14; i++) o.u32(h->avih[i]);
    o.u32(uint32_t(h->nstrm));
    o.u32(uint32_t(h->nvid));
    o.u32(uint32_t(h->naud));
    o.u32(uint32_t(h->ndrm));
    o.u64(uint64_t(h->idx1_pos));
    o.u32(uint32_t(h->idx1_size));
    o.u32(uint32_t(h->idx1_count));
    o.u32(uint32_t(h->odml));
    o.u32(uint32_t(nseg));
    for (savid_movi_seg *g = &h->seg; g; g = g->next) {
        o.u64(uint64_t(g->start));
        o.u64(uint64_t(g->end));
    }
    o.u64(uint64_t(h->last_movi_end));
    o.u32(uint32_t(h->abs_offsets));
    return 0;
}
