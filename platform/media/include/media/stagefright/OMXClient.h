// The client of the platform's OMX service: connect makes the interface,
// disconnect drops it. The service itself is the OMX stand-in's, which
// installs its maker when it is loaded.
#ifndef STAGEFRIGHT_OMXCLIENT_H
#define STAGEFRIGHT_OMXCLIENT_H

#include <utils/Errors.h>
#include <utils/RefBase.h>

#define MEDIA_API __attribute__((visibility("default")))

namespace android {

class IOMX;

class MEDIA_API OMXClient {
public:
    typedef sp<IOMX> (*ServiceMaker)();

    OMXClient();
    ~OMXClient();
    OMXClient(const OMXClient &) = delete;
    OMXClient &operator=(const OMXClient &) = delete;

    // OK, or NO_INIT when the process has no OMX service.
    status_t connect();
    void disconnect();
    sp<IOMX> interface();

    // The OMX stand-in's hook; null removes it.
    static void setServiceMaker(ServiceMaker maker);

private:
    sp<IOMX> mOMX;
};

}  // namespace android

#endif
