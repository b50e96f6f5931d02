// Matroska / WebM extractor plug-in: walks the tracks, checks each
// against the device's decoders and offers one MetaData per track.
#define LOG_TAG "SMKVExtractorSO"

#include "smkv_internal.h"

#include <morvcmn/morvcmn.h>
#include <morvcp/morvcp.h>
#include <morvext/extractor_log.h>
#include <morvext/mfal_datasource.h>
#include <vornscmn/scmn.h>

#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractor.h>

#include <cstdlib>
#include <vector>

namespace android {

namespace {

constexpr uint32_t F(const char (&s)[5])
{
    return SCMN_FCC(s[0], s[1], s[2], s[3]);
}

constexpr uint32_t kVideoAccept[] = {
    F("xvid"), F("XVID"), F("fmp4"), F("FMP4"), F("VP80"), F("VP90"), F("divx"), F("DIVX"),
    F("dx50"), F("DX50"), F("DIV4"), F("div4"), F("h264"), F("H264"), F("x264"), F("X264"),
    F("AVC1"), F("avc1"), F("MP4V"), F("mp4v"), F("hvc1"), F("hev1"),
};
constexpr uint32_t kAudioAccept[] = {
    F("MP4A"), F("mp4a"), 0xFF, 0x55, 0x50, 0x6751, 0x2674F, 0x92, 0x2000, 0xF1AC, F("Opus"),
};

template <size_t N>
bool listed(const uint32_t (&list)[N], uint32_t fourcc)
{
    for (uint32_t f : list)
        if (f == fourcc)
            return true;
    return false;
}

constexpr size_t kVideoBuffer = 0x180000;
constexpr size_t kLargeVideoBuffer = 0x600000;
constexpr int kAudioBuffer = 0x80000;
constexpr int kTextBuffer = 0x800;

constexpr int kErrWalk = -1001;
constexpr int kVerdictUnsupported = -1002;
constexpr int kVerdictConfig = -1003;
constexpr int kVerdictTooLarge = -1004;

struct TrackNode {
    TrackNode *next = nullptr;
    sp<MetaData> meta;
    int index = 0;
};

// Reads a track's stored configuration; an empty vector when it has none.
int read_format(smkvd *h, int index, std::vector<uint8_t> *out)
{
    int32_t size = 0;
    if (smkvd_get_format(h, index, nullptr, &size) != 0)
        return -1;
    out->clear();
    if (size <= 0)
        return 0;
    out->resize(static_cast<size_t>(size));
    int32_t got = size;
    if (smkvd_get_format(h, index, out->data(), &got) != 0 || got < 0 || got > size)
        return -1;
    out->resize(static_cast<size_t>(got));
    return 0;
}

// Splits the three Xiph-laced Vorbis headers of a configuration.
bool split_vorbis(const std::vector<uint8_t> &c, MetaData *meta)
{
    if (c.size() <= 3 || c[0] != 2)
        return false;
    const size_t len1 = c[1], len2 = c[2];
    if (len1 == 255 || len2 == 255 || c.size() <= 3 + len1 + len2)
        return false;
    if (c[3] != 1 || c[3 + len1] != 3 || c[3 + len1 + len2] != 5)
        return false;
    meta->setData(kKeyVorbisInfo, 0, c.data() + 3, len1);
    meta->setData(kKeyVorbisBooks, 0, c.data() + 3 + len1 + len2, c.size() - 3 - len1 - len2);
    meta->setData(kKeyCodecConfig, kKeyCodecConfig, c.data() + 3, c.size() - 3);
    return true;
}

}  // namespace

bool SMKVDSF::adopt(smkvds *s)
{
    if (stream_count >= kMaxPerKind)
        return false;
    streams[stream_count++] = s;
    return true;
}

SMKVDSF::~SMKVDSF()
{
    for (int i = 0; i < stream_count; i++)
        smkvds_close(streams[i]);
    if (handle)
        smkvd_delete(handle);
    scmn_mfal_deinit(&mfal);
}

class SMKVExtractor : public MediaExtractor {
public:
    explicit SMKVExtractor(const sp<DataSource> &source) : source_(source), file_meta_(new MetaData) {}

    size_t countTracks() override
    {
        if (readMetaData() != OK)
            return 0;
        size_t n = 0;
        for (TrackNode *t = head_; t; t = t->next)
            n++;
        return n;
    }

    sp<MediaSource> getTrack(size_t index) override
    {
        if (readMetaData() != OK)
            return nullptr;
        TrackNode *t = node(index);
        if (!t)
            return nullptr;
        return new SMKVSource(t->meta, source_, holder_, t->index);
    }

    sp<MetaData> getTrackMetaData(size_t index, uint32_t) override
    {
        if (readMetaData() != OK)
            return nullptr;
        TrackNode *t = node(index);
        return t ? t->meta : nullptr;
    }

    sp<MetaData> getMetaData() override
    {
        if (readMetaData() != OK)
            return new MetaData;
        return file_meta_;
    }

    uint32_t flags() const override
    {
        if (holder_ != nullptr && holder_->info.seekable)
            return CAN_SEEK_BACKWARD | CAN_SEEK_FORWARD | CAN_PAUSE | CAN_SEEK;
        return CAN_PAUSE;
    }

    status_t init_smkvff();

protected:
    ~SMKVExtractor() override
    {
        while (head_) {
            TrackNode *next = head_->next;
            delete head_;
            head_ = next;
        }
    }

private:
    status_t readMetaData()
    {
        if (!usable_)
            return ERROR_UNSUPPORTED;
        if (!initialised_) {
            const status_t err = init_smkvff();
            if (err != OK)
                return err;
            file_meta_->setCString(kKeyMIMEType, has_video_ ? "video/mkv" : "audio/mkv");
        }
        return OK;
    }

    TrackNode *node(size_t index) const
    {
        TrackNode *t = head_;
        while (t && index--)
            t = t->next;
        return t;
    }

    void append(TrackNode *t)
    {
        if (tail_)
            tail_->next = t;
        else
            head_ = t;
        tail_ = t;
    }

    int check_video(int index, smkvd_info_vid &vid, std::vector<uint8_t> *cfg, size_t *buffer,
                    bool *cfg_read);
    void add_avg_interval(int index, MetaData *meta);

    sp<DataSource> source_;
    sp<SMKVDSF> holder_;
    sp<MetaData> file_meta_;
    TrackNode *head_ = nullptr;
    TrackNode *tail_ = nullptr;
    bool initialised_ = false;
    bool has_video_ = false;
    bool usable_ = true;
};

int SMKVExtractor::check_video(int index, smkvd_info_vid &vid, std::vector<uint8_t> *cfg,
                               size_t *buffer, bool *cfg_read)
{
    const uint32_t fourcc = vid.fourcc;
    if (!listed(kVideoAccept, fourcc) || !isDivXSupported(fourcc))
        return kVerdictUnsupported;
    int can = 1, size = 4;
    if (svid_get_mm_spec(100, fourcc, &can, &size) == 0 && can == 0)
        return kVerdictUnsupported;

    int verdict = 0;
    bool size_test = true;
    SVidConfigParserOut parsed{};
    int parse_result = -1;
    if (read_format(holder_->handle, index, cfg) != 0)
        return kErrWalk;
    if (!cfg->empty()) {
        *cfg_read = true;
        SVidConfigParserIn in{cfg->data(), static_cast<int32_t>(cfg->size()), fourcc};
        parse_result = svid_config_parser(&in, &parsed);
        if (parse_result != 0) {
            verdict = kVerdictConfig;
            size_test = false;
        }
    } else {
        int32_t err = 0;
        smkvds *s = smkvds_open(holder_->handle, index, &err);
        if (!s)
            return kErrWalk;
        auto *frame = static_cast<uint8_t *>(std::malloc(kVideoBuffer));
        if (frame) {
            verdict = kVerdictConfig;
            bool parsed_any = false;
            for (int reads = 0; reads < 100; reads++) {
                int32_t len = 0;
                int64_t st, en;
                if (smkvds_get_frm(s, frame, static_cast<int32_t>(kVideoBuffer), &len, &st, &en) != 0) {
                    if (!parsed_any)
                        break;
                    continue;
                }
                parsed_any = true;
                SVidConfigParserIn in{frame, len, fourcc};
                parse_result = svid_config_parser(&in, &parsed);
                if (parse_result == 0) {
                    verdict = 0;
                    break;
                }
                if (parse_result < 0)
                    break;
            }
            std::free(frame);
            if (verdict != 0)
                size_test = false;
        }
        smkvds_close(s);
    }
    if (parse_result == 0 && parsed.width && parsed.height) {
        vid.width = static_cast<int32_t>(parsed.width);
        vid.height = static_cast<int32_t>(parsed.height);
    }
    if (!size_test)
        return verdict;

    int limits[4] = {1920, 1088, 1088, 1920};
    size = 16;
    svid_get_mm_spec(101, fourcc, limits, &size);
    const int64_t w = vid.width, h = vid.height;
    const bool portrait = w < h;
    const int64_t max_w = portrait ? limits[2] : limits[0];
    const int64_t max_h = portrait ? limits[3] : limits[1];
    if (w > max_w || h > max_h)
        return kVerdictTooLarge;
    *buffer = (portrait ? (w > 1088 && h > 1920) : (w > 1920 && h > 1088)) ? kLargeVideoBuffer
                                                                            : kVideoBuffer;
    return verdict;
}

void SMKVExtractor::add_avg_interval(int index, MetaData *meta)
{
    int32_t bytes = 0, entries = 0;
    if (smkvd_get_idx_table(holder_->handle, index, nullptr, 0, &bytes, &entries) != 0 || bytes <= 0)
        return;
    std::vector<uint8_t> table(static_cast<size_t>(bytes));
    if (smkvd_get_idx_table(holder_->handle, index, table.data(), bytes, &bytes, &entries) != 0)
        return;
    const uint64_t n = static_cast<uint64_t>(bytes) / sizeof(smkvd_idx_entry);
    if (n == 0)
        return;
    const uint64_t duration = static_cast<uint64_t>(holder_->info.duration);
    meta->setInt64(kKeyAvgKeyInterval, static_cast<int64_t>((duration / n) / 10));
}

status_t SMKVExtractor::init_smkvff()
{
    if (initialised_)
        return holder_ != nullptr ? OK : UNKNOWN_ERROR;
    holder_ = new SMKVDSF;
    initialised_ = true;
    if (scmn_mfal_init(&holder_->mfal, source_.get()) != 0) {
        QLOGI("SMKVExtractor::init_smkvff() scmn_mfal_init() failed!");
        usable_ = false;
        return ERROR_IO;
    }
    int32_t err = 0;
    holder_->handle = smkvd_create(&holder_->mfal, holder_->hint, &holder_->info, &err);
    if (!holder_->handle) {
        QLOGI("SMKVExtractor::init_smkvff() smkvd_create() failed(%d)!", err);
        scmn_mfal_deinit(&holder_->mfal);
        usable_ = false;
        return err == -4 ? ERROR_IO : err == -3 ? ERROR_UNSUPPORTED : ERROR_MALFORMED;
    }
    const smkvd_info &info = holder_->info;
    if (info.video_count == 0 && info.audio_count == 0) {
        usable_ = false;
        return ERROR_MALFORMED;
    }
    const int64_t duration_us = info.duration / 10;
    const int count = info.stream_count < SMKVD_MAX_STREAMS ? info.stream_count : SMKVD_MAX_STREAMS;
    int nv = 0, na = 0, nt = 0;
    for (int i = 0; i < count; i++) {
        const int kind = info.kind[i];
        int verdict = 0;
        sp<MetaData> meta = new MetaData;
        std::vector<uint8_t> cfg;
        if (kind == SMKVD_KIND_AUDIO) {
            if (na >= kMaxPerKind)
                continue;
            smkvd_info_aud &aud = holder_->aud[na++];
            if (smkvd_get_info_aud(holder_->handle, i, &aud) != 0)
                return kErrWalk;
            if (!listed(kAudioAccept, aud.fourcc) || !isAC3Supported(aud.fourcc))
                verdict = kVerdictUnsupported;
            const bool has_cfg = read_format(holder_->handle, i, &cfg) == 0 && !cfg.empty();
            if (aud.fourcc == 0xFF || aud.fourcc == F("MP4A") || aud.fourcc == F("mp4a")) {
                if (has_cfg) {
                    SAudConfigParserIn in{cfg.data(), static_cast<int32_t>(cfg.size()), aud.fourcc};
                    SAudConfigParserOut out;
                    if (saud_config_parser(&in, &out) != 0)
                        verdict = kVerdictConfig;
                }
            }
            meta->setCString(kKeyMIMEType, FourCC2MIME(aud.fourcc));
            meta->setInt32(kKeyFourCC, static_cast<int32_t>(aud.fourcc));
            meta->setInt32(kKeyChannelCount, aud.channels);
            meta->setInt32(kKeySampleRate, aud.sample_rate);
            meta->setCString(kKeyMediaLanguage, aud.language);
            meta->setInt32(kKeyMaxInputSize, kAudioBuffer);
            if ((aud.fourcc == 0xFF || aud.fourcc == 0x2001) && has_cfg)
                meta->setData(kKeyCodecConfig, kKeyCodecConfig, cfg.data(), cfg.size());
            if ((aud.fourcc == 0x6751 || aud.fourcc == 0x2674F) && has_cfg &&
                !split_vorbis(cfg, meta.get()))
                verdict = kVerdictConfig;
        } else if (kind == SMKVD_KIND_TEXT) {
            if (nt >= kMaxPerKind)
                continue;
            smkvd_info_txt &txt = holder_->txt[nt++];
            if (smkvd_get_info_txt(holder_->handle, i, &txt) != 0)
                return kErrWalk;
            const int mt = scmn_fcc2mt_sub(txt.fourcc);
            if (mt != SCMN_MT_SSA && mt != SCMN_MT_ASS && mt != SCMN_MT_SRT)
                verdict = kVerdictUnsupported;
            meta->setCString(kKeyMIMEType, FourCC2MIME(txt.fourcc));
            meta->setInt32(kKeyFourCC, static_cast<int32_t>(txt.fourcc));
            meta->setCString(kKeyMediaLanguage, txt.language);
            meta->setInt32(kKeyMaxInputSize, kTextBuffer);
        } else if (kind == SMKVD_KIND_VIDEO) {
            if (has_video_ || nv >= kMaxPerKind)
                continue; // only the first video track is offered
            smkvd_info_vid &vid = holder_->vid[nv++];
            if (smkvd_get_info_vid(holder_->handle, i, &vid) != 0)
                return kErrWalk;
            has_video_ = true;
            size_t buffer = kVideoBuffer;
            bool cfg_read = false;
            verdict = check_video(i, vid, &cfg, &buffer, &cfg_read);
            if (verdict == kErrWalk)
                return kErrWalk;
            meta->setCString(kKeyMIMEType, FourCC2MIME(vid.fourcc));
            meta->setInt32(kKeyFourCC, static_cast<int32_t>(vid.fourcc));
            meta->setInt32(kKeyWidth, vid.width);
            meta->setInt32(kKeyHeight, vid.height);
            meta->setInt32(kKeyMaxInputSize, static_cast<int32_t>(buffer));
            meta->setInt32(kKeyDisplayWidth, vid.width);
            meta->setInt32(kKeyDisplayHeight, vid.height);
            meta->setInt32(kKeyFrameRate, vid.frame_rate);
            if (verdict == 0) {
                add_avg_interval(i, meta.get());
                if (cfg_read)
                    meta->setData(kKeyCodecConfig, kKeyCodecConfig, cfg.data(), cfg.size());
            }
        } else {
            meta->setCString(kKeyMIMEType, MEDIA_MIMETYPE_UNKNOWN);
        }
        meta->setInt64(kKeyDuration, duration_us);
        meta->setInt32(kKeyOwnTrack, 1);
        meta->setInt32(kKeyVerdict, verdict);
        auto *t = new TrackNode;
        t->meta = meta;
        t->index = i;
        append(t);
    }
    return OK;
}

__attribute__((visibility("default"))) sp<MediaExtractor> create(const sp<DataSource> &source)
{
    return new SMKVExtractor(source);
}

}  // namespace android
