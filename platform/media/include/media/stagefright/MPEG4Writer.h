// 3GPP / MPEG-4 files: AMR-NB, AMR-WB, AAC, H.263, H.264 and MPEG-4 Visual
// tracks. Samples go to the media data as they arrive; the movie box is
// written on stop. H.264 comes as Annex B or as length-prefixed units
// after an avcC record (a configuration buffer or the format's kKeyAVCC);
// samples whose presentation and decoding times differ (B pictures) get
// composition offsets. Start metadata: kKeyFileType, kKeyRotation,
// kKeyTimeScale (the movie's time scale) and kKeyTrackTimeStatus (the
// progress report interval, µs).
#ifndef STAGEFRIGHT_MPEG4WRITER_H
#define STAGEFRIGHT_MPEG4WRITER_H

#include <media/stagefright/FileWriterBase.h>

#include <vector>

namespace android {

class MEDIA_API MPEG4Writer : public FileWriterBase {
public:
    // Writes through its own duplicate of fd, closed by stop().
    explicit MPEG4Writer(int fd) : FileWriterBase(fd) {}

    // Longest run of one track's samples in a chunk (default 1 s).
    void setInterleaveDuration(uint32_t duration_us);
    // Latitude and longitude in degrees x 10000.
    status_t setGeoData(int latitudex10000, int longitudex10000);
    // Samples of the first ms milliseconds are left out (camera start-up).
    void setStartTimeOffsetMs(int ms)
    {
        std::lock_guard<std::mutex> g(lock_);
        start_offset_ms_ = ms > 0 ? ms : 0;
    }
    int32_t getStartTimeOffsetMs() const { return start_offset_ms_; }

protected:
    ~MPEG4Writer() override { stop(); }

private:
    enum Kind { AMR_NB, AMR_WB, AAC, H263, AVC, MPEG4V };
    struct Chunk {
        int64_t offset;
        uint32_t first, count;
    };
    struct Trak {
        Kind kind;
        uint32_t timescale = 1000;
        int32_t width = 0, height = 0, rate = 0, channels = 1;
        std::vector<uint8_t> config;
        std::vector<std::vector<uint8_t>> sps, pps;
        uint8_t avc_profile = 0, avc_compat = 0, avc_level = 0;
        size_t nal_length = 4;  // bytes of a unit's length in length-prefixed samples
        std::vector<uint32_t> sizes;
        std::vector<int64_t> times;  // decoding, µs
        std::vector<int64_t> pts;    // presentation, µs
        std::vector<uint32_t> syncs;  // 1-based
        std::vector<Chunk> chunks;
        int64_t chunk_start_us = 0;
    };

    const char *name() const override { return "MPEG4Writer"; }
    size_t maxTracks() const override { return 8; }
    status_t checkTrack(size_t index, const sp<MetaData> &format) override;
    status_t writeHeader(MetaData *params) override;
    int64_t sizeWith(size_t index, const Sample &sample) override;
    status_t writeSample(size_t index, const Sample &sample) override;
    status_t finish() override;

    bool video(const Trak &t) const { return t.kind >= H263; }
    void buildTrak(std::vector<uint8_t> &out, size_t index, Trak &t);
    bool takeAvcConfig(Trak &t, const uint8_t *p, size_t n);
    void addParameterSet(Trak &t, const uint8_t *p, size_t n);
    void buildSampleEntry(std::vector<uint8_t> &out, Trak &t);

    std::vector<Trak> traks_;
    uint32_t interleave_us_ = 1000000;
    bool have_geo_ = false;
    int lat_ = 0, lon_ = 0;
    int start_offset_ms_ = 0;
    int32_t file_type_ = 1;  // output format: 2 MPEG-4, else 3GPP
    int32_t rotation_ = 0;
    uint32_t movie_timescale_ = 1000;
    int64_t mdat_at_ = 0;
    int last_track_ = -1;
    int64_t table_bytes_ = 0;
};

}  // namespace android

namespace velotra {
using android::MPEG4Writer;
}  // namespace velotra

#endif
