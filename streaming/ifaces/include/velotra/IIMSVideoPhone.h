// IMS video-phone interface (its operations come with the video phone).
#ifndef VELOTRA_IIMSVIDEOPHONE_H
#define VELOTRA_IIMSVIDEOPHONE_H

#include <binder/IInterface.h>
#include <velotra/Export.h>

namespace velotra {

class VELOTRA_EXPORT IIMSVideoPhone : public android::IInterface {
public:
    DECLARE_META_INTERFACE(IMSVideoPhone)
};

class VELOTRA_EXPORT BpIMSVideoPhone : public android::BpInterface<IIMSVideoPhone> {
public:
    explicit BpIMSVideoPhone(const android::sp<android::IBinder> &impl);
};

}  // namespace velotra

#endif
