// Common ground of the audio and video jitter buffers: it keeps the payload id, format type,
// description and notifier, and stores the assembler callback for the derived class to call.
#define LOG_TAG "JitterBuffer"
#include <log/log.h>
#include <velotra/JitterBuffer.h>

namespace velotra {

JitterBuffer::JitterBuffer(uint32_t payloadId, MediaFormatType type,
                           const MediaDescriptionRef &desc,
                           const android::sp<android::AMessage> &notify)
    : mIsAudio(false), mPayloadId(payloadId), mFormatType(type), mMediaDesc(desc), mNotify(notify)
{
    // Without a description mIsAudio stays false.
    if (desc != nullptr) {
        android::Mutex::Autolock l(desc->mLock);
        mIsAudio = desc->mIsAudio;
    }
    ALOGV("%s, payload:%u, %s called.", media(), mPayloadId, __PRETTY_FUNCTION__);
}

JitterBuffer::~JitterBuffer()
{
    ALOGV("%s, payload:%u, %s called.", media(), mPayloadId, __PRETTY_FUNCTION__);
}

android::status_t JitterBuffer::registerCallback(assembler_callback_t cb, void *cookie)
{
    ALOGV("%s, payload:%u, %s called.", media(), mPayloadId, __PRETTY_FUNCTION__);
    android::Mutex::Autolock l(mLock);
    // Both change under one lock, so a reader holding mLock never pairs a function with another's
    // cookie.
    mCallBackfunc = cb;
    mCallBackCookie = cookie;
    return android::OK;
}

}  // namespace velotra
