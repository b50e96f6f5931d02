/*
 * Frames AAC samples as ADTS, where each frame opens with its own 7-byte header. checkTrack()
 * settles the profile, rate index and channel count once, and writeSample() packs them into every
 * later header, so the track must have been accepted before samples arrive.
 */
#include <media/stagefright/AACWriter.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>

#include <strings.h>

namespace android {

namespace {

const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                        22050, 16000, 12000, 11025, 8000,  7350};

int rateIndex(int rate)
{
    for (int i = 0; i < 13; ++i)
        if (kRates[i] == rate)
            return i;
    return -1;
}

}  // namespace

status_t AACWriter::checkTrack(size_t, const sp<MetaData> &format)
{
    const char *mime = nullptr;
    if (!format->findCString(kKeyMIMEType, &mime) || strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_AAC))
        return ERROR_UNSUPPORTED;
    int32_t rate = 0, channels = 0, object = 2;
    if (!format->findInt32(kKeySampleRate, &rate) || !format->findInt32(kKeyChannelCount, &channels))
        return BAD_VALUE;
    format->findInt32(kKeyAACProfile, &object);
    // HE-AAC (5, 29) rides on an AAC LC stream of half the rate; other
    // object types ADTS cannot carry.
    if (object == 5 || object == 29) {
        object = 2;
        rate /= 2;
    }
    if (object < 1 || object > 4)
        return ERROR_UNSUPPORTED;
    int index = rateIndex(rate);
    if (index < 0 || channels < 1 || channels > 7)
        return ERROR_UNSUPPORTED;
    profile_ = object - 1;
    rate_index_ = index;
    channels_ = channels;
    return OK;
}

int64_t AACWriter::sizeWith(size_t, const Sample &sample)
{
    return pos_ + 7 + int64_t(sample.size);
}

status_t AACWriter::writeSample(size_t, const Sample &sample)
{
    if (sample.config || sample.size == 0)
        return OK;
    size_t length = sample.size + 7;
    if (length > 0x1FFF)
        return OK;  // no ADTS frame holds it; dropped
    // The length counts the header itself and is split over three bytes, as the channel count is
    // over two. For LC stereo at 44100 Hz (profile 1, index 4) and 200 bytes of data, the length
    // is 207: h[2] is 0x50, h[3] 0x80, h[4] 25 and h[5] 0xFF.
    uint8_t h[7];
    h[0] = 0xFF;
    h[1] = 0xF1;  // MPEG-4, layer 0, no CRC
    h[2] = uint8_t(profile_ << 6 | rate_index_ << 2 | channels_ >> 2);
    h[3] = uint8_t((channels_ & 3) << 6 | length >> 11);
    h[4] = uint8_t(length >> 3);
    h[5] = uint8_t((length & 7) << 5 | 0x1F);
    h[6] = 0xFC;
    status_t err = append(h, sizeof h);
    return err == OK ? append(sample.data, sample.size) : err;
}

}  // namespace android
