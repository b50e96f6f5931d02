// The platform's list of codec components with their types and quirks,
// read once from "/etc/media_codecs.xml" (under PLATFORM_ROOT):
//   <MediaCodecs>
//     <Decoders>
//       <MediaCodec name="OMX.vendor.h264.decoder" type="video/avc">
//         <Quirk name="requires-allocate-on-input-ports" />
//       </MediaCodec>
//     </Decoders>
//     <Encoders> ... </Encoders>
//   </MediaCodecs>
// A MediaCodec may give its types as <Type name="..."/> children instead.
#ifndef STAGEFRIGHT_MEDIACODECLIST_H
#define STAGEFRIGHT_MEDIACODECLIST_H

#include <media/stagefright/foundation/AString.h>
#include <utils/Errors.h>
#include <utils/Vector.h>

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#define MEDIA_API __attribute__((visibility("default")))

namespace android {

class MEDIA_API MediaCodecList {
public:
    // Null when the file is missing or does not parse.
    static const MediaCodecList *getInstance();

    // Index of the first codec at or after startIndex for the type and
    // direction, or -ENOENT.
    ssize_t findCodecByType(const char *type, bool encoder, size_t startIndex = 0) const;
    ssize_t findCodecByName(const char *name) const;
    size_t countCodecs() const { return mCodecs.size(); }
    const char *getCodecName(size_t index) const;
    bool isEncoder(size_t index) const;
    bool codecHasQuirk(size_t index, const char *quirkName) const;
    status_t getSupportedTypes(size_t index, Vector<AString> *types) const;

    // Parses a list from text; InitCheck tells whether it did.
    explicit MediaCodecList(const std::string &xml);
    status_t initCheck() const { return mInitCheck; }

    // Tests: forget the loaded list; the next getInstance reads the file again.
    static void reset();

private:
    struct CodecInfo {
        std::string name;
        bool encoder;
        std::vector<std::string> types;
        std::vector<std::string> quirks;
    };
    status_t parse(const std::string &xml);
    std::vector<CodecInfo> mCodecs;
    status_t mInitCheck;
};

}  // namespace android

namespace velotra {
using android::MediaCodecList;
}  // namespace velotra

#endif
