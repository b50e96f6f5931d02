// The receive side's OMX client and the OMX decoders it makes.
#include <velotra/InputStreamHost.h>

#include <platform/omx_fake.h>
#include <velotra/omxCodecT.h>

namespace velotra {

using android::sp;

OMXClient::OMXClient() = default;
OMXClient::~OMXClient() = default;

android::status_t OMXClient::connect()
{
    if (mOMX == nullptr) {
        // The platform's in-process OMX service.
        mOMX = new platform::FakeOMX();
        ++mConnects;
    }
    return mOMX != nullptr ? android::OK : android::UNKNOWN_ERROR;
}

void OMXClient::disconnect() { mOMX.clear(); }

sp<android::IOMX> OMXClient::interface() const { return mOMX; }

sp<android::MediaSource> InputStreamHost::createOmxDecoder(OMXClient &client, const sp<android::MetaData> &meta,
                                                           const sp<android::MediaSource> &track, uint32_t flags,
                                                           const sp<android::ANativeWindow> &window)
{
    if (client.mOMX == nullptr)
        return nullptr;
    return omxCodecT::Create(client.mOMX, meta, false, track, nullptr, flags, window);
}

}  // namespace velotra
