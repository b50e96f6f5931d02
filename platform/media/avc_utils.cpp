/*
 * Names an AVC profile number, and walks the bits of an MPEG-4 video object layer header to tell
 * how many global-motion warp points it declares. The parser finds the start code by bytes, then
 * hands the rest to a small bit reader. Fields are passed in stream order, since earlier ones
 * decide whether later ones exist and how wide they are. Running off the end only sets a flag in
 * the reader, which the parser tests before it returns a result.
 */
#include <media/stagefright/avc_utils.h>

namespace android {

const char *AVCProfileToString(uint8_t profile)
{
    // profile_idc values of ITU-T H.264 Annex A.
    switch (profile) {
    case 66: return "Baseline";
    case 77: return "Main";
    case 88: return "Extended";
    case 100: return "High";
    case 110: return "High 10";
    case 122: return "High 422";
    case 244: return "High 444";
    default: return "Unknown";
    }
}

namespace {

// MSB-first reader that reports running past the end.
class Bits {
public:
    Bits(const uint8_t *data, size_t size) : data_(data), bits_(size * 8) {}
    // Once the data runs out this returns 0, dropping bits already gathered, and the overrun flag
    // stays set, so a caller may read on and test it once.
    uint32_t get(unsigned n)
    {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; i++) {
            if (pos_ >= bits_) {
                overrun_ = true;
                return 0;
            }
            // With pos_ at 10 this takes byte 1 shifted right by 5, its third bit from the top.
            v = v << 1 | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
            pos_++;
        }
        return v;
    }
    void skip(unsigned n) { get(n); }
    bool overrun() const { return overrun_; }

private:
    const uint8_t *data_;
    size_t bits_, pos_ = 0;
    bool overrun_ = false;
};

}  // namespace

// Returns -1 for null data, no start code or a header cut short, 0 when no GMC sprite is used,
// else the 6-bit point count.
int ParseMPEG4GMCWarpPoint(const uint8_t *data, size_t size)
{
    if (!data)
        return -1;
    // video_object_layer_start_code: 00 00 01 20..2F (ISO/IEC 14496-2).
    size_t start = 0;
    for (;; start++) {
        if (start + 4 > size)
            return -1;
        if (data[start] == 0 && data[start + 1] == 0 && data[start + 2] == 1 &&
            (data[start + 3] & 0xf0) == 0x20)
            break;
    }
    Bits br(data + start + 4, size - start - 4);
    br.skip(1);  // random_accessible_vol
    br.skip(8);  // video_object_type_indication
    unsigned verid = 1;
    if (br.get(1)) {  // is_object_layer_identifier
        verid = br.get(4);
        br.skip(3);
    }
    if (br.get(4) == 0xf)  // aspect_ratio_info: extended PAR
        br.skip(16);
    if (br.get(1)) {  // vol_control_parameters
        br.skip(3);   // chroma_format, low_delay
        if (br.get(1))  // vbv_parameters
            br.skip(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1);
    }
    const unsigned shape = br.get(2);
    if (shape == 3 && verid != 1)
        br.skip(4);  // video_object_layer_shape_extension
    br.skip(1);      // marker
    const unsigned resolution = br.get(16);
    br.skip(1);  // marker
    if (br.get(1)) {  // fixed_vop_rate
        unsigned bits = 1;
        // Finds the smallest width that can count below resolution: 30 gives 5 bits, as 16 < 30 <=
        // 32, while 0 or 1 still gives 1.
        while (bits < 16 && (1u << bits) < resolution)
            bits++;
        br.skip(bits);
    }
    if (shape == 2)  // binary only: no sprite fields
        return br.overrun() ? -1 : 0;
    if (shape == 0)
        br.skip(1 + 13 + 1 + 13 + 1);  // width and height with markers
    br.skip(2);                        // interlaced, obmc_disable
    // With verid 1 the field is a single bit, so 2, the GMC case, cannot occur.
    const unsigned sprite = br.get(verid == 1 ? 1 : 2);
    if (sprite != 1 && sprite != 2)
        return br.overrun() ? -1 : 0;
    if (sprite != 2)
        br.skip(13 + 1 + 13 + 1 + 13 + 1 + 13 + 1);  // static sprite size and position
    const int points = int(br.get(6));
    if (br.overrun())
        return -1;
    return sprite == 2 ? points : 0;
}

}  // namespace android
