#include "JNIVelotraListener.h"
#include "JniShared.h"

#include <android_runtime/AndroidRuntime.h>
#include <android_runtime/android_os_Parcel.h>
#include <nativehelper/JNIHelp.h>

#define LOG_TAG "IMedia_Stream-JNI"
#include <log/log.h>

using android::AMessage;
using android::AString;
using android::sp;

namespace velotra {

JNIVelotraListener::JNIVelotraListener(JNIEnv *env, jobject thiz, jobject weakThis)
{
    jclass c = thiz != nullptr ? env->GetObjectClass(thiz) : nullptr;
    if (c == nullptr) {
        ALOGE("Can't find tolquin/velotra/IMedia_Stream");
        jniThrowException(env, "java/lang/Exception", nullptr);
        return;
    }
    mClass = static_cast<jclass>(env->NewGlobalRef(c));
    mObject = weakThis != nullptr ? env->NewGlobalRef(weakThis) : nullptr;
    env->DeleteLocalRef(c);
}

JNIVelotraListener::~JNIVelotraListener()
{
    ALOGV("in , %s", __func__);
    JNIEnv *env = android::AndroidRuntime::getJNIEnv();
    if (env == nullptr)
        return;
    if (mClass != nullptr)
        env->DeleteGlobalRef(mClass);
    if (mObject != nullptr)
        env->DeleteGlobalRef(mObject);
}

namespace {

void writeAddress(android::Parcel *p, const sp<AMessage> &msg)
{
    AString address;
    if (!msg->findString("IPAddress", &address))
        return;
    p->writeInt32(int32_t(address.size() + 1));
    p->writeCString(address.c_str());
}

}  // namespace

void JNIVelotraListener::notify(const sp<AMessage> &msg)
{
    if (msg == nullptr) {
        ALOGE("msg is null");
        return;
    }
    const int what = int(msg->what());
    ALOGV(" %s in  msg id is %d", __func__, what);
    JNIEnv *env = android::AndroidRuntime::getJNIEnv();
    if (env == nullptr || mClass == nullptr || gFields.streamPostEvent == nullptr)
        return;
    if (what == 5 || what == 6 || what == 8) {
        jobject parcelObj = android::createJavaParcelObject(env);
        if (parcelObj == nullptr)
            return;
        android::Parcel *p = android::parcelForJavaObject(env, parcelObj);
        if (p == nullptr) {
            ALOGE(" %s Native Parcel is NULL", __func__);
            env->DeleteLocalRef(parcelObj);
            return;
        }
        int32_t v = 0;
        const char *first = what == 8 ? "MediaDirection" : "SSRC";
        const char *second = what == 8 ? "MediaStatus" : "PayLoadID";
        if (msg->findInt32(first, &v))
            p->writeInt32(v);
        if (msg->findInt32(second, &v))
            p->writeInt32(v);
        writeAddress(p, msg);
        p->setDataPosition(0);
        env->CallStaticVoidMethod(mClass, gFields.streamPostEvent, mObject, what, parcelObj);
        env->DeleteLocalRef(parcelObj);
    } else {
        env->CallStaticVoidMethod(mClass, gFields.streamPostEvent, mObject, what, nullptr);
    }
    if (env->ExceptionCheck()) {
        ALOGE("An exception occurred while notifying an event.");
        env->ExceptionClear();
    }
}

}  // namespace velotra
