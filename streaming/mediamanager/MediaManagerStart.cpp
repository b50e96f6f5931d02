// Service start of the media manager: Init and the service thread.
#define LOG_TAG "MediaManager"
#include <velotra/MediaManager.h>

#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <log/log.h>
#include <velotra/VelotraService.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace velotra {

template class VELOTRA_EXPORT SingletonT<MediaManager>;

// Registers the service, releases the starter and joins the binder pool.
class VelotraServiceThread : public android::RefBase {
public:
    explicit VelotraServiceThread(MediaManager *m) : mManager(m) {}
    ~VelotraServiceThread() override
    {
        ALOGV("%s, VelotraServiceThread::deConstructor is called", __func__);
    }

    void run(const char *name, int priority)
    {
        android::sp<VelotraServiceThread> self(this);
        std::thread([self, name = std::string(name), priority] {
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            // Raised where the process may; the service works without it.
            setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), priority);
            while (self->threadLoop()) {
            }
        }).detach();
    }

private:
    bool threadLoop()
    {
        android::sp<android::ProcessState> ps = android::ProcessState::self();
        android::defaultServiceManager();
        ALOGI("Startup VelotraService");
        VelotraService *s = VelotraService::instantiate();
        {
            android::Mutex::Autolock l(mManager->mStartLock);
            mManager->mService = s;
            mManager->mServiceRegistered = true;
            mManager->mStartCond.signal();
        }
        ps->startThreadPool();
        android::IPCThreadState::self()->joinThreadPool(true);
        ALOGV("%s, %d", __func__, __LINE__);
        return false;
    }
    MediaManager *const mManager;
};

Media_Ret_t MediaManager::Init(void *context, Media_CallBack_t callback)
{
    android::Mutex::Autolock l(mApiLock);
    if (mInitialized) {
        ALOGE("%s, %d,Media already initialized", __func__, __LINE__);
        return -1;
    }
    mContext = context;
    mCallback = callback;
    startVelotraService();
    mInitialized = true;
    return 0;
}

Media_Ret_t MediaManager::startVelotraService()
{
    if (mServiceThread != nullptr) {
        ALOGE("%s,%d,VelotraService Already start", __func__, __LINE__);
        return -1;
    }
    android::sp<VelotraServiceThread> thread = new VelotraServiceThread(this);
    mServiceThread = thread;
    thread->run("VelotraService Start", -16);
    {
        android::Mutex::Autolock l(mStartLock);
        while (!mServiceRegistered)
            mStartCond.wait(mStartLock);
    }
    ALOGV("%s", __func__);
    return 0;
}

void MediaManager::stopVelotraService()
{
    ALOGV("%s, %d", __func__, __LINE__);
    ALOGV("%s, %d", __func__, __LINE__);
}

void MediaManager::setCallBackFunc(void *context, Media_CallBack_t callback)
{
    android::Mutex::Autolock l(mApiLock);
    mContext = context;
    mCallback = callback;
}

bool MediaManager::Initialized()
{
    android::Mutex::Autolock l(mApiLock);
    return mInitialized;
}

VelotraService *MediaManager::getMediaStreamService()
{
    android::Mutex::Autolock l(mStartLock);
    return mService;
}

void MediaManager::setMediaStreamService(VelotraService *service)
{
    android::Mutex::Autolock l(mStartLock);
    mService = service;
}

}  // namespace velotra
