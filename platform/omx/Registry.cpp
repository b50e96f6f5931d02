// The fake components this service knows, by name. The names follow
// media_codecs.xml beside this file: software ("OMX.google.", and the
// chip's "OMX.TOLQUIN.VIDEO." without "HW.") and the chip's hardware
// video components ("OMX.TOLQUIN.VIDEO.HW.").
#include <platform/omx_fake.h>

#include <OMX_Audio.h>

namespace platform {

namespace {

std::vector<FakeComponentSpec> builtIn()
{
    std::vector<FakeComponentSpec> v;
    auto video = [&](const char *name, const char *mime, bool enc, OMX_VIDEO_CODINGTYPE coding, bool hw) {
        FakeComponentSpec s;
        s.name = name;
        s.mime = mime;
        s.encoder = enc;
        s.coding = coding;
        s.contiguousIn = s.contiguousOut = hw;
        if (enc)
            s.colorFormats = {OMX_COLOR_FormatYUV420SemiPlanar, OMX_COLOR_FormatYUV420Planar};
        if (coding == OMX_VIDEO_CodingAVC)
            s.profileLevels = {{OMX_VIDEO_AVCProfileBaseline, OMX_VIDEO_AVCLevel31},
                               {OMX_VIDEO_AVCProfileMain, OMX_VIDEO_AVCLevel31}};
        else if (coding == OMX_VIDEO_CodingH263)
            s.profileLevels = {{OMX_VIDEO_H263ProfileBaseline, OMX_VIDEO_H263Level45}};
        else
            s.profileLevels = {{OMX_VIDEO_MPEG4ProfileSimple, OMX_VIDEO_MPEG4Level3}};
        v.push_back(s);
    };
    video("OMX.TOLQUIN.VIDEO.HW.KOVA6410DECODER", "video/avc", false, OMX_VIDEO_CodingAVC, true);
    video("OMX.TOLQUIN.VIDEO.HW.PELORNDECODER", "video/3gpp", false, OMX_VIDEO_CodingH263, true);
    video("OMX.TOLQUIN.VIDEO.H263DECODER", "video/3gpp", false, OMX_VIDEO_CodingH263, false);
    video("OMX.google.h264.decoder", "video/avc", false, OMX_VIDEO_CodingAVC, false);
    video("OMX.google.h263.decoder", "video/3gpp", false, OMX_VIDEO_CodingH263, false);
    video("OMX.google.mpeg4.decoder", "video/mp4v-es", false, OMX_VIDEO_CodingMPEG4, false);
    video("OMX.TOLQUIN.VIDEO.HW.KOVA6410ENCODER", "video/avc", true, OMX_VIDEO_CodingAVC, true);
    video("OMX.google.h264.encoder", "video/avc", true, OMX_VIDEO_CodingAVC, false);
    video("OMX.google.h263.encoder", "video/3gpp", true, OMX_VIDEO_CodingH263, false);
    video("OMX.google.mpeg4.encoder", "video/mp4v-es", true, OMX_VIDEO_CodingMPEG4, false);
    video("OMX.QNF.h264.decoder", "video/avc", false, OMX_VIDEO_CodingAVC, false);
    auto audio = [&](const char *name, const char *mime, bool enc, OMX_AUDIO_CODINGTYPE coding) {
        FakeComponentSpec s;
        s.name = name;
        s.mime = mime;
        s.encoder = enc;
        s.domain = OMX_PortDomainAudio;
        s.audioCoding = coding;
        s.colorFormats = {OMX_COLOR_FormatUnused};
        v.push_back(s);
    };
    audio("OMX.google.amrnb.encoder", "audio/3gpp", true, OMX_AUDIO_CodingAMR);
    audio("OMX.google.amrwb.encoder", "audio/amr-wb", true, OMX_AUDIO_CodingAMR);
    audio("OMX.google.amrnb.decoder", "audio/3gpp", false, OMX_AUDIO_CodingAMR);
    audio("OMX.google.amrwb.decoder", "audio/amr-wb", false, OMX_AUDIO_CodingAMR);
    audio("OMX.google.aac.encoder", "audio/mp4a-latm", true, OMX_AUDIO_CodingAAC);
    audio("OMX.google.aac.decoder", "audio/mp4a-latm", false, OMX_AUDIO_CodingAAC);
    audio("OMX.google.raw.decoder", "audio/raw", false, OMX_AUDIO_CodingPCM);
    return v;
}

android::Mutex gLock;
std::vector<FakeComponentSpec> &components()
{
    static std::vector<FakeComponentSpec> v = builtIn();
    return v;
}

}  // namespace

void omx_register_fake_component(const FakeComponentSpec &spec)
{
    android::Mutex::Autolock l(gLock);
    for (auto &c : components())
        if (c.name == spec.name) {
            c = spec;
            return;
        }
    components().push_back(spec);
}

bool omx_find_fake_component(const std::string &name, FakeComponentSpec *spec)
{
    android::Mutex::Autolock l(gLock);
    for (const auto &c : components())
        if (c.name == name) {
            *spec = c;
            return true;
        }
    return false;
}

}  // namespace platform
