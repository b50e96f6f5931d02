// AAC access units stored as ADTS frames.
#ifndef STAGEFRIGHT_AACWRITER_H
#define STAGEFRIGHT_AACWRITER_H

#include <media/stagefright/FileWriterBase.h>

namespace android {

class MEDIA_API AACWriter : public FileWriterBase {
public:
    // Writes through its own duplicate of fd, closed by stop().
    explicit AACWriter(int fd) : FileWriterBase(fd) {}

protected:
    ~AACWriter() override { stop(); }

private:
    const char *name() const override { return "AACWriter"; }
    size_t maxTracks() const override { return 1; }
    status_t checkTrack(size_t index, const sp<MetaData> &format) override;
    status_t writeHeader(MetaData *) override { return OK; }
    int64_t sizeWith(size_t index, const Sample &sample) override;
    status_t writeSample(size_t index, const Sample &sample) override;
    status_t finish() override { return OK; }

    int profile_ = 1;  // ADTS profile: object type - 1
    int rate_index_ = 4;
    int channels_ = 1;
};

}  // namespace android

namespace velotra {
using android::AACWriter;
}  // namespace velotra

#endif
