// One instance of T per process, created on first use. The statics are
// exported data of the library, so a host and the library find the same
// instance; the pointer is raw (no strong reference, even for a
// reference-counted T).
#ifndef VELOTRA_SINGLETONT_H
#define VELOTRA_SINGLETONT_H

#include <utils/Mutex.h>

namespace velotra {

template <typename T>
class __attribute__((visibility("default"))) SingletonT {
public:
    static T *getInstance()
    {
        android::Mutex::Autolock l(sLock);
        if (sInstance == nullptr)
            sInstance = new T();
        return sInstance;
    }

    static bool hasInstance()
    {
        android::Mutex::Autolock l(sLock);
        return sInstance != nullptr;
    }

    static void release()
    {
        android::Mutex::Autolock l(sLock);
        if (sInstance != nullptr) {
            delete sInstance;
            sInstance = nullptr;
        }
    }

    static android::Mutex sLock;
    static T *sInstance;

protected:
    SingletonT() = default;
    ~SingletonT() = default;
};

template <typename T> android::Mutex SingletonT<T>::sLock;
template <typename T> T *SingletonT<T>::sInstance = nullptr;

}  // namespace velotra

#endif
