// Proxies and stubs of the entry and call-recorder interfaces, and the
// descriptors of the others.
#include <velotra/IVelotraService.h>
#include <velotra/VelotraCallerCheck.h>

#include <android/log.h>
#include <unistd.h>
#include <fcntl.h>

using android::BBinder;
using android::IBinder;
using android::IInterface;
using android::OK;
using android::Parcel;
using android::sp;
using android::status_t;

namespace velotra {

IMPLEMENT_META_INTERFACE(VelotraService, u"media.setting.IVelotraService")
IMPLEMENT_META_INTERFACE(VLCallRecorder, u"tolquin.velotra.IVLCallRecorder")
IMPLEMENT_META_INTERFACE(MediaManager, u"tolquin.velotra.IMediaManager")
IMPLEMENT_META_INTERFACE(MediaSession, u"tolquin.velotra.IMediaSession")



// ---- IVelotraService ----

BpVelotraService::BpVelotraService(const sp<IBinder> &impl) : BpInterface<IVelotraService>(impl) {}

static sp<IBinder> getObject(IBinder *remote, uint32_t code, const android::String16 &descriptor,
                             const bool *flag)
{
    Parcel data, reply;
    data.writeInterfaceToken(descriptor);
    if (flag)
        data.writeInt32(*flag ? 1 : 0);
    remote->transact(code, data, &reply);
    return reply.readStrongBinder();
}

sp<IVLCallRecorder> BpVelotraService::getCallRecorder(bool isAudio)
{
    return IVLCallRecorder::asInterface(
        getObject(remote(), GET_CALL_RECORDER, IVelotraService::descriptor, &isAudio));
}

sp<IMediaManager> BpVelotraService::getVelotraManager(bool isCPMode)
{
    return IMediaManager::asInterface(
        getObject(remote(), GET_VELOTRA_MANAGER, IVelotraService::descriptor, &isCPMode));
}

sp<IIMSVideoPhone> BpVelotraService::getIMSVideoPhone()
{
    return IIMSVideoPhone::asInterface(
        getObject(remote(), GET_IMS_VIDEO_PHONE, IVelotraService::descriptor, nullptr));
}

status_t BnVelotraService::onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    if (!callerAdmitted())
        return android::PERMISSION_DENIED;
    sp<IInterface> out;
    switch (code) {
    case GET_CALL_RECORDER:
    case GET_VELOTRA_MANAGER:
    case GET_IMS_VIDEO_PHONE:
        if (!data.checkInterface(this))
            return android::PERMISSION_DENIED;
        break;
    default:
        return BBinder::onTransact(code, data, reply, flags);
    }
    switch (code) {
    case GET_CALL_RECORDER:
        reply->writeStrongBinder(IInterface::asBinder(getCallRecorder(data.readInt32() != 0)));
        break;
    case GET_VELOTRA_MANAGER:
        reply->writeStrongBinder(IInterface::asBinder(getVelotraManager(data.readInt32() != 0)));
        break;
    default:
        reply->writeStrongBinder(IInterface::asBinder(getIMSVideoPhone()));
        break;
    }
    return OK;
}

// ---- IVLCallRecorder ----

#define RLOG(...) __android_log_print(ANDROID_LOG_VERBOSE, "ICallRecorder", __VA_ARGS__)
#define SLOG(...) __android_log_print(ANDROID_LOG_VERBOSE, "VLCallRecorderClient", __VA_ARGS__)

BpVLCallRecorder::BpVLCallRecorder(const sp<IBinder> &impl) : BpInterface<IVLCallRecorder>(impl) {}

void BpVLCallRecorder::addAudio()
{
    RLOG("%s,", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(IVLCallRecorder::descriptor);
    remote()->transact(ADD_AUDIO, data, &reply);
}

int BpVLCallRecorder::startRecording(int fd)
{
    RLOG("%s, fd is %d", __PRETTY_FUNCTION__, fd);
    Parcel data, reply;
    data.writeInterfaceToken(IVLCallRecorder::descriptor);
    data.writeFileDescriptor(fd, false);
    remote()->transact(START_RECORDING, data, &reply);
    return reply.readInt32();
}

void BpVLCallRecorder::stopRecording()
{
    RLOG("%s,", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(IVLCallRecorder::descriptor);
    remote()->transact(STOP_RECORDING, data, &reply);
}

void BpVLCallRecorder::release()
{
    Parcel data, reply;
    data.writeInterfaceToken(IVLCallRecorder::descriptor);
    remote()->transact(RELEASE, data, &reply);
}

status_t BnVLCallRecorder::onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    if (!callerAdmitted())
        return android::PERMISSION_DENIED;
    if (code < ADD_AUDIO || code > RELEASE)
        return BBinder::onTransact(code, data, reply, flags);
    if (!data.checkInterface(this))
        return android::PERMISSION_DENIED;
    switch (code) {
    case ADD_AUDIO:
        SLOG("ADDAUDIO");
        addAudio();
        break;
    case START_RECORDING: {
        SLOG("STARTRECORDER");
        const int received = data.readFileDescriptor();
        // The recorder gets a duplicate; one it keeps is its own.
        const int fd = received >= 0 ? ::fcntl(received, F_DUPFD_CLOEXEC, 0) : -1;
        reply->writeInt32(startRecording(fd));
        if (fd >= 0)
            ::close(fd);
        break;
    }
    case STOP_RECORDING:
        SLOG("STOPRECORDER");
        stopRecording();
        break;
    default:
        release();
        break;
    }
    return OK;
}

}  // namespace velotra
