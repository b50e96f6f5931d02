// Adapter library: libvidcodec's H.264 and H.263 codecs as the fake OMX
// components' backend.
#ifndef PLATFORM_OMX_VIDCODEC_H
#define PLATFORM_OMX_VIDCODEC_H

namespace platform {
__attribute__((visibility("default"))) void omx_vidcodec_install();
}

#endif
