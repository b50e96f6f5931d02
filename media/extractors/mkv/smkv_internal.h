// Matroska plug-in: the parser holder shared by the extractor and its
// track sources, and the source class.
#ifndef MORVMKV_SMKV_INTERNAL_H
#define MORVMKV_SMKV_INTERNAL_H

#include <vornff/smkvd.h>

#include <morvext/buffered_source.h>

#include <media/stagefright/DataSource.h>
#include <media/stagefright/MediaSource.h>
#include <media/stagefright/MetaData.h>
#include <utils/Mutex.h>

namespace android {

constexpr uint32_t kKeyCodecConfig = FOURCC('c', 'c', 'f', 'g');
constexpr uint32_t kKeyVerdict = FOURCC('k', 'e', 'r', 'r');
constexpr uint32_t kKeyFourCC = FOURCC('k', 'f', 'c', 'c');
constexpr uint32_t kKeyOwnTrack = FOURCC('z', 'e', 'v', 'E');
constexpr uint32_t kKeyAvgKeyInterval = FOURCC('a', 'v', 'g', 'I');

constexpr int kMaxPerKind = 32;

// Owns the parser and what it fills. Its lock serialises every parser
// call: the parser keeps per-file state (the cue table) that a stream's
// seek changes, so sources of one file must not call it at once.
struct SMKVDSF : public RefBase {
    smkvd *handle = nullptr;
    smkvds *streams[kMaxPerKind] = {};
    smkvd_info info{};
    int32_t hint = 0;
    smkvd_info_vid vid[kMaxPerKind]{};
    smkvd_info_aud aud[kMaxPerKind]{};
    smkvd_info_txt txt[kMaxPerKind]{};
    scmn_mfal mfal{};
    int stream_count = 0;
    Mutex parser_lock;

    // Keeps a stream for closing with the parser; false when full.
    bool adopt(smkvds *s);

protected:
    ~SMKVDSF() override;
};

class SMKVSource : public BufferedSource {
public:
    SMKVSource(const sp<MetaData> &meta, const sp<DataSource> &source, const sp<SMKVDSF> &holder,
               int index);

    status_t read(MediaBuffer **out, const ReadOptions *options) override;

protected:
    ~SMKVSource() override;

private:
    void open_stream(int index);

    sp<DataSource> source_;
    sp<SMKVDSF> holder_;
    int index_;
    int kind_ = 255;
    uint32_t fourcc_ = 0;
    smkvds *stream_ = nullptr;
    bool owns_stream_ = false;
    int64_t current_us_ = 0;
};

}  // namespace android

#endif
