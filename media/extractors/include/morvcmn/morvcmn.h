/* Codec configuration parsers and the chip's decoding limits, used by
 * the extractor plug-ins for every track they offer. */
#ifndef MORVCMN_MORVCMN_H
#define MORVCMN_MORVCMN_H

#include <stdint.h>

#define MORVCMN_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SVidConfigParserIn {
    const uint8_t *data; /* configuration bytes */
    int32_t size;
    uint32_t fourcc;     /* first character in the low byte; bit 31 a caller flag */
} SVidConfigParserIn;

typedef struct SVidConfigParserOut {
    uint32_t width;
    uint32_t height;
    int32_t profile;
    int32_t level;
    int32_t flag;        /* bit 31 when the input FourCC carried it */
    int32_t sar;         /* (horizontal << 16) | vertical, 0 when not given */
    int32_t reserved[6];
    void *record;        /* the codec's parse record during the call; NULL after */
} SVidConfigParserOut;

typedef struct SAudConfigParserIn {
    const uint8_t *data;
    int32_t size;
    uint32_t fourcc;
} SAudConfigParserIn;

typedef struct SAudConfigParserOut {
    int32_t format;      /* AAC object type, WMA format tag, 0 for RealAudio */
    int32_t sample_rate;
    int32_t channels;
    int32_t reserved[8];
} SAudConfigParserOut;

/* Results of svid_config_parser: 0 accepted (or no parser for the type),
 * 2 no complete header in the data yet, -102 no memory, -104 / -105 / -107
 * damaged or unsupported H.264 / MPEG-4 Visual / WMV9-VC-1 header, -108
 * refused by the chip limits. */
MORVCMN_API int svid_config_parser(SVidConfigParserIn *in, SVidConfigParserOut *out);
/* id 100: may the chip decode the type (one int, size 4); id 101: the
 * maximum landscape and portrait sizes (four ints, size 16). */
MORVCMN_API int svid_get_mm_spec(int id, unsigned fourcc, void *value, int *size);
/* 0, or -200 unsupported object type or format tag, -202 configuration
 * too short, -203 no data. */
MORVCMN_API int saud_config_parser(const SAudConfigParserIn *in, SAudConfigParserOut *out);

struct svcp_h264_rec;
struct svcp_mp4v_rec;
struct svcp_wmv9_rec;
struct svcp_vp8_rec;

/* Per-codec parsers: 0 parsed, 2 nothing complete found, negative for a
 * header the decoder cannot take. */
MORVCMN_API int svcp_h264(const uint8_t *data, unsigned size, struct svcp_h264_rec *rec);
MORVCMN_API int svcp_mp4v(const uint8_t *data, int size, struct svcp_mp4v_rec *rec);
MORVCMN_API int svcp_wmv9(const uint8_t *data, unsigned size, struct svcp_wmv9_rec *rec);
MORVCMN_API int svcp_vp8(const uint8_t *data, int size, struct svcp_vp8_rec *rec);

#ifdef __cplusplus
}

namespace android {

MORVCMN_API int svcp_check_spec_vykra(int type, SVidConfigParserOut *out);
MORVCMN_API int svcp_check_spec_default(int type, SVidConfigParserOut *out);
MORVCMN_API int svcp_get_mm_spec_vykra(int id, int type, void *value, int *size);
MORVCMN_API int get_aud_info_aac(const uint8_t *data, unsigned size, SAudConfigParserOut *out);
MORVCMN_API int get_aud_info_wma(const uint8_t *data, unsigned size, SAudConfigParserOut *out);
MORVCMN_API int get_aud_info_ra(const uint8_t *data, unsigned size, SAudConfigParserOut *out);

}  // namespace android
#endif

#endif
