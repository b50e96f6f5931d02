// Keeps a set of equal-sized buffers for reuse. mBuffers owns all of them, while the free ones
// also form a list that starts at mFirstBuffer and is linked through the buffers themselves.
// acquire_buffer() takes the head of that list and signalBufferReturned() puts a buffer back
// there; an empty list makes the group grow. mLock guards both structures.
#define LOG_TAG "MediaBufferPool"
#include <log/log.h>
#include <velotra/MediaBufferGroupT.h>
#include <velotra/VLCheck.h>

#include <atomic>
#include <new>

namespace velotra {

namespace {
// Totals over all groups in the process; relaxed order is enough because no other data depends on
// them.
std::atomic<uint64_t> g_grows{0}, g_grownBuffers{0};
}

uint64_t MediaBufferGroupT::growCount()
{
    return g_grows.load(std::memory_order_relaxed);
}

uint64_t MediaBufferGroupT::grownBuffers()
{
    return g_grownBuffers.load(std::memory_order_relaxed);
}

MediaBufferGroupT::MediaBufferGroupT(size_t size, size_t num, const char *name)
    : mName(name), mBufferSize(size), mFirstBuffer(nullptr)
{
    __android_log_print(ANDROID_LOG_VERBOSE, mName, "func:%s called., size:%u, num:%u", __func__,
                        unsigned(size), unsigned(num));
    android::Mutex::Autolock l(mLock);
    if (num != 0 && addMediaBuffer(num) != android::OK)
        __android_log_print(ANDROID_LOG_ERROR, mName, "func:%s add MediaBuffer failed., num:%u ",
                            __func__, unsigned(num));
}

// Each buffer must be back, with no references left, before the group goes away.
MediaBufferGroupT::~MediaBufferGroupT()
{
    __android_log_print(ANDROID_LOG_VERBOSE, mName, "func:%s called.", __func__);
    android::Mutex::Autolock l(mLock);
    for (size_t i = 0; i < mBuffers.size(); i++) {
        VL_CHECK_EQ(mBuffers[i]->refcount(), 0);
        mBuffers[i]->setObserver(nullptr);
        delete mBuffers[i];
    }
    mBuffers.clear();
}

// Takes no lock, so the caller must hold mLock. Running out of memory after at least one new
// buffer still counts as success.
android::status_t MediaBufferGroupT::addMediaBuffer(size_t num)
{
    __android_log_print(ANDROID_LOG_WARN, mName, "func:%s called,num:%u.", __func__, unsigned(num));
    if (num == 0)
        num = 1;
    for (size_t i = 0; i < num; i++) {
        MediaBufferWrapper *buffer = new (std::nothrow) MediaBufferWrapper(mBufferSize);
        if (!buffer)
            return i > 0 ? android::OK : android::NO_MEMORY;
        buffer->setObserver(this);
        buffer->setNextBuffer(mFirstBuffer);
        mFirstBuffer = buffer;
        mBuffers.push_back(buffer);
    }
    return android::OK;
}

void MediaBufferGroupT::signalBufferReturned(android::MediaBuffer *buffer)
{
    android::Mutex::Autolock l(mLock);
    buffer->setNextBuffer(mFirstBuffer);
    mFirstBuffer = buffer;
}

MediaBufferWrapper *MediaBufferGroupT::acquire_buffer()
{
    MediaBufferWrapper *buffer;
    {
        android::Mutex::Autolock l(mLock);
        if (mFirstBuffer == nullptr) {
            const size_t before = mBuffers.size();
            // Doubles the group: 4 buffers become 8. A group with none asks for 0, which
            // addMediaBuffer() raises to 1.
            const android::status_t st = addMediaBuffer(before);
            g_grows.fetch_add(1, std::memory_order_relaxed);
            g_grownBuffers.fetch_add(mBuffers.size() - before, std::memory_order_relaxed);
            if (st != android::OK)
                return nullptr;
        }
        buffer = static_cast<MediaBufferWrapper *>(mFirstBuffer);
        mFirstBuffer = buffer->nextBuffer();
        buffer->setNextBuffer(nullptr);
    }
    // Safe to do unlocked, as the buffer is off the list and belongs to this caller. The resets
    // clear what its last user left.
    buffer->add_ref();
    buffer->reset();
    buffer->clearInfo();
    return buffer;
}

size_t MediaBufferGroupT::bufferCount()
{
    android::Mutex::Autolock l(mLock);
    return mBuffers.size();
}

}  // namespace velotra
