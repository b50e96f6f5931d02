// AMR narrow- or wide-band speech in the single-channel file format of
// RFC 4867 ("#!AMR\n" / "#!AMR-WB\n", then the frames with their headers).
#ifndef STAGEFRIGHT_AMRWRITER_H
#define STAGEFRIGHT_AMRWRITER_H

#include <media/stagefright/FileWriterBase.h>

namespace android {

class MEDIA_API AMRWriter : public FileWriterBase {
public:
    // Writes through its own duplicate of fd, closed by stop().
    explicit AMRWriter(int fd) : FileWriterBase(fd) {}

protected:
    ~AMRWriter() override { stop(); }

private:
    const char *name() const override { return "AMRWriter"; }
    size_t maxTracks() const override { return 1; }
    status_t checkTrack(size_t index, const sp<MetaData> &format) override;
    status_t writeHeader(MetaData *params) override;
    int64_t sizeWith(size_t index, const Sample &sample) override;
    status_t writeSample(size_t index, const Sample &sample) override;
    status_t finish() override { return OK; }

    bool wide_ = false;
};

}  // namespace android

namespace velotra {
using android::AMRWriter;
}  // namespace velotra

#endif
