// Entry points: dispatch by media type, the chip's limits and queries,
// and the audio configuration readers.
#include <morvcmn/morvcmn.h>
#include <morvcmn/svcp_records.h>

#include <vornscmn/scmn.h>

#include <cstdlib>
#include <cstring>

namespace {

// Landscape up to 1920x1088, portrait up to 1088x1920.
bool fits_chip(uint32_t w, uint32_t h)
{
    if (w < h)
        return w <= 1088 && h <= 1920;
    return w <= 1920 && h <= 1088;
}

// Copies the parsed picture values of the types that have a parser into
// the output; false for any other type.
bool fill_from_record(int type, SVidConfigParserOut *out, bool with_vc1)
{
    switch (type) {
    case SCMN_MT_MPEG4V: {
        const auto *rec = static_cast<const svcp_mp4v_rec *>(out->record);
        out->width = static_cast<uint32_t>(rec->width);
        out->height = static_cast<uint32_t>(rec->height);
        out->profile = out->level = rec->profile_and_level;
        out->sar = rec->aspect;
        return true;
    }
    case SCMN_MT_H264: {
        const auto *rec = static_cast<const svcp_h264_rec *>(out->record);
        out->width = rec->frame_width;
        out->height = rec->frame_height;
        out->profile = rec->sps.profile_idc;
        out->level = rec->sps.level_idc;
        out->sar = rec->aspect;
        return true;
    }
    case SCMN_MT_VP8: {
        const auto *rec = static_cast<const svcp_vp8_rec *>(out->record);
        out->width = static_cast<uint32_t>(rec->width);
        out->height = static_cast<uint32_t>(rec->height);
        out->profile = rec->version;
        out->level = 0;
        return true;
    }
    case SCMN_MT_WMV3:
    case SCMN_MT_VC1: {
        if (!with_vc1)
            return false;
        const auto *rec = static_cast<const svcp_wmv9_rec *>(out->record);
        out->width = static_cast<uint32_t>(rec->width);
        out->height = static_cast<uint32_t>(rec->height);
        out->profile = rec->profile;
        out->level = 0;
        out->sar = rec->aspect;
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

namespace android {

int svcp_check_spec_vykra(int type, SVidConfigParserOut *out)
{
    if (!fill_from_record(type, out, false))
        return -109;
    if (type == SCMN_MT_H264) { // coding tools first, then size
        const auto *rec = static_cast<const svcp_h264_rec *>(out->record);
        const int p = rec->sps.profile_idc;
        if ((p != 66 && p != 77 && p != 100) || rec->sps.frame_mbs_only_flag != 1)
            return -100;
    }
    if (!fits_chip(out->width, out->height))
        return -113;
    if (type == SCMN_MT_MPEG4V) { // size first, then coding tools
        const auto *rec = static_cast<const svcp_mp4v_rec *>(out->record);
        if (rec->interlaced || (rec->sprite_enable == 2 && rec->sprite_warping_points != 0))
            return -100;
    }
    return 0;
}

int svcp_check_spec_default(int type, SVidConfigParserOut *out)
{
    return fill_from_record(type, out, true) ? 0 : -109;
}

int svcp_get_mm_spec_vykra(int id, int type, void *value, int *size)
{
    if (id == 100) {
        if (!size || *size != 4 || !value)
            return -112;
        const int can = type == SCMN_MT_HEVC ? 0 : 1;
        std::memcpy(value, &can, sizeof(can));
        return 0;
    }
    if (id == 101) {
        if (!size || *size != 16 || !value)
            return -112;
        const int sizes[4] = {1920, 1088, 1088, 1920};
        std::memcpy(value, sizes, sizeof(sizes));
        return 0;
    }
    return -100;
}

int get_aud_info_aac(const uint8_t *data, unsigned size, SAudConfigParserOut *out)
{
    if (!data)
        return -203;
    if (size < 1)
        return -202;
    out->format = data[0] >> 3;
    if (out->format != 2 && out->format != 5 && out->format != 29)
        return -200;
    if (size < 2)
        return -202;
    const int index = ((data[0] & 7) << 1) | (data[1] >> 7);
    if (index != 15)
        return 0;
    if (size < 5)
        return -202;
    out->sample_rate = ((data[1] & 0x7F) << 17) | (data[2] << 9) | (data[3] << 1) | (data[4] >> 7);
    out->channels = (data[4] >> 3) & 15;
    return 0;
}

int get_aud_info_wma(const uint8_t *data, unsigned size, SAudConfigParserOut *out)
{
    if (!data)
        return -203;
    if (size < 8)
        return -202;
    out->format = data[0] | data[1] << 8;
    if (out->format != 0x160 && out->format != 0x161 && out->format != 0x162)
        return -200;
    out->channels = data[2] | data[3] << 8;
    out->sample_rate = static_cast<int32_t>(data[4] | data[5] << 8 | data[6] << 16 |
                                            uint32_t(data[7]) << 24);
    return 0;
}

int get_aud_info_ra(const uint8_t *data, unsigned size, SAudConfigParserOut *out)
{
    if (!data)
        return -203;
    out->format = 0;
    if (size < 6)
        return -202;
    const int32_t v = static_cast<int32_t>(data[2] | data[3] << 8 | data[4] << 16 |
                                           uint32_t(data[5]) << 24);
    out->sample_rate = v;
    out->channels = v;
    return 0;
}

}  // namespace android

extern "C" {

int svid_config_parser(SVidConfigParserIn *in, SVidConfigParserOut *out)
{
    std::memset(out, 0, sizeof(*out));
    out->flag = static_cast<int32_t>(in->fourcc & 0x80000000u);
    in->fourcc &= 0x7FFFFFFFu;
    const int type = scmn_fcc2mt(in->fourcc);

    size_t rec_size;
    switch (type) {
    case SCMN_MT_H264: rec_size = sizeof(svcp_h264_rec); break;
    case SCMN_MT_MPEG4V: rec_size = sizeof(svcp_mp4v_rec); break;
    case SCMN_MT_WMV3:
    case SCMN_MT_VC1: rec_size = sizeof(svcp_wmv9_rec); break;
    case SCMN_MT_VP8: rec_size = sizeof(svcp_vp8_rec); break;
    default: return 0;
    }
    // A negative size counts as no data rather than a huge unsigned one.
    if (!in->data || in->size <= 0)
        return 2;
    out->record = std::calloc(1, rec_size);
    if (!out->record)
        return -102;

    int res;
    switch (type) {
    case SCMN_MT_H264:
        res = svcp_h264(in->data, static_cast<unsigned>(in->size),
                        static_cast<svcp_h264_rec *>(out->record));
        if (res < 0)
            res = -104;
        break;
    case SCMN_MT_MPEG4V:
        res = svcp_mp4v(in->data, in->size, static_cast<svcp_mp4v_rec *>(out->record));
        if (res < 0)
            res = -105;
        break;
    case SCMN_MT_VP8:
        res = svcp_vp8(in->data, in->size, static_cast<svcp_vp8_rec *>(out->record));
        break;
    default:
        res = svcp_wmv9(in->data, static_cast<unsigned>(in->size),
                        static_cast<svcp_wmv9_rec *>(out->record));
        if (res < 0)
            res = -107;
        break;
    }
    if (res == 0 && android::svcp_check_spec_vykra(type, out) != 0)
        res = -108;
    std::free(out->record);
    out->record = nullptr;
    return res;
}

int svid_get_mm_spec(int id, unsigned fourcc, void *value, int *size)
{
    fourcc &= 0x7FFFFFFFu;
    return android::svcp_get_mm_spec_vykra(id, scmn_fcc2mt(fourcc), value, size);
}

int saud_config_parser(const SAudConfigParserIn *in, SAudConfigParserOut *out)
{
    std::memset(out, 0, sizeof(*out));
    const unsigned size = in->size > 0 ? static_cast<unsigned>(in->size) : 0u;
    switch (scmn_fcc2mt(in->fourcc)) {
    case SCMN_MT_AAC:
        return android::get_aud_info_aac(in->data, size, out);
    case SCMN_MT_WMA:
    case SCMN_MT_WMA_PRO:
        return android::get_aud_info_wma(in->data, size, out);
    case SCMN_MT_SIPR:
    case SCMN_MT_COOK:
        return android::get_aud_info_ra(in->data, size, out);
    default:
        return 0;
    }
}

}  // extern "C"
