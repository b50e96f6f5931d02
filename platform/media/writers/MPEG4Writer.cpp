/*
 * Records tracks into an MP4 or 3GP file whose index comes last. checkTrack() sets up one Trak per
 * source, and writeHeader() writes the file type and an open media data box. writeSample() then
 * appends sample bytes and notes their sizes, times and chunks in memory. finish() patches the
 * media data size and appends the movie box built from those notes, so a recording that never gets
 * there has no index. The helpers at the top append big-endian fields to a byte vector; boxes nest
 * by being opened and closed in reverse order.
 */
#include <media/stagefright/MPEG4Writer.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace android {

namespace {

using Bytes = std::vector<uint8_t>;

void u8(Bytes &b, uint32_t v) { b.push_back(uint8_t(v)); }
void u16(Bytes &b, uint32_t v)
{
    u8(b, v >> 8);
    u8(b, v);
}
void u32(Bytes &b, uint32_t v)
{
    u16(b, v >> 16);
    u16(b, v);
}
void u64(Bytes &b, uint64_t v)
{
    u32(b, uint32_t(v >> 32));
    u32(b, uint32_t(v));
}
void fourcc(Bytes &b, const char *c) { b.insert(b.end(), c, c + 4); }
void raw(Bytes &b, const Bytes &d) { b.insert(b.end(), d.begin(), d.end()); }
void zeros(Bytes &b, size_t n) { b.insert(b.end(), n, 0); }

// Opens a box; closeBox() patches its size.
size_t openBox(Bytes &b, const char *type)
{
    // The returned position, not a pointer, marks the box, because the vector may move as it
    // grows.
    size_t at = b.size();
    u32(b, 0);
    fourcc(b, type);
    return at;
}
size_t openFull(Bytes &b, const char *type, uint32_t versionFlags)
{
    size_t at = openBox(b, type);
    u32(b, versionFlags);
    return at;
}
void closeBox(Bytes &b, size_t at)
{
    // The size counts from the box's own size field and takes in all boxes closed inside it, so
    // inner boxes are closed first.
    uint32_t n = uint32_t(b.size() - at);
    b[at] = uint8_t(n >> 24);
    b[at + 1] = uint8_t(n >> 16);
    b[at + 2] = uint8_t(n >> 8);
    b[at + 3] = uint8_t(n);
}

void descriptor(Bytes &b, uint8_t tag, const Bytes &body)
{
    u8(b, tag);
    // The length is spread over four bytes of 7 bits, with the top bit set on all but the last. A
    // body of 200 bytes gives 0x80 0x80 0x81 0x48. Always using four bytes is allowed and avoids a
    // variable header size.
    size_t n = body.size();
    u8(b, 0x80 | ((n >> 21) & 0x7F));
    u8(b, 0x80 | ((n >> 14) & 0x7F));
    u8(b, 0x80 | ((n >> 7) & 0x7F));
    u8(b, n & 0x7F);
    raw(b, body);
}

void esds(Bytes &b, uint8_t objectType, uint8_t streamType, const Bytes &dsi)
{
    size_t at = openFull(b, "esds", 0);
    // Descriptors carry their length in front, so they are built from the inside out: the
    // decoder's own setup data (5) goes into the decoder configuration (4), and that into the
    // stream descriptor (3). Without setup data tag 5 is left out.
    Bytes dcd;
    u8(dcd, objectType);
    u8(dcd, streamType << 2 | 1);
    u8(dcd, 0);
    u16(dcd, 0x1800);  // buffer size
    u32(dcd, 0);
    u32(dcd, 0);
    if (!dsi.empty())
        descriptor(dcd, 5, dsi);
    Bytes es;
    u16(es, 0);
    u8(es, 0);
    descriptor(es, 4, dcd);
    descriptor(es, 6, Bytes{2});
    descriptor(b, 3, es);
    closeBox(b, at);
}

// Rounded to the nearest tick, halves away from zero.
int64_t ticks(int64_t us, uint32_t scale)
{
    // Integer division cuts toward zero, so a negative time is negated, rounded and negated back.
    // 33333 us at 90000 ticks per second is 2999.97 and becomes 3000; -33333 us becomes -3000.
    return us < 0 ? -((-us * scale + 500000) / 1000000) : (us * scale + 500000) / 1000000;
}

uint32_t be(const uint8_t *p, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

// Start code positions of an Annex B stream: calls f(begin, end) per NAL.
template <class F> void eachNal(const uint8_t *p, size_t n, F f)
{
    // start stays SIZE_MAX until the first start code, so bytes before it are skipped. Zeros in
    // front of a start code belong to the code or to padding, not to the unit, and are trimmed. In
    // 00 00 00 01 67 42 00 00 00 01 68 the calls are f(4, 6) and f(10, 11).
    size_t i = 0, start = SIZE_MAX;
    while (i + 3 <= n) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                while (end > start && p[end - 1] == 0)
                    --end;
                f(start, end);
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != SIZE_MAX && start < n)
        f(start, n);
}

bool annexB(const uint8_t *p, size_t n)
{
    return (n >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) ||
           (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1);
}

}  // namespace

void MPEG4Writer::setInterleaveDuration(uint32_t duration_us)
{
    std::lock_guard<std::mutex> g(lock_);
    // Zero would be no duration at all; 1 us starts a new chunk at every sample, since decoding
    // times within a track rise by at least that much.
    interleave_us_ = duration_us ? duration_us : 1;
}

status_t MPEG4Writer::setGeoData(int latitudex10000, int longitudex10000)
{
    if (latitudex10000 < -900000 || latitudex10000 > 900000 || longitudex10000 < -1800000 ||
        longitudex10000 > 1800000)
        return BAD_VALUE;
    // The values are degrees times 10000, so the bounds above are 90 and 180 degrees. The lock
    // keeps finish() from seeing only one of the two.
    std::lock_guard<std::mutex> g(lock_);
    have_geo_ = true;
    lat_ = latitudex10000;
    lon_ = longitudex10000;
    return OK;
}

status_t MPEG4Writer::checkTrack(size_t, const sp<MetaData> &format)
{
    const char *mime = nullptr;
    if (!format->findCString(kKeyMIMEType, &mime))
        return ERROR_UNSUPPORTED;
    Trak t;
    if (!strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_AMR_NB)) {
        t.kind = AMR_NB;
        t.rate = 8000;
    } else if (!strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_AMR_WB)) {
        t.kind = AMR_WB;
        t.rate = 16000;
    } else if (!strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_AAC)) {
        t.kind = AAC;
    } else if (!strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_H263)) {
        t.kind = H263;
    } else if (!strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_AVC)) {
        t.kind = AVC;
    } else if (!strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_MPEG4)) {
        t.kind = MPEG4V;
    } else {
        return ERROR_UNSUPPORTED;
    }
    if (video(t)) {
        if (!format->findInt32(kKeyWidth, &t.width) || !format->findInt32(kKeyHeight, &t.height) ||
            t.width <= 0 || t.height <= 0 || t.width > 65535 || t.height > 65535)
            return BAD_VALUE;
        // Default ticks per second: 90000 divides evenly for common frame rates, for instance 3000
        // ticks at 30 frames, while audio uses its sample rate, so that one tick is one sample. A
        // timescale in the format overrides either.
        t.timescale = 90000;
    } else {
        if (t.kind == AAC) {
            if (!format->findInt32(kKeySampleRate, &t.rate) || t.rate <= 0 || t.rate > 96000)
                return BAD_VALUE;
            int32_t object = 2;
            format->findInt32(kKeyAACProfile, &object);
            format->findInt32(kKeyChannelCount, &t.channels);
            if (t.channels < 1 || t.channels > 8 || object < 1 || object > 31)
                return BAD_VALUE;
            // Default configuration until the encoder hands its own.
            static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                           22050, 16000, 12000, 11025, 8000,  7350};
            int index = 15;
            for (int i = 0; i < 13; ++i)
                if (kRates[i] == t.rate)
                    index = i;
            // A rate outside the table is written out in 24 bits after the escape index 15, which
            // stretches the configuration from 2 bytes to 5. LC stereo at 44000 Hz gives 17 80 55
            // F0 10 in hex.
            if (index == 15) {
                t.config = {uint8_t(object << 3 | 7), 0x80, 0, 0, 0};
                t.config[1] = uint8_t(0x80 | t.rate >> 17);
                t.config[2] = uint8_t(t.rate >> 9);
                t.config[3] = uint8_t(t.rate >> 1);
                t.config[4] = uint8_t((t.rate & 1) << 7 | t.channels << 3);
            } else {
                // Five bits of object type, four of rate index and four of channel count, packed
                // from the top. LC (2) at 44100 Hz (index 4) in stereo gives 0x12 0x10.
                t.config = {uint8_t(object << 3 | index >> 1),
                            uint8_t((index & 1) << 7 | t.channels << 3)};
            }
        }
        t.timescale = uint32_t(t.rate);
    }
    int32_t scale = 0;
    if (format->findInt32(kKeyTimeScale, &scale) && scale > 0 && scale <= 1000000)
        t.timescale = uint32_t(scale);
    uint32_t type = 0;
    const void *avcc = nullptr;
    size_t avccSize = 0;
    // A configuration in the format is optional, since parameter sets can still arrive with the
    // samples, but one that is present must parse.
    if (t.kind == AVC && format->findData(kKeyAVCC, &type, &avcc, &avccSize) &&
        !takeAvcConfig(t, static_cast<const uint8_t *>(avcc), avccSize))
        return BAD_VALUE;
    traks_.push_back(t);
    return OK;
}

// Expects a unit of type 7 or 8; whatever is not 7 lands in the second list. The limits come from
// the avcC box, which stores a set's length in 16 bits, the first count in 5 bits and the second
// in 8. Encoders often repeat the same sets before each key frame, so duplicates are skipped.
void MPEG4Writer::addParameterSet(Trak &t, const uint8_t *p, size_t n)
{
    if (n == 0 || n > 0xFFFF)
        return;
    const int type = p[0] & 0x1F;
    auto &list = type == 7 ? t.sps : t.pps;
    const size_t most = type == 7 ? 31 : 255;
    std::vector<uint8_t> set(p, p + n);
    for (const auto &have : list)
        if (have == set)
            return;
    if (list.size() < most)
        list.push_back(std::move(set));
}

// An AVCDecoderConfigurationRecord: taken whole or not at all.
bool MPEG4Writer::takeAvcConfig(Trak &t, const uint8_t *p, size_t n)
{
    if (p == nullptr || n < 7 || p[0] != 1)
        return false;
    // Sets are gathered in a scratch track, so a record that breaks off halfway leaves t as it
    // was. On success they replace the sets t had before.
    Trak c;
    c.kind = AVC;
    size_t at = 5;
    for (int list = 0; list < 2; ++list) {
        if (at >= n)
            return false;
        // Byte 5 holds the count of sequence sets in its low five bits; the count of picture sets
        // takes the whole byte that follows the last sequence set.
        const size_t count = list == 0 ? p[at] & 0x1F : p[at];
        ++at;
        for (size_t i = 0; i < count; ++i) {
            // at never passes n, so n - at cannot wrap around. Both the length field and the unit
            // it announces are checked before they are read.
            if (n - at < 2)
                return false;
            const size_t len = be(p + at, 2);
            at += 2;
            if (len == 0 || len > n - at || (p[at] & 0x1F) != (list == 0 ? 7 : 8))
                return false;
            addParameterSet(c, p + at, len);
            at += len;
        }
    }
    t.sps = std::move(c.sps);
    t.pps = std::move(c.pps);
    t.avc_profile = p[1];
    t.avc_compat = p[2];
    t.avc_level = p[3];
    // The two low bits hold the size less one, so 3 means 4-byte lengths. writeSample() needs this
    // to walk units that have no start codes.
    t.nal_length = size_t(p[4] & 3) + 1;
    return true;
}

status_t MPEG4Writer::writeHeader(MetaData *params)
{
    int32_t v = 0;
    if (params != nullptr && params->findInt32(kKeyFileType, &v))
        file_type_ = v;
    // Brings the angle into 0 to 270: -90 becomes 270 and 450 becomes 90. Angles that are no
    // multiple of 90 are ignored.
    if (params != nullptr && params->findInt32(kKeyRotation, &v) && v % 90 == 0)
        rotation_ = ((v % 360) + 360) % 360;
    if (params != nullptr && params->findInt32(kKeyTimeScale, &v) && v > 0 && v <= 1000000)
        movie_timescale_ = uint32_t(v);
    int64_t every = 0;
    if (params != nullptr && params->findInt64(kKeyTrackTimeStatus, &every) && every > 0)
        progress_us_ = every;
    Bytes b;
    size_t at = openBox(b, "ftyp");
    if (file_type_ == 2) {  // MPEG-4
        fourcc(b, "mp42");
        u32(b, 0);
        fourcc(b, "isom");
        fourcc(b, "mp42");
    } else {  // 3GPP, also for the default format
        fourcc(b, "3gp4");
        u32(b, 0);
        fourcc(b, "isom");
        fourcc(b, "3gp4");
    }
    closeBox(b, at);
    // Room for a 64-bit media data header: 'free' now, 'mdat' if needed.
    u32(b, 8);
    fourcc(b, "free");
    // The file type box takes 24 bytes and the free box 8, so this is 32 and the first sample
    // starts at 40. The media data size stays 0 until finish() fills it in; the free box has to
    // sit directly before it for the 64-bit form to fit.
    mdat_at_ = int64_t(b.size());
    u32(b, 0);
    fourcc(b, "mdat");
    return append(b.data(), b.size());
}

// Estimates the finished file, not just the bytes so far: the movie box is written last and must
// still fit under the limit. table_bytes_ grows with each sample and chunk, which makes this cheap
// to ask before every write.
int64_t MPEG4Writer::sizeWith(size_t, const Sample &sample)
{
    // Movie box: a fixed part plus what every sample and chunk costs.
    return pos_ + int64_t(sample.size) + 4 + 1024 + table_bytes_ + 32 + 512 * int64_t(traks_.size());
}

// Stores one sample in the form the container needs and notes it in the track's tables. A sample
// that is dropped returns OK, because any other status ends the whole recording; only a failed
// append() is passed on.
status_t MPEG4Writer::writeSample(size_t index, const Sample &s)
{
    Trak &t = traks_[index];
    Bytes data;
    const uint8_t *p = s.data;
    size_t n = s.size;
    bool sync = s.sync;
    if (t.kind == AVC) {
        bool isKey = false;
        // Parameter sets go to the sample entry, delimiters nowhere; every
        // other unit is stored behind a 4-byte length.
        auto take = [&](const uint8_t *nal, size_t len) {
            if (len == 0)
                return;
            const int type = nal[0] & 0x1F;
            if (type == 7 || type == 8) {
                addParameterSet(t, nal, len);
                return;
            }
            if (type == 9)
                return;
            if (type == 5)
                isKey = true;
            u32(data, uint32_t(len));
            data.insert(data.end(), nal, nal + len);
        };
        if (annexB(p, n)) {
            eachNal(p, n, [&](size_t b, size_t e) {
                if (e > b)
                    take(p + b, e - b);
            });
        } else if (s.config) {
            if (!takeAvcConfig(t, p, n))
                fprintf(stderr, "MPEG4Writer: H.264 configuration of %zu bytes not understood\n", n);
            return OK;
        } else {
            // Incoming lengths may be shorter than 4 bytes, as the configuration says, and are
            // rewritten to the 4 bytes that buildSampleEntry() declares.
            const size_t L = t.nal_length;
            for (size_t at = 0; at < n;) {
                if (n - at < L)
                    return OK;  // a cut unit: the sample is dropped
                const size_t len = be(p + at, L);
                at += L;
                if (len > n - at)
                    return OK;
                take(p + at, len);
                at += len;
            }
        }
        if (s.config)
            return OK;
        // A unit of type 5 marks a key frame even when the source did not flag it.
        sync = sync || isKey;
        p = data.data();
        n = data.size();
    } else if (s.config) {
        if (t.kind == AAC || t.kind == MPEG4V)
            t.config.assign(p, p + n);
        return OK;
    } else if (t.kind == MPEG4V) {
        // Headers ahead of the first picture are the decoder configuration.
        for (size_t i = 0; i + 4 < n; ++i)
            if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB6) {
                // Only the first such headers are kept; a configuration already received from the
                // encoder wins.
                if (t.config.empty() && i > 0)
                    t.config.assign(p, p + i);
                // The two bits after the picture start code give the coding type, and 0 is an
                // intra picture, which can be decoded on its own.
                sync = sync || (p[i + 4] >> 6) == 0;
                break;
            }
    } else if (t.kind == H263) {
        // This bit of the picture header is 0 for an intra picture and 1 for a predicted one.
        sync = sync || (n > 4 && ((p[4] >> 1) & 1) == 0);
    } else {
        sync = true;
    }
    // An AVC buffer with nothing but parameter sets or delimiters ends up empty here. It must not
    // be counted as a sample, and a size has to fit the 32-bit size table.
    if (n == 0 || n > 0xFFFFFFFFu)
        return OK;
    // The recording begins start_offset_ms_ after the first sample.
    int64_t time = s.decode_us, pres = s.time_us;
    if (start_offset_ms_ > 0) {
        const int64_t offset = int64_t(start_offset_ms_) * 1000;
        if (pres < offset)
            return OK;
        time -= offset;
        pres -= offset;
    }
    uint32_t number = uint32_t(t.sizes.size());
    // A chunk is one unbroken run of a track's samples, because readers find a sample by adding up
    // sizes from the chunk's offset. A sample from another track in between therefore forces a new
    // chunk, as does a chunk that has lasted interleave_us_. t.chunks.empty() is tested before
    // chunk_start_us means anything.
    if (last_track_ != int(index) || t.chunks.empty() ||
        time - t.chunk_start_us >= int64_t(interleave_us_)) {
        // Taken before append() moves pos_, so the offset is that of the chunk's first byte. If
        // the append fails, the chunk stays empty, but the error also keeps finish() from writing
        // the tables.
        t.chunks.push_back(Chunk{pos_, number, 0});
        t.chunk_start_us = time;
        // One entry in stsc takes 12 bytes and a 64-bit offset 8.
        table_bytes_ += 20;
    }
    status_t err = append(p, n);
    if (err != OK)
        return err;
    // The tables grow only after the bytes are in the file, and all together, so that sizes, times
    // and pts always have the same length.
    last_track_ = int(index);
    t.chunks.back().count++;
    t.sizes.push_back(uint32_t(n));
    t.times.push_back(time);
    t.pts.push_back(pres);
    // Sync samples are numbered from 1 in the file, while number counts from 0.
    if (sync)
        t.syncs.push_back(number + 1);
    // Table cost if no run can be shared: 8 bytes in stts, 4 in stsz and 4 in stss, plus 8 in ctts
    // for AVC.
    table_bytes_ += t.kind == AVC ? 24 : 16;  // ctts included
    return OK;
}

void MPEG4Writer::buildSampleEntry(Bytes &b, Trak &t)
{
    size_t stsd = openFull(b, "stsd", 0);
    u32(b, 1);
    // Indexed by t.kind, so the order must follow the values of that type; a new kind needs its
    // entry at the matching place.
    static const char *kTypes[] = {"samr", "sawb", "mp4a", "s263", "avc1", "mp4v"};
    size_t at = openBox(b, kTypes[t.kind]);
    zeros(b, 6);
    u16(b, 1);
    if (!video(t)) {
        zeros(b, 8);
        u16(b, uint32_t(t.channels));
        u16(b, 16);
        u32(b, 0);
        u32(b, uint32_t(t.rate) << 16);
        if (t.kind == AAC) {
            esds(b, 0x40, 5, t.config);
        } else {
            size_t d = openBox(b, "damr");
            fourcc(b, "vlra");
            u8(b, 0);
            u16(b, t.kind == AMR_NB ? 0x81FF : 0x83FF);
            u8(b, 0);
            u8(b, 1);
            closeBox(b, d);
        }
    } else {
        zeros(b, 16);
        u16(b, uint32_t(t.width));
        u16(b, uint32_t(t.height));
        u32(b, 0x00480000);
        u32(b, 0x00480000);
        u32(b, 0);
        u16(b, 1);
        zeros(b, 32);
        u16(b, 0x18);
        u16(b, 0xFFFF);
        if (t.kind == H263) {
            size_t d = openBox(b, "d263");
            fourcc(b, "vlra");
            u8(b, 0);
            u8(b, 10);
            u8(b, 0);
            closeBox(b, d);
        } else if (t.kind == MPEG4V) {
            esds(b, 0x20, 4, t.config);
        } else {
            size_t d = openBox(b, "avcC");
            // Profile, compatibility and level are bytes 1 to 3 of a sequence set, right after the
            // unit header. The set actually stored comes first, then the values of a parsed
            // configuration, then fixed defaults.
            const bool haveSps = !t.sps.empty() && t.sps[0].size() > 3;
            u8(b, 1);
            u8(b, haveSps ? t.sps[0][1] : t.avc_profile ? t.avc_profile : 66);
            u8(b, haveSps ? t.sps[0][2] : t.avc_compat);
            u8(b, haveSps ? t.sps[0][3] : t.avc_level ? t.avc_level : 30);
            u8(b, 0xFF);  // 4-byte unit lengths in the samples
            // The count has five bits below the three reserved ones; the limit of 31 in
            // addParameterSet() keeps it from spilling into them.
            u8(b, 0xE0 | uint32_t(t.sps.size()));
            for (const auto &set : t.sps) {
                u16(b, uint32_t(set.size()));
                raw(b, set);
            }
            u8(b, uint32_t(t.pps.size()));
            for (const auto &set : t.pps) {
                u16(b, uint32_t(set.size()));
                raw(b, set);
            }
            closeBox(b, d);
        }
    }
    closeBox(b, at);
    closeBox(b, stsd);
}

void MPEG4Writer::buildTrak(Bytes &b, size_t index, Trak &t)
{
    // Decoding times in track ticks; a sample lasts until the next one
    // is decoded, the last one as long as the one before or one frame of
    // the codec.
    const size_t count = t.times.size();
    std::vector<int64_t> dts(count);
    // Times are rounded first and subtracted afterwards, so rounding errors do not add up. At 1000
    // ticks per second, samples at 0, 33333, 66667 and 100000 us become 0, 33, 67 and 100, with
    // durations of 33, 34 and 33.
    for (size_t i = 0; i < count; ++i)
        dts[i] = ticks(t.times[i], t.timescale);
    std::vector<uint32_t> durations;
    int64_t end = 0;
    for (size_t i = 0; i < count; ++i) {
        int64_t d;
        if (i + 1 < count)
            d = dts[i + 1] - dts[i];
        else if (t.kind == AMR_NB || t.kind == AMR_WB)
            d = t.timescale / 50;
        else if (t.kind == AAC)
            d = 1024;
        else
            d = durations.empty() ? t.timescale / 30 : durations.back();
        if (d < 1)
            d = 1;
        durations.push_back(uint32_t(d));
        end = dts[i] + d;
    }
    // Composition offsets: presentation minus decoding, moved up so that
    // none is negative; the edit below starts the presentation at the
    // earliest presented sample.
    std::vector<int64_t> comp(count);
    int64_t minComp = 0, presStart = 0;
    for (size_t i = 0; i < count; ++i) {
        // Decoding at 0, 3000, 6000, 9000 with presentation at 0, 9000, 3000, 6000 gives offsets
        // 0, 6000, -3000, -3000. minComp is -3000, so ctts stores 3000, 9000, 0, 0. The first
        // picture then sits at 3000 in the media, and mediaTime becomes 0 - (0 - 3000) = 3000,
        // which makes the edit start there.
        comp[i] = ticks(t.pts[i], t.timescale) - dts[i];
        if (i == 0 || comp[i] < minComp)
            minComp = comp[i];
        if (i == 0 || dts[i] + comp[i] < presStart)
            presStart = dts[i] + comp[i];
    }
    // If all offsets are equal, subtracting minComp turns them all into 0, and the ctts box can be
    // left out.
    bool reordered = false;
    for (size_t i = 0; i < count; ++i)
        reordered |= comp[i] != minComp;
    const int64_t first = count ? dts[0] : 0;
    const int64_t mediaTicks = end - first;
    const int64_t mediaTime = count ? presStart - (first + minComp) : 0;
    // How long the track stays silent or blank after the movie begins. An audio track starting 100
    // ms late at 48000 ticks per second has 4800 here, which movie() turns into 100 at a movie
    // timescale of 1000.
    const int64_t emptyTicks = presStart > 0 ? presStart : 0;
    auto movie = [&](int64_t trackTicks) { return trackTicks * int64_t(movie_timescale_) / int64_t(t.timescale); };
    const int64_t movieDuration = movie(emptyTicks) + movie(mediaTicks);

    size_t trak = openBox(b, "trak");
    size_t tkhd = openFull(b, "tkhd", 7);
    // finish() reads the duration back at byte 36 of the trak: 8 bytes of trak header, 12 of tkhd
    // header and four 32-bit fields. A field added or widened ahead of the duration breaks that.
    // Track numbers start at 1 because 0 is not a valid one.
    u32(b, 0);
    u32(b, 0);
    u32(b, uint32_t(index + 1));
    u32(b, 0);
    u32(b, uint32_t(movieDuration));
    zeros(b, 8);
    u16(b, 0);
    u16(b, 0);
    u16(b, video(t) ? 0 : 0x0100);
    u16(b, 0);
    int32_t c = 0x10000, s = 0;
    int rot = video(t) ? rotation_ : 0;
    if (rot == 90)
        c = 0, s = 0x10000;
    else if (rot == 180)
        c = -0x10000, s = 0;
    else if (rot == 270)
        c = 0, s = -0x10000;
    // Entries are 16.16 fixed point, so 0x10000 is 1.0, except the last, where 0x40000000 is 1.0.
    // The pictures are stored unturned; a player applies this matrix, so width and height below
    // stay those of the coded picture.
    uint32_t m[9] = {uint32_t(c), uint32_t(s), 0, uint32_t(-s), uint32_t(c), 0, 0, 0, 0x40000000};
    for (uint32_t v : m)
        u32(b, v);
    u32(b, video(t) ? uint32_t(t.width) << 16 : 0);
    u32(b, video(t) ? uint32_t(t.height) << 16 : 0);
    closeBox(b, tkhd);
    if (emptyTicks > 0 || mediaTime > 0) {
        // A track that starts later than the movie opens with an empty
        // edit; the media edit starts at the earliest presented sample.
        size_t edts = openBox(b, "edts");
        size_t elst = openFull(b, "elst", 0);
        u32(b, emptyTicks > 0 ? 2 : 1);
        if (emptyTicks > 0) {
            u32(b, uint32_t(movie(emptyTicks)));
            // A media time of -1 marks an empty edit. Edit durations use the movie timescale, but
            // the media time of the next edit uses the track's.
            u32(b, 0xFFFFFFFFu);
            u32(b, 0x10000);
        }
        u32(b, uint32_t(movie(mediaTicks)));
        u32(b, uint32_t(mediaTime));
        u32(b, 0x10000);
        closeBox(b, elst);
        closeBox(b, edts);
    }
    size_t mdia = openBox(b, "mdia");
    size_t mdhd = openFull(b, "mdhd", 0);
    u32(b, 0);
    u32(b, 0);
    u32(b, t.timescale);
    u32(b, uint32_t(mediaTicks));
    u16(b, 0x55C4);  // "und"
    u16(b, 0);
    closeBox(b, mdhd);
    size_t hdlr = openFull(b, "hdlr", 0);
    u32(b, 0);
    fourcc(b, video(t) ? "vide" : "soun");
    zeros(b, 12);
    const char *hname = video(t) ? "VideoHandle" : "SoundHandle";
    b.insert(b.end(), hname, hname + strlen(hname) + 1);
    closeBox(b, hdlr);
    size_t minf = openBox(b, "minf");
    if (video(t)) {
        size_t vmhd = openFull(b, "vmhd", 1);
        zeros(b, 8);
        closeBox(b, vmhd);
    } else {
        size_t smhd = openFull(b, "smhd", 0);
        zeros(b, 4);
        closeBox(b, smhd);
    }
    size_t dinf = openBox(b, "dinf");
    size_t dref = openFull(b, "dref", 0);
    u32(b, 1);
    size_t url = openFull(b, "url ", 1);
    closeBox(b, url);
    closeBox(b, dref);
    closeBox(b, dinf);
    size_t stbl = openBox(b, "stbl");
    buildSampleEntry(b, t);
    size_t stts = openFull(b, "stts", 0);
    size_t countAt = b.size();
    u32(b, 0);
    uint32_t runs = 0;
    // Equal neighbours share one entry of count and value: durations 33, 34, 33 take three
    // entries, while 300 samples of 3000 take one. The number of runs is known only afterwards and
    // is patched in at countAt.
    for (size_t i = 0; i < durations.size();) {
        size_t j = i;
        while (j < durations.size() && durations[j] == durations[i])
            ++j;
        u32(b, uint32_t(j - i));
        u32(b, durations[i]);
        ++runs;
        i = j;
    }
    b[countAt] = uint8_t(runs >> 24);
    b[countAt + 1] = uint8_t(runs >> 16);
    b[countAt + 2] = uint8_t(runs >> 8);
    b[countAt + 3] = uint8_t(runs);
    closeBox(b, stts);
    if (reordered) {
        size_t ctts = openFull(b, "ctts", 0);
        countAt = b.size();
        u32(b, 0);
        runs = 0;
        for (size_t i = 0; i < count;) {
            size_t j = i;
            while (j < count && comp[j] == comp[i])
                ++j;
            u32(b, uint32_t(j - i));
            u32(b, uint32_t(comp[i] - minComp));
            ++runs;
            i = j;
        }
        b[countAt] = uint8_t(runs >> 24);
        b[countAt + 1] = uint8_t(runs >> 16);
        b[countAt + 2] = uint8_t(runs >> 8);
        b[countAt + 3] = uint8_t(runs);
        closeBox(b, ctts);
    }
    if (video(t)) {
        size_t stss = openFull(b, "stss", 0);
        u32(b, uint32_t(t.syncs.size()));
        for (uint32_t n : t.syncs)
            u32(b, n);
        closeBox(b, stss);
    }
    size_t stsc = openFull(b, "stsc", 0);
    countAt = b.size();
    u32(b, 0);
    runs = 0;
    uint32_t lastCount = 0;
    // An entry holds for all following chunks until the next one, so only changes are written.
    // Chunks of 15, 15 and 8 samples give the entries (1, 15) and (3, 8), each with sample
    // description 1.
    for (size_t i = 0; i < t.chunks.size(); ++i)
        if (i == 0 || t.chunks[i].count != lastCount) {
            u32(b, uint32_t(i + 1));
            u32(b, t.chunks[i].count);
            u32(b, 1);
            lastCount = t.chunks[i].count;
            ++runs;
        }
    b[countAt] = uint8_t(runs >> 24);
    b[countAt + 1] = uint8_t(runs >> 16);
    b[countAt + 2] = uint8_t(runs >> 8);
    b[countAt + 3] = uint8_t(runs);
    closeBox(b, stsc);
    size_t stsz = openFull(b, "stsz", 0);
    // A common size of 0 says that the sizes differ and follow one by one.
    u32(b, 0);
    u32(b, uint32_t(t.sizes.size()));
    for (uint32_t n : t.sizes)
        u32(b, n);
    closeBox(b, stsz);
    // Offsets only grow, so the last chunk tells whether any passes 32 bits; if it does, the whole
    // table uses 64-bit entries.
    bool wide = !t.chunks.empty() && t.chunks.back().offset > 0xFFFFFFFFll;
    size_t stco = openFull(b, wide ? "co64" : "stco", 0);
    u32(b, uint32_t(t.chunks.size()));
    for (const Chunk &ch : t.chunks)
        wide ? u64(b, uint64_t(ch.offset)) : u32(b, uint32_t(ch.offset));
    closeBox(b, stco);
    closeBox(b, stbl);
    closeBox(b, minf);
    closeBox(b, mdia);
    closeBox(b, trak);
}

status_t MPEG4Writer::finish()
{
    // Media data size, 32-bit when it fits, else over the 'free' box.
    int64_t mdatSize = pos_ - mdat_at_;
    Bytes h;
    status_t err;
    if (mdatSize <= 0xFFFFFFFFll) {
        u32(h, uint32_t(mdatSize));
        fourcc(h, "mdat");
        // This rewrites bytes far behind the end, so the file must be seekable. On a pipe it
        // fails, and stop() returns the error without a movie box.
        err = writeAt(mdat_at_, h.data(), h.size());
    } else {
        // A size of 1 says that the real size follows the type as 64 bits. The header then takes
        // 16 bytes and starts at the free box, 8 bytes earlier, hence mdatSize + 8. The samples
        // stay where they are, so the chunk offsets remain right.
        u32(h, 1);
        fourcc(h, "mdat");
        u64(h, uint64_t(mdatSize + 8));
        err = writeAt(mdat_at_ - 8, h.data(), h.size());
    }
    if (err != OK)
        return err;
    Bytes b;
    size_t moov = openBox(b, "moov");
    int64_t durationMs = 0;
    for (Trak &t : traks_)
        if (!t.times.empty()) {
            int64_t endUs = t.times.back() + 20000;
            durationMs = std::max(durationMs, endUs / 1000);
        }
    size_t mvhd = openFull(b, "mvhd", 0);
    u32(b, 0);
    u32(b, 0);
    u32(b, movie_timescale_);
    size_t durAt = b.size();
    u32(b, 0);
    u32(b, 0x00010000);
    u16(b, 0x0100);
    zeros(b, 10);
    uint32_t m[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (uint32_t v : m)
        u32(b, v);
    zeros(b, 24);
    u32(b, uint32_t(traks_.size() + 1));
    closeBox(b, mvhd);
    uint32_t longest = 0;
    for (size_t i = 0; i < traks_.size(); ++i) {
        size_t at = b.size();
        buildTrak(b, i, traks_[i]);
        // The tkhd duration sits 36 bytes into the trak.
        uint32_t d = uint32_t(b[at + 36]) << 24 | uint32_t(b[at + 37]) << 16 |
                     uint32_t(b[at + 38]) << 8 | b[at + 39];
        // Both durations use the movie timescale, so the movie lasts as long as its longest track.
        // Its field was written as 0 before the tracks were built and is filled in at durAt.
        longest = std::max(longest, d);
    }
    (void)durationMs;
    b[durAt] = uint8_t(longest >> 24);
    b[durAt + 1] = uint8_t(longest >> 16);
    b[durAt + 2] = uint8_t(longest >> 8);
    b[durAt + 3] = uint8_t(longest);
    if (have_geo_) {
        char loc[32];
        // Signs and leading zeros are required, because nothing else separates the two numbers:
        // 12500 and -55000 give +01.2500-005.5000/.
        snprintf(loc, sizeof loc, "%+08.4f%+09.4f/", lat_ / 10000.0, lon_ / 10000.0);
        size_t udta = openBox(b, "udta");
        size_t xyz = openBox(b, "\xA9xyz");
        u16(b, uint32_t(strlen(loc)));
        u16(b, 0x15C7);
        b.insert(b.end(), loc, loc + strlen(loc));
        closeBox(b, xyz);
        closeBox(b, udta);
    }
    closeBox(b, moov);
    return append(b.data(), b.size());
}

}  // namespace android
