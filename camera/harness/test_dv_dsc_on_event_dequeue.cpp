// The DV/DSC test: preview runs while typed commands focus, take pictures,
// record, detect faces, switch sensors and change settings; frames come
// back on the engine's threads, so the loop only dispatches commands.
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

std::atomic<int64_t> gAfStartTick{0}, gAfEndTick{0};
std::atomic<int32_t> gDvDscShutterCount{0};

namespace {

const char kModule[] = "test_dv_dsc_on_event_dequeue";
constexpr int kPollMs = 10;

void print_faces(const CAM_FaceDetectionResult *result) {
    if (!result) return;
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
    }
}

// Standard input is non-blocking; a short wait for input keeps the loop
// from spinning and answers as soon as a line is there.
void wait_for_input() {
    pollfd p{0, POLLIN, 0};
    poll(&p, 1, kPollMs);
}

void report_tuning(CAM_Error ret, const char *success, const char *failure, const char *file, int line) {
    if (ret == CAM_ERROR_NONE) printf("%s\n", success);
    else printf(failure, file, kModule, "_test_dv_dsc_on_event_dequeue", line);
}

} // namespace

void DvDscEventHandler(int32_t eEventId, void *pParam, void *pUserData) {
    const auto param = static_cast<int32_t>(reinterpret_cast<intptr_t>(pParam));
    switch (eEventId) {
    case 0: printf("Warning: port[%d] frame dropped, please enqueue buffer in time!\n", param); break;
    case 1: printf("Event: In Focus!\n"); break;
    case 3:
        if (param == 1) {
            printf("Event: Focus Success!\n");
            gAfEndTick.store(CAM_TimeGetTickCount());
            printf("AF convergence time cost: %.2f ms\n",
                   static_cast<double>(gAfEndTick.load() - gAfStartTick.load()) / 1000.0);
        } else {
            gAfEndTick.store(gAfStartTick.load() - 1);
            printf("Event: Focus Fail!\n");
        }
        break;
    case 4: printf("Event: shutter closed %d\n", gDvDscShutterCount.fetch_add(1)); break;
    case 5: break;
    case 6: print_faces(static_cast<const CAM_FaceDetectionResult *>(pParam)); break;
    case 7: CheckCamResult(RecoverCamera(static_cast<CAM_DeviceHandle>(pUserData)), kModule, __LINE__); break;
    case 8: printf("**********scene mode update[%d]***********\n", param); break;
    case 9: printf("Event: Start Focus!\n"); break;
    default: printf("Warning: not handled event[%d]!\n", eEventId); break;
    }
    fflush(stdout);
}

int _test_dv_dsc_on_event_dequeue(CAM_DeviceHandle hHandle) {
    CheckCamResult(CAM_SetEventHandler(hHandle, DvDscEventHandler, hHandle), kModule, __LINE__);
    CAM_CameraCapability cap;
    CheckCamResult(CAM_QueryCameraCap(hHandle, gSensorId, &cap), kModule, __LINE__);
    CheckCamResult(PrintHelp(hHandle, &cap), kModule, __LINE__);
    StartPreview(hHandle);
    printf("Start Preview\n");
    fflush(stdout);

    for (;;) {
        wait_for_input();
        uint32_t code = 0;
        int32_t w[4] = {0, 0, 0, 0};
        ParseCommand(hHandle, &code, w);
        switch (code) {
        case 0: break;
        case 1:
            CheckCamResult(StopPreview(hHandle), kModule, __LINE__);
            return 0;
        case 2: CheckCamResult(PrintHelp(hHandle, &cap), kModule, __LINE__); break;
        case 3:
            CheckCamResult(StopPreview(hHandle), kModule, __LINE__);
            CheckCamResult(SetupCamera(hHandle, w[0]), kModule, __LINE__);
            CheckCamResult(CAM_QueryCameraCap(hHandle, w[0], &cap), kModule, __LINE__);
            CheckCamResult(StartPreview(hHandle), kModule, __LINE__);
            break;
        case 11:
            gAfStartTick.store(CAM_TimeGetTickCount());
            if (StartAutoFocus(hHandle) != CAM_ERROR_NONE) printf("do nothing for prepare capture\n");
            break;
        case 12: CheckCamResult(TakePicture(hHandle), kModule, __LINE__); break;
        case 13: CheckCamResult(CancelAutoFocus(hHandle), kModule, __LINE__); break;
        case 14: {
            int32_t state = 0;
            CheckCamResult(CAM_GetState(hHandle, &state), kModule, __LINE__);
            if (state == CAM_CAPTURESTATE_PREVIEW) CheckCamResult(StartRecording(hHandle), kModule, __LINE__);
            else if (state == CAM_CAPTURESTATE_VIDEO) CheckCamResult(StopRecording(hHandle), kModule, __LINE__);
            break;
        }
        case 44: CheckCamResult(CAM_StartFacialDetection(hHandle, w[0]), kModule, __LINE__); break;
        case 45: CheckCamResult(CAM_CancelFacialDetection(hHandle), kModule, __LINE__); break;
        case 48:
            report_tuning(CAM_UpdateTuningData(hHandle), "update new tuning data success",
                          "failed to update tuning data:%s ( %s, %s, %d )\n", "/etc/common_scene_tuning.data",
                          __LINE__);
            break;
        case 49:
            report_tuning(CAM_DumpTuningData(hHandle), "dump tuning data success",
                          "failed to dump tuning data:%s ( %s, %s, %d )\n", "/data/applied_tuning.data", __LINE__);
            break;
        default: {
            const CAM_Error ret = ExecuteSettingCommand(hHandle, code, w[0], w[1], w[2], w[3]);
            // an EV the photo mode forbids is said and returned; it ends nothing
            if (!(code == 24 && ret == CAM_ERROR_SHOTMODELIMIT)) CheckCamResult(ret, kModule, __LINE__);
        }
        }
        fflush(stdout);
    }
}

int test_dv_dsc_on_event_dequeue(CAM_DeviceHandle hHandle) {
    const int flags = fcntl(0, F_GETFL);
    if (flags < 0) {
        printf("get_fl failed to get FL\n");
        return -1;
    }
    if (fcntl(0, F_SETFL, flags | O_NONBLOCK) < 0) {
        printf("set_fl failed to set FL\n");
        return -1;
    }
    const int ret = _test_dv_dsc_on_event_dequeue(hHandle);
    if (fcntl(0, F_SETFL, flags) < 0) {
        printf("set_fl failed to set FL\n");
        return -1;
    }
    return ret;
}
