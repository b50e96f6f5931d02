// Keeps lists of surfaces and cameras, each under a token, lends them out one user at a time and
// passes on size, value and orientation changes. Adding an item announces it to the MediaManager;
// a get call marks it used and the matching restore call makes it available again. An item
// released while in use is marked as pending: a surface is erased when it comes back, while a
// camera release waits for the return up to a deadline. mLock guards the lists and settings, and
// is let go before the manager or the callback is called.
#define LOG_TAG "TolquinVideoPhoneClient"
#include <velotra/IMSVideoPhoneClient.h>

#include <log/log.h>
#include <platform/clock.h>
#include <velotra/MediaManager.h>
#include <velotra/NewVLCameraProxy.h>
#include <velotra/SingletonT.h>

#include <cstdint>
#include <mutex>

using namespace android;

namespace velotra {

// The singleton's static members are instantiated and exported here, so other libraries can share
// this one lock and instance.
template VELOTRA_EXPORT android::Mutex SingletonT<IMSVideoPhoneClient>::sLock;
template VELOTRA_EXPORT IMSVideoPhoneClient *SingletonT<IMSVideoPhoneClient>::sInstance;

IMSVideoPhoneClient *IMSVideoPhoneClient::instance()
{
    static std::once_flag pinned;
    IMSVideoPhoneClient *p = SingletonT<IMSVideoPhoneClient>::getInstance();
    // One reference of its own: proxies dropping theirs never free it.
    std::call_once(pinned, [p] { p->incStrong(p); });
    return p;
}

IMSVideoPhoneClient::IMSVideoPhoneClient()
{
    ALOGV("IMSVideoPhoneClient created");
}

IMSVideoPhoneClient::~IMSVideoPhoneClient()
{
    ALOGV("IMSVideoPhoneClient destroyed");
}

// Atomic, so it can be set while another thread broadcasts; null means no observer.
static std::atomic<void (*)(int, int32_t)> gBroadcastObserver{nullptr};

void IMSVideoPhoneClient::setBroadcastObserver(void (*observer)(int key, int32_t value))
{
    gBroadcastObserver.store(observer);
}

// Runs the observer first and then the manager, both on the caller's thread. Call it without
// mLock: either may lead back into a method here that takes the lock, which is not recursive. The
// observer is loaded once, so the pointer tested is the one called.
void IMSVideoPhoneClient::broadcast(int key, int32_t value)
{
    if (auto *observer = gBroadcastObserver.load())
        observer(key, value);
    SingletonT<MediaManager>::getInstance()->SetMediaConfig(SDPMeida_Config(key), value);
}

// Does nothing for a null callback. Callers pass a copy taken under mLock and call this after
// unlocking.
void IMSVideoPhoneClient::send(const sp<IVTNotify> &callback, int what)
{
    if (callback != nullptr)
        callback->notify(new AMessage(uint32_t(what)));
}

// Tokens are small positive numbers, unique among the registered items,
// so they fit the 32-bit token words of the release calls on any host.
intptr_t IMSVideoPhoneClient::newTokenLocked()
{
    // The caller holds mLock, since both lists are searched. Surfaces and cameras share one number
    // range.
    for (;;) {
        // Wraps from INT32_MAX to 1 and skips 0, which the lookups take as "any item". If the last
        // token was 6 and 7 is still registered, the loop goes round twice and returns 8.
        mLastToken = mLastToken >= INT32_MAX ? 1 : mLastToken + 1;
        bool taken = false;
        for (const auto &s : mSurfaces)
            taken = taken || s.token == mLastToken;
        for (const auto &c : mCameras)
            taken = taken || c.token == mLastToken;
        if (!taken)
            return mLastToken;
    }
}

// The token pointer may be null, in which case a local takes the value. It is set to 0 before the
// check, so a caller refused for a null surface does not keep an old token.
status_t IMSVideoPhoneClient::addSurface(bool local, const sp<IGraphicBufferProducer> &surface, intptr_t *token)
{
    ALOGV("%s,", __func__);
    intptr_t dummy;
    if (token == nullptr)
        token = &dummy;
    *token = 0;
    if (surface == nullptr) {
        ALOGE("%s, input surface is NULL", __func__);
        return UNKNOWN_ERROR;
    }
    {
        Mutex::Autolock l(mLock);
        VTSurfaceItem_ item;
        item.surface = surface;
        item.token = *token = newTokenLocked();
        item.local = local;
        ALOGV("token is %d", int(*token));
        mSurfaces.push_back(item);
    }
    ALOGV("%s, Surface Valible", __func__);
    // Sent after the lock is gone, and without the token.
    broadcast(kConfigSurfaceAvailable, 0);
    return OK;
}

status_t IMSVideoPhoneClient::setCamera(const sp<ICamera> &camera, const sp<ICameraRecordingProxy> &proxy,
                                        intptr_t *token)
{
    // Initialized here, unlike in addSurface, because the log line below reads it before it is
    // cleared.
    intptr_t dummy = 0;
    if (token == nullptr)
        token = &dummy;
    ALOGV("%s, token is %d", __func__, int(*token));
    *token = 0;
    if (camera == nullptr) {
        ALOGE("%s,Camera object is NULL", __func__);
        return UNKNOWN_ERROR;
    }
    {
        Mutex::Autolock l(mLock);
        VTCameraItem_ item;
        item.camera = camera;
        item.cameraProxy = proxy;
        item.token = *token = newTokenLocked();
        // Adds to the list and does not replace an earlier camera.
        mCameras.push_back(item);
    }
    ALOGV("%s, Camera Valible", __func__);
    broadcast(kConfigCameraAvailable, 0);
    return OK;
}

// Idle surfaces are erased at once, used ones only marked; restoreSurfaceFromToken erases those
// when they come back. With three surfaces, two of them in use, one goes now and two broadcasts
// follow.
status_t IMSVideoPhoneClient::releaseALLSurface()
{
    int marked = 0;
    {
        Mutex::Autolock l(mLock);
        ALOGV("%s, surface size is %d", __func__, int(mSurfaces.size()));
        for (auto it = mSurfaces.begin(); it != mSurfaces.end();) {
            ALOGV("%s, iter->used is %d", __func__, it->used);
            if (it->used) {
                // Counts only surfaces marked by this call, so repeating it does not announce the
                // same surface again.
                if (!it->releasePending) {
                    it->releasePending = true;
                    ++marked;
                }
                ALOGV("%s, sync release surface", __func__);
                ALOGV("%s, sync finish", __func__);
                ++it;
            } else {
                it = mSurfaces.erase(it);
            }
        }
    }
    for (int i = 0; i < marked; ++i)
        broadcast(kConfigSurfaceGone, 0);
    return OK;
}

status_t IMSVideoPhoneClient::releaseSurfaceFromToken(int token)
{
    Mutex::Autolock l(mLock);
    ALOGV("%s, token is %d", __func__, token);
    // Token 0 empties the list, including surfaces in use; a later restore of one of those finds
    // nothing and returns false.
    if (token == 0) {
        ALOGV("%s, Clear surface list", __func__);
        mSurfaces.clear();
        return OK;
    }
    for (auto it = mSurfaces.begin(); it != mSurfaces.end(); ++it) {
        if (it->token != intptr_t(token))
            continue;
        // As in releaseALLSurface, a used surface stays until it is given back, but no broadcast
        // is sent here. An unknown token changes nothing and still returns OK.
        if (it->used) {
            it->releasePending = true;
            ALOGV("%s, Release Surface for Stream", __func__);
        } else {
            mSurfaces.erase(it);
        }
        break;
    }
    return OK;
}

status_t IMSVideoPhoneClient::releaseCameraFromToken(int token)
{
    // The tokens are copied first because the loop gives up the lock for each camera, and an
    // iterator into mCameras could become invalid meanwhile.
    std::vector<intptr_t> tokens;
    {
        Mutex::Autolock l(mLock);
        ALOGV("%s, token is %d", __func__, token);
        // Every registered camera goes, whatever the token.
        for (const auto &c : mCameras)
            tokens.push_back(c.token);
    }
    for (const intptr_t t : tokens) {
        mLock.lock();
        // Looks the camera up afresh each time the lock has been retaken, as another thread may
        // have changed the list.
        auto find = [&]() {
            for (auto it = mCameras.begin(); it != mCameras.end(); ++it)
                if (it->token == t)
                    return it;
            return mCameras.end();
        };
        auto it = find();
        if (it == mCameras.end()) {
            mLock.unlock();
            continue;
        }
        if (it->used) {
            // From now on getCameraItemFromToken passes over this camera, and
            // restoreCameraFromToken wakes the wait below instead of announcing it as available.
            it->releasePending = true;
            ALOGV("%s, Release Camera for Stream", __func__);
            // Unlocked for the broadcast, so that its receivers can give the camera back through
            // restoreCameraFromToken, which needs the lock.
            mLock.unlock();
            broadcast(kConfigCameraGone, 0);
            ALOGV("%s, sync release camera", __func__);
            mLock.lock();
            // One fixed deadline per camera, so wakeups meant for other cameras do not lengthen
            // the wait.
            const int64_t deadline = platform::monotonic_now_ns() + kCameraReleaseTimeoutNs;
            // If the camera came back during the broadcast, the condition is false at once and
            // there is no wait. After a timeout the state is checked again, as the return may have
            // coincided with the deadline.
            while ((it = find()) != mCameras.end() && it->used) {
                if (mReleaseCond.waitUntilMonotonic(mLock, deadline) == TIMED_OUT &&
                    (it = find()) != mCameras.end() && it->used) {
                    ALOGE("%s, camera %d not given back in 5 s: removed", __func__, int(t));
                    break;
                }
            }
            ALOGV("%s, sync release camera finish", __func__);
        }
        // Erased whether it was idle, came back or timed out. It is searched once more because
        // another release may have removed it during the wait.
        if ((it = find()) != mCameras.end())
            mCameras.erase(it);
        // Copied under the lock, so the event can be sent without it even if the callback is
        // replaced.
        const sp<IVTNotify> cb = mCallback;
        mLock.unlock();
        // The camera proxy stays (its users hold it); it gives its camera back.
        if (SingletonT<NewVLCameraProxy>::hasInstance()) {
            NewVLCameraProxy *proxy = SingletonT<NewVLCameraProxy>::getInstance();
            if (proxy->initCheck())
                proxy->releaseCamera();
        }
        send(cb, kCAMERA_RELEASED_EVT);
        ALOGV("%s Release Camera OK", __func__);
    }
    return OK;
}

status_t IMSVideoPhoneClient::setDeviceOrientation(int orientation)
{
    ALOGV("%s, in", __func__);
    {
        Mutex::Autolock l(mLock);
        mDeviceOrientation = orientation;
    }
    broadcast(kConfigDeviceOrientation, orientation);
    return OK;
}

status_t IMSVideoPhoneClient::getValue(int key, int32_t *value)
{
    ALOGV("%s, in", __func__);
    // A null pointer is refused, but an unknown key returns OK and leaves the caller's value as it
    // was.
    if (value == nullptr) {
        ALOGE("input parameter error %s", __func__);
        return -1;
    }
    Mutex::Autolock l(mLock);
    switch (key) {
    case 1: *value = mValue1; break;
    // Key 2 reads the height and key 3 the width, whereas setValue takes width and height together
    // under either key.
    case 2: *value = mHeight; break;
    case 3: *value = mWidth; break;
    case 4: *value = mValue4; break;
    case 5: *value = mValue5; break;
    case 6: *value = mValue6; break;
    default: break;
    }
    return OK;
}

status_t IMSVideoPhoneClient::setCallback(const sp<IVTNotify> &callback)
{
    ALOGV("%s, in", __func__);
    // Read before taking the lock: the manager is never called under it.
    MediaManager *mm = SingletonT<MediaManager>::getInstance();
    const int32_t cfgW = mm->GetMediaConfig(kConfigPreviewWidth);
    const int32_t cfgH = mm->GetMediaConfig(kConfigPreviewHeight);
    const int32_t cfgV1 = mm->GetMediaConfig(kConfigVideoPhoneValue1);
    sp<IVTNotify> cb;
    {
        Mutex::Autolock l(mLock);
        mCallback = callback;
        // The configured size is taken only while none is stored, so one set earlier through
        // setValue is kept.
        if (mWidth == 0 && mHeight == 0) {
            mWidth = cfgW;
            mHeight = cfgH;
            mValue1 = cfgV1;
        }
        // A callback registered after the size became known is told right away. With nothing
        // stored and 640 by 480 configured, both values are stored and the event is sent; if
        // either is still 0, no event goes out.
        if (mWidth != 0 && mHeight != 0 && mCallback != nullptr) {
            ALOGV("Preview width is %d, height is %d, %s, in", mWidth, mHeight, __func__);
            cb = mCallback;
        }
    }
    if (cb != nullptr) {
        send(cb, kPARAM_READY_EVT);
        ALOGV("%s, kPARAM_READY_EVT send", __func__);
    }
    return OK;
}

status_t IMSVideoPhoneClient::SetConfigCommonInterface(uint32_t key, Parcel &parcel)
{
    ALOGV("%s in, key is %d", __func__, int(key));
    // Declared before the lock and so destroyed after it: if this is the last reference to the
    // callback, its destructor runs without mLock.
    sp<IVTNotify> old;
    Mutex::Autolock l(mLock);
    if (key == 1) {
        mCameraId = parcel.readInt32();
        ALOGV("%s, CameraID is %d", __func__, mCameraId);
    } else if (key == 2) {
        ALOGV("%s, KReleaseCallback", __func__);
        old = mCallback;  // dropped after the lock
        mCallback = nullptr;
        // With the size back at zero, the next setCallback takes the configured one again.
        mWidth = mHeight = 0;
    }
    return OK;
}

status_t IMSVideoPhoneClient::GetConfigCommonInterface(uint32_t key, Parcel *parcel)
{
    ALOGV("%s in, key is %d", __func__, int(key));
    // Writes 1 whatever the key is.
    if (parcel != nullptr)
        parcel->writeInt32(1);
    return OK;
}

sp<IGraphicBufferProducer> IMSVideoPhoneClient::getSurfaceFromToken(bool local, intptr_t token)
{
    Mutex::Autolock l(mLock);
    ALOGV("%s, token is %d", __func__, int(token));
    for (auto &s : mSurfaces) {
        // Token 0 takes the first idle surface of the requested side; another token must match
        // along with the side. releasePending needs no test, because it is set only on used
        // surfaces and those are erased on return.
        if (s.used || s.local != local || (token != 0 && s.token != token))
            continue;
        s.used = true;
        if (token != 0)
            ALOGV("%s,match is surface object token is %d", __func__, int(token));
        else
            ALOGV("%s,match a surface, local is %d", __func__, local);
        return s.surface;
    }
    return nullptr;
}

bool IMSVideoPhoneClient::restoreSurfaceFromToken(bool local, intptr_t token)
{
    {
        Mutex::Autolock l(mLock);
        ALOGV("%s, token is %d", __func__, int(token));
        auto it = mSurfaces.begin();
        for (; it != mSurfaces.end(); ++it) {
            // With token 0 the first used surface of this side is taken, which need not be the one
            // the caller had if several are lent out.
            if (it->used && it->local == local && (token == 0 || it->token == token))
                break;
        }
        if (it == mSurfaces.end()) {
            ALOGE("%s,not found according surface token is %d", __func__, int(token));
            return false;
        }
        // Its release was asked for while it was lent, so it leaves the list now and is not
        // announced as available.
        if (it->releasePending) {
            mSurfaces.erase(it);
            return true;
        }
        it->used = false;
        ALOGV("%s,match is surface object token is %d", __func__, int(it->token));
        ALOGV("%s, Surface Valible", __func__);
    }
    broadcast(kConfigSurfaceAvailable, 0);
    return true;
}

status_t IMSVideoPhoneClient::getCameraItemFromToken(intptr_t token, VTCameraItem *item)
{
    Mutex::Autolock l(mLock);
    ALOGV("%s, token is %d", __func__, int(token));
    if (mCameras.empty()) {
        ALOGE("%s, note set camera object token is %d", __func__, int(token));
        return UNKNOWN_ERROR;
    }
    for (auto &c : mCameras) {
        // Here releasePending does matter: a camera given back during a release is no longer used
        // but stays listed until the releasing thread removes it.
        if (c.used || c.releasePending || (token != 0 && c.token != token))
            continue;
        c.used = true;
        // The copy includes the token, so a caller that asked with 0 learns which camera to
        // restore.
        if (item != nullptr)
            *item = c;
        ALOGV("%s, match a camera object token is %d", __func__, int(c.token));
        return OK;
    }
    return UNKNOWN_ERROR;
}

bool IMSVideoPhoneClient::restoreCameraFromToken(intptr_t token)
{
    {
        Mutex::Autolock l(mLock);
        ALOGV("%s, token is %d", __func__, int(token));
        auto it = mCameras.begin();
        for (; it != mCameras.end(); ++it) {
            if (it->used && (token == 0 || it->token == token))
                break;
        }
        if (it == mCameras.end()) {
            ALOGE("%s,not found according surface token is %d", __func__, int(token));
            return false;
        }
        it->used = false;
        if (it->releasePending) {
            // The entry is left for releaseCameraFromToken to erase. All waiters are woken, and
            // each checks its own camera.
            mReleaseCond.broadcast();
            return true;
        }
        ALOGV("%s,match is sCameraList object token is %d", __func__, int(it->token));
        ALOGV("%s, Camera Valible", __func__);
    }
    broadcast(kConfigCameraAvailable, 0);
    return true;
}

// Key 1 is stored silently. The others pick an event under the lock and send it after unlocking;
// an unknown key is ignored and returns OK.
status_t IMSVideoPhoneClient::setValue(int key, int32_t first, int32_t second)
{
    ALOGI("%s, in, first value is %d, second value is %d", __func__, first, second);
    sp<IVTNotify> cb;
    int what = 0;
    {
        Mutex::Autolock l(mLock);
        switch (key) {
        case 1:
            mValue1 = first;
            return OK;
        case 2:
        case 3:
            // An unchanged size sends nothing, so setting the same one twice gives one event.
            if (first == mWidth && second == mHeight) {
                ALOGV("%s, the revolution not change, width is %d, height is %d", __func__, first, second);
                return OK;
            }
            mWidth = first;
            mHeight = second;
            what = kPARAM_READY_EVT;
            break;
        case 4:
        case 5:
        case 6:
            // These keys are refused before anything is stored if there is no callback, while a
            // size under 2, 3 or 7 is stored first and kept even when the call then fails.
            if (mCallback == nullptr) {
                ALOGE("%s, callback is NULL", __func__);
                return UNKNOWN_ERROR;
            }
            if (key == 4) {
                mValue4 = first;
                what = kVALUE4_EVT;
            } else {
                mValue5 = first;
                mValue6 = second;
                what = kVALUE56_EVT;
            }
            break;
        case 7:
            // No comparison with the old size here: the event is sent even if nothing changed.
            mWidth = first;
            mHeight = second;
            what = kCHANGE_CAMERA_SIZE;
            break;
        default:
            ALOGV("%s,not right key, key is %d", __func__, key);
            return OK;
        }
        cb = mCallback;
    }
    if (cb == nullptr) {
        ALOGE("%s,callback is NULL", __func__);
        return UNKNOWN_ERROR;
    }
    send(cb, what);
    if (what == kPARAM_READY_EVT)
        ALOGV("%s, kPARAM_READY_EVT send", __func__);
    else if (what == kCHANGE_CAMERA_SIZE)
        ALOGV("%s, kCHANGE_CAMERA_SIZE send", __func__);
    return OK;
}

int32_t IMSVideoPhoneClient::getDeviceOrientation()
{
    ALOGV("%s, in", __func__);
    Mutex::Autolock l(mLock);
    return mDeviceOrientation;
}

sp<IVTNotify> IMSVideoPhoneClient::getCallback()
{
    ALOGV("%s, in", __func__);
    // The returned strong reference keeps the callback alive for the caller even if it is replaced
    // afterwards.
    Mutex::Autolock l(mLock);
    return mCallback;
}

int32_t IMSVideoPhoneClient::getCameraId()
{
    Mutex::Autolock l(mLock);
    return mCameraId;
}

size_t IMSVideoPhoneClient::surfaceCount()
{
    Mutex::Autolock l(mLock);
    // Counts lent surfaces and those waiting to be given back too.
    return mSurfaces.size();
}

size_t IMSVideoPhoneClient::cameraCount()
{
    Mutex::Autolock l(mLock);
    return mCameras.size();
}

}  // namespace velotra
