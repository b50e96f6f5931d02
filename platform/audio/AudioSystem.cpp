#include <media/AudioSystem.h>

#include <atomic>
#include <cmath>

namespace android {

namespace {
std::atomic<float> gMasterVolume{1.0f};
}

status_t AudioSystem::setMasterVolume(float value)
{
    if (!std::isfinite(value))
        return BAD_VALUE;
    gMasterVolume.store(value, std::memory_order_relaxed);
    return NO_ERROR;
}

status_t AudioSystem::getMasterVolume(float *volume)
{
    if (volume == nullptr)
        return BAD_VALUE;
    *volume = gMasterVolume.load(std::memory_order_relaxed);
    return NO_ERROR;
}

}  // namespace android
