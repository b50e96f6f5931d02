#define LOG_TAG "MediaSource"
#include <log/log.h>
#include <media/stagefright/MediaErrors.h>
#include <velotra/MediaSourceT.h>
#include <velotra/VLCheck.h>

namespace velotra {

android::status_t MediaSourceT::pause()
{
    return android::ERROR_UNSUPPORTED;
}

android::status_t MediaSourceT::resume()
{
    return android::ERROR_UNSUPPORTED;
}

android::status_t MediaSourceT::setBuffers(const std::vector<android::MediaBuffer *> &)
{
    return android::ERROR_UNSUPPORTED;
}

android::status_t MediaSourceT::readBlock(android::MediaBuffer **, int64_t)
{
    ALOGE("%s  can not be here", __PRETTY_FUNCTION__);
    VL_CHECK(0);
    return android::UNKNOWN_ERROR;
}

android::status_t MediaSourceT::readVecBlock(MediaBufferVec &, int64_t)
{
    ALOGE("%s  can not be here", __PRETTY_FUNCTION__);
    VL_CHECK(0);
    return android::UNKNOWN_ERROR;
}

android::status_t MediaSourceT::setConfig(android::MetaData *)
{
    ALOGE("%s  can not be here", __PRETTY_FUNCTION__);
    VL_CHECK(0);
    return android::UNKNOWN_ERROR;
}

}  // namespace velotra
