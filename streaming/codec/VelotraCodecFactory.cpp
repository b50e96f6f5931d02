#include <velotra/VLAMRCodec.h>
#include <velotra/VLH264Decoder.h>
#include <velotra/VLH264Encoder.h>
#include <velotra/VelotraCodecFactory.h>

namespace velotra {

android::sp<android::MediaSource> VelotraCodecFactory::createCodec(
    uint32_t payloadId, MediaFormatType type, bool isEncoder,
    const android::sp<android::MediaSource> &source, const MediaDescriptionRef &desc,
    const android::sp<android::AMessage> &notify)
{
    switch (type) {
    case kMediaFormatAMR:
    case kMediaFormatAMRWB:
        if (isEncoder)
            return new VLAMREncode(payloadId, type, desc, source, notify);
        return new VLAMRDecode(payloadId, type, desc, source, notify);
    case kMediaFormatH264:
        if (isEncoder)
            return new VLH264Encoder(payloadId, type, desc, source, notify);
        return new VLH264Decoder(payloadId, type, desc, source, notify);
    default:
        return nullptr;
    }
}

}  // namespace velotra
