// Test-only natives of velotratest.ListenerHook: the stream listener of
// the binding, driven by IVLNotify transactions made in this process, so
// the tests choose the event (what, items, a null message).
#include "../JNIVelotraListener.h"
#include "../JniShared.h"

#include <android_runtime/AndroidRuntime.h>
#include <nativehelper/JNIHelp.h>

#include <media/stagefright/foundation/AMessage.h>

namespace velotra {
// The listener's view of the class-initialisation results.
JniFields gFields;
}  // namespace velotra

using android::AMessage;
using android::sp;

namespace {

// mode: 8 a direction result with an address, 5 a new source without
// one, 1 an event without items, 0 a transaction whose present word is 0.
void fire(JNIEnv *env, jclass, jobject stream, jobject weak, jint mode)
{
    if (velotra::gFields.streamPostEvent == nullptr) {
        jclass c = env->FindClass("tolquin/velotra/IMedia_Stream");
        velotra::gFields.streamPostEvent =
            env->GetStaticMethodID(c, "postEventFromNative", "(Ljava/lang/Object;ILjava/lang/Object;)V");
        env->DeleteLocalRef(c);
    }
    const sp<velotra::JNIVelotraListener> listener = new velotra::JNIVelotraListener(env, stream, weak);
    const sp<velotra::IVLNotify> proxy = new velotra::BpVLNotify(listener);
    sp<AMessage> msg;
    if (mode != 0) {
        msg = new AMessage(uint32_t(mode));
        if (mode == 8) {
            msg->setInt32("MediaDirection", 3);
            msg->setInt32("MediaStatus", 0);
            msg->setString("IPAddress", "10.0.0.1");
        } else if (mode == 5) {
            msg->setInt32("SSRC", 0x1234);
            msg->setInt32("PayLoadID", 96);
        }
    }
    proxy->notify(msg);
}

const JNINativeMethod kMethods[] = {
    JNI_NATIVE("fire", "(Ljava/lang/Object;Ljava/lang/Object;I)V", fire),
};

}  // namespace

extern "C" __attribute__((visibility("default"))) jint JNI_OnLoad(JavaVM *vm, void *)
{
    JNIEnv *env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_4) != JNI_OK)
        return -1;
    if (android::AndroidRuntime::registerNativeMethods(env, "velotratest/ListenerHook", kMethods,
                                                       int(NELEM(kMethods))) < 0)
        return -1;
    return JNI_VERSION_1_4;
}
