#include <media/stagefright/AMRWriter.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include <cstring>
#include <strings.h>

namespace android {

namespace {

// Frame sizes with their header byte by frame type; 0 marks a type no
// file may carry.
const uint8_t kNbSize[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 0, 0, 0, 0, 0, 0, 1};
const uint8_t kWbSize[16] = {18, 24, 33, 37, 41, 47, 51, 59, 61, 6, 0, 0, 0, 0, 1, 1};

}  // namespace

status_t AMRWriter::checkTrack(size_t, const sp<MetaData> &format)
{
    const char *mime = nullptr;
    if (!format->findCString(kKeyMIMEType, &mime))
        return ERROR_UNSUPPORTED;
    if (!strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_AMR_NB))
        wide_ = false;
    else if (!strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_AMR_WB))
        wide_ = true;
    else
        return ERROR_UNSUPPORTED;
    return OK;
}

status_t AMRWriter::writeHeader(MetaData *)
{
    return wide_ ? append("#!AMR-WB\n", 9) : append("#!AMR\n", 6);
}

int64_t AMRWriter::sizeWith(size_t, const Sample &sample)
{
    return pos_ + int64_t(sample.size);
}

status_t AMRWriter::writeSample(size_t, const Sample &sample)
{
    if (sample.config)
        return OK;
    // A buffer holds whole frames; a damaged one is dropped from the first
    // frame that does not parse.
    const uint8_t *sizes = wide_ ? kWbSize : kNbSize;
    size_t good = 0;
    while (good < sample.size) {
        uint8_t toc = sample.data[good];
        size_t n = sizes[(toc >> 3) & 15];
        if (n == 0 || (toc & 0x83) != 0 || n > sample.size - good)
            break;
        good += n;
    }
    return good ? append(sample.data, good) : OK;
}

}  // namespace android
