// Call recording: CallRecorder configures the media recorder for one AMR
// narrow-band track in an MPEG-4 family file; VLCallRecorderClient is the
// IVLCallRecorder server object over it, serving one recording.
#ifndef VELOTRA_CALLRECORDER_H
#define VELOTRA_CALLRECORDER_H

#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <velotra/Export.h>
#include <velotra/IVLCallRecorder.h>
#include <velotra/MediaDescription.h>

namespace velotra {

class VelotraRecorder;

class CallRecorder : public android::RefBase {
public:
    static android::sp<CallRecorder> createAudioRecorder();
    static android::sp<CallRecorder> createVideoRecorder(StreamID id);

    explicit CallRecorder(bool isAudio);
    void addAudio();
    int startRecording(int fd);
    void stopRecording();

    bool recording() const { return mMediaRecorder != nullptr; }

protected:
    ~CallRecorder() override;

private:
    bool mIsAudio;
    bool mWithAudio;
    VelotraRecorder *mMediaRecorder;
};

class VLCallRecorderClient : public BnVLCallRecorder {
public:
    explicit VLCallRecorderClient(bool isAudio);
    void addAudio() override;
    int startRecording(int fd) override;
    void stopRecording() override;
    void release() override;

protected:
    ~VLCallRecorderClient() override;

private:
    android::Mutex mLock;
    android::sp<CallRecorder> mRecorder;
};

}  // namespace velotra

#endif
