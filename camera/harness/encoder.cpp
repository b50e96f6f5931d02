// The recording encoder hooks: the file is created and video buffers go
// back to the video port; encoding proper comes with the encoder module.
#include "harness.h"

#include <platform/sandbox.h>

#include <cstdio>

namespace {

const char kModule[] = "test_harness_encoder";

struct HarnessEncoder {
    int32_t iEncoderType;
    CAM_DeviceHandle hHandle;
    int32_t iBufCount;
    CAM_ImageBuffer *pImages;
    FILE *fp;
};

} // namespace

void *EncoderOpen(CAM_DeviceHandle hHandle, CAM_ImageBuffer *pImages, int32_t iCount, int32_t iType,
                  int32_t iBitRate, const char *sFileName) {
    (void)iBitRate;
    const int32_t iEncoderType = iType;
    HarnessAssert(iEncoderType >= 0, kModule, __LINE__);
    auto *enc = static_cast<HarnessEncoder *>(CAM_Malloc(sizeof(HarnessEncoder)));
    if (!enc) return nullptr;
    enc->iEncoderType = iType;
    enc->hHandle = hHandle;
    enc->iBufCount = iCount;
    enc->pImages = pImages;
    enc->fp = sandbox_fopen(sFileName, "wb");
    if (!enc->fp) {
        CAM_Free(enc);
        return nullptr;
    }
    return enc;
}

void EncoderPushFrame(void *hEncoder, CAM_ImageBuffer *pImage) {
    auto *enc = static_cast<HarnessEncoder *>(hEncoder);
    if (!enc || enc->iEncoderType != 0) return;
    CheckCamResult(CAM_PortEnqueueBuffer(enc->hHandle, CAM_PORT_VIDEO, pImage), kModule, __LINE__);
}

void *EncoderStop(void *hEncoder) { return hEncoder; }

int EncoderDone(void *hEncoder) {
    (void)hEncoder;
    return 1;
}

void EncoderClose(void *hEncoder) {
    auto *enc = static_cast<HarnessEncoder *>(hEncoder);
    if (!enc) return;
    // every type has its file open
    if (enc->fp) fclose(enc->fp);
    CAM_Free(enc);
}
