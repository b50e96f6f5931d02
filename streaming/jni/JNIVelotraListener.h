// The IVLNotify listener of one Java stream: each event becomes a call of
// the stream class's static postEventFromNative.
#ifndef VELOTRA_JNI_JNIVELOTRALISTENER_H
#define VELOTRA_JNI_JNIVELOTRALISTENER_H

#include <velotra/IVLNotify.h>

#include <jni.h>

namespace velotra {

class JNIVelotraListener : public BnVLNotify {
public:
    // Throws java/lang/Exception (and stays invalid) when thiz has no
    // class.
    JNIVelotraListener(JNIEnv *env, jobject thiz, jobject weakThis);
    bool valid() const { return mClass != nullptr; }
    void notify(const android::sp<android::AMessage> &msg) override;

protected:
    ~JNIVelotraListener() override;

private:
    jclass mClass = nullptr;
    jobject mObject = nullptr;
};

}  // namespace velotra

#endif
