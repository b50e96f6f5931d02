// The process's OMX service for OMXClient: a fake service per connection.
#include <media/stagefright/OMXClient.h>
#include <platform/omx_fake.h>

namespace {

android::sp<android::IOMX> makeService() { return new platform::FakeOMX(); }

struct InstallService {
    InstallService() { android::OMXClient::setServiceMaker(&makeService); }
} gInstallService;

}  // namespace
