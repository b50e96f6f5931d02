// Adapter library: the fake OMX audio encoders' backend, AMR narrow band
// over opencore-amrnb, AMR wide band over vo-amrwbenc (where installed)
// and AAC-LC over libaudcodec's encoder.
#ifndef PLATFORM_OMX_AUDIOCODEC_H
#define PLATFORM_OMX_AUDIOCODEC_H

namespace platform {
__attribute__((visibility("default"))) void omx_audiocodec_install();
// Whether AMR frames are really encoded (false: the AMR encoders give
// no output on builds without the libraries).
__attribute__((visibility("default"))) bool omx_audiocodec_has_amr();
}

#endif
