// Serves buffers of varying size from groups whose buffer sizes rise in steps of mBoundary. A
// request is mapped to a group by its size, missing groups are added on demand, and the group then
// supplies the buffer.
#define LOG_TAG "MediaBufferPool"
#include <log/log.h>
#include <velotra/MediaBufferPool.h>

#include <cerrno>
#include <new>

extern "C" {
// These limits keep the step between 1 << 3 = 8 bytes and 1 << 20 = 1 MiB.
const uint32_t kMinBoundaryIndex = 3;
const uint32_t kMaxBoundaryIndex = 20;
}

namespace velotra {

MediaBufferPool::MediaBufferPool(size_t index, size_t num)
{
    if (index < kMinBoundaryIndex)
        index = kMinBoundaryIndex;
    if (index > kMaxBoundaryIndex)
        index = kMaxBoundaryIndex;
    mIndex = uint32_t(index);
    mBoundary = mNextSize = uint32_t(1) << mIndex;
    ALOGV("func:%s index:%u, boundary:0X%X", __func__, mIndex, mBoundary);
    ALOGV("func:%s init num :%u", __func__, unsigned(num));
    if (add_group_num(num) != android::OK)
        ALOGE("func:%s add num :%u failed", __func__, unsigned(num));
}

MediaBufferPool::~MediaBufferPool()
{
    ALOGV("func:%s index:%u, boundary:0X%X", __func__, mIndex, mBoundary);
}

// Apart from the constructor, callers must hold mLock. New groups start without buffers, so adding
// one costs little.
android::status_t MediaBufferPool::add_group_num(size_t num)
{
    for (size_t i = 0; i < num; i++) {
        MediaBufferGroupT *group = new (std::nothrow) MediaBufferGroupT(mNextSize, 0, "MediaBufferPool");
        if (!group)
            return -ENOMEM;
        mGroups.push_back(group);
        mNextSize += mBoundary;
    }
    return android::OK;
}

MediaBufferWrapper *MediaBufferPool::acquire_buffer(size_t size)
{
    if (size > kMaxRequest) {
        ALOGE("func:%s request of %zu bytes refused", __func__, size);
        return nullptr;
    }
    // Group k holds buffers of (k + 1) * mBoundary bytes, more than asked for. With a step of
    // 2048, 5000 bytes give k = 2 and a 6144-byte buffer; exactly 2048 gives k = 1.
    const size_t k = size >> mIndex;
    MediaBufferGroupRef group;
    {
        android::Mutex::Autolock l(mLock);
        if (k >= mGroups.size() && add_group_num(k + 1 - mGroups.size()) != android::OK)
            return nullptr;
        group = mGroups[k];
    }
    // Called after mLock is released, so a group that has to grow doesn't hold up requests to the
    // others.
    return group->acquire_buffer();
}

size_t MediaBufferPool::groupCount()
{
    android::Mutex::Autolock l(mLock);
    return mGroups.size();
}

MediaBufferGroupRef MediaBufferPool::group(size_t k)
{
    android::Mutex::Autolock l(mLock);
    return k < mGroups.size() ? mGroups[k] : nullptr;
}

}  // namespace velotra
