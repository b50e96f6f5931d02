#include <vornscmn/scmn.h>

#include <cstddef>

namespace {

struct Entry {
    uint32_t key;
    int mt;
};

constexpr uint32_t F(const char (&s)[5])
{
    return SCMN_FCC(s[0], s[1], s[2], s[3]);
}

constexpr Entry kVideo[] = {
    {F("MP4V"), 102}, {F("mp4v"), 102}, {F("DIVX"), 102}, {F("divx"), 102},
    {F("XVID"), 102}, {F("xvid"), 102}, {F("DX50"), 102}, {F("dx50"), 102},
    {F("DIV4"), 102}, {F("div4"), 102}, {F("FMP4"), 102}, {F("M4S2"), 102},
    {F("m4s2"), 102},
    {F("H263"), 103}, {F("h263"), 103}, {F("d263"), 103}, {F("s263"), 103},
    {F("AVC1"), 104}, {F("avc1"), 104}, {F("avcC"), 104}, {F("H264"), 104},
    {F("h264"), 104}, {F("X264"), 104}, {F("x264"), 104},
    {F("WMV1"), 105}, {F("wmv1"), 105},
    {F("WMV2"), 106}, {F("wmv2"), 106},
    {F("WMV3"), 107}, {F("wmv3"), 107},
    {F("DIV3"), 110}, {F("div3"), 110},
    {F("RV10"), 113}, {F("RV20"), 114}, {F("RV30"), 115}, {F("RV40"), 116},
    {F("MP43"), 117}, {F("mp43"), 117},
    {F("WVC1"), 118}, {F("wvc1"), 118}, {F("vc-1"), 118},
    {F("VP80"), 119},
    {F("hvc1"), 120}, {F("hev1"), 120}, {F("hvcC"), 120}, {F("smhC"), 120},
    {F("VP90"), 121},
};

constexpr Entry kAudio[] = {
    {1, 300}, {6, 301}, {7, 302}, {0x50, 304}, {0x55, 305},
    {0xFF, 306}, {F("aac "), 306}, {F("mp4a"), 306},
    {0x2000, 307}, {0x2001, 308},
    {F("samr"), 309}, {F("sawb"), 310}, {F("sqcp"), 311}, {F("dqcp"), 311},
    {0x160, 312}, {0x161, 312}, {0x162, 313}, {0x163, 314},
    {F("evrc"), 321}, {0xF1AC, 322}, {0x2674F, 323},
    {F("sipr"), 331}, {F("cook"), 332}, {F("Opus"), 334},
};

constexpr Entry kDrm[] = {
    {F("DIVX"), 1100}, {F("divx"), 1100},
};

constexpr Entry kSub[] = {
    {F("SSRT"), 3000},
    {F("tx3g"), 3006}, {F("TX3G"), 3006}, {F("sbtl"), 3006}, {F("SBTL"), 3006},
    {F("SASS"), 3007}, {F("SSSA"), 3008},
};

template <size_t N>
int lookup(const Entry (&table)[N], uint32_t fcc, int other)
{
    for (const Entry &e : table)
        if (e.key == fcc)
            return e.mt;
    return other;
}

}  // namespace

extern "C" {

int scmn_fcc2mt_aud(unsigned fcc) { return lookup(kAudio, fcc, SCMN_MT_AUDIO_OTHER); }
int scmn_fcc2mt_vid(unsigned fcc) { return lookup(kVideo, fcc, SCMN_MT_VIDEO_OTHER); }
int scmn_fcc2mt_drm(unsigned fcc) { return lookup(kDrm, fcc, SCMN_MT_DRM_OTHER); }
int scmn_fcc2mt_sub(unsigned fcc) { return lookup(kSub, fcc, SCMN_MT_SUB_OTHER); }

int scmn_fcc2mt(unsigned fcc)
{
    int mt = scmn_fcc2mt_aud(fcc);
    if (mt != SCMN_MT_AUDIO_OTHER)
        return mt;
    mt = scmn_fcc2mt_vid(fcc);
    if (mt != SCMN_MT_VIDEO_OTHER)
        return mt;
    mt = scmn_fcc2mt_drm(fcc);
    if (mt != SCMN_MT_DRM_OTHER)
        return mt;
    return scmn_fcc2mt_sub(fcc);
}

}  // extern "C"
