#include <morvcp/morvcp.h>

#include <media/stagefright/MediaDefs.h>

#include <map>
#include <mutex>

namespace {

constexpr uint32_t F(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

std::mutex g_lock;
std::map<uint32_t, int> g_answers;

int answer(uint32_t fourcc)
{
    std::lock_guard<std::mutex> l(g_lock);
    auto it = g_answers.find(fourcc);
    return it == g_answers.end() ? 1 : it->second;
}

}  // namespace

namespace android {

const char *FourCC2MIME(uint32_t f)
{
    switch (f) {
    case F("avc1"): case F("AVC1"): case F("h264"): case F("H264"): case F("x264"): case F("X264"):
        return MEDIA_MIMETYPE_VIDEO_AVC;
    case F("hvc1"): case F("hev1"):
        return MEDIA_MIMETYPE_VIDEO_HEVC;
    case F("VP80"):
        return MEDIA_MIMETYPE_VIDEO_VP8;
    case F("VP90"):
        return MEDIA_MIMETYPE_VIDEO_VP9;
    case F("mp4v"): case F("MP4V"): case F("xvid"): case F("XVID"): case F("fmp4"): case F("FMP4"):
    case F("divx"): case F("DIVX"): case F("dx50"): case F("DX50"): case F("DIV4"): case F("div4"):
        return MEDIA_MIMETYPE_VIDEO_MPEG4;
    case F("h263"): case F("H263"): case F("s263"):
        return MEDIA_MIMETYPE_VIDEO_H263;
    case 0xFF: case F("mp4a"): case F("MP4A"):
        return MEDIA_MIMETYPE_AUDIO_AAC;
    case 0x55:
        return MEDIA_MIMETYPE_AUDIO_MPEG;
    case 0x50:
        return MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_II;
    case 0x6751: case 0x2674F:
        return MEDIA_MIMETYPE_AUDIO_VORBIS;
    case F("Opus"):
        return MEDIA_MIMETYPE_AUDIO_OPUS;
    case 0xF1AC:
        return MEDIA_MIMETYPE_AUDIO_FLAC;
    case 0x92: case 0x2000:
        return MEDIA_MIMETYPE_AUDIO_AC3;
    case 0x2001:
        return MEDIA_MIMETYPE_AUDIO_DTS;
    case F("SSRT"):
        return MEDIA_MIMETYPE_TEXT_SUBRIP;
    case F("SSSA"):
        return MEDIA_MIMETYPE_TEXT_SSA;
    case F("SASS"):
        return MEDIA_MIMETYPE_TEXT_ASS;
    default:
        return MEDIA_MIMETYPE_UNKNOWN;
    }
}

int isDivXSupported(uint32_t fourcc) { return answer(fourcc); }
int isAC3Supported(uint32_t fourcc) { return answer(fourcc); }

}  // namespace android

namespace morvcp {

void set_supported(uint32_t fourcc, int a)
{
    std::lock_guard<std::mutex> l(g_lock);
    if (a < 0)
        g_answers.erase(fourcc);
    else
        g_answers[fourcc] = a;
}

}  // namespace morvcp
