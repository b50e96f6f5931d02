// The event report the capability dump and focus-by-step tests share:
// one console line per engine event, each test with its own shutter count
// and its own module name in the recovery check.
#include "harness.h"

#include <cstdint>
#include <cstdio>

void ReportCamEvent(int32_t eEventId, void *pParam, void *pUserData, const char *module, int line,
                    int32_t *pShutterCount) {
    const auto param = static_cast<int32_t>(reinterpret_cast<intptr_t>(pParam));
    switch (eEventId) {
    case 0: printf("Warning: port[%d] frame dropped, please enqueue buffer in time!\n", param); break;
    case 1: printf("Event: In Focus!\n"); break;
    case 3:
        if (param == 1) {
            printf("Event: Focus Success!\n");
            fflush(stdout);
            printf("AF convergence time cost: %.2f ms\n",
                   static_cast<double>(CAM_TimeGetTickCount() - gAfStartTick.load()) / 1000.0);
        } else {
            printf("Event: Focus Fail!\n");
        }
        break;
    case 4: printf("Event: shutter closed %d\n", (*pShutterCount)++); break;
    case 5: return;
    case 6: {
        const auto *result = static_cast<const CAM_FaceDetectionResult *>(pParam);
        if (!result) break;
        int32_t count = result->iFaceNum;
        if (count > CAM_MAX_FACES) {
            printf("Warning: %d faces reported, the record holds %d\n", count, CAM_MAX_FACES);
            count = CAM_MAX_FACES;
        }
        for (int32_t i = 0; i < count; ++i) {
            const CAM_FaceInfo &f = result->stFaces[i];
            printf("[%d] info:\n\t\t\tid = %d, iConfidence = %d, iSmileDegree = %d, iLeftEyeCloseRatio= %d, "
                   "iRightEyeCloseRatio = %d \n\t\t\tstFacePosition.iLeft = %d, stFacePosition.iTop = %d, "
                   "stFacePosition.iWidth = %d, stFacePosition.iHeight = %d\n",
                   i, f.id, f.iConfidence, f.iSmileDegree, f.iLeftEyeCloseRatio, f.iRightEyeCloseRatio,
                   f.stFacePosition.iLeft, f.stFacePosition.iTop, f.stFacePosition.iWidth, f.stFacePosition.iHeight);
            fflush(stdout);
        }
        break;
    }
    case 7: CheckCamResult(RecoverCamera(static_cast<CAM_DeviceHandle>(pUserData)), module, line); break;
    case 8: printf("**********scene mode update[%d]***********\n", param); break;
    case 9: printf("Event: Start Focus!\n"); break;
    default: printf("Warning: not handled event[%d]!\n", eEventId); break;
    }
    fflush(stdout);
}
