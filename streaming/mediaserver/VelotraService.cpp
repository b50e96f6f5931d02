// Publishes one service object under the name Velotra.Media and hands out the objects its clients
// work through. startVelotraServer is the way in: instantiate fetches the singleton and registers
// it with the binder service manager. The media managers, one for each mode, and the video phone
// are fetched on first request and kept, so later callers share them, whereas a recorder is new
// for each call. mLock guards the kept pointers. The CP path takes mCPCreateLock first and mLock
// inside it, an order that new code has to keep to avoid a deadlock.
#define LOG_TAG "VelotraService"
#include <velotra/CallRecorder.h>
#include <velotra/IMSVideoPhoneClient.h>
#include <velotra/VelotraService.h>

#include <binder/IServiceManager.h>
#include <log/log.h>
#include <velotra/MediaManager.h>
#include <velotra/MediaManagerClient.h>

namespace velotra {

template class VELOTRA_EXPORT SingletonT<VelotraService>;

VelotraService::VelotraService()
{
    // Created once and kept until the process ends, whoever else holds it.
    incStrong(this);
    ALOGV("VelotraService created");
}

VelotraService::~VelotraService()
{
    ALOGV("VelotraService destroyed");
    mVideoPhone.clear();
    mCPManager.clear();
    mAPManager.clear();
}

VelotraService *VelotraService::instantiate()
{
    VelotraService *s = SingletonT<VelotraService>::getInstance();
    const android::status_t st = android::defaultServiceManager()->addService(android::String16("Velotra.Media"), s, false);
    // A failed registration is logged and the object is returned all the same, so a non-null
    // result does not tell the caller that clients can find the service.
    if (st != android::OK)
        ALOGE("cannot register Velotra.Media: %d", int(st));
    return s;
}

// Every call makes a new recorder object, serving one recording.
android::sp<IVLCallRecorder> VelotraService::getCallRecorder(bool isAudio)
{
    ALOGI("%s", __PRETTY_FUNCTION__);
    android::Mutex::Autolock l(mLock);
    return new VLCallRecorderClient(isAudio);
}

android::sp<IMediaManager> VelotraService::getVelotraManager(bool isCPMode)
{
    ALOGI("%s isCPMode is %d", __PRETTY_FUNCTION__, isCPMode);
    if (isCPMode) {
        // The CP-mode manager looks for the CP's service, which can take
        // seconds; only CP-mode callers wait for it, never the other getters.
        android::Mutex::Autolock create(mCPCreateLock);
        {
            android::Mutex::Autolock l(mLock);
            ALOGI("%s isCPMode is1 %d", __PRETTY_FUNCTION__, isCPMode);
            if (mCPManager != nullptr)
                return mCPManager;
        }
        ALOGI("%s isCPMode is2 %d", __PRETTY_FUNCTION__, isCPMode);
        android::sp<IMediaManager> made = new MediaManagerClient(true);
        // mCPCreateLock is still held here: a second CP caller waits, then finds mCPManager set by
        // the check above and creates nothing.
        android::Mutex::Autolock l(mLock);
        mCPManager = made;
        return mCPManager;
    }
    android::Mutex::Autolock l(mLock);
    ALOGI("%s isCPMode is1 %d", __PRETTY_FUNCTION__, isCPMode);
    if (mAPManager == nullptr) {
        ALOGI("%s isCPMode is2 %d", __PRETTY_FUNCTION__, isCPMode);
        mAPManager = new MediaManagerClient(false);
    }
    return mAPManager;
}

android::sp<IIMSVideoPhone> VelotraService::getIMSVideoPhone()
{
    ALOGI("%s", __PRETTY_FUNCTION__);
    android::Mutex::Autolock l(mLock);
    if (mVideoPhone == nullptr)
        mVideoPhone = IMSVideoPhoneClient::instance();
    return mVideoPhone;
}

}  // namespace velotra

extern "C" velotra::VelotraService *startVelotraServer(void)
{
    __android_log_print(ANDROID_LOG_INFO, "VelotraServer", "Startup VelotraService");
    return velotra::VelotraService::instantiate();
}
