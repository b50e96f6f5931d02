// Native peers of the Java media objects: binder clients of the
// "Velotra.Media" service's manager, sessions and streams.
#ifndef VELOTRA_JNI_VLPEERS_H
#define VELOTRA_JNI_VLPEERS_H

#include <velotra/IMediaManager.h>
#include <velotra/IMediaSession.h>
#include <velotra/IMediaStream.h>

#include <gui/IGraphicBufferProducer.h>
#include <media/IMediaDeathNotifier.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <utils/String8.h>

#include <jni.h>

#include <climits>
#include <cstddef>
#include <vector>

namespace velotra {

constexpr int32_t kGeneralFailure = INT32_MIN;

class VLMediaManager : public android::IMediaDeathNotifier {
public:
    explicit VLMediaManager(bool isCPMode);
    // Ids 2 and 6 copy records into buffer, at most capacity bytes;
    // *copied (when given) says how many bytes came.
    int32_t GetCapability(Media_Capability_t id, uint32_t *value, void *buffer, size_t capacity,
                          size_t *copied = nullptr);
    int32_t GetCodecCapability() { return 0; }
    int32_t GetConfig(Media_Config_t id, uint32_t *value);
    int32_t SetConfig(Media_Config_t id, uint32_t value);
    int32_t SendDTMF(const Media_DTMFData_t &request);
    int32_t SetMediaConfig(int32_t key, int32_t value);
    int32_t GetMediaConfig(int32_t key);
    android::sp<IMediaSession> getMediaSession(bool isAudio);
    int32_t SetVoLTEAddress(const char *address);
    int32_t SetInterfaceInfo(const InterfaceInfo_ &info);
    int32_t EnableVoLTE(bool enable);
    int32_t UnitTest(const android::String8 &text, int32_t value);
    int32_t AddBearerId(int32_t id);
    int32_t RemoveBearerId(int32_t id);
    int32_t SetConfigCommonInterface(uint32_t key, const android::Parcel &data);

protected:
    ~VLMediaManager() override;

private:
    void died() override;
    bool cpOnly(const char *func, int32_t noManager, int32_t *result);
    android::sp<IMediaManager> mManager;
    android::Mutex mLock;
    bool mCPMode;
};

class VLMediaSession : public android::RefBase {
public:
    VLMediaSession(bool isAudio, bool isCPMode);
    android::sp<IMediaStream> getMediaStream(const android::String8 &address);
    int32_t destoryMediaStream();
    uint16_t getRtpPort();
    int32_t setMute(bool speaker, bool mute);
    bool getMute(bool speaker);
    int32_t SendDTMF(const Media_DTMFData_t &request);
    void setLocalAddr(const Media_TransportAddress_t &address);
    bool isAudio() const { return mIsAudio; }

protected:
    ~VLMediaSession() override;

private:
    const char *prefix() const { return mIsAudio ? "IMSAUDIO" : "IMSVIDEO"; }
    android::sp<IMediaSession> mSession;
    bool mIsAudio;
};

class VLMediaStream : public android::RefBase {
public:
    VLMediaStream(const android::sp<VLMediaSession> &session, const android::String8 &address);
    int32_t SetStreamConfig(Media_StreamConfig_t id, uint32_t value, const void *data, bool flag);
    // Block ids copy at most capacity bytes into buffer.
    int32_t GetStreamConfig(Media_StreamConfig_t id, uint32_t *value, void *buffer, size_t capacity, bool flag);
    int32_t SetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId, Media_Direction dir, uint32_t size,
                                 const void *data);
    int32_t GetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId, Media_Direction dir,
                                 uint32_t *value, void *buffer, size_t capacity);
    int32_t SetDirection(Media_Direction dir);
    int32_t GetDirection(Media_Direction *dir);
    int32_t GetLocalPort(int32_t *port);
    int32_t setListener(const android::sp<IVLNotify> &listener);
    int32_t setCamera(const android::sp<android::ICamera> &camera,
                      const android::sp<android::ICameraRecordingProxy> &proxy);
    int32_t setCamera(int32_t cameraId);
    int32_t setSurface(bool local, int32_t token);
    // Keeps the producer last given for a side (null drops it), then
    // sends it as id 112 (local) or 111 (remote).
    int32_t setSurfaceProducer(bool local, const android::sp<android::IGraphicBufferProducer> &producer);

protected:
    ~VLMediaStream() override;

private:
    const char *prefix() const { return mIsAudio ? "IMSAUDIO" : "IMSVIDEO"; }
    android::sp<IMediaStream> mStream;
    android::sp<android::IGraphicBufferProducer> mLocalProducer, mRemoteProducer;
    android::Mutex mLock;
    bool mIsAudio = false;
};

// The binding of Java objects to peers through their int mNativeContext.
// Where pointers are 32 bits the field holds the peer's address; on wider
// hosts it holds a handle into this table (an address does not fit).
// Reads and replacements are atomic under the kind's mutex; the table
// holds the Java object's strong reference.
template <typename T>
class PeerBinding {
public:
    android::sp<T> get(JNIEnv *env, jobject obj, jfieldID field)
    {
        if (obj == nullptr || field == nullptr)
            return nullptr;
        android::Mutex::Autolock l(mLock);
        return lookup(env->GetIntField(obj, field));
    }
    // Stores peer (null clears) and hands back the previous one, which
    // the caller drops after the lock is released.
    android::sp<T> set(JNIEnv *env, jobject obj, jfieldID field, const android::sp<T> &peer)
    {
        if (obj == nullptr || field == nullptr)
            return nullptr;
        android::Mutex::Autolock l(mLock);
        const jint old = env->GetIntField(obj, field);
        android::sp<T> previous = lookup(old);
        if constexpr (sizeof(void *) <= sizeof(jint)) {
            if (peer != nullptr)
                peer->incStrong(this);
            if (previous != nullptr)
                previous->decStrong(this);
            env->SetIntField(obj, field, jint(reinterpret_cast<intptr_t>(peer.get())));
        } else {
            if (previous != nullptr)
                mSlots[size_t(old - 1)] = nullptr;
            jint handle = 0;
            if (peer != nullptr) {
                size_t i = 0;
                while (i < mSlots.size() && mSlots[i] != nullptr)
                    ++i;
                if (i == mSlots.size())
                    mSlots.push_back(peer);
                else
                    mSlots[i] = peer;
                handle = jint(i + 1);
            }
            env->SetIntField(obj, field, handle);
        }
        return previous;
    }

private:
    android::sp<T> lookup(jint v)
    {
        if constexpr (sizeof(void *) <= sizeof(jint)) {
            return reinterpret_cast<T *>(intptr_t(v));
        } else {
            if (v <= 0 || size_t(v) > mSlots.size())
                return nullptr;
            return mSlots[size_t(v - 1)];
        }
    }
    android::Mutex mLock;
    std::vector<android::sp<T>> mSlots;
};

}  // namespace velotra

#endif
