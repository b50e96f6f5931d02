// Base of the plug-ins that offer exactly one audio track (AAC, FLAC):
// the parser is opened on first use and every query fails until it is.
#ifndef MORVEXT_SINGLE_TRACK_EXTRACTOR_H
#define MORVEXT_SINGLE_TRACK_EXTRACTOR_H

#include <media/stagefright/DataSource.h>
#include <media/stagefright/MediaExtractor.h>
#include <media/stagefright/MetaData.h>

namespace android {

class SingleTrackExtractor : public MediaExtractor {
public:
    size_t countTracks() override { return readMetaData() == OK ? 1 : 0; }

    sp<MediaSource> getTrack(size_t) override
    {
        if (readMetaData() != OK)
            return nullptr;
        return makeSource();
    }

    sp<MetaData> getTrackMetaData(size_t, uint32_t) override
    {
        if (readMetaData() != OK)
            return nullptr;
        fillTrackMeta(track_meta_.get());
        return track_meta_;
    }

    sp<MetaData> getMetaData() override
    {
        if (readMetaData() != OK)
            return new MetaData;
        return file_meta_;
    }

    uint32_t flags() const override
    {
        return seekable() ? CAN_SEEK_BACKWARD | CAN_SEEK_FORWARD | CAN_PAUSE | CAN_SEEK : CAN_PAUSE;
    }

protected:
    SingleTrackExtractor(const sp<DataSource> &source, const char *file_mime)
        : source_(source), file_meta_(new MetaData), track_meta_(new MetaData), file_mime_(file_mime)
    {
    }

    // Opens the parser: 1 done, 0 already open, -1 failed (tried again on
    // the next query). Sets initialised_ on success.
    virtual int init() = 0;
    virtual sp<MediaSource> makeSource() = 0;
    virtual void fillTrackMeta(MetaData *meta) = 0;
    virtual bool seekable() const = 0;

    sp<DataSource> source_;
    sp<MetaData> file_meta_;
    sp<MetaData> track_meta_;
    bool initialised_ = false;

private:
    status_t readMetaData()
    {
        if (!initialised_ && init() == -1)
            return -1;
        file_meta_->setCString(kKeyMIMEType, file_mime_);
        return OK;
    }

    const char *file_mime_;
};

}  // namespace android

#endif
