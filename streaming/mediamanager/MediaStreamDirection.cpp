// The stream's direction machine and its send side: start, pause,
// resume and stop, the camera and surface lent by the video-phone object,
// camera availability and device orientation.
#include <velotra/MediaStream.h>

#include <velotra/IMSVideoPhoneClient.h>
#include <velotra/InputStream.h>
#include <velotra/MediaLog.h>

using android::AMessage;
using android::AString;
using android::Mutex;
using android::sp;

// Moves a media stream between inactive, send-only, receive-only and send-receive, and starts or
// ends its sending to match. SetDirection only posts a message; DoSetDirection does the work under
// the stream lock, then reports through notifyDirection. The send steps share mSending and
// mSendPaused, plus the flags that say whether a surface and a camera are currently on loan. A
// video start that lacks a camera counts as success and sets bLackofCamera, which lets
// cameraAvailable try again later. Calls to the phone object and the adapter go through unlocked,
// with their arguments copied to locals first.
#define TAG "MediaStreamCPP"
#define SLOG(prio, fmt, ...) __media_log_print(prio, TAG, fmt, ##__VA_ARGS__)

namespace velotra {

namespace {

// Marks the stream lock as held by the looper's side work for a scope.
struct DirectionLock {
    DirectionLock(Mutex &lock, bool &flag) : mLock(lock), mFlag(flag)
    {
        mLock.lock();
        // The flag changes only while the lock is held: set after locking here, cleared before
        // unlocking in the destructor. Swapping either pair would let another thread see the flag
        // without the lock behind it.
        mFlag = true;
    }
    ~DirectionLock()
    {
        mFlag = false;
        mLock.unlock();
    }
    Mutex &mLock;
    bool &mFlag;
};

// Formats outside these three skip the size-change check in startSend and go straight on to the
// surface and camera.
bool isVideoType(MediaFormatType t)
{
    return t == kMediaFormatH264 || t == kMediaFormatH263_2000 || t == kMediaFormatH263_1998;
}

}  // namespace

Media_Ret_t MediaStream::SetDirection(Media_Direction dir)
{
    SLOG(2, "%s, %s called,Direct is %d", media(), __FUNCTION__, int(dir));
    if (mNotify == nullptr) {
        SLOG(6, "%s, %s, Not Initilaize msg", media(), __FUNCTION__);
        return -2;
    }
    // An out-of-range value is dropped with a result of 0, and no message is posted.
    if (int32_t(dir) < 0 || int32_t(dir) > 3)
        return 0;
    // A copy is posted, so mNotify stays a clean template for the next message. A result of 0
    // means the request was queued, not that the direction has changed.
    sp<AMessage> msg = mNotify->dup();
    msg->setWhat(kStreamMsgSetDirection);
    msg->setInt32("MediaDirection", int32_t(dir));
    msg->post();
    return 0;
}

// Gives the direction last applied, so a request still in the queue does not show yet. It takes
// the stream lock, which is not recursive, so code already holding that lock must not call it.
Media_Ret_t MediaStream::GetDirection(Media_Direction *dir)
{
    Mutex::Autolock l(mLock);
    SLOG(2, "%s, %s in", media(), __FUNCTION__);
    if (dir == nullptr) {
        SLOG(6, "%s, %s, Input parameter error", media(), __FUNCTION__);
        return -2;
    }
    *dir = m_direction;
    return 0;
}

// Reports the outcome of a change: status 0 with the new direction, or -1 with the direction that
// was asked for and not reached.
Media_Ret_t MediaStream::notifyDirection(Media_Direction dir, int32_t status)
{
    if (mNotify == nullptr) {
        SLOG(6, "%s, %s,mNotify is NULL", media(), __FUNCTION__);
        return -2;
    }
    sp<AMessage> msg = mNotify->dup();
    msg->setWhat(kStreamMsgDirectionDone);
    msg->setInt32("MediaDirection", int32_t(dir));
    msg->setInt32("MediaStatus", status);
    // The address is copied out under the description's locks, which are released before the post.
    // Without a description or local address the string stays empty and the message still goes
    // out.
    AString ip;
    if (mMediaDesc != nullptr) {
        Mutex::Autolock dl(mMediaDesc->mLock);
        if (mMediaDesc->mLocalAddr != nullptr) {
            MediaDescription::LocalAddrLock al(*mMediaDesc);
            ip = AString(mMediaDesc->mLocalAddr->ip.c_str());
        }
    }
    msg->setString("IPAddress", ip);
    msg->post();
    return 0;
}

// Runs the whole change under the stream lock. mSending and mReceiving decide which steps are
// needed, so asking again for the current direction repeats only what is not running, such as a
// video send still waiting for its camera.
Media_Ret_t MediaStream::DoSetDirection(Media_Direction d)
{
    DirectionLock hold(mLock, mLockHeldByDirection);
    SLOG(2, "%s, %s called,Direct is %d", media(), __FUNCTION__, int(d));
    if (mMediaDesc != nullptr)
        mMediaDesc->log(TAG);
    if (int32_t(d) < 0 || int32_t(d) > 3)
        return 0;
    if (mNotify == nullptr) {
        SLOG(6, "%s, %s,mNotify is NULL", media(), __FUNCTION__);
        return -2;
    }
    const bool video = mType == MEDIA_STREAM_VIDEO;
    // Video is stopped outright so that the camera and surface go back, while audio is only
    // paused. Audio going from send-receive to receive-only and back therefore runs pauseSend and
    // then resumeSend; video runs stopSend and then startSend.
    auto leaveSending = [&]() -> Media_Ret_t {
        if (!mSending)
            return 0;
        return video ? stopSend() : pauseSend();
    };
    auto enterSending = [&]() -> Media_Ret_t {
        if (!video && mSendPaused)
            return resumeSend();
        return startSend();
    };
    auto enterReceiving = [&]() { mReceivePaused ? resumeReceive() : startReceive(); };

    // A failed send step fails the change, whatever receive step follows.
    Media_Ret_t outcome = 0;
    switch (d) {
    case MEDIA_DIRECTION_INACTIVE:
        if (leaveSending() != 0)
            outcome = -1;
        if (mReceiving)
            pauseReceive();
        break;
    case MEDIA_DIRECTION_RECVONLY:
        if (leaveSending() != 0)
            outcome = -1;
        if (!mReceiving)
            enterReceiving();
        break;
    case MEDIA_DIRECTION_SENDONLY:
        if (mReceiving)
            pauseReceive();
        if (!mSending && enterSending() != 0)
            outcome = -1;
        break;
    case MEDIA_DIRECTION_SENDRECV:
        if (!mSending && enterSending() != 0)
            outcome = -1;
        if (!mReceiving)
            enterReceiving();
        break;
    }

    // The adapter follows the direction in force: the new one, or after a
    // failure the old one again.
    if (mStreamAdapter != nullptr) {
        StreamAdapterRef adapter = mStreamAdapter;
        const int32_t applied = outcome == 0 ? int32_t(d) : int32_t(m_direction);
        unlocked([&] { return adapter->setDirection(applied); });
    }

    if (outcome != 0) {
        notifyDirection(d, -1);
        return -2;
    }
    // Success is announced only when the direction really changes, while a failure above is
    // announced every time. m_direction is stored before the notice is posted.
    if (d != m_direction) {
        m_direction = d;
        if (notifyDirection(d, 0) != 0)
            return -2;
    }
    SLOG(4, "%s, %s called SetDirection Finish,direct is %d", media(), __FUNCTION__, int(d));
    return 0;
}

// Called with the stream lock held. A result of 0 does not prove that sending began: the early
// returns for a new video size or a missing camera leave mSending false, so a later call can try
// again.
Media_Ret_t MediaStream::startSend()
{
    SLOG(2, "%s, %s in", media(), __FUNCTION__);
    MediaSendSideRef side = mSendStream;
    if (side == nullptr) {
        SLOG(6, "%s, %s Not create OutputStream", media(), __FUNCTION__);
        return -2;
    }
    if (mType == MEDIA_STREAM_VIDEO) {
        const MediaFormatType type = side->formatType();
        SLOG(2, "%s, %s videotype is %d", media(), __FUNCTION__, int(type));
        IMSVideoPhoneClient *phone = mSides->videoPhone();
        int32_t w = 0, h = 0, fps = 0;
        // A size differing from the last one recorded is stored and passed to the phone object,
        // and the start ends there. If 320x240 was recorded and 640x480 is now described, this
        // call returns early; the next one finds equal sizes and goes on to the camera.
        if (isVideoType(type) && videoSize(false, side->payloadId(), &w, &h, &fps) &&
            (w != mLastVideoWidth || h != mLastVideoHeight)) {
            SLOG(2, "%s, %s video size change, videotype is %d", media(), __FUNCTION__, int(type));
            mLastVideoWidth = w;
            mLastVideoHeight = h;
            if (phone != nullptr) {
                unlocked([&] { return phone->setValue(7, w, h); });
                unlocked([&] { return phone->setValue(1, fps, 0); });
            }
            return 0;
        }
        if (phone == nullptr) {
            SLOG(6, "%s, %s, failed to obtain camera", media(), __FUNCTION__);
            bLackofCamera = true;
            return 0;
        }
        // One surface and one camera at a time: a retry after a missing
        // camera keeps the surface it already holds.
        if (!mSurfaceTaken) {
            const int32_t token = mSurfaceToken;
            sp<android::IGraphicBufferProducer> surface =
                unlocked([&] { return phone->getSurfaceFromToken(true, token); });
            mPreviewSurface = surface;
            // A null surface does not stop the start. It leaves the flag false, so the next start
            // asks again.
            mSurfaceTaken = surface != nullptr;
        }
        if (mPreviewSurface != nullptr) {
            SLOG(4, "%s, %s, Set preview surface Texture", media(), __FUNCTION__);
            side->setPreviewSurfaceTexture(mPreviewSurface);
        }
        if (!mCameraTaken) {
            VTCameraItem item;
            const android::status_t got = unlocked([&] { return phone->getCameraItemFromToken(0, &item); });
            if (got != 0) {
                SLOG(6, "%s, %s, failed to obtain camera", media(), __FUNCTION__);
                bLackofCamera = true;
                return 0;
            }
            mCameraProxy = item.cameraProxy;
            mCamera = item.camera;
            mLentCameraToken = item.token;
            // The request can succeed and still bring no camera. The token is handed back here
            // because mCameraTaken is still false, and restoreLent would skip it.
            if (mCamera == nullptr) {
                bLackofCamera = true;
                SLOG(6, "%s, %s, Camera not set", media(), __FUNCTION__);
                unlocked([&] { return phone->restoreCameraFromToken(item.token); });
                return 0;
            }
            mCameraTaken = true;
        }
        side->setCamera(mCamera, mCameraProxy);
        bLackofCamera = false;
    }
    android::status_t ret = side->prepare();
    // start runs only after prepare succeeds; a failure of either leads to the same cleanup.
    if (ret == 0)
        ret = side->start();
    if (ret != 0) {
        SLOG(6, "%s, %s, ret is %d", media(), __FUNCTION__, int(ret));
        // Nothing sends: what was lent goes back, and the next start takes
        // it again.
        side->stop();
        // The side is stopped and closed before restoreLent, so the camera and surface are not
        // returned while it still uses them.
        side->close();
        restoreLent();
        return -2;
    }
    mSending = true;
    mSendPaused = false;
    return 0;
}

// Returns whatever is on loan, and does nothing for streams that are not video. The taken flags
// guard each return, so a second call gives nothing back twice; they are cleared even when there
// is no phone object to receive the items.
void MediaStream::restoreLent()
{
    if (mType != MEDIA_STREAM_VIDEO)
        return;
    IMSVideoPhoneClient *phone = mSides->videoPhone();
    if (mSurfaceTaken) {
        SLOG(2, "%s, %s restore Local surface", media(), __FUNCTION__);
        const int32_t token = mSurfaceToken;
        if (phone != nullptr)
            unlocked([&] { return phone->restoreSurfaceFromToken(true, token); });
        mSurfaceTaken = false;
    }
    if (mCameraTaken) {
        SLOG(2, "%s, %s restore camera", media(), __FUNCTION__);
        const intptr_t token = mLentCameraToken;
        if (phone != nullptr)
            unlocked([&] { return phone->restoreCameraFromToken(token); });
        mLentCameraToken = 0;
        mCameraTaken = false;
        mCamera.clear();
        mCameraProxy.clear();
    }
}

Media_Ret_t MediaStream::stopSend()
{
    SLOG(2, "%s, %s in", media(), __FUNCTION__);
    MediaSendSideRef side = mSendStream;
    Media_Ret_t result = 0;
    if (side == nullptr) {
        SLOG(6, "%s, %s Not create OutputStream", media(), __FUNCTION__);
        result = -2;
    } else {
        // close runs even if stop fails, and the first error is the one logged. If stop gives 0
        // and close gives -5, ret becomes -5 and the caller gets -2.
        android::status_t ret = side->stop();
        const android::status_t closed = side->close();
        if (ret == 0)
            ret = closed;
        if (ret != 0) {
            SLOG(6, "%s, %s, ret is %d", media(), __FUNCTION__, int(ret));
            result = -2;
        }
    }
    // Whatever the side answered, sending has ended and what was lent to
    // it goes back: a release of the camera waits for that.
    mSending = false;
    mSendPaused = false;
    if (mType != MEDIA_STREAM_VIDEO) {
        SLOG(4, "%s, %s, audio Stream ", media(), __FUNCTION__);
        return result;
    }
    restoreLent();
    return result;
}

Media_Ret_t MediaStream::pauseSend()
{
    MediaSendSideRef side = mSendStream;
    if (side == nullptr) {
        SLOG(6, "%s, %s Not create OutputStream", media(), __FUNCTION__);
        return -2;
    }
    const android::status_t ret = side->pause();
    // On failure the flags stay as they were, so mSending is still true and the next change away
    // from sending pauses again.
    if (ret != 0) {
        SLOG(6, "%s, %s, ret is %d", media(), __FUNCTION__, int(ret));
        return -2;
    }
    mSending = false;
    mSendPaused = true;
    return 0;
}

Media_Ret_t MediaStream::resumeSend()
{
    MediaSendSideRef side = mSendStream;
    if (side == nullptr) {
        SLOG(6, "%s, %s Not create OutputStream", media(), __FUNCTION__);
        return -2;
    }
    const android::status_t ret = side->resume();
    // On failure mSendPaused stays true, so the next attempt resumes again instead of starting
    // afresh.
    if (ret != 0) {
        SLOG(6, "%s, %s, ret is %d", media(), __FUNCTION__, int(ret));
        return -2;
    }
    mSending = true;
    mSendPaused = false;
    return 0;
}

// Ends the side passed in, which need not be the one in mSendStream, and can then start
// mSendStream. It takes the stream lock itself, so the caller must not hold it.
void MediaStream::retireSendSide(const MediaSendSideRef &side, bool restart)
{
    DirectionLock hold(mLock, mLockHeldByDirection);
    SLOG(2, "%s, %s in, restart %d", media(), __FUNCTION__, restart);
    if (side != nullptr) {
        const android::status_t ret = side->stop();
        side->close();
        if (ret != 0)
            SLOG(6, "%s, %s, ret is %d", media(), __FUNCTION__, int(ret));
    }
    mSending = false;
    mSendPaused = false;
    // The loans go back before any restart, so startSend borrows the surface and camera afresh for
    // the current side.
    restoreLent();
    if (restart && mSendStream != nullptr &&
        (m_direction == MEDIA_DIRECTION_SENDONLY || m_direction == MEDIA_DIRECTION_SENDRECV))
        startSend();
}

void MediaStream::onReplaceSend(const AMessageRef &msg)
{
    // obj keeps the side referenced while it is being retired. If the message carries no side, the
    // pointer is null and retireSendSide still clears the flags and returns the loans; a missing
    // restart value counts as no.
    android::sp<android::RefBase> obj;
    int32_t restart = 0;
    msg->findObject("Side", &obj);
    msg->findInt32("Restart", &restart);
    retireSendSide(MediaSendSideRef(static_cast<MediaSendSide *>(obj.get())), restart != 0);
}

// Losing the camera stops sending but keeps m_direction, so its return can restart the send
// without a new direction request. In send-receive, false stops the send and sets bLackofCamera; a
// later true calls startSend, which clears the flag once it has a camera.
void MediaStream::cameraAvailable(bool available)
{
    DirectionLock hold(mLock, mLockHeldByDirection);
    SLOG(2, "%s, %s in, camera is %d, video type is%d, m_direction is %d,bLackofCamera is%d", media(),
         __FUNCTION__, available, int(mType), int(m_direction), bLackofCamera);
    if (m_direction == MEDIA_DIRECTION_INACTIVE || m_direction == MEDIA_DIRECTION_RECVONLY) {
        SLOG(4, "%s, %s, Direction is %d, do nothing", media(), __FUNCTION__, int(m_direction));
        if (!available)
            stopSend();
        return;
    }
    if (!available) {
        stopSend();
        bLackofCamera = true;
    } else if (bLackofCamera) {
        startSend();
    }
}

// The orientation is passed on only while the direction includes sending. This method does not
// store it, so a value arriving in another direction is not replayed from here.
void MediaStream::setDeviceOrient(int orientation)
{
    DirectionLock hold(mLock, mLockHeldByDirection);
    SLOG(2, "%s, %s in, orient is %d ", media(), __FUNCTION__, orientation);
    if (m_direction == MEDIA_DIRECTION_SENDONLY || m_direction == MEDIA_DIRECTION_SENDRECV) {
        if (mSendStream != nullptr)
            mSendStream->upDateDeviceOrient(orientation);
        else
            SLOG(6, "%s, %s, mSendStream Is NULl", media(), __FUNCTION__);
    } else {
        SLOG(4, "%s, %s, Direction is %d, do nothing", media(), __FUNCTION__, int(m_direction));
    }
}

}  // namespace velotra
