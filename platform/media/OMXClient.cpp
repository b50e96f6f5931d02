#include <media/stagefright/OMXClient.h>

#include <media/IOMX.h>

#include <atomic>

namespace android {

namespace {
std::atomic<OMXClient::ServiceMaker> gMaker{nullptr};
}

OMXClient::OMXClient() = default;
OMXClient::~OMXClient() = default;

void OMXClient::setServiceMaker(ServiceMaker maker) { gMaker.store(maker); }

status_t OMXClient::connect()
{
    if (mOMX != nullptr)
        return OK;
    const ServiceMaker maker = gMaker.load();
    if (maker != nullptr)
        mOMX = maker();
    return mOMX != nullptr ? OK : NO_INIT;
}

void OMXClient::disconnect() { mOMX.clear(); }

sp<IOMX> OMXClient::interface() { return mOMX; }

}  // namespace android
