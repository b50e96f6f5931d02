// The engine's process-wide control object, one per process through
// SingletonT<MediaManager>: the media configuration the media path reads,
// the fixed capability tables, the audio settings, the session list and
// the looper "media Loop" on which sessions are unlinked.
#ifndef VELOTRA_MEDIAMANAGER_H
#define VELOTRA_MEDIAMANAGER_H

#include <binder/Parcel.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <velotra/MediaManagerTypes.h>
#include <velotra/MediaSession.h>
#include <velotra/SingletonT.h>

#include <cstdint>
#include <list>
#include <vector>

namespace velotra {

enum SDPMeida_Config : int32_t {
    bAudioRedundant = 0,
    bAVPFMode = 1,
    bH264FuMode = 2,
    bRTCPAdaption = 3,
    bRtpKeepAlive = 4,
    dtmfDuration = 5,
    dtmfPauseDuration = 6,
    natKeepAlive = 7,
    feedbackInteval = 8,
    rtcpThreadhold = 9,
    kConfigFlag10 = 10,
    kConfigStapA = 11,
    kConfigAudioSourceCheckMs = 12,
    kConfigVideoSourceCheckMs = 13,
    kConfigPreviewWidth = 14,
    kConfigPreviewHeight = 15,
    kConfigVideoPhoneValue1 = 16,
    kConfigCpLogProxy = 1000,
    kConfigEncoderDebug = 1100,
    kConfigDecoderDump = 1101,
    kConfigSliceSize = 1102,
    kConfigOmxVideoEncoder = 1103,
    kConfigOmxVideoDecoder = 1104,
};

// The record behind the keys, in key order of the table (bool fields one
// byte, int fields 32-bit).
struct SDPMedia_Config_t {
    bool bAudioRedundant = false;
    bool bAVPFMode = false;
    bool bH264FuMode = false;
    bool bRTCPAdaption = false;
    bool bRtpKeepAlive = false;
    int32_t dtmfDuration = 0;
    int32_t dtmfPauseDuration = 0;
    int32_t natKeepAlive = 0;
    int32_t feedbackInteval = 0;
    int32_t rtcpThreadhold = 0;
    int32_t cpLogProxy = 1;
    bool flag10 = false;
    bool stapA = false;
    int32_t audioSourceCheckMs = 500;
    int32_t videoSourceCheckMs = 500;
    bool encoderDebug = false;
    bool decoderDump = false;
    int32_t sliceSize = 1200;
    bool omxVideoEncoder = false;
    bool omxVideoDecoder = false;
    int32_t previewWidth = 0;
    int32_t previewHeight = 0;
    int32_t videoPhoneValue1 = 0;
};

// Keys 1003..1007 are events for the sessions, not fields.
enum {
    kConfigCameraGone = 1003,
    kConfigCameraAvailable = 1004,
    kConfigSurfaceGone = 1005,
    kConfigSurfaceAvailable = 1006,
    kConfigDeviceOrientation = 1007,
};

// Keys of setCommonInterface.
enum { kCommonLogPriority = 2000, kCommonLogFilterAdd = 2001, kCommonLogFilterRemoveAll = 2002 };
// Longest tag key 2001 takes.
enum { kMaxLogTagLength = 255 };
// Most tags the filter takes from key 2001.
enum { kMaxLogFilterTags = 64 };

typedef int32_t Media_Audio_Domain_t;

struct CameraConfig {
    int32_t cameraId;
    Media_CamCap_t capability;
};

class VelotraService;
class VelotraServiceThread;
class MediaManagerHander;
struct MediaManagerTest;

typedef void *Media_Hd_t;
typedef int32_t Media_Event_t;
// The host's event callback: stored, never called (events travel over binder).
typedef uint32_t (*Media_CallBack_t)(Media_Hd_t handle, Media_Event_t event, uint32_t value,
                                     void *data);

class __attribute__((visibility("default"))) MediaManager {
public:
    MediaManager();
    virtual ~MediaManager();

    // Stores the host's context and callback and starts the service thread;
    // returns once "Velotra.Media" is registered. -1 when already initialised.
    Media_Ret_t Init(void *context, Media_CallBack_t callback);
    // 0 once registered; -1 when a service thread exists already.
    Media_Ret_t startVelotraService();
    // Logs only: the thread and the registration stay.
    void stopVelotraService();
    void setCallBackFunc(void *context, Media_CallBack_t callback);
    bool Initialized();
    VelotraService *getMediaStreamService();
    void setMediaStreamService(VelotraService *service);

    // The value SetMediaConfig last stored (bool fields as 0 or 1); -2
    // (-ENOENT) and "not support the key" for a key outside the table.
    int32_t GetMediaConfig(SDPMeida_Config key);
    // 0 after storing (bool fields store value != 0); keys 1003..1007 are
    // events (nothing stored, 0); -2 for any other key.
    int32_t SetMediaConfig(SDPMeida_Config key, int32_t value);
    // A copy of the whole record; logMediaconfig prints its first ten fields.
    SDPMedia_Config_t GetMediaConfig();
    void logMediaconfig();
    // Keys 2000 (log priority), 2001 (add a filter tag: an int32 length
    // of at most 255 and that many bytes, -22 otherwise), 2002 (empty
    // the filter); other keys 0.
    int32_t setCommonInterface(uint32_t key, const android::Parcel &data);

    // Constant capabilities.
    int32_t GetAudioCapabilityCount() { return 2; }
    int32_t GetVideoCapabilityCount() { return 3; }
    int32_t GetCameraCount() { return 2; }
    int32_t GetCameraCapabilityCount() { return 2; }
    int32_t getDTMFSupport() { return 1; }
    int32_t getMediaPtime() { return 20; }
    int32_t getMaxMediaPtime() { return 240; }
    Media_Ret_t LinkAVStreams() { return 0; }
    Media_Ret_t UnlinkAVStreams() { return 0; }
    // Copy the table into records (room for *count of them) and set
    // *count; -15 (-ENOTBLK) when there is no room for the whole table.
    Media_Ret_t GetAudioCodecCapabilities(Media_CodecCap_t *records, uint32_t *count);
    Media_Ret_t GetVideoCodecCapabilities(Media_CodecCap_t *records, uint32_t *count);
    // The record of the longest table name found inside name; -2 when
    // none is, -10 for a null argument.
    Media_Ret_t getCodecCapability(const char *name, Media_CodecCap_t *record);
    // The 20-byte DTMF event table.
    Media_Ret_t getDTMFEvent(uint32_t *length, uint8_t *buffer);

    // Both gains act on the platform's one master volume.
    Media_Ret_t SetGain(bool speaker, uint32_t value);
    uint32_t GetGain(bool speaker);
    // Speaker: the first session; microphone: the audio device.
    Media_Ret_t SetMute(bool speaker, bool mute);
    bool GetMute(bool speaker);
    Media_Ret_t SetAudioDomain(Media_Audio_Domain_t domain);
    Media_Audio_Domain_t GetAudioDomain();
    Media_Ret_t setFragmentSize(uint32_t size);
    uint32_t getFragmentSize();
    Media_Ret_t set_G711_OVERLAY(bool on);
    bool get_G711_OVERLAY();

    // To the first session, with key 5 as the duration; -2 without one.
    Media_Ret_t SendDTMF(const Media_DTMFData_t &request);

    android::sp<MediaSession> CreateMediaSession(bool isAudio);
    // Posts the unlinking to "media Loop" 300 ms ahead and returns.
    Media_Ret_t DestroyMediaSession(const android::sp<MediaSession> &session);
    // Unlinks the first entry holding the session (on "media Loop").
    Media_Ret_t DoDestroySession(MediaSession *session);
    size_t sessionCount();
    Media_Ret_t Shutdown();

    Media_Ret_t setCamera(const Media_CamCap_t *capability);
    const Media_CamCap_t *getCamera();
    Media_Ret_t SetCameraConfig(int32_t cameraId, const Media_CamCap_t &capability);
    Media_Ret_t GetCameraCapability(int32_t cameraId, int32_t *index, Media_CamCap_t *capability);

private:
    MediaManager(const MediaManager &) = delete;
    MediaManager &operator=(const MediaManager &) = delete;
    // Fields are read and written atomically: binder threads set them
    // while the loopers read them, without a lock.
    void *field(int32_t key, bool *isBool);
    // With the API mutex held.
    android::sp<MediaSession> firstSessionLocked();
    void postDestroyLocked(MediaSession *session);
    // A test adds sessions of its own kind (sessions of the engine come
    // from CreateMediaSession).
    void addSession(const android::sp<MediaSession> &session);
    friend struct MediaManagerTest;

    SDPMedia_Config_t mConfig;
    Media_Audio_Domain_t mAudioDomain = 0;
    std::vector<CameraConfig> mCameraConfigs;
    std::list<android::sp<MediaSession>> mSessions;
    bool mG711Overlay = false;
    uint32_t mFragmentSize = 65536;
    Media_CamCap_t mCamera{};
    android::sp<android::ALooper> mLooper;
    android::sp<android::AMessage> mNotify;
    android::sp<MediaManagerHander> mHandler;

    friend class VelotraServiceThread;
    // Start-up state.
    android::Mutex mStartLock;
    android::Condition mStartCond;
    bool mServiceRegistered = false;
    VelotraService *mService = nullptr;
    android::sp<android::RefBase> mServiceThread;  // the VelotraServiceThread
    bool mInitialized = false;
    void *mContext = nullptr;
    Media_CallBack_t mCallback = nullptr;
    android::Mutex mApiLock;
};

}  // namespace velotra

#endif
