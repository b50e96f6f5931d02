// QCP file parser: RIFF QLCM chunks, offset table, packets.
#include <cstdlib>
#include <cstring>

#include <mediathumb/sqcpfd.h>
#include <android/log.h>

namespace {

// 20 ms in units of 10,000,000 to the second, so 50 packets make one second.
constexpr int64_t kPacketTime = 200000;
constexpr int64_t kSec = 10000000;
constexpr int32_t kBlock = 519680;
constexpr uint32_t kFmtMax = 1024;
const uint8_t kGuidQcelp[16] = {0x41, 0x6D, 0x7F, 0x5E, 0x15, 0xB1, 0xD0, 0x11,
                                0xBA, 0x91, 0x00, 0x80, 0x5F, 0xB4, 0xB9, 0x7E};
const uint8_t kGuidEvrc[16] = {0x8D, 0xD4, 0x89, 0xE6, 0x76, 0x90, 0xB5, 0x46,
                               0x91, 0xEF, 0x73, 0x6A, 0x51, 0x00, 0xCE, 0xB4};
// Indexed by the rate byte that opens a packet; the value is the number of data bytes behind it.
// Rate 4 gives a packet of 1 + 34 bytes here and 1 + 22 bytes in the table below.
const uint8_t kMapQcelp[8] = {0, 3, 7, 16, 34, 0, 0, 0};
const uint8_t kMapEvrc[8] = {0, 2, 0, 10, 22, 0, 0, 0};

// Packs the first letter into the lowest byte, the same order le32 uses, so ids read from the file
// compare directly.
uint32_t fcc(const char *s) { return uint8_t(s[0]) | uint8_t(s[1]) << 8 | uint8_t(s[2]) << 16 | uint32_t(uint8_t(s[3])) << 24; }
uint32_t le32(const uint8_t *b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24; }
uint16_t le16(const uint8_t *b) { return uint16_t(b[0] | b[1] << 8); }

} // namespace

struct sqcpfd {
    uint32_t tag;
    sqcpfd *self;
    scmn_mfal table;
    void *file;
    sqcpfd_info info;
    // Number of the next packet to be read; times are this number times kPacketTime. It must
    // change together with the file position.
    uint32_t next;
    int64_t data_start;
    int64_t data_size;
    int32_t step;
    uint32_t count;
    // Owned table of offsets from data_start. In a table built by sqcpfd_make_OFFS, entry i is
    // where second i + 1 begins.
    uint32_t *offs;
    bool have_fmt;
};

namespace {

bool valid(const sqcpfd *h) { return h && h->tag == SQCPFD_TAG && h->self == h; }

// Succeeds only if all n bytes arrive. Zero bytes succeed without a read, which packets without
// data rely on.
bool get(sqcpfd *h, void *dst, int32_t n) { return n == 0 || h->table.read(h->file, dst, n) == n; }
bool get32(sqcpfd *h, uint32_t *v)
{
    uint8_t b[4];
    if (!get(h, b, 4)) return false;
    *v = le32(b);
    return true;
}
bool tell(sqcpfd *h, int64_t *p) { return h->table.tell(h->file, p) == 0; }
bool seek(sqcpfd *h, int64_t p) { return h->table.seek(h->file, &p) == 0; }
bool skip(sqcpfd *h, int64_t n) { return n <= 0 || h->table.skip(h->file, &n) == 0; }

// Data bytes behind a rate byte; rate bytes of 8 or more carry none.
uint32_t rate_bytes(const sqcpfd *h, uint32_t r) { return r < 8 ? h->info.rate_map[r] : 0; }

} // namespace

extern "C" int32_t sqcpfd_check_qcp(sqcpfd *h)
{
    uint8_t b[12];
    if (!get(h, b, 12)) return -5;
    // Setting bit 0x20 turns upper case letters into lower case, so both spellings of the ids
    // match.
    uint32_t id = le32(b) | 0x20202020u, form = le32(b + 8) | 0x20202020u;
    const uint32_t size = le32(b + 4);
    if (id != fcc("riff") || form != fcc("qlcm") || size <= 4) return -5;
    h->info.riff_size = size;
    return 0;
}

// Reads the codec and its parameters. The codec id selects the rate map, which all later packet
// walking depends on; until then the map is zero and a packet counts as its rate byte alone. An
// unknown codec returns -6.
extern "C" int32_t sqcpfd_parse_meta_FMT(sqcpfd *h)
{
    uint32_t size;
    if (!get32(h, &size)) return 0;
    // Zeroed so that fields beyond the end of a short chunk read as 0.
    uint8_t b[kFmtMax] = {};
    // a body beyond the buffer: its first 1024 bytes, the rest skipped
    const uint32_t take = size < kFmtMax ? size : kFmtMax;
    if (!get(h, b, int32_t(take))) return -5;
    if (size > take && !skip(h, int64_t(size) - take)) return -4;
    sqcpfd_info &in = h->info;
    in.major = b[0];
    in.minor = b[1];
    uint8_t alt[16];
    std::memcpy(alt, kGuidQcelp, 16);
    // A second accepted form of the same id differs only in its first byte.
    alt[0] = 0x42;
    if (!std::memcmp(b + 2, kGuidQcelp, 16) || !std::memcmp(b + 2, alt, 16)) {
        in.fourcc = fcc("sqcp");
        std::memcpy(in.rate_map, kMapQcelp, 8);
    } else if (!std::memcmp(b + 2, kGuidEvrc, 16)) {
        in.fourcc = fcc("evrc");
        std::memcpy(in.rate_map, kMapEvrc, 8);
    } else {
        return -6;
    }
    in.avg_bit_rate = le16(b + 100);
    in.packet_size = le16(b + 102);
    in.block_size = le16(b + 104);
    in.sampling_rate = le16(b + 106);
    in.sample_size = le16(b + 108);
    in.rate_count = le32(b + 110);
    in.channels = 1;
    h->have_fmt = true;
    return 0;
}

extern "C" int32_t sqcpfd_parse_meta_VRAT(sqcpfd *h)
{
    uint32_t size, flag, packets;
    if (!get32(h, &size) || !get32(h, &flag) || !get32(h, &packets)) return -5;
    h->info.vrat_flag = flag;
    h->info.packet_count = packets;
    // The two fields take 8 bytes; the rest of a longer chunk is skipped so that the next chunk id
    // is read from the right place.
    if (size > 8 && !skip(h, int64_t(size) - 8)) return -4;
    return 0;
}

extern "C" int32_t sqcpfd_parse_meta_OFFS(sqcpfd *h)
{
    uint32_t size, step, count;
    if (!get32(h, &size)) return 0;
    if (!get32(h, &step) || !get32(h, &count)) return -5;
    // the count must fit the chunk before anything is allocated
    if (size < 8 || count > (size - 8) / 4 || 8 + uint64_t(count) * 4 != size) return -5;
    // At least one element is requested, so an empty table still yields a pointer and null means
    // that memory ran out.
    auto *t = static_cast<uint32_t *>(std::malloc(size_t(count ? count : 1) * 4));
    if (!t) return -2;
    for (uint32_t i = 0; i < count; ++i)
        if (!get32(h, &t[i])) {
            std::free(t);
            return -5;
        }
    // The old table is released only once the new one is complete, so a failed read leaves the
    // handle with what it had.
    std::free(h->offs);
    h->offs = t;
    h->count = count;
    h->step = int32_t(step);
    h->info.offsets_present = 1;
    return 0;
}

extern "C" int32_t sqcpfd_parse_meta_CNFG(sqcpfd *h)
{
    uint32_t size;
    if (!get32(h, &size)) return 0;
    if (size != 2) return -5;
    return skip(h, 2) ? 0 : -4;
}

extern "C" int32_t sqcpfd_parse_meta_TEXT(sqcpfd *h)
{
    uint32_t size;
    if (!get32(h, &size)) return 0;
    return skip(h, size) ? 0 : -4;
}

extern "C" int32_t sqcpfd_parse_meta_LABL(sqcpfd *h)
{
    uint32_t size;
    if (!get32(h, &size)) return 0;
    return skip(h, size) ? 0 : -4;
}

// Notes where the packets lie and skips over them, so chunks behind the data are parsed as well.
extern "C" int32_t sqcpfd_parse_meta_DATA(sqcpfd *h)
{
    uint32_t size;
    if (!get32(h, &size)) return 0;
    int64_t start;
    if (!tell(h, &start)) return -4;
    h->data_size = size;
    h->data_start = start;
    if (!skip(h, size)) return -4;
    // riff_size doesn't count the 8 bytes of id and size in front of it, so the RIFF body ends at
    // riff_size + 8, and the data has to end by then.
    if (h->info.riff_size + 8 < start + int64_t(size)) return -5;
    return 0;
}

// Walks the chunks up to the end of the file. Each handler starts at the chunk's size field and
// must leave the position at the end of the body. An unknown id stops the parsing with -5.
extern "C" int32_t sqcpfd_parse_meta(sqcpfd *h)
{
    int64_t pos, size;
    if (!tell(h, &pos) || h->table.size(h->file, &size) != 0 || pos >= size) return -4;
    while (pos < size) {
        uint8_t id[4];
        if (!get(h, id, 4)) break;
        for (uint8_t &c : id)
            if (c >= 'A' && c <= 'Z') c = uint8_t(c + 32);
        const uint32_t v = le32(id);
        int32_t rc;
        if (v == fcc("fmt ")) rc = sqcpfd_parse_meta_FMT(h);
        else if (v == fcc("vrat")) rc = sqcpfd_parse_meta_VRAT(h);
        else if (v == fcc("offs")) rc = sqcpfd_parse_meta_OFFS(h);
        else if (v == fcc("cnfg")) rc = sqcpfd_parse_meta_CNFG(h);
        else if (v == fcc("text")) rc = sqcpfd_parse_meta_TEXT(h);
        else if (v == fcc("data")) rc = sqcpfd_parse_meta_DATA(h);
        else if (v == fcc("labl")) rc = sqcpfd_parse_meta_LABL(h);
        else return -5;
        if (rc < 0) return rc;
        uint8_t pad;
        // A zero byte behind a chunk is taken as padding and stays consumed; another value is the
        // first letter of the next id, so the position goes back by one. No byte at all is the
        // normal end.
        if (h->table.read(h->file, &pad, 1) != 1) break;
        if (!tell(h, &pos)) return -4;
        if (pad != 0) {
            --pos;
            if (!seek(h, pos)) return -4;
        }
    }
    return 0;
}

// Walks all packets, counts them and notes an offset for each full second. The old table and count
// are replaced only if the packets fill the data exactly.
extern "C" int32_t sqcpfd_make_OFFS(sqcpfd *h)
{
    if (!seek(h, h->data_start)) return -4;
    if (h->data_size <= 0) return 0;
    const uint32_t pc = h->info.packet_count;
    // Estimated number of seconds: 3000 packets of 20 ms give 60. Without a usable count, one
    // entry per 100 data bytes is assumed. A low estimate is harmless because the table grows.
    uint64_t cap = pc && int64_t(pc) < h->data_size ? uint64_t(pc) * 20 / 1000 : uint64_t(h->data_size) / 100;
    if (cap < 16) cap = 16;
    auto *t = static_cast<uint32_t *>(std::malloc(size_t(cap) * 4));
    auto *buf = static_cast<uint8_t *>(std::malloc(kBlock));
    if (!t || !buf) {
        std::free(t);
        std::free(buf);
        return -2;
    }
    int64_t done = 0, packets = 0;
    uint32_t stored = 0;
    int32_t have = 0, at = 0;
    int64_t left = h->data_size;
    bool bad = false;
    for (;;) {
        // The largest packet has 35 bytes, so with 34 or fewer left it might be cut off. The rest
        // is moved to the front and the buffer refilled before the packet is read.
        if (have - at <= 34 && left > 0) { // top up
            std::memmove(buf, buf + at, size_t(have - at));
            have -= at;
            at = 0;
            const int32_t want = int32_t(left < kBlock - have ? left : kBlock - have);
            const int32_t got = want > 0 ? h->table.read(h->file, buf + have, want) : 0;
            if (got > 0) {
                have += got;
                left -= got;
            } else {
                // A failed read ends the refilling. The buffer is still used up, and the
                // comparison with data_size below then reports the shortage.
                left = 0;
            }
        }
        if (at >= have) break;
        const uint32_t n = 1 + rate_bytes(h, buf[at]);
        if (at + int32_t(n) > have) {
            bad = true;
            break;
        }
        at += int32_t(n);
        done += n;
        ++packets;
        if (packets % 50 == 0) {
            if (stored == cap) { // more seconds than the estimate: grow
                auto *g = static_cast<uint32_t *>(std::realloc(t, size_t(cap) * 2 * 4));
                if (!g) {
                    bad = true;
                    break;
                }
                t = g;
                cap *= 2;
            }
            // Bytes up to and including this packet, hence the start of the next second. With
            // packets of 35 bytes the first entries are 1750 and 3500.
            t[stored++] = uint32_t(done);
        }
    }
    std::free(buf);
    if (bad || done != h->data_size) {
        std::free(t);
        return -5;
    }
    std::free(h->offs);
    h->offs = t;
    h->count = stored;
    // sqcpfd_seek multiplies the step by 5 to get packets per entry, so 10 stands for the 50 used
    // here.
    h->step = 10;
    h->info.packet_count = uint32_t(packets);
    h->info.offsets_present = 1;
    return 0;
}

extern "C" sqcpfd *sqcpfd_create(const scmn_mfal *table, const int64_t *hint, sqcpfd_info *info, int32_t *err)
{
    int32_t dummy;
    if (!err) err = &dummy;
    auto *h = static_cast<sqcpfd *>(std::calloc(1, sizeof(sqcpfd)));
    if (!h) {
        __android_log_print(ANDROID_LOG_INFO, "sqcpfd", "cannot create context\n");
        *err = -2;
        return nullptr;
    }
    if (info) std::memset(info, 0, sizeof *info);
    h->tag = SQCPFD_TAG;
    h->self = h;
    h->file = table && table->open ? table->open(table, 0) : nullptr;
    if (!h->file) {
        // Nothing has been opened yet, and h->table is still empty, so sqcpfd_delete with its
        // close call can't be used here.
        std::free(h);
        *err = -4;
        return nullptr;
    }
    h->table = *table;
    int32_t rc = sqcpfd_check_qcp(h);
    if (rc == 0) rc = sqcpfd_parse_meta(h);
    if (rc < 0) {
        sqcpfd_delete(h);
        *err = rc;
        return nullptr;
    }
    // an offs chunk without vrat leaves the packets uncounted: count them
    if (!h->info.offsets_present || h->info.packet_count == 0) sqcpfd_make_OFFS(h);
    // A non-zero hint takes precedence. Otherwise 3000 packets give 600,000,000 units, or 60
    // seconds.
    h->info.duration = hint && *hint ? *hint : int64_t(h->info.packet_count) * kPacketTime;
    if (info) *info = h->info;
    seek(h, h->data_start);
    *err = 0;
    return h;
}

extern "C" void sqcpfd_delete(sqcpfd *h)
{
    if (!valid(h)) return;
    h->table.close(h->file);
    std::free(h->offs);
    h->tag = 0;
    std::free(h);
}

extern "C" int32_t sqcpfd_get_info(sqcpfd *h, sqcpfd_info *info)
{
    if (!valid(h) || !info) return -1;
    *info = h->info;
    return 0;
}

// Packs as many whole packets as fit into buf, each with its rate byte. *time belongs to the first
// of them. Returns 1 when all packets have been delivered.
extern "C" int32_t sqcpfd_get_frm(sqcpfd *h, uint8_t *buf, int32_t size, int32_t *length, int64_t *time,
                                  int64_t *end)
{
    if (!valid(h) || !length || !time || !end) return -1;
    *length = 0;
    if (size <= 0 || !buf) return 0;
    if (h->next >= h->info.packet_count) return 1;
    bool first = true;
    while (h->next < h->info.packet_count) {
        uint8_t r;
        if (h->table.read(h->file, &r, 1) != 1) break;
        const int32_t n = int32_t(rate_bytes(h, r));
        // The packet needs n + 1 bytes, so equality is already too much. With 100 bytes of room
        // and packets of 35, the third fails at 70 + 34, and its rate byte is handed back for the
        // next call.
        if (*length + n >= size) {
            int64_t p;
            if (tell(h, &p)) seek(h, p - 1);
            *end = int64_t(h->next) * kPacketTime;
            return 0;
        }
        buf[(*length)++] = r;
        if (!get(h, buf + *length, n)) {
            // Takes back the rate byte of a packet whose data couldn't be read, so the buffer ends
            // with a complete packet.
            --*length;
            break;
        }
        *length += n;
        if (first) *time = int64_t(h->next) * kPacketTime;
        first = false;
        ++h->next;
        if (*length >= size) return 0;
    }
    if (*length > 0) return 0;
    return h->next >= h->info.packet_count ? 1 : -4;
}

// Jumps to a whole second through the offset table, then walks single packets up to the requested
// time.
extern "C" int32_t sqcpfd_seek(sqcpfd *h, const int64_t *time, int64_t *found)
{
    if (!valid(h) || !time || !found) return -1;
    if (*time < 0) return 0;
    int64_t k = *time / kSec;
    if (k > int64_t(h->count) - 1) k = int64_t(h->count) - 1;
    // within the first second (or without a table) the walk starts at
    // the first packet: there is no entry k - 1
    if (k <= 0) {
        if (!seek(h, h->data_start)) return -4;
        h->next = 0;
        *found = 0;
    } else {
        // With a step of 10 and a target of 3.05 seconds, k is 3, entry 2 gives the offset and
        // next becomes 150. The walk below then passes three packets, ending at 3.06 seconds with
        // next at 153.
        if (!seek(h, h->data_start + h->offs[k - 1])) return -4;
        h->next = uint32_t(int64_t(h->step) * 5 * k);
        *found = k * kSec;
    }
    if (*time == 0) return 0;
    // Only the rate byte is read; it tells how far to skip. The result is the first packet start
    // at or after the target, unless the duration or the file ends earlier.
    while (*found < *time && *found < h->info.duration) {
        uint8_t r;
        if (h->table.read(h->file, &r, 1) != 1) break;
        if (!skip(h, rate_bytes(h, r))) return -4;
        *found += kPacketTime;
        ++h->next;
    }
    return 0;
}

// Returns the number of entries. The table stays the property of the handle and is gone after
// sqcpfd_delete.
extern "C" int32_t sqcpfd_offsets(sqcpfd *h, int32_t *step, const uint32_t **table)
{
    if (!valid(h)) return -1;
    if (step) *step = h->step;
    if (table) *table = h->offs;
    return int32_t(h->count);
}
