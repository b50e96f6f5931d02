// omxCodecT's configuration of an H.264 decoder from outside bytes: the
// "avcc" parameter-set record (parseAVCCodecSpecificData) and the output
// format built from the component's port records (frame size and crop).
// Input: width (2 bytes LE), height (2), crop left, top, width, height
// (2 each), then the record.
#include <android/log.h>
#include <platform/log_capture.h>
#include <platform/omx_fake.h>
#include <platform/test_root.h>
#include <velotra/omxCodecT.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using android::sp;
using velotra::omxCodecT;

namespace {

class NullSource : public android::MediaSource {
public:
    android::status_t start(android::MetaData *) override { return 0; }
    android::status_t stop() override { return 0; }
    sp<android::MetaData> getFormat() override { return new android::MetaData(); }
    android::status_t read(android::MediaBuffer **, const ReadOptions *) override { return -1011; }
};

sp<platform::FakeOMX> gOmx;

unsigned le16(const uint8_t *p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    const std::string root = platform_test::make_root("omxfuzz");
    setenv("PLATFORM_ROOT", root.c_str(), 1);
    std::filesystem::create_directories(root + "/etc");
    std::ofstream(root + "/etc/media_codecs.xml")
        << "<MediaCodecs><Decoders><MediaCodec name=\"OMX.google.h264.decoder\" type=\"video/avc\" />"
           "</Decoders></MediaCodecs>";
    gOmx = new platform::FakeOMX();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 12)
        return 0;
    platform::FakeFaults faults;
    faults.crop.nLeft = OMX_S32(int16_t(le16(data + 4)));
    faults.crop.nTop = OMX_S32(int16_t(le16(data + 6)));
    faults.crop.nWidth = le16(data + 8);
    faults.crop.nHeight = le16(data + 10);
    gOmx->clearRecords();
    gOmx->setFaults("OMX.google.h264.decoder", faults);
    sp<android::MetaData> meta = new android::MetaData();
    meta->setCString(android::kKeyMIMEType, "video/avc");
    meta->setInt32(android::kKeyWidth, int32_t(le16(data)));
    meta->setInt32(android::kKeyHeight, int32_t(le16(data + 2)));
    meta->setData(velotra::omxkeys::kKeyAVCC, 0, data + 12, size - 12);
    sp<android::MediaSource> codec = omxCodecT::Create(gOmx, meta, false, new NullSource());
    if (codec != nullptr) {
        int32_t l, t, r, b;
        sp<android::MetaData> fmt = codec->getFormat();
        if (fmt != nullptr)
            fmt->findRect(velotra::omxkeys::kKeyCropRect, &l, &t, &r, &b);
    }
    return 0;
}
