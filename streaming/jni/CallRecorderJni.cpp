// libvelotrarec_jni: the natives of tolquin/velotra/VLCallRecorderAPI and
// their peer VLCallRecorder, a binder client of the service's call
// recorder.
#include "VLPeers.h"

#include <velotra/IVLCallRecorder.h>
#include <velotra/IVelotraService.h>

#include <android_runtime/AndroidRuntime.h>
#include <binder/IServiceManager.h>
#include <media/IMediaDeathNotifier.h>
#include <nativehelper/JNIHelp.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>

#include <new>

#include <android/log.h>

using android::Mutex;
using android::sp;

namespace velotra {

#define RLOG(prio, ...) __android_log_print(ANDROID_LOG_##prio, "VLCallRecorder", __VA_ARGS__)

class VLCallRecorder : public android::IMediaDeathNotifier {
public:
    explicit VLCallRecorder(bool isAudio) : mIsAudio(isAudio)
    {
        RLOG(DEBUG, "%s, %s", prefix(), __func__);
        addObitRecipient(this);
        const sp<android::IServiceManager> sm = android::defaultServiceManager();
        const sp<IVelotraService> service =
            sm != nullptr ? IVelotraService::asInterface(sm->getService(android::String16("Velotra.Media")))
                          : nullptr;
        if (service == nullptr) {
            RLOG(ERROR, "%s, %s service error", prefix(), __func__);
            return;
        }
        mRecorder = service->getCallRecorder(isAudio);
        if (mRecorder == nullptr)
            RLOG(ERROR, "%s, %s call recorder error", prefix(), __func__);
    }

    void addAudio()
    {
        Mutex::Autolock l(mLock);
        RLOG(DEBUG, "%s, %s", prefix(), __func__);
        if (mRecorder == nullptr) {
            RLOG(ERROR, "call recorder is not initialized yet");
            return;
        }
        mRecorder->addAudio();
    }

    int startRecording(int fd)
    {
        Mutex::Autolock l(mLock);
        RLOG(DEBUG, "%s, %s, fd is %d", prefix(), __func__, fd);
        if (mRecorder == nullptr) {
            RLOG(ERROR, "call recorder is not initialized yet");
            return -38;
        }
        if (fd < 0) {
            RLOG(ERROR, "%s, Invalid file descriptor: %d", prefix(), fd);
            return -22;
        }
        const int r = mRecorder->startRecording(fd);
        if (r != 0)
            RLOG(VERBOSE, "%s, startRecorder failed: %d", prefix(), r);
        return r;
    }

    void stopRecording()
    {
        Mutex::Autolock l(mLock);
        RLOG(DEBUG, "%s, %s", prefix(), __func__);
        if (mRecorder == nullptr) {
            RLOG(ERROR, "call recorder is not initialized yet");
            return;
        }
        mRecorder->stopRecording();
    }

protected:
    ~VLCallRecorder() override
    {
        RLOG(DEBUG, "%s, %s", prefix(), __func__);
        removeObitRecipient(this);
        if (mRecorder != nullptr)
            mRecorder->release();
        else
            RLOG(ERROR, "call recorder is not initialized yet");
    }

private:
    void died() override { RLOG(DEBUG, "%s, %s", prefix(), __func__); }
    const char *prefix() const { return mIsAudio ? "IMSAUDIO" : "IMSVIDEO"; }
    sp<IVLCallRecorder> mRecorder;
    Mutex mLock;
    bool mIsAudio;
};

namespace {

#define LOG_TAG "CallRecorderJNI"
#define JLOG(prio, ...) __android_log_print(ANDROID_LOG_##prio, LOG_TAG, __VA_ARGS__)

jfieldID gContext = nullptr;
// Never destroyed: a peer still bound at exit is not released then (the
// proxies' statics may already be gone).
PeerBinding<VLCallRecorder> &gRecorders = *new PeerBinding<VLCallRecorder>();

void nativeInit(JNIEnv *env, jclass)
{
    JLOG(DEBUG, "%s ()V", __func__);
    const jclass c = env->FindClass("tolquin/velotra/VLCallRecorderAPI");
    if (c == nullptr)
        return;
    gContext = env->GetFieldID(c, "mNativeContext", "I");
    env->DeleteLocalRef(c);
    if (gContext == nullptr) {
        env->ExceptionClear();
        jniThrowException(env, "java/lang/RuntimeException", "Can't find VLCallRecorderAPI.mNativeContext");
    }
}

void nativeSetup(JNIEnv *env, jobject thiz, jboolean isAudio)
{
    JLOG(DEBUG, "%s (Z)V", __func__);
    const sp<VLCallRecorder> peer = new (std::nothrow) VLCallRecorder(isAudio);
    if (peer == nullptr) {
        jniThrowException(env, "java/lang/RuntimeException", "Out of memory");
        return;
    }
    // The previous peer (a second setup) goes once the lock is released.
    sp<VLCallRecorder> previous = gRecorders.set(env, thiz, gContext, peer);
}

void addAudio(JNIEnv *env, jobject thiz)
{
    JLOG(DEBUG, "%s ()V", __func__);
    const sp<VLCallRecorder> peer = gRecorders.get(env, thiz, gContext);
    if (peer == nullptr) {
        JLOG(ERROR, "%s callrecorder not create", __func__);
        return;
    }
    peer->addAudio();
}

jint startRecording(JNIEnv *env, jobject thiz, jobject fileDescriptor)
{
    JLOG(DEBUG, "%s (Ljava/io/FileDescriptor;)I", __func__);
    if (fileDescriptor == nullptr) {
        jniThrowException(env, "java/lang/IllegalArgumentException", nullptr);
        return 0;
    }
    const int fd = jniGetFDFromFileDescriptor(env, fileDescriptor);
    const sp<VLCallRecorder> peer = gRecorders.get(env, thiz, gContext);
    if (peer == nullptr) {
        JLOG(ERROR, "%s callrecorder not create", __func__);
        return -1;
    }
    return peer->startRecording(fd);
}

void stopRecording(JNIEnv *env, jobject thiz)
{
    JLOG(DEBUG, "%s ()V", __func__);
    sp<VLCallRecorder> peer = gRecorders.get(env, thiz, gContext);
    if (peer == nullptr) {
        JLOG(ERROR, "%s callrecorder not create", __func__);
        return;
    }
    peer->stopRecording();
    // Unbound: the peer (and the service's recorder) goes with the last
    // reference, here or in a call still running on another thread.
    sp<VLCallRecorder> previous = gRecorders.set(env, thiz, gContext, nullptr);
}

const JNINativeMethod kMethods[] = {
    JNI_NATIVE("native_setup", "(Z)V", nativeSetup),
    JNI_NATIVE("native_init", "()V", nativeInit),
    JNI_NATIVE("addAudio", "()V", addAudio),
    JNI_NATIVE("startRecording", "(Ljava/io/FileDescriptor;)I", startRecording),
    JNI_NATIVE("stopRecording", "()V", stopRecording),
};
static_assert(NELEM(kMethods) == 5, "VLCallRecorderAPI natives");

}  // namespace

}  // namespace velotra

extern "C" __attribute__((visibility("default"))) jint JNI_OnLoad(JavaVM *vm, void *)
{
    JNIEnv *env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_4) != JNI_OK) {
        JLOG(ERROR, "ERROR: GetEnv failed\n");
        return -1;
    }
    if (android::AndroidRuntime::registerNativeMethods(env, "tolquin/velotra/VLCallRecorderAPI", velotra::kMethods,
                                                       int(NELEM(velotra::kMethods))) < 0) {
        JLOG(ERROR, "ERROR: VLCallRecorderAPI native registration failed\n");
        return -1;
    }
    return JNI_VERSION_1_4;
}
