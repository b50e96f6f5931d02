// Carries camera calls over binder and implements a camera in software that makes its own frames.
// The Bp classes write arguments into parcels; the matching onTransact methods read them in the
// same order and call the local object. Camera forwards to an ICamera, either a SyntheticCamera
// from the registry or the one passed to create. Once recording starts, a SyntheticCamera thread
// takes frames from shared memory, hands them to the listener and keeps them in mOut until
// releaseRecordingFrame gives them back. The camera's mLock guards this state and is dropped
// during the listener call.
#define LOG_TAG "Camera"
#include <camera/Camera.h>

#include <binder/Parcel.h>
#include <camera/MemoryParcel.h>
#include <log/log.h>
#include <utils/Timers.h>

#include <cstring>
#include <map>

namespace android {

IMPLEMENT_META_INTERFACE(GraphicBufferProducer, u"android.gui.IGraphicBufferProducer")

class BpCameraRecordingProxyListener : public BpInterface<ICameraRecordingProxyListener> {
public:
    explicit BpCameraRecordingProxyListener(const sp<IBinder> &impl)
        : BpInterface<ICameraRecordingProxyListener>(impl) {}
    void dataCallbackTimestamp(nsecs_t ts, int32_t msgType, const sp<IMemory> &mem) override
    {
        Parcel data;
        data.writeInterfaceToken(ICameraRecordingProxyListener::descriptor);
        data.writeInt64(ts);
        data.writeInt32(msgType);
        writeMemoryToParcel(&data, mem);
        // One-way: the sender does not wait for the listener to handle the frame and gets no
        // status from it, hence the null reply.
        remote()->transact(BnCameraRecordingProxyListener::DATA_CALLBACK_TIMESTAMP, data, nullptr,
                           IBinder::FLAG_ONEWAY);
    }
};
// Requests begin with this descriptor and checkInterface compares it on arrival, so both ends must
// use the same string.
IMPLEMENT_META_INTERFACE(CameraRecordingProxyListener, u"android.hardware.ICameraRecordingProxyListener")

status_t BnCameraRecordingProxyListener::onTransact(uint32_t code, const Parcel &data, Parcel *reply,
                                                    uint32_t flags)
{
    // Other codes go to the base class before the token check, since binder's own generic requests
    // do not carry this interface's token.
    if (code != DATA_CALLBACK_TIMESTAMP)
        return BBinder::onTransact(code, data, reply, flags);
    if (!data.checkInterface(this))
        return PERMISSION_DENIED;
    int64_t ts = 0;
    int32_t msgType = 0;
    // These reads return a status, so a parcel that ends early is refused instead of being taken
    // as zeros.
    if (data.readInt64(&ts) != OK || data.readInt32(&msgType) != OK)
        return BAD_VALUE;
    const sp<IMemory> mem = readMemoryFromParcel(data);
    if (mem == nullptr)
        return BAD_VALUE;
    dataCallbackTimestamp(ts, msgType, mem);
    return OK;
}

class BpCameraRecordingProxy : public BpInterface<ICameraRecordingProxy> {
public:
    explicit BpCameraRecordingProxy(const sp<IBinder> &impl) : BpInterface<ICameraRecordingProxy>(impl) {}
    status_t startRecording(const sp<ICameraRecordingProxyListener> &listener) override
    {
        Parcel data, reply;
        data.writeInterfaceToken(ICameraRecordingProxy::descriptor);
        data.writeStrongBinder(IInterface::asBinder(listener));
        const status_t err = remote()->transact(BnCameraRecordingProxy::START_RECORDING, data, &reply);
        // A failed transaction leaves no result to read, so its error is returned; otherwise the
        // remote method's own status comes from the reply.
        return err != OK ? err : reply.readInt32();
    }
    void stopRecording() override
    {
        Parcel data, reply;
        data.writeInterfaceToken(ICameraRecordingProxy::descriptor);
        // Two-way although nothing is read from the reply, so a successful return means the other
        // side has handled the stop.
        remote()->transact(BnCameraRecordingProxy::STOP_RECORDING, data, &reply);
    }
    void releaseRecordingFrame(const sp<IMemory> &mem) override
    {
        Parcel data;
        data.writeInterfaceToken(ICameraRecordingProxy::descriptor);
        writeMemoryToParcel(&data, mem);
        remote()->transact(BnCameraRecordingProxy::RELEASE_RECORDING_FRAME, data, nullptr, IBinder::FLAG_ONEWAY);
    }
};
IMPLEMENT_META_INTERFACE(CameraRecordingProxy, u"android.hardware.ICameraRecordingProxy")

status_t BnCameraRecordingProxy::onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    // Any code in this range other than start and stop lands in the default branch below and is
    // treated as a released frame, so a new code inside the range needs its own case.
    if (code < START_RECORDING || code > RELEASE_RECORDING_FRAME)
        return BBinder::onTransact(code, data, reply, flags);
    if (!data.checkInterface(this))
        return PERMISSION_DENIED;
    switch (code) {
    case START_RECORDING:
        // The method's status travels inside the reply, while the value returned here only tells
        // whether writing it worked. A missing binder arrives as a null listener, which the
        // implementation has to handle.
        return reply->writeInt32(
            startRecording(interface_cast<ICameraRecordingProxyListener>(data.readStrongBinder())));
    case STOP_RECORDING:
        stopRecording();
        return OK;
    default: {
        const sp<IMemory> mem = readMemoryFromParcel(data);
        if (mem == nullptr)
            return BAD_VALUE;
        releaseRecordingFrame(mem);
        return OK;
    }
    }
}

class BpCamera : public BpInterface<ICamera> {
public:
    explicit BpCamera(const sp<IBinder> &impl) : BpInterface<ICamera>(impl) {}

    // Sends a two-way call and folds two outcomes into one status: the transport error if the
    // transaction failed, else the int32 the remote method wrote. It suits only replies that begin
    // with a status, so getParameters, whose reply is a string, does not use it.
    status_t call(uint32_t code, Parcel &data, Parcel *reply)
    {
        const status_t err = remote()->transact(code, data, reply);
        if (err != OK)
            return err;
        return reply->readInt32();
    }
    // For calls whose request is just the interface token. The void methods built on it drop the
    // status, so their callers do not learn of a dead remote.
    status_t simple(uint32_t code)
    {
        Parcel data, reply;
        data.writeInterfaceToken(ICamera::descriptor);
        return call(code, data, &reply);
    }
    void disconnect() override { simple(DISCONNECT); }
    status_t lock() override { return simple(LOCK); }
    status_t unlock() override { return simple(UNLOCK); }
    status_t setParameters(const String8 &params) override
    {
        Parcel data, reply;
        data.writeInterfaceToken(ICamera::descriptor);
        data.writeString8(params);
        return call(SET_PARAMETERS, data, &reply);
    }
    String8 getParameters() const override
    {
        Parcel data, reply;
        data.writeInterfaceToken(ICamera::descriptor);
        // A failed transaction gives an empty string, which the caller cannot tell from a camera
        // without parameters.
        if (remote()->transact(GET_PARAMETERS, data, &reply) != OK)
            return String8();
        return reply.readString8();
    }
    status_t sendCommand(int32_t cmd, int32_t arg1, int32_t arg2) override
    {
        Parcel data, reply;
        data.writeInterfaceToken(ICamera::descriptor);
        data.writeInt32(cmd);
        data.writeInt32(arg1);
        data.writeInt32(arg2);
        return call(SEND_COMMAND, data, &reply);
    }
    status_t startPreview() override { return simple(START_PREVIEW); }
    void stopPreview() override { simple(STOP_PREVIEW); }
    status_t storeMetaDataInBuffers(bool enabled) override
    {
        Parcel data, reply;
        data.writeInterfaceToken(ICamera::descriptor);
        data.writeInt32(enabled ? 1 : 0);
        return call(STORE_META_DATA, data, &reply);
    }
    status_t setPreviewTarget(const sp<IGraphicBufferProducer> &producer) override
    {
        Parcel data, reply;
        data.writeInterfaceToken(ICamera::descriptor);
        data.writeStrongBinder(IInterface::asBinder(producer));
        return call(SET_PREVIEW_TARGET, data, &reply);
    }
    status_t startRecording(const sp<ICameraRecordingProxyListener> &listener) override
    {
        Parcel data, reply;
        data.writeInterfaceToken(ICamera::descriptor);
        data.writeStrongBinder(IInterface::asBinder(listener));
        return call(START_RECORDING, data, &reply);
    }
    void stopRecording() override { simple(STOP_RECORDING); }
    void releaseRecordingFrame(const sp<IMemory> &mem) override
    {
        Parcel data;
        data.writeInterfaceToken(ICamera::descriptor);
        writeMemoryToParcel(&data, mem);
        remote()->transact(RELEASE_RECORDING_FRAME, data, nullptr, IBinder::FLAG_ONEWAY);
    }
    // A camera reached through this class gives no recording proxy, so callers must expect null;
    // SyntheticCamera does return one.
    sp<ICameraRecordingProxy> getRecordingProxy() override { return nullptr; }
};
IMPLEMENT_META_INTERFACE(Camera, u"android.hardware.ICamera")

status_t BnCamera::onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    if (code < DISCONNECT || code > RELEASE_RECORDING_FRAME)
        return BBinder::onTransact(code, data, reply, flags);
    if (!data.enforceInterface(ICamera::descriptor))
        return PERMISSION_DENIED;
    switch (code) {
    // Void methods still reply OK because BpCamera::call reads an int32 from the reply.
    case DISCONNECT: disconnect(); return reply->writeInt32(OK);
    case LOCK: return reply->writeInt32(lock());
    case UNLOCK: return reply->writeInt32(unlock());
    case SET_PARAMETERS: return reply->writeInt32(setParameters(data.readString8()));
    // The reply is the string alone, with no status before it, as BpCamera::getParameters expects.
    case GET_PARAMETERS: return reply->writeString8(getParameters());
    case SEND_COMMAND: {
        // The first two values are read into locals because C++ does not fix the order in which
        // call arguments are evaluated; three reads inside the call could swap them.
        const int32_t cmd = data.readInt32();
        const int32_t a1 = data.readInt32();
        return reply->writeInt32(sendCommand(cmd, a1, data.readInt32()));
    }
    case START_PREVIEW: return reply->writeInt32(startPreview());
    case STOP_PREVIEW: stopPreview(); return reply->writeInt32(OK);
    case STORE_META_DATA: return reply->writeInt32(storeMetaDataInBuffers(data.readInt32() != 0));
    case STOP_RECORDING: stopRecording(); return reply->writeInt32(OK);
    case SET_PREVIEW_TARGET:
        return reply->writeInt32(setPreviewTarget(interface_cast<IGraphicBufferProducer>(data.readStrongBinder())));
    case START_RECORDING:
        return reply->writeInt32(
            startRecording(interface_cast<ICameraRecordingProxyListener>(data.readStrongBinder())));
    // Sent one-way by BpCamera, so nothing is written to the reply.
    case RELEASE_RECORDING_FRAME: {
        const sp<IMemory> mem = readMemoryFromParcel(data);
        if (mem == nullptr)
            return BAD_VALUE;
        releaseRecordingFrame(mem);
        return OK;
    }
    }
    return UNKNOWN_TRANSACTION;
}

// --- registry of synthetic cameras ---

static Mutex gRegistryLock;
// The map has no lock of its own: each user below holds gRegistryLock for as long as it touches
// the map.
static std::map<int, sp<SyntheticCamera>> &registry()
{
    static auto *r = new std::map<int, sp<SyntheticCamera>>();  // lives for the process
    return *r;
}

// Registers a camera under its id and refuses negative ids. An id added twice maps to the newer
// camera, while holders of a reference to the earlier one keep it alive.
bool SyntheticCamera::add(const SyntheticCameraConfig &cfg)
{
    if (cfg.id < 0)
        return false;
    sp<SyntheticCamera> cam = new SyntheticCamera(cfg);
    Mutex::Autolock l(gRegistryLock);
    registry()[cfg.id] = cam;
    return true;
}

sp<SyntheticCamera> SyntheticCamera::find(int id)
{
    Mutex::Autolock l(gRegistryLock);
    const auto it = registry().find(id);
    return it == registry().end() ? nullptr : it->second;
}

void SyntheticCamera::removeAll()
{
    // The cameras are swapped out so that their references drop when old is destroyed, after the
    // inner scope has released gRegistryLock. Destroying a camera joins its thread, and a listener
    // running there may need the registry; waiting for it with the lock held could deadlock.
    std::map<int, sp<SyntheticCamera>> old;
    {
        Mutex::Autolock l(gRegistryLock);
        old.swap(registry());
    }
}

status_t CameraBase::getCameraInfo(int cameraId, CameraInfo *info)
{
    const sp<SyntheticCamera> cam = SyntheticCamera::find(cameraId);
    if (cam == nullptr || info == nullptr)
        return BAD_VALUE;
    info->facing = cam->config().facing;
    info->orientation = cam->config().orientation;
    return OK;
}

// Returns a count, not a bound on the ids: with cameras 0 and 5 registered it gives 2, though no
// camera has id 1.
int CameraBase::getNumberOfCameras()
{
    Mutex::Autolock l(gRegistryLock);
    return int(registry().size());
}

// --- client ---

sp<Camera> Camera::create(const sp<ICamera> &camera)
{
    if (camera == nullptr)
        return nullptr;
    return new Camera(camera);
}

// Returns null for an id that is not registered. Clients connected to the same id share one
// SyntheticCamera, and with it the parameters, listener and recording state.
sp<Camera> Camera::connect(int cameraId, const String16 &, int)
{
    const sp<SyntheticCamera> cam = SyntheticCamera::find(cameraId);
    if (cam == nullptr)
        return nullptr;
    return new Camera(cam);
}

// These forwarders use mCamera without a check, relying on create and connect to return null
// rather than wrap a null camera.
void Camera::disconnect() { mCamera->disconnect(); }
status_t Camera::lock() { return mCamera->lock(); }
status_t Camera::unlock() { return mCamera->unlock(); }
status_t Camera::setParameters(const String8 &params) { return mCamera->setParameters(params); }
String8 Camera::getParameters() const { return mCamera->getParameters(); }
status_t Camera::sendCommand(int32_t cmd, int32_t a1, int32_t a2) { return mCamera->sendCommand(cmd, a1, a2); }
status_t Camera::setPreviewTarget(const sp<IGraphicBufferProducer> &p) { return mCamera->setPreviewTarget(p); }
status_t Camera::storeMetaDataInBuffers(bool e) { return mCamera->storeMetaDataInBuffers(e); }
status_t Camera::startPreview() { return mCamera->startPreview(); }
void Camera::stopPreview() { mCamera->stopPreview(); }
void Camera::releaseRecordingFrame(const sp<IMemory> &mem) { mCamera->releaseRecordingFrame(mem); }

// Takes effect at the next startRecording; a recording already running keeps the listener it was
// given.
void Camera::setRecordingProxyListener(const sp<ICameraRecordingProxyListener> &listener)
{
    Mutex::Autolock l(mLock);
    mListener = listener;
}

status_t Camera::startRecording()
{
    // The listener is copied under mLock and the camera called without it, since that call may
    // cross processes and should not block other users of this client.
    sp<ICameraRecordingProxyListener> listener;
    {
        Mutex::Autolock l(mLock);
        listener = mListener;
    }
    if (listener == nullptr)
        return INVALID_OPERATION;
    return mCamera->startRecording(listener);
}

void Camera::stopRecording() { mCamera->stopRecording(); }

// --- synthetic camera ---

namespace {

// Exposes just the recording calls of a camera. The strong reference keeps the camera alive for as
// long as a proxy to it exists.
class RecordingProxy : public BnCameraRecordingProxy {
public:
    explicit RecordingProxy(const sp<ICamera> &c) : mCamera(c) {}
    status_t startRecording(const sp<ICameraRecordingProxyListener> &l) override
    {
        return mCamera->startRecording(l);
    }
    void stopRecording() override { mCamera->stopRecording(); }
    void releaseRecordingFrame(const sp<IMemory> &m) override { mCamera->releaseRecordingFrame(m); }

private:
    sp<ICamera> mCamera;
};

// Matches whole entries of a comma-separated list, so "176x144" is not found in "1176x1440". For
// "320x240" in "640x480,320x240" it compares positions 0 to 7, fails, moves to 8 and matches up to
// the end at 15. A null list holds nothing.
bool inList(const char *list, const std::string &entry)
{
    if (list == nullptr)
        return false;
    const std::string s(list);
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t end = s.find(',', pos);
        if (end == std::string::npos)
            end = s.size();
        if (s.compare(pos, end - pos, entry) == 0)
            return true;
        pos = end + 1;
    }
    return false;
}

std::string firstOf(const std::string &list)
{
    // Without a comma, find returns npos and substr takes the whole string.
    return list.substr(0, list.find(','));
}

}  // namespace

// Takes the first entry of each list as the current value, and uses the video sizes for preview
// when no preview sizes are given. With video sizes "1280x720,640x480" alone, both current sizes
// become 1280x720. An empty list leaves its keys unset, and setParameters then refuses any value
// for them.
SyntheticCamera::SyntheticCamera(const SyntheticCameraConfig &cfg) : mCfg(cfg)
{
    const std::string preview = cfg.previewSizes.empty() ? cfg.videoSizes : cfg.previewSizes;
    if (!cfg.videoSizes.empty()) {
        mParams.set(CameraParameters::KEY_SUPPORTED_VIDEO_SIZES, cfg.videoSizes.c_str());
        mParams.set(CameraParameters::KEY_VIDEO_SIZE, firstOf(cfg.videoSizes).c_str());
    }
    if (!preview.empty()) {
        mParams.set(CameraParameters::KEY_SUPPORTED_PREVIEW_SIZES, preview.c_str());
        mParams.set(CameraParameters::KEY_PREVIEW_SIZE, firstOf(preview).c_str());
    }
    if (!cfg.frameRates.empty()) {
        mParams.set(CameraParameters::KEY_SUPPORTED_PREVIEW_FRAME_RATES, cfg.frameRates.c_str());
        mParams.set(CameraParameters::KEY_PREVIEW_FRAME_RATE, firstOf(cfg.frameRates).c_str());
    }
    mParams.set(CameraParameters::KEY_VIDEO_FRAME_FORMAT, cfg.frameFormat.c_str());
}

SyntheticCamera::~SyntheticCamera()
{
    {
        // The signal ends the frame wait early. The lock must be released before the join, because
        // run() needs it to see mQuit and leave.
        Mutex::Autolock l(mLock);
        mQuit = true;
        mWake.signal();
    }
    if (mThread.joinable()) {
        if (mThread.get_id() == std::this_thread::get_id())
            mThread.detach();
        else
            mThread.join();
    }
}

void SyntheticCamera::disconnect()
{
    // Comes before the lock because stopRecording takes mLock itself, and the mutex is not
    // recursive. Parameters and buffer count survive a disconnect.
    stopRecording();
    Mutex::Autolock l(mLock);
    mPreview = false;
    mLocked = false;
    mTarget = nullptr;
}

// Only sets the flag that locked() reports; no other call is refused because of it.
status_t SyntheticCamera::lock()
{
    Mutex::Autolock l(mLock);
    mLocked = true;
    return OK;
}

status_t SyntheticCamera::unlock()
{
    Mutex::Autolock l(mLock);
    mLocked = false;
    return OK;
}

// Checks all three values before storing any, so a refused call changes nothing but the call
// counter. A key that is absent keeps its current value, and keys other than these three are
// ignored. With supported video sizes "640x480,320x240", "video-size=320x240" is stored, while
// "video-size=800x600" gives BAD_VALUE.
status_t SyntheticCamera::setParameters(const String8 &flat)
{
    CameraParameters p(flat);
    Mutex::Autolock l(mLock);
    // Counted before the checks, so setParametersCalls() includes refused calls.
    ++mSetCalls;
    if (mRefuse)
        return -EBUSY;
    const char *v = p.get(CameraParameters::KEY_VIDEO_SIZE);
    if (v != nullptr && !inList(mParams.get(CameraParameters::KEY_SUPPORTED_VIDEO_SIZES), v))
        return BAD_VALUE;
    v = p.get(CameraParameters::KEY_PREVIEW_SIZE);
    if (v != nullptr && !inList(mParams.get(CameraParameters::KEY_SUPPORTED_PREVIEW_SIZES), v))
        return BAD_VALUE;
    v = p.get(CameraParameters::KEY_PREVIEW_FRAME_RATE);
    if (v != nullptr && !inList(mParams.get(CameraParameters::KEY_SUPPORTED_PREVIEW_FRAME_RATES), v))
        return BAD_VALUE;
    // The lists and the format are the camera's own.
    for (const char *key : {CameraParameters::KEY_VIDEO_SIZE, CameraParameters::KEY_PREVIEW_SIZE,
                            CameraParameters::KEY_PREVIEW_FRAME_RATE}) {
        if ((v = p.get(key)) != nullptr)
            mParams.set(key, v);
    }
    return OK;
}

String8 SyntheticCamera::getParameters() const
{
    Mutex::Autolock l(mLock);
    return mParams.flatten();
}

status_t SyntheticCamera::sendCommand(int32_t cmd, int32_t arg1, int32_t)
{
    Mutex::Autolock l(mLock);
    if (cmd != CAMERA_CMD_SET_VIDEO_BUFFER_COUNT)
        return BAD_VALUE;
    // The count is fixed during recording because startRecording sizes the memory pool from it.
    if (arg1 < 1 || arg1 > 32 || mRecording)
        return BAD_VALUE;
    mBufferCount = arg1;
    return OK;
}

status_t SyntheticCamera::startPreview()
{
    Mutex::Autolock l(mLock);
    mPreview = true;
    return OK;
}

void SyntheticCamera::stopPreview()
{
    Mutex::Autolock l(mLock);
    mPreview = false;
}

status_t SyntheticCamera::storeMetaDataInBuffers(bool enabled)
{
    // Frames are always pixels.
    return enabled ? INVALID_OPERATION : OK;
}

status_t SyntheticCamera::setPreviewTarget(const sp<IGraphicBufferProducer> &producer)
{
    Mutex::Autolock l(mLock);
    // Kept for previewTarget() to report; run() draws nothing into it.
    mTarget = producer;
    return OK;
}

status_t SyntheticCamera::startRecording(const sp<ICameraRecordingProxyListener> &listener)
{
    if (listener == nullptr)
        return BAD_VALUE;
    Mutex::Autolock l(mLock);
    // A second start only swaps the listener; the memory pool and the thread carry on.
    if (mRecording) {
        mListener = listener;
        return OK;
    }
    int w, h;
    // The video size wins over the preview size. A value that is missing or cannot be parsed comes
    // back as -1 and fails the test below.
    if (mParams.get(CameraParameters::KEY_VIDEO_SIZE) != nullptr)
        mParams.getVideoSize(&w, &h);
    else
        mParams.getPreviewSize(&w, &h);
    if (w < 1 || h < 1)
        return INVALID_OPERATION;
    const size_t frame = size_t(w) * size_t(h) * 3 / 2;
    const size_t page = 4096;
    // A frame takes one and a half bytes per pixel and is rounded up to whole pages, so that
    // mBufferCount frames fit even if each starts on a page. For 640x480 that is 460800 bytes, or
    // 112.5 pages, rounded to 113 pages or 462848 bytes; four buffers need 1851392.
    mDealer = new MemoryDealer(size_t(mBufferCount) * ((frame + page - 1) / page * page), "camera");
    if (mDealer->getMemoryHeap() == nullptr || mDealer->getMemoryHeap()->getHeapID() < 0)
        return NO_MEMORY;
    mListener = listener;
    // Set only once the pool exists, because run() uses mDealer whenever it sees mRecording.
    mRecording = true;
    // The thread starts with the first recording and stays for later ones, idling in between. It
    // holds no reference to the camera, which is why the destructor has to deal with it.
    if (!mThread.joinable())
        mThread = std::thread([this] { run(); });
    mWake.signal();
    return OK;
}

// Does not wait for a delivery in progress: run() calls the listener without mLock, so one frame
// may still arrive after this returns. The thread keeps running, and frames still out can be
// released later.
void SyntheticCamera::stopRecording()
{
    Mutex::Autolock l(mLock);
    mRecording = false;
    mListener = nullptr;
}

void SyntheticCamera::releaseRecordingFrame(const sp<IMemory> &mem)
{
    Mutex::Autolock l(mLock);
    if (mem == nullptr)
        return;
    // A frame given back through the binder is a new mapping of the same piece.
    for (auto it = mOut.begin(); it != mOut.end(); ++it) {
        // The pointer test finds frames released within this process. Offset and size find those
        // that came through binder, as two live pieces of one heap cannot share an offset. A frame
        // that matches nothing is ignored and not counted.
        if (it->get() == mem.get() || ((*it)->offset() == mem->offset() && (*it)->size() == mem->size())) {
            mOut.erase(it);
            ++mReturned;
            return;
        }
    }
}

sp<ICameraRecordingProxy> SyntheticCamera::getRecordingProxy()
{
    return new RecordingProxy(this);
}

// Waits one frame interval per pass, then makes and delivers a frame if recording. mLock is held
// throughout except during the wait and the listener call, so each pass must check the state
// again.
void SyntheticCamera::run()
{
    Mutex::Autolock l(mLock);
    while (!mQuit) {
        int fps = mParams.getPreviewFrameRate();
        // The rate is read on each pass, so a change applies from the next wait. A missing rate
        // reads as -1 and becomes 30, a wait of 33333333 ns.
        if (fps < 1 || fps > 120)
            fps = 30;
        // Returns on time-out or on a signal, so startRecording gets its first frame without a
        // full wait. The time the listener takes comes on top of the interval, making the rate an
        // upper limit.
        mWake.waitRelative(mLock, nsecs_t(1000000000) / fps);
        if (mQuit || !mRecording || mListener == nullptr)
            continue;
        int w, h;
        if (mParams.get(CameraParameters::KEY_VIDEO_SIZE) != nullptr)
            mParams.getVideoSize(&w, &h);
        else
            mParams.getPreviewSize(&w, &h);
        if (w < 1 || h < 1)
            continue;
        sp<IMemory> mem = mDealer->allocate(size_t(w) * size_t(h) * 3 / 2);
        if (mem == nullptr || mem->pointer() == nullptr)
            continue;  // every buffer is out: the frame is dropped
        // The configured image is used only if it fills the frame exactly. Otherwise the frame is
        // a flat fill whose first byte is the delivery count modulo 256, to tell frames apart: a
        // count of 300 gives 44.
        if (mCfg.image.size() == mem->size()) {
            std::memcpy(mem->pointer(), mCfg.image.data(), mem->size());
        } else {
            std::memset(mem->pointer(), 0x80, mem->size());
            static_cast<uint8_t *>(mem->pointer())[0] = uint8_t(mDelivered);
        }
        // Recorded before the listener runs, so a frame released from inside the callback is
        // already in mOut.
        mOut.push_back(mem);
        ++mDelivered;
        sp<ICameraRecordingProxyListener> listener = mListener;
        const nsecs_t ts = systemTime(SYSTEM_TIME_MONOTONIC);
        // The listener may call releaseRecordingFrame or stopRecording, which take mLock and would
        // deadlock if it were still held. The local reference keeps the listener alive if
        // mListener is cleared meanwhile.
        mLock.unlock();
        listener->dataCallbackTimestamp(ts, CAMERA_MSG_VIDEO_FRAME, mem);
        // Both references are dropped before relocking, since losing the last one runs a
        // destructor that could call back into the camera.
        listener = nullptr;
        mem = nullptr;
        // The loop test reads mQuit under the lock, and the Autolock expects to find it held when
        // it unlocks at the end.
        mLock.lock();
    }
}

// While set, setParameters counts the call and returns -EBUSY. This and the getters below take
// mLock because the capture thread and binder calls may change the state at the same time.
void SyntheticCamera::refuseParameters(bool refuse) { Mutex::Autolock l(mLock); mRefuse = refuse; }
int SyntheticCamera::setParametersCalls() { Mutex::Autolock l(mLock); return mSetCalls; }
int SyntheticCamera::framesDelivered() { Mutex::Autolock l(mLock); return mDelivered; }
int SyntheticCamera::framesReturned() { Mutex::Autolock l(mLock); return mReturned; }
int SyntheticCamera::bufferCount() { Mutex::Autolock l(mLock); return mBufferCount; }
bool SyntheticCamera::locked() { Mutex::Autolock l(mLock); return mLocked; }
bool SyntheticCamera::previewing() { Mutex::Autolock l(mLock); return mPreview; }
bool SyntheticCamera::recording() { Mutex::Autolock l(mLock); return mRecording; }
sp<IGraphicBufferProducer> SyntheticCamera::previewTarget() { Mutex::Autolock l(mLock); return mTarget; }

}  // namespace android
