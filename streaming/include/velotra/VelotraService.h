// The registered "Velotra.Media" object: hands out the media manager of
// a mode, call recorders and the IMS video phone.
#ifndef VELOTRA_VELOTRASERVICE_H
#define VELOTRA_VELOTRASERVICE_H

#include <utils/Mutex.h>
#include <velotra/IVelotraService.h>
#include <velotra/SingletonT.h>

namespace velotra {

class VELOTRA_EXPORT VelotraService : public BnVelotraService {
public:
    VelotraService();
    ~VelotraService() override;

    // Adds the singleton to the service manager as "Velotra.Media" (a
    // failed add goes unnoticed) and returns it.
    static VelotraService *instantiate();

    android::sp<IVLCallRecorder> getCallRecorder(bool isAudio) override;
    android::sp<IMediaManager> getVelotraManager(bool isCPMode) override;
    android::sp<IIMSVideoPhone> getIMSVideoPhone() override;

private:
    android::Mutex mLock;
    // Serialises the creation of the CP-mode manager, which waits for the
    // CP; the service lock is not held meanwhile.
    android::Mutex mCPCreateLock;
    android::sp<IMediaManager> mAPManager;
    android::sp<IMediaManager> mCPManager;
    android::sp<IIMSVideoPhone> mVideoPhone;
};

}  // namespace velotra

// Registers the service on the calling thread; the host runs the pool.
extern "C" VELOTRA_EXPORT velotra::VelotraService *startVelotraServer(void);

#endif
