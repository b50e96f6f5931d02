// velotra-codec's OMX entries: the in-process OMX service and the
// platform root it needs (codec list, ion device).
#ifndef TOOLS_VELOTRA_CODEC_OMX_COMMON_H
#define TOOLS_VELOTRA_CODEC_OMX_COMMON_H

#include <platform/omx_fake.h>

#include <cstdint>
#include <string>
#include <vector>

// Without PLATFORM_ROOT, makes a temporary root holding the component
// list and "/dev/ion"; with it, adds what is missing there. False when
// the root cannot be made.
bool omxPrepareRoot();

android::sp<platform::FakeOMX> omxService();

bool readWholeFile(const char *path, std::vector<uint8_t> &out);

#endif
