// What the natives of the five classes share: field ids, the bindings and
// value-object helpers.
#ifndef VELOTRA_JNI_JNISHARED_H
#define VELOTRA_JNI_JNISHARED_H

#include "VLPeers.h"

#include <jni.h>

#include <string>

namespace velotra {

struct JniFields {
    jfieldID managerContext = nullptr;
    jmethodID managerPostEvent = nullptr;
    jfieldID sessionContext = nullptr;
    jfieldID streamContext = nullptr;
    jfieldID localSurface = nullptr;
    jfieldID remoteSurface = nullptr;
    jmethodID streamPostEvent = nullptr;
};
extern JniFields gFields;
// Never destroyed: peers still bound at exit are not released then (the
// proxies' statics may already be gone).
extern PeerBinding<VLMediaManager> &gManagers;
extern PeerBinding<VLMediaSession> &gSessions;
extern PeerBinding<VLMediaStream> &gStreams;

// The int field name of obj (class cls); false, after logging "ERROR:
// <name>_ID is NULL", when it is missing.
bool readInt(JNIEnv *env, jclass cls, jobject obj, const char *name, jint *out, const char *tag);
bool writeInt(JNIEnv *env, jclass cls, jobject obj, const char *name, jint v, const char *tag);
// A Java string's UTF-8 text; false for null or unconvertible strings.
bool utf8(JNIEnv *env, jstring s, std::string *out);

int registerManagerNatives(JNIEnv *env);
int registerSessionNatives(JNIEnv *env);
int registerStreamNatives(JNIEnv *env);
int registerAudioStreamNatives(JNIEnv *env);
int registerVideoStreamNatives(JNIEnv *env);

}  // namespace velotra

#endif
