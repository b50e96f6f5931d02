// The call recorder and its server object.
#include <velotra/CallRecorder.h>

#include <log/log.h>
#include <velotra/VelotraRecorder.h>

#include <climits>
#include <new>

namespace velotra {

#define CLOG(prio, ...) __android_log_print(prio, "CallRecorder", __VA_ARGS__)
#define SLOG(prio, ...) __android_log_print(prio, "VLCallRecorderClient", __VA_ARGS__)

namespace {
// Returned by startRecording when a recording exists already or the recorder object cannot be
// created; failures of the later steps return their own status.
constexpr int kGeneralFailure = INT32_MIN;
}

// The nothrow form gives null when memory runs out, so callers must check the result.
android::sp<CallRecorder> CallRecorder::createAudioRecorder()
{
    CLOG(ANDROID_LOG_VERBOSE, "%s", __PRETTY_FUNCTION__);
    android::sp<CallRecorder> r = new (std::nothrow) CallRecorder(true);
    if (r == nullptr)
        CLOG(ANDROID_LOG_ERROR, "%s failed to create recorder", __PRETTY_FUNCTION__);
    return r;
}

// The stream id is not used; the client passes null for it.
android::sp<CallRecorder> CallRecorder::createVideoRecorder(StreamID)
{
    CLOG(ANDROID_LOG_VERBOSE, "%s", __PRETTY_FUNCTION__);
    android::sp<CallRecorder> r = new (std::nothrow) CallRecorder(false);
    if (r == nullptr)
        CLOG(ANDROID_LOG_ERROR, "%s failed to create recorder", __PRETTY_FUNCTION__);
    return r;
}

// An audio recorder has sound from the start, a video recorder only after addAudio.
CallRecorder::CallRecorder(bool isAudio) : mIsAudio(isAudio), mWithAudio(isAudio), mMediaRecorder(nullptr)
{
    CLOG(ANDROID_LOG_VERBOSE, "%s, is_audio:%d", __PRETTY_FUNCTION__, mIsAudio);
}

// Dropping the last reference during a recording ends it properly; VLCallRecorderClient::release
// relies on this.
CallRecorder::~CallRecorder()
{
    CLOG(ANDROID_LOG_VERBOSE, "%s, is_audio:%d", __PRETTY_FUNCTION__, mIsAudio);
    if (mMediaRecorder != nullptr)
        stopRecording();
}

// Only sets a flag that startRecording reads, so it has to be called before the start to have an
// effect.
void CallRecorder::addAudio()
{
    CLOG(ANDROID_LOG_VERBOSE, "%s, is_audio:%d", __PRETTY_FUNCTION__, mIsAudio);
    if (mIsAudio) {
        CLOG(ANDROID_LOG_ERROR, "%s, Can not add audio for audio recorder is_audio:%d", __PRETTY_FUNCTION__,
             mIsAudio);
        return;
    }
    mWithAudio = true;
}

// A non-null mMediaRecorder stands for a recording in progress, and a second start is refused. The
// steps run in a fixed order, settings, output file, prepare, start, and the first nonzero status
// is returned.
int CallRecorder::startRecording(int fd)
{
    CLOG(ANDROID_LOG_INFO, "%s, is_audio:%d", __PRETTY_FUNCTION__, mIsAudio);
    if (mMediaRecorder != nullptr) {
        CLOG(ANDROID_LOG_ERROR, "%s, is recording, do nothing", __PRETTY_FUNCTION__);
        return kGeneralFailure;
    }
    mMediaRecorder = new (std::nothrow) VelotraRecorder();
    if (mMediaRecorder == nullptr) {
        CLOG(ANDROID_LOG_ERROR, "%s, failed to create recording", __PRETTY_FUNCTION__);
        return kGeneralFailure;
    }
    // The audio source must be set before the format, and the format before the encoder, as the
    // Android media recorder expects.
    if (mWithAudio) {
        mMediaRecorder->setAudioSource(4);
        mMediaRecorder->setOutputFormat(1);
        mMediaRecorder->setAudioEncoder(1);
    }
    int status = mMediaRecorder->setOutputFile(fd, 0, 0);
    if (status != 0)
        return status;
    status = mMediaRecorder->prepare();
    if (status != 0) {
        CLOG(ANDROID_LOG_ERROR, "%s, prepare failed", __PRETTY_FUNCTION__);
        return status;
    }
    status = mMediaRecorder->start();
    if (status != 0) {
        CLOG(ANDROID_LOG_ERROR, "%s, start failed", __PRETTY_FUNCTION__);
        return status;
    }
    return 0;
}

void CallRecorder::stopRecording()
{
    CLOG(ANDROID_LOG_INFO, "%s, is_audio:%d", __PRETTY_FUNCTION__, mIsAudio);
    if (mMediaRecorder == nullptr) {
        CLOG(ANDROID_LOG_ERROR, "%s, Can not stop, recorder is NULL", __PRETTY_FUNCTION__);
        return;
    }
    mMediaRecorder->stop();
    delete mMediaRecorder;
    // Null again, so a new startRecording is possible and the destructor does not stop twice.
    mMediaRecorder = nullptr;
}

VLCallRecorderClient::VLCallRecorderClient(bool isAudio)
{
    SLOG(ANDROID_LOG_VERBOSE, "%s", __PRETTY_FUNCTION__);
    // Creation can fail and leave null here, which is why the methods below check mRecorder.
    mRecorder = isAudio ? CallRecorder::createAudioRecorder() : CallRecorder::createVideoRecorder(nullptr);
}

VLCallRecorderClient::~VLCallRecorderClient()
{
    SLOG(ANDROID_LOG_VERBOSE, "%s", __PRETTY_FUNCTION__);
    mRecorder.clear();
}

void VLCallRecorderClient::addAudio()
{
    SLOG(ANDROID_LOG_VERBOSE, "%s", __PRETTY_FUNCTION__);
    // mLock guards mRecorder, which stopRecording and release may clear from another thread.
    android::Mutex::Autolock l(mLock);
    if (mRecorder != nullptr)
        mRecorder->addAudio();
    else
        SLOG(ANDROID_LOG_ERROR, "recorder is not initialized");
}

int VLCallRecorderClient::startRecording(int fd)
{
    SLOG(ANDROID_LOG_VERBOSE, "%s", __PRETTY_FUNCTION__);
    android::Mutex::Autolock l(mLock);
    if (mRecorder == nullptr) {
        SLOG(ANDROID_LOG_ERROR, "recorder is not initialized");
        // Reached when creation failed, and also after stopRecording or release.
        return -19;
    }
    return mRecorder->startRecording(fd);
}

void VLCallRecorderClient::stopRecording()
{
    SLOG(ANDROID_LOG_VERBOSE, "%s", __PRETTY_FUNCTION__);
    android::Mutex::Autolock l(mLock);
    if (mRecorder == nullptr) {
        SLOG(ANDROID_LOG_ERROR, "recorder is not initialized");
        return;
    }
    mRecorder->stopRecording();
    // The recorder is given up along with the recording, so this object records once: a later
    // startRecording returns -19.
    mRecorder.clear();
}

// Does not stop explicitly; if this was the last reference, the CallRecorder destructor stops a
// running recording.
void VLCallRecorderClient::release()
{
    SLOG(ANDROID_LOG_VERBOSE, "%s", __PRETTY_FUNCTION__);
    android::Mutex::Autolock l(mLock);
    if (mRecorder == nullptr) {
        SLOG(ANDROID_LOG_ERROR, "recorder is not initialized");
        return;
    }
    mRecorder.clear();
}

}  // namespace velotra
