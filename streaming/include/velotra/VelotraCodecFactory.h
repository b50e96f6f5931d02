// Builds the direct codec of one stream direction (AMR, AMR-WB; H.264
// has none in this build yet), or an empty reference.
#ifndef VELOTRA_VELOTRACODECFACTORY_H
#define VELOTRA_VELOTRACODECFACTORY_H

#include <media/stagefright/MediaSource.h>
#include <media/stagefright/foundation/AMessage.h>
#include <velotra/MediaDescription.h>

namespace velotra {

class VelotraCodecFactory {
public:
    static android::sp<android::MediaSource> createCodec(uint32_t payloadId, MediaFormatType type,
                                                         bool isEncoder,
                                                         const android::sp<android::MediaSource> &source,
                                                         const MediaDescriptionRef &desc,
                                                         const android::sp<android::AMessage> &notify);
};

}  // namespace velotra

#endif
