// The engine's send side for a media stream.
#include <velotra/MediaStream.h>

#include <velotra/MediaLog.h>

namespace velotra {

MediaSendSideRef MediaStreamSides::createOutputStream(MediaStream *stream, uint32_t payloadId, MediaFormatType type)
{
    (void)stream;
    (void)payloadId;
    (void)type;
    __media_log_print(6, "MediaStreamCPP", "%s, no send side in this build", __FUNCTION__);
    return nullptr;
}

}  // namespace velotra
