// The process-side Java runtime: registration, thread environments and
// the natives of android.os.Parcel, android.view.Surface and
// android.hardware.Camera.
#include <android_runtime/AndroidRuntime.h>
#include <android_runtime/android_hardware_Camera.h>
#include <android_runtime/android_os_Parcel.h>
#include <android_runtime/android_view_Surface.h>
#include <nativehelper/JNIHelp.h>

#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>

#include <atomic>
#include <mutex>
#include <new>
#include <pthread.h>

#define LOG_TAG "AndroidRuntime"
#include <log/log.h>

namespace android {

namespace {

std::atomic<JavaVM *> gVm{nullptr};
std::once_flag gStartOnce;
pthread_key_t gDetachKey;

void detachThread(void *)
{
    JavaVM *vm = gVm.load();
    if (vm != nullptr)
        vm->DetachCurrentThread();
}

// Field ids, looked up when the classes are registered.
jfieldID gParcelPtr;
jfieldID gSurfaceObject;
jfieldID gCameraContext;
jclass gParcelClass;
jmethodID gParcelObtain;

jlong parcelCreate(JNIEnv *, jclass)
{
    return jlong(reinterpret_cast<intptr_t>(new (std::nothrow) Parcel()));
}

void parcelDestroy(JNIEnv *, jclass, jlong p)
{
    delete reinterpret_cast<Parcel *>(intptr_t(p));
}

Parcel *P(jlong p) { return reinterpret_cast<Parcel *>(intptr_t(p)); }

void parcelWriteInt(JNIEnv *, jclass, jlong p, jint v) { P(p)->writeInt32(v); }
jint parcelReadInt(JNIEnv *, jclass, jlong p) { return P(p)->readInt32(); }
jint parcelDataSize(JNIEnv *, jclass, jlong p) { return jint(P(p)->dataSize()); }
jint parcelDataPosition(JNIEnv *, jclass, jlong p) { return jint(P(p)->dataPosition()); }
void parcelSetDataPosition(JNIEnv *, jclass, jlong p, jint pos)
{
    if (pos >= 0)
        P(p)->setDataPosition(size_t(pos));
}
jbyteArray parcelMarshall(JNIEnv *env, jclass, jlong p)
{
    const Parcel *parcel = P(p);
    const jsize n = jsize(parcel->dataSize());
    jbyteArray a = env->NewByteArray(n);
    if (a != nullptr && n > 0)
        env->SetByteArrayRegion(a, 0, n, reinterpret_cast<const jbyte *>(parcel->data()));
    return a;
}

sp<IBinder> service(const char *name)
{
    const sp<IServiceManager> sm = defaultServiceManager();
    return sm != nullptr ? sm->checkService(String16(name)) : nullptr;
}

jlong surfaceFromDisplay(JNIEnv *, jclass)
{
    const sp<IBinder> display = service("test.display");
    if (display == nullptr)
        return 0;
    Parcel data, reply;
    if (display->transact(1, data, &reply) != OK)
        return 0;
    const sp<IGraphicBufferProducer> producer = interface_cast<IGraphicBufferProducer>(reply.readStrongBinder());
    if (producer == nullptr)
        return 0;
    Surface *s = new Surface(producer);
    s->incStrong(&gSurfaceObject);
    return jlong(reinterpret_cast<intptr_t>(s));
}

void surfaceRelease(JNIEnv *, jclass, jlong object)
{
    if (object != 0)
        reinterpret_cast<Surface *>(intptr_t(object))->decStrong(&gSurfaceObject);
}

void cameraSetup(JNIEnv *env, jobject thiz, jint id)
{
    const sp<IBinder> cameras = service("media.camera");
    if (cameras == nullptr) {
        jniThrowException(env, "java/lang/RuntimeException", "Fail to connect to camera service");
        return;
    }
    Parcel data, reply;
    data.writeInt32(id);
    sp<ICamera> remote;
    sp<ICameraRecordingProxy> proxy;
    if (cameras->transact(1, data, &reply) == OK) {
        remote = interface_cast<ICamera>(reply.readStrongBinder());
        proxy = interface_cast<ICameraRecordingProxy>(reply.readStrongBinder());
    }
    const sp<Camera> camera = Camera::create(remote);
    if (camera == nullptr) {
        jniThrowException(env, "java/lang/RuntimeException", "Fail to connect to camera service");
        return;
    }
    JNICameraContext *ctx = new (std::nothrow) JNICameraContext{camera, proxy};
    if (ctx == nullptr)
        return;
    env->SetLongField(thiz, gCameraContext, jlong(reinterpret_cast<intptr_t>(ctx)));
}

void cameraRelease(JNIEnv *env, jobject thiz)
{
    auto *ctx = reinterpret_cast<JNICameraContext *>(intptr_t(env->GetLongField(thiz, gCameraContext)));
    env->SetLongField(thiz, gCameraContext, 0);
    delete ctx;
}

const JNINativeMethod kParcelMethods[] = {
    JNI_NATIVE("nativeCreate", "()J", parcelCreate),
    JNI_NATIVE("nativeDestroy", "(J)V", parcelDestroy),
    JNI_NATIVE("nativeWriteInt", "(JI)V", parcelWriteInt),
    JNI_NATIVE("nativeReadInt", "(J)I", parcelReadInt),
    JNI_NATIVE("nativeDataSize", "(J)I", parcelDataSize),
    JNI_NATIVE("nativeDataPosition", "(J)I", parcelDataPosition),
    JNI_NATIVE("nativeSetDataPosition", "(JI)V", parcelSetDataPosition),
    JNI_NATIVE("nativeMarshall", "(J)[B", parcelMarshall),
};
const JNINativeMethod kSurfaceMethods[] = {
    JNI_NATIVE("nativeFromDisplay", "()J", surfaceFromDisplay),
    JNI_NATIVE("nativeRelease", "(J)V", surfaceRelease),
};
const JNINativeMethod kCameraMethods[] = {
    JNI_NATIVE("native_setup", "(I)V", cameraSetup),
    JNI_NATIVE("native_release", "()V", cameraRelease),
};

// Registers one class of the stubs when it is loadable; its field is
// looked up first.
void registerStub(JNIEnv *env, const char *name, const char *field, const char *sig, jfieldID *out,
                  const JNINativeMethod *methods, int count, bool keepClass = false)
{
    jclass c = env->FindClass(name);
    if (c == nullptr) {
        env->ExceptionClear();
        ALOGW("%s not loadable", name);
        return;
    }
    *out = env->GetFieldID(c, field, sig);
    if (*out == nullptr || env->RegisterNatives(c, methods, count) != JNI_OK) {
        env->ExceptionClear();
        ALOGE("registering %s failed", name);
    } else if (keepClass) {
        gParcelClass = static_cast<jclass>(env->NewGlobalRef(c));
        gParcelObtain = env->GetStaticMethodID(c, "obtain", "()Landroid/os/Parcel;");
        if (gParcelObtain == nullptr)
            env->ExceptionClear();
    }
    env->DeleteLocalRef(c);
}

}  // namespace

void AndroidRuntime::start(JavaVM *vm)
{
    std::call_once(gStartOnce, [vm] {
        gVm.store(vm);
        pthread_key_create(&gDetachKey, detachThread);
        JNIEnv *env = nullptr;
        if (vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_4) == JNI_OK) {
            registerStub(env, "android/os/Parcel", "mNativePtr", "J", &gParcelPtr, kParcelMethods,
                         int(NELEM(kParcelMethods)), true);
            registerStub(env, "android/view/Surface", "mNativeObject", "J", &gSurfaceObject, kSurfaceMethods,
                         int(NELEM(kSurfaceMethods)));
            registerStub(env, "android/hardware/Camera", "mNativeContext", "J", &gCameraContext, kCameraMethods,
                         int(NELEM(kCameraMethods)));
        }
        // One-way calls to this process's binder objects (stream
        // listeners) run on the pool.
        ProcessState::self()->startThreadPool();
    });
}

JavaVM *AndroidRuntime::getJavaVM()
{
    return gVm.load();
}

JNIEnv *AndroidRuntime::getJNIEnv()
{
    JavaVM *vm = gVm.load();
    if (vm == nullptr)
        return nullptr;
    JNIEnv *env = nullptr;
    const jint r = vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_4);
    if (r == JNI_OK)
        return env;
    if (r != JNI_EDETACHED)
        return nullptr;
    JavaVMAttachArgs args{JNI_VERSION_1_4, const_cast<char *>("Binder thread"), nullptr};
    if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void **>(&env), &args) != JNI_OK)
        return nullptr;
    pthread_setspecific(gDetachKey, reinterpret_cast<void *>(1));
    return env;
}

int AndroidRuntime::registerNativeMethods(JNIEnv *env, const char *className, const JNINativeMethod *methods,
                                          int count)
{
    JavaVM *vm = nullptr;
    if (env == nullptr || env->GetJavaVM(&vm) != JNI_OK)
        return -1;
    start(vm);
    ALOGV("Registering %s's %d native methods...", className, count);
    jclass c = env->FindClass(className);
    if (c == nullptr) {
        env->ExceptionClear();
        ALOGE("Native registration unable to find class '%s'", className);
        return -1;
    }
    const int r = env->RegisterNatives(c, methods, count) == JNI_OK ? 0 : -1;
    if (r != 0) {
        env->ExceptionClear();
        ALOGE("RegisterNatives failed for '%s'", className);
    }
    env->DeleteLocalRef(c);
    return r;
}

Parcel *parcelForJavaObject(JNIEnv *env, jobject obj)
{
    if (obj == nullptr || gParcelPtr == nullptr)
        return nullptr;
    return reinterpret_cast<Parcel *>(intptr_t(env->GetLongField(obj, gParcelPtr)));
}

jobject createJavaParcelObject(JNIEnv *env)
{
    if (gParcelClass == nullptr || gParcelObtain == nullptr)
        return nullptr;
    jobject o = env->CallStaticObjectMethod(gParcelClass, gParcelObtain);
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return nullptr;
    }
    return o;
}

sp<Surface> android_view_Surface_getSurface(JNIEnv *env, jobject surfaceObj)
{
    if (surfaceObj == nullptr || gSurfaceObject == nullptr)
        return nullptr;
    return reinterpret_cast<Surface *>(intptr_t(env->GetLongField(surfaceObj, gSurfaceObject)));
}

sp<Camera> get_native_camera(JNIEnv *env, jobject thiz, JNICameraContext **context)
{
    JNICameraContext *ctx = nullptr;
    if (thiz != nullptr && gCameraContext != nullptr)
        ctx = reinterpret_cast<JNICameraContext *>(intptr_t(env->GetLongField(thiz, gCameraContext)));
    if (context != nullptr)
        *context = ctx;
    if (ctx == nullptr || ctx->camera == nullptr) {
        jniThrowException(env, "java/lang/RuntimeException", "Camera is being used after Camera.release() was called");
        return nullptr;
    }
    return ctx->camera;
}

}  // namespace android

extern "C" int jniThrowException(JNIEnv *env, const char *className, const char *msg)
{
    jclass c = env->FindClass(className);
    if (c == nullptr) {
        env->ExceptionClear();
        return -1;
    }
    const int r = env->ThrowNew(c, msg) == 0 ? 0 : -1;
    env->DeleteLocalRef(c);
    return r;
}

extern "C" int jniGetFDFromFileDescriptor(JNIEnv *env, jobject fileDescriptor)
{
    if (fileDescriptor == nullptr)
        return -1;
    jclass c = env->GetObjectClass(fileDescriptor);
    jfieldID f = env->GetFieldID(c, "fd", "I");
    env->DeleteLocalRef(c);
    if (f == nullptr) {
        env->ExceptionClear();
        return -1;
    }
    return env->GetIntField(fileDescriptor, f);
}

// Loaded by System.loadLibrary("android_runtime").
extern "C" __attribute__((visibility("default"))) jint JNI_OnLoad(JavaVM *vm, void *)
{
    android::AndroidRuntime::start(vm);
    return JNI_VERSION_1_4;
}
