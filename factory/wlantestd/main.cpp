// wlantestd: registers the WLAN test service and serves it on the binder
// thread pool, the main thread joining the pool.
#include "WlanDutService.h"

#include <android/log.h>
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>

#include <cstdio>

#define MAIN_LOG(...) __android_log_print(ANDROID_LOG_ERROR, "wlandutservice", __VA_ARGS__)

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    android::sp<android::ProcessState> proc(android::ProcessState::self());
    android::sp<android::IServiceManager> sm = android::defaultServiceManager();
    std::printf("hello!!!\n");
    if (sm == nullptr) {
        std::printf("Unable to get default service manager!\n");
        MAIN_LOG("Unable to get default service manager!");
        return 20;
    }
    std::printf("Got defaultServiceManager\n");
    MAIN_LOG("Got defaultServiceManager\n");
    wlantest::WlanDutService::instantiate();
    MAIN_LOG("End of WlanDutService::instantiate()");
    android::ProcessState::self()->startThreadPool();
    MAIN_LOG("End of ProcessState::self()->startThreadPool()");
    android::IPCThreadState::self()->joinThreadPool();
    MAIN_LOG("End of IPCThreadState::self()->joinThreadPool()");
    return 0;
}
