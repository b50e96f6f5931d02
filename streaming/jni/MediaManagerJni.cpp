// Library entry, and the natives of tolquin/velotra/MediaManager and
// tolquin/velotra/MediaSession.
#include "JniShared.h"

#include <android_runtime/AndroidRuntime.h>
#include <android_runtime/android_os_Parcel.h>
#include <nativehelper/JNIHelp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#define LOG_TAG "MediaManager-JNI"
#include <log/log.h>

using android::sp;
using android::String8;

namespace velotra {

JniFields gFields;
PeerBinding<VLMediaManager> &gManagers = *new PeerBinding<VLMediaManager>();
PeerBinding<VLMediaSession> &gSessions = *new PeerBinding<VLMediaSession>();
PeerBinding<VLMediaStream> &gStreams = *new PeerBinding<VLMediaStream>();

bool readInt(JNIEnv *env, jclass cls, jobject obj, const char *name, jint *out, const char *tag)
{
    const jfieldID f = env->GetFieldID(cls, name, "I");
    if (f == nullptr) {
        env->ExceptionClear();
        __android_log_print(ANDROID_LOG_ERROR, tag, "ERROR: %s_ID is NULL", name);
        return false;
    }
    *out = env->GetIntField(obj, f);
    return true;
}

bool writeInt(JNIEnv *env, jclass cls, jobject obj, const char *name, jint v, const char *tag)
{
    const jfieldID f = env->GetFieldID(cls, name, "I");
    if (f == nullptr) {
        env->ExceptionClear();
        __android_log_print(ANDROID_LOG_ERROR, tag, "ERROR: %s_ID is NULL", name);
        return false;
    }
    env->SetIntField(obj, f, v);
    return true;
}

bool utf8(JNIEnv *env, jstring s, std::string *out)
{
    if (s == nullptr)
        return false;
    const char *c = env->GetStringUTFChars(s, nullptr);
    if (c == nullptr) {
        env->ExceptionClear();
        return false;
    }
    out->assign(c);
    env->ReleaseStringUTFChars(s, c);
    return true;
}

namespace {

struct LocalClass {
    LocalClass(JNIEnv *e, const char *name) : env(e), cls(e->FindClass(name))
    {
        if (cls == nullptr)
            env->ExceptionClear();
    }
    ~LocalClass()
    {
        if (cls != nullptr)
            env->DeleteLocalRef(cls);
    }
    JNIEnv *env;
    jclass cls;
};

sp<VLMediaManager> manager(JNIEnv *env, jobject thiz)
{
    sp<VLMediaManager> m = gManagers.get(env, thiz, gFields.managerContext);
    if (m == nullptr)
        ALOGE("MediaManager not create");
    return m;
}

#define MANAGER_OR_1()                               \
    const sp<VLMediaManager> m = manager(env, thiz); \
    if (m == nullptr)                                \
        return 1;

jint setConfig(JNIEnv *env, jobject thiz, Media_Config_t id, uint32_t value)
{
    MANAGER_OR_1();
    return m->SetConfig(id, value);
}

jint getConfig(JNIEnv *env, jobject thiz, Media_Config_t id, bool *ok = nullptr)
{
    MANAGER_OR_1();
    uint32_t v = 0;
    const int32_t r = m->GetConfig(id, &v);
    if (ok != nullptr)
        *ok = r == 0;
    if (r != 0) {
        ALOGE("error %s", __func__);
        return r;
    }
    return jint(v);
}

jboolean getConfigBool(JNIEnv *env, jobject thiz, Media_Config_t id)
{
    bool ok = false;
    const jint v = getConfig(env, thiz, id, &ok);
    if (!ok)
        return gManagers.get(env, thiz, gFields.managerContext) == nullptr ? JNI_TRUE : JNI_FALSE;
    return (v & 0xff) != 0 ? JNI_TRUE : JNI_FALSE;
}

jint getCap(JNIEnv *env, jobject thiz, Media_Capability_t id, bool *ok = nullptr)
{
    MANAGER_OR_1();
    uint32_t v = 0;
    const int32_t r = m->GetCapability(id, &v, nullptr, 0);
    if (ok != nullptr)
        *ok = r == 0;
    if (r != 0) {
        ALOGE("error %s", __func__);
        return r;
    }
    return jint(v);
}

void nativeInit(JNIEnv *env, jobject)
{
    ALOGD("android_MediaManager_native_init called");
    LocalClass c(env, "tolquin/velotra/MediaManager");
    if (c.cls == nullptr) {
        jniThrowException(env, "java/lang/RuntimeException", "Can't find tolquin/velotra/MediaManager");
        return;
    }
    gFields.managerContext = env->GetFieldID(c.cls, "mNativeContext", "I");
    if (gFields.managerContext == nullptr) {
        env->ExceptionClear();
        jniThrowException(env, "java/lang/RuntimeException", "Can't find MediaManager.mNativeContext");
        return;
    }
    gFields.managerPostEvent =
        env->GetStaticMethodID(c.cls, "postEventFromNative", "(Ljava/lang/Object;IIILjava/lang/Object;)V");
    if (gFields.managerPostEvent == nullptr) {
        env->ExceptionClear();
        jniThrowException(env, "java/lang/RuntimeException", "MediaManager.postEventFromNative");
    }
}

void nativeSetup(JNIEnv *env, jobject thiz, jobject, jboolean isCPMode)
{
    ALOGD("android_MediaManager_native_setup called, isCPMode is %d", int(isCPMode));
    const sp<VLMediaManager> peer = new (std::nothrow) VLMediaManager(isCPMode);
    sp<VLMediaManager> previous = gManagers.set(env, thiz, gFields.managerContext, peer);
}

jint destroySession(JNIEnv *env, jobject, jobject session)
{
    ALOGD("android_MediaManager_DestroySession start");
    if (gFields.sessionContext == nullptr) {
        LocalClass c(env, "tolquin/velotra/MediaSession");
        if (c.cls != nullptr)
            gFields.sessionContext = env->GetFieldID(c.cls, "mNativeContext", "I");
        if (gFields.sessionContext == nullptr) {
            env->ExceptionClear();
            ALOGE("jSessionID is NULL");
            return 1;
        }
    }
    sp<VLMediaSession> previous = gSessions.set(env, session, gFields.sessionContext, nullptr);
    ALOGD("VLMediaSession Release");
    return 0;
}

jint setGain(JNIEnv *env, jobject thiz, jboolean side, jint gain)
{
    return setConfig(env, thiz, side ? MEDIA_SPEAKER_GAIN : MEDIA_MIC_GAIN, uint32_t(gain));
}

jint setMute(JNIEnv *env, jobject thiz, jboolean side, jboolean mute)
{
    return setConfig(env, thiz, side ? MEDIA_SPEAKER_MUTE : MEDIA_MIC_MUTE, mute ? 1 : 0);
}

jint getGain(JNIEnv *env, jobject thiz, jboolean side)
{
    return getConfig(env, thiz, side ? MEDIA_SPEAKER_GAIN : MEDIA_MIC_GAIN);
}

jboolean getMute(JNIEnv *env, jobject thiz, jboolean side)
{
    ALOGD("func:%s called", __func__);
    return getConfigBool(env, thiz, side ? MEDIA_SPEAKER_MUTE : MEDIA_MIC_MUTE);
}

jint getAudioDomain(JNIEnv *env, jobject thiz) { return getConfig(env, thiz, MEDIA_AUDIO_DOMAIN); }
jint getFragmentSize(JNIEnv *env, jobject thiz) { return getConfig(env, thiz, MEDIA_FRAGMENT_SIZE); }
jboolean getG711Overlay(JNIEnv *env, jobject thiz) { return getConfigBool(env, thiz, MEDIA_G711_OVERLAY); }
jint audioCapCount(JNIEnv *env, jobject thiz) { return getCap(env, thiz, MEDIA_AUDIO_CODEC_COUNT); }
jint videoCapCount(JNIEnv *env, jobject thiz) { return getCap(env, thiz, MEDIA_VIDEO_CODEC_COUNT); }
jint cameraCount(JNIEnv *env, jobject thiz) { return getCap(env, thiz, MEDIA_CAMERA_COUNT); }
jint mediaPtime(JNIEnv *env, jobject thiz) { return getCap(env, thiz, MEDIA_PTIME); }
jint maxMediaPtime(JNIEnv *env, jobject thiz) { return getCap(env, thiz, MEDIA_MAX_PTIME); }
jboolean dtmfSupport(JNIEnv *env, jobject thiz)
{
    bool ok = false;
    const jint v = getCap(env, thiz, MEDIA_DTMF_SUPPORTED, &ok);
    if (!ok)
        return gManagers.get(env, thiz, gFields.managerContext) == nullptr ? JNI_TRUE : JNI_FALSE;
    return (v & 0xff) != 0 ? JNI_TRUE : JNI_FALSE;
}

// Records into the Java array and the count array's first element; at
// most as many records as the count array says there is room for.
jint codecCapabilities(JNIEnv *env, jobject thiz, jobjectArray caps, jintArray count, Media_Capability_t id,
                       jint classMissing)
{
    MANAGER_OR_1();
    if (count == nullptr || env->GetArrayLength(count) < 1)
        return 1;
    jint capacity = 0;
    env->GetIntArrayRegion(count, 0, 1, &capacity);
    if (capacity < 0 || capacity > 1024)
        return 1;
    std::vector<Media_CodecCap_t> records(size_t(capacity) + (capacity == 0 ? 1 : 0));
    uint32_t value = uint32_t(capacity);
    size_t copied = 0;
    const int32_t r =
        m->GetCapability(id, &value, records.data(), size_t(capacity) * sizeof(Media_CodecCap_t), &copied);
    if (r == 0) {
        // Only records that came, and only as many as the array holds.
        const jsize length = caps != nullptr ? env->GetArrayLength(caps) : 0;
        const uint32_t n = std::min({value, uint32_t(copied / sizeof(Media_CodecCap_t)), uint32_t(length)});
        for (uint32_t i = 0; i < n; ++i) {
            LocalClass c(env, "tolquin/velotra/MediaManager$Media_CodecCap_t");
            if (c.cls == nullptr) {
                jniThrowException(env, "java/lang/RuntimeException",
                                  "Can't find tolquin/velotra/MediaManager$Media_CodecCap_t");
                return classMissing;
            }
            const jmethodID ctor = env->GetMethodID(c.cls, "<init>", "(Ljava/lang/String;IIIIIII)V");
            if (ctor == nullptr) {
                env->ExceptionClear();
                return 1;
            }
            Media_CodecCap_t &rec = records[i];
            rec.name[sizeof rec.name - 1] = '\0';
            jstring name = env->NewStringUTF(rec.name);
            jobject o = env->NewObject(c.cls, ctor, name, rec.value[0], rec.value[1], rec.value[2], rec.value[3],
                                       rec.value[4], rec.value[5], rec.value[6]);
            if (o != nullptr) {
                env->SetObjectArrayElement(caps, jsize(i), o);
                env->DeleteLocalRef(o);
            }
            if (name != nullptr)
                env->DeleteLocalRef(name);
        }
    }
    const jint returned = jint(value);
    env->SetIntArrayRegion(count, 0, 1, &returned);
    return r;
}

jint audioCodecCaps(JNIEnv *env, jobject thiz, jobjectArray caps, jintArray count)
{
    return codecCapabilities(env, thiz, caps, count, MEDIA_AUDIOCODECSSUPPORTED, -2);
}

jint videoCodecCaps(JNIEnv *env, jobject thiz, jobjectArray caps, jintArray count)
{
    return codecCapabilities(env, thiz, caps, count, MEDIA_VIDEO_CODECS_SUPPORTED, 1);
}

bool dtmfRecord(JNIEnv *env, jobject obj, Media_DTMFData_t *rec, const char *tag)
{
    LocalClass c(env, "tolquin/velotra/MediaManager$Media_DTMFData_t");
    if (c.cls == nullptr || obj == nullptr)
        return false;
    jint v[3];
    if (!readInt(env, c.cls, obj, "event", &v[0], tag) || !readInt(env, c.cls, obj, "duration", &v[1], tag) ||
        !readInt(env, c.cls, obj, "volume", &v[2], tag))
        return false;
    rec->event = v[0];
    rec->duration = v[1];
    rec->volume = v[2];
    return true;
}

jint sendDTMF(JNIEnv *env, jobject thiz, jobject data)
{
    ALOGD("func:%s called", __func__);
    MANAGER_OR_1();
    Media_DTMFData_t rec;
    if (!dtmfRecord(env, data, &rec, LOG_TAG))
        return 1;
    return m->SendDTMF(rec);
}

jint setMediaConfig(JNIEnv *env, jobject thiz, jint key, jint value)
{
    MANAGER_OR_1();
    return m->SetMediaConfig(key, value);
}

jint getMediaConfig(JNIEnv *env, jobject thiz, jint key)
{
    MANAGER_OR_1();
    return m->GetMediaConfig(key);
}

// A byte-array field into its record field; null or too long leaves the
// field zero.
void copyBytes(JNIEnv *env, jclass cls, jobject obj, const char *name, uint8_t *field, size_t size)
{
    ALOGV("func:%s called in", __func__);
    const jfieldID f = env->GetFieldID(cls, name, "[B");
    if (f == nullptr) {
        env->ExceptionClear();
        ALOGE("ERROR: %s_ID is NULL", name);
        return;
    }
    jbyteArray a = static_cast<jbyteArray>(env->GetObjectField(obj, f));
    if (a == nullptr) {
        ALOGW("func:%s , %s not alloc", __func__, name);
        return;
    }
    const jsize n = env->GetArrayLength(a);
    if (size_t(n) > size) {
        ALOGE("func:%s called, len is bigger %d, paraname is %s", __func__, int(n), name);
    } else {
        env->GetByteArrayRegion(a, 0, n, reinterpret_cast<jbyte *>(field));
        ALOGV("func:%s called, %s is called", __func__, name);
    }
    env->DeleteLocalRef(a);
    ALOGV("func:%s called end", __func__);
}

bool readBool(JNIEnv *env, jclass cls, jobject obj, const char *name, bool *out)
{
    const jfieldID f = env->GetFieldID(cls, name, "Z");
    if (f == nullptr) {
        env->ExceptionClear();
        ALOGE("ERROR: %s_ID is NULL", name);
        return false;
    }
    *out = env->GetBooleanField(obj, f) != JNI_FALSE;
    return true;
}

jint setInterfaceInfo(JNIEnv *env, jobject thiz, jobject info)
{
    ALOGD("func:%s called", __func__);
    MANAGER_OR_1();
    LocalClass c(env, "tolquin/velotra/MediaManager$InterfaceInfo");
    if (c.cls == nullptr || info == nullptr)
        return 1;
    InterfaceInfo_ rec;
    memset(&rec, 0, sizeof rec);
    jint cid = 0;
    bool v4 = false, v6 = false;
    if (!readInt(env, c.cls, info, "pCid", &cid, LOG_TAG))
        return 1;
    rec.pCid = cid;
    ALOGD("func:%s called pCid is %d", __func__, int(cid));
    copyBytes(env, c.cls, info, "macAddr", rec.macAddr, sizeof rec.macAddr);
    if (!readBool(env, c.cls, info, "isIpv4", &v4))
        return 1;
    rec.isIpv4 = v4 ? 1 : 0;
    ALOGD("func:%s called ipv4 is %d", __func__, int(v4));
    copyBytes(env, c.cls, info, "ip", rec.ip, sizeof rec.ip);
    copyBytes(env, c.cls, info, "mask", rec.mask, sizeof rec.mask);
    copyBytes(env, c.cls, info, "gw", rec.gw, sizeof rec.gw);
    if (!readBool(env, c.cls, info, "isIpv6", &v6))
        return 1;
    rec.isIpv6 = v6 ? 1 : 0;
    ALOGD("func:%s called isIpv6 is %d", __func__, int(v6));
    copyBytes(env, c.cls, info, "ipv6", rec.ipv6, sizeof rec.ipv6);
    return m->SetInterfaceInfo(rec);
}

jint addBearerId(JNIEnv *env, jobject thiz, jint id)
{
    MANAGER_OR_1();
    return m->AddBearerId(id);
}

jint removeBearerId(JNIEnv *env, jobject thiz, jint id)
{
    MANAGER_OR_1();
    return m->RemoveBearerId(id);
}

jint enableVoLTE(JNIEnv *env, jobject thiz, jboolean enable)
{
    MANAGER_OR_1();
    return m->EnableVoLTE(enable);
}

bool textArg(JNIEnv *env, jstring s, std::string *out)
{
    if (s == nullptr) {
        ALOGE("Invalid or empty string.");
        return false;
    }
    if (!utf8(env, s, out)) {
        ALOGE("Failed to covert jstring to String8.  This parameter will be ignored.");
        return false;
    }
    return true;
}

jint setVoLTEAddress(JNIEnv *env, jobject thiz, jstring address)
{
    MANAGER_OR_1();
    std::string text;
    if (!textArg(env, address, &text))
        return 1;
    return m->SetVoLTEAddress(text.c_str());
}

jint unitTest(JNIEnv *env, jobject thiz, jstring s, jint value)
{
    MANAGER_OR_1();
    std::string text;
    if (!textArg(env, s, &text))
        return 1;
    return m->UnitTest(String8(text.c_str()), value);
}

jint setConfigCommonInterface(JNIEnv *env, jobject thiz, jint key, jobject parcel)
{
    ALOGD("func:%s called in, key id is %d", __func__, int(key));
    MANAGER_OR_1();
    const android::Parcel *src = android::parcelForJavaObject(env, parcel);
    android::Parcel copy;
    if (src != nullptr)
        copy.setData(src->data(), src->dataSize());
    return m->SetConfigCommonInterface(uint32_t(key), copy);
}

jint peerOnly(JNIEnv *env, jobject thiz)
{
    MANAGER_OR_1();
    return 0;
}

jint setAudioDevice(JNIEnv *env, jobject thiz, jint) { return peerOnly(env, thiz); }
jint getDTMFEvent(JNIEnv *env, jobject thiz, jintArray, jstring) { return peerOnly(env, thiz); }
jint nothingI(JNIEnv *, jobject, jint) { return 0; }
jint nothingZ(JNIEnv *, jobject, jboolean) { return 0; }
jint nothingIO(JNIEnv *, jobject, jint, jobject) { return 0; }
jint nothingO(JNIEnv *, jobject, jobject) { return 0; }
jobject nothingGet(JNIEnv *, jobject) { return nullptr; }
jint nothingIAO(JNIEnv *, jobject, jint, jintArray, jobject) { return 0; }
jint linkAV(JNIEnv *, jobject, jobject, jobject) { return 0; }
jint unlinkAV(JNIEnv *, jobject, jobject, jobject) { return 1; }

const JNINativeMethod kManagerMethods[] = {
    JNI_NATIVE("DestroySession", "(Ltolquin/velotra/MediaSession;)I", destroySession),
    JNI_NATIVE("SetGain", "(ZI)I", setGain),
    JNI_NATIVE("SetMute", "(ZZ)I", setMute),
    JNI_NATIVE("SetAudioDomain", "(I)I", nothingI),
    JNI_NATIVE("SetCameraConfig", "(ILtolquin/velotra/MediaManager$Media_CamCap_t;)I", nothingIO),
    JNI_NATIVE("setCamera", "(Ltolquin/velotra/MediaManager$Media_CamCap_t;)I", nothingO),
    JNI_NATIVE("getCamera", "()Ltolquin/velotra/MediaManager$Media_CamCap_t;", nothingGet),
    JNI_NATIVE("setFragmentSize", "(I)I", nothingI),
    JNI_NATIVE("set_G711_OVERLAY", "(Z)I", nothingZ),
    JNI_NATIVE("GetAudioCodecCapabilities", "([Ltolquin/velotra/MediaManager$Media_CodecCap_t;[I)I", audioCodecCaps),
    JNI_NATIVE("GetVideoCodecCapabilities", "([Ltolquin/velotra/MediaManager$Media_CodecCap_t;[I)I", videoCodecCaps),
    JNI_NATIVE("GetAudioDomain", "()I", getAudioDomain),
    JNI_NATIVE("GetAudioCapabilityCount", "()I", audioCapCount),
    JNI_NATIVE("GetVideoCapabilityCount", "()I", videoCapCount),
    JNI_NATIVE("GetCameraCount", "()I", cameraCount),
    JNI_NATIVE("GetCameraCapabilityCount", "()I", cameraCount),
    JNI_NATIVE("GetCameraCapability", "(I[ILtolquin/velotra/MediaManager$Media_CamCap_t;)I", nothingIAO),
    JNI_NATIVE("GetMute", "(Z)Z", getMute),
    JNI_NATIVE("get_G711_OVERLAY", "()Z", getG711Overlay),
    JNI_NATIVE("getFragmentSize", "()I", getFragmentSize),
    JNI_NATIVE("getMediaPtime", "()I", mediaPtime),
    JNI_NATIVE("getMaxMediaPtime", "()I", maxMediaPtime),
    JNI_NATIVE("getDTMFSupport", "()Z", dtmfSupport),
    JNI_NATIVE("getDTMFEvent", "([ILjava/lang/String;)I", getDTMFEvent),
    JNI_NATIVE("LinkAVStreams", "(Ltolquin/velotra/IMedia_AudioStream;Ltolquin/velotra/IMedia_VideoStream;)I", linkAV),
    JNI_NATIVE("UnlinkAVStreams", "(Ltolquin/velotra/IMedia_AudioStream;Ltolquin/velotra/IMedia_VideoStream;)I",
               unlinkAV),
    JNI_NATIVE("GetGain", "(Z)I", getGain),
    JNI_NATIVE("SendDTMF", "(Ltolquin/velotra/MediaManager$Media_DTMFData_t;)I", sendDTMF),
    JNI_NATIVE("native_init", "()V", nativeInit),
    JNI_NATIVE("native_setup", "(Ljava/lang/Object;Z)V", nativeSetup),
    JNI_NATIVE("SetAudioDevice", "(I)I", setAudioDevice),
    JNI_NATIVE("SetMediaConfig", "(II)I", setMediaConfig),
    JNI_NATIVE("GetMediaConfig", "(I)I", getMediaConfig),
    JNI_NATIVE("SetInterfaceInfo", "(Ltolquin/velotra/MediaManager$InterfaceInfo;)I", setInterfaceInfo),
    JNI_NATIVE("AddBearerId", "(I)I", addBearerId),
    JNI_NATIVE("RemoveBearerId", "(I)I", removeBearerId),
    JNI_NATIVE("SetVoLTEAddress", "(Ljava/lang/String;)I", setVoLTEAddress),
    JNI_NATIVE("EnableVoLTE", "(Z)I", enableVoLTE),
    JNI_NATIVE("UnitTest", "(Ljava/lang/String;I)I", unitTest),
    JNI_NATIVE("SetConfigCommonInterface", "(ILandroid/os/Parcel;)I", setConfigCommonInterface),
};
static_assert(NELEM(kManagerMethods) == 40, "MediaManager natives");

// MediaSession natives.
#undef LOG_TAG
#define LOG_TAG "MediaSession-JNI"

sp<VLMediaSession> session(JNIEnv *env, jobject thiz, const char *func)
{
    sp<VLMediaSession> s = gSessions.get(env, thiz, gFields.sessionContext);
    if (s == nullptr)
        ALOGE("%s,Failed to get mediaSession", func);
    return s;
}

#define SESSION_OR(ret)                                          \
    const sp<VLMediaSession> s = session(env, thiz, __func__);   \
    if (s == nullptr)                                            \
        return ret;

void sessionInit(JNIEnv *env, jobject)
{
    ALOGD("android_MediaSession_native_init called");
    LocalClass c(env, "tolquin/velotra/MediaSession");
    if (c.cls == nullptr) {
        jniThrowException(env, "java/lang/RuntimeException", "Can't find tolquin/velotra/MediaSession");
        return;
    }
    gFields.sessionContext = env->GetFieldID(c.cls, "mNativeContext", "I");
    if (gFields.sessionContext == nullptr) {
        env->ExceptionClear();
        jniThrowException(env, "java/lang/RuntimeException", "Can't find MediaSession.mNativeContext");
    }
}

void sessionSetup(JNIEnv *env, jobject thiz, jboolean isAudio, jobject, jboolean isCPMode)
{
    ALOGD("android_MediaSession_native_setup called");
    const sp<VLMediaSession> peer = new (std::nothrow) VLMediaSession(isAudio, isCPMode);
    sp<VLMediaSession> previous = gSessions.set(env, thiz, gFields.sessionContext, peer);
}

jint destroyStream(JNIEnv *env, jobject thiz, jobject stream)
{
    ALOGD("android_MediaSession_DestroyStream start");
    if (gFields.streamContext == nullptr) {
        ALOGE("jStreamID is NULL");
        return 1;
    }
    SESSION_OR(1);
    s->destoryMediaStream();
    const sp<VLMediaStream> peer = gStreams.get(env, stream, gFields.streamContext);
    if (peer != nullptr)
        peer->setListener(nullptr);
    sp<VLMediaStream> previous = gStreams.set(env, stream, gFields.streamContext, nullptr);
    return 0;
}

jint getRtpPort(JNIEnv *env, jobject thiz)
{
    SESSION_OR(1);
    return s->getRtpPort();
}

jint sessionSetMute(JNIEnv *env, jobject thiz, jboolean speaker, jboolean mute)
{
    SESSION_OR(1);
    return s->setMute(speaker, mute);
}

jboolean sessionGetMute(JNIEnv *env, jobject thiz, jboolean speaker)
{
    SESSION_OR(JNI_TRUE);
    return s->getMute(speaker) ? JNI_TRUE : JNI_FALSE;
}

jint sessionSendDTMF(JNIEnv *env, jobject thiz, jobject data)
{
    SESSION_OR(1);
    Media_DTMFData_t rec;
    if (!dtmfRecord(env, data, &rec, LOG_TAG))
        return 1;
    return s->SendDTMF(rec);
}

void setLocalAddr(JNIEnv *env, jobject thiz, jobject address)
{
    ALOGD("%s in", __func__);
    SESSION_OR();
    LocalClass c(env, "tolquin/velotra/IMedia_Stream$Media_TransportAddress_t");
    if (c.cls == nullptr || address == nullptr)
        return;
    Media_TransportAddress_t rec;
    memset(&rec, 0, sizeof rec);
    jint type = 0, rtp = 0, rtcp = 0;
    if (!readInt(env, c.cls, address, "type", &type, LOG_TAG))
        return;
    const jfieldID f = env->GetFieldID(c.cls, "address", "Ljava/lang/String;");
    if (f == nullptr) {
        env->ExceptionClear();
        ALOGE("ERROR: address_ID is NULL(in IMedia_Stream$Media_TransportAddress_t)\n");
        return;
    }
    jstring js = static_cast<jstring>(env->GetObjectField(address, f));
    std::string text;
    const bool ok = utf8(env, js, &text);
    if (js != nullptr)
        env->DeleteLocalRef(js);
    if (!ok) {
        ALOGE("Failed to covert jstring to String8.");
        return;
    }
    if (text.size() >= sizeof rec.address) {
        ALOGE("Address too long.");
        return;
    }
    if (!readInt(env, c.cls, address, "portRTP", &rtp, LOG_TAG) ||
        !readInt(env, c.cls, address, "portRTCP", &rtcp, LOG_TAG))
        return;
    rec.type = type;
    memcpy(rec.address, text.c_str(), text.size() + 1);
    rec.portRTP = uint16_t(rtp);
    rec.portRTCP = uint16_t(rtcp);
    s->setLocalAddr(rec);
}

const JNINativeMethod kSessionMethods[] = {
    JNI_NATIVE("native_init", "()V", sessionInit),
    JNI_NATIVE("native_setup", "(ZLjava/lang/Object;Z)V", sessionSetup),
    JNI_NATIVE("destoryMediaStream", "(Ltolquin/velotra/IMedia_Stream;)I", destroyStream),
    JNI_NATIVE("getRtpPort", "()I", getRtpPort),
    JNI_NATIVE("setMute", "(ZZ)I", sessionSetMute),
    JNI_NATIVE("getMute", "(Z)Z", sessionGetMute),
    JNI_NATIVE("SendDTMF", "(Ltolquin/velotra/MediaManager$Media_DTMFData_t;)I", sessionSendDTMF),
    JNI_NATIVE("setLocalAddr", "(Ltolquin/velotra/IMedia_Stream$Media_TransportAddress_t;)V", setLocalAddr),
};
static_assert(NELEM(kSessionMethods) == 8, "MediaSession natives");

}  // namespace

int registerManagerNatives(JNIEnv *env)
{
    return android::AndroidRuntime::registerNativeMethods(env, "tolquin/velotra/MediaManager", kManagerMethods,
                                                          int(NELEM(kManagerMethods)));
}

int registerSessionNatives(JNIEnv *env)
{
    return android::AndroidRuntime::registerNativeMethods(env, "tolquin/velotra/MediaSession", kSessionMethods,
                                                          int(NELEM(kSessionMethods)));
}

}  // namespace velotra

#undef LOG_TAG
#define LOG_TAG "MediaManager-JNI"

extern "C" __attribute__((visibility("default"))) jint JNI_OnLoad(JavaVM *vm, void *)
{
    JNIEnv *env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_4) != JNI_OK) {
        ALOGE("ERROR: GetEnv failed\n");
        return -1;
    }
    if (velotra::registerManagerNatives(env) < 0 || velotra::registerSessionNatives(env) < 0) {
        ALOGE("ERROR: MediaManager native registration failed\n");
        return -1;
    }
    if (velotra::registerStreamNatives(env) < 0) {
        ALOGE("ERROR: MediaStream native registration failed\n");
        return -1;
    }
    if (velotra::registerAudioStreamNatives(env) < 0) {
        ALOGE("ERROR: MediaStream_A native registration failed\n");
        return -1;
    }
    if (velotra::registerVideoStreamNatives(env) < 0) {
        ALOGE("ERROR: MediaStream_V native registration failed\n");
        return -1;
    }
    return JNI_VERSION_1_4;
}
