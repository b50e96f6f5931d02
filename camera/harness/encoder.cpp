// The recording encoder hook. The encoders proper are empty: with media
// type 0 every frame goes straight back to the video port, with the other
// types frames stop here; nothing is written to the output file.
#include "harness.h"

#include <platform/sandbox.h>

#include <cstdio>
#include <cstring>

namespace {
const char kModule[] = "test_harness_encoder";
}

HarnessEncoder *CreateHarnessEncoder(CAM_DeviceHandle hHandle, CAM_ImageBuffer *pImages, int32_t iCount,
                                     int32_t iEncoderType, int32_t iBitRate, const char *sOutputPath) {
    (void)iBitRate;
    auto *enc = static_cast<HarnessEncoder *>(CAM_Malloc(sizeof(HarnessEncoder)));
    if (!enc) return nullptr;
    memset(enc, 0, sizeof(*enc));
    enc->iEncoderType = iEncoderType;
    enc->hHandle = hHandle;
    enc->pImages = pImages;
    enc->iBufCount = iCount;
    HarnessAssert(iEncoderType >= 0, kModule, __LINE__);
    enc->pOutFile = sOutputPath ? sandbox_fopen(sOutputPath, "wb") : nullptr;
    if (!enc->pOutFile) {
        CAM_Free(enc);
        return nullptr;
    }
    return enc;
}

void PushHarnessEncoderFrame(HarnessEncoder *pEncoder, CAM_ImageBuffer *pImage) {
    if (!pEncoder || pEncoder->iEncoderType != 0) return;
    CheckCamResult(CAM_PortEnqueueBuffer(pEncoder->hHandle, CAM_PORT_VIDEO, pImage), kModule, __LINE__);
}

void FlushHarnessEncoder(HarnessEncoder *pEncoder) { (void)pEncoder; }

int IsHarnessEncoderDrained(HarnessEncoder *pEncoder) {
    (void)pEncoder;
    return 1;
}

// The empty encoders own no file of their own, so the file is closed and
// the record freed for every type.
void CloseHarnessEncoder(HarnessEncoder *pEncoder) {
    if (!pEncoder) return;
    if (pEncoder->pOutFile) fclose(pEncoder->pOutFile);
    CAM_Free(pEncoder);
}
