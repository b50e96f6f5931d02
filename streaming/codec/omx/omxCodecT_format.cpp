// omxCodecT: audio and image port formats, the output format and its
// comparison, and the capability queries.
#include "omxCodecT_internal.h"

#include <velotra/MediaLog.h>

#include <cerrno>
#include <cstdio>
#include <strings.h>
#include <unistd.h>

namespace velotra {

using android::MetaData;
using android::OK;
using android::sp;
using android::status_t;
using android::UNKNOWN_ERROR;

namespace {

// Rounds up to the lowest mode whose rate is at least bps, so the mode never falls short of the
// request until the table runs out. Narrowband 6000 passes 4750, 5150 and 5900, stops at 6700 (i =
// 3) and gives NB3; wideband 12650 matches exactly and gives WB2. Zero or a negative rate gives
// mode 0, because the first comparison already holds.
OMX_AUDIO_AMRBANDMODETYPE pickModeFromBitRate(bool isAMRWB, int32_t bps)
{
    // Both tables must stay in ascending order, since the first match wins. Each leaves out the
    // top mode of its band: a rate above the last entry falls through to the return after the
    // loop.
    static const int32_t kNarrow[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200};
    static const int32_t kWide[] = {6600, 8850, 12650, 14250, 15850, 18250, 19850, 23050};
    if (isAMRWB) {
        // The loop count is the table length written by hand, and i is added to the WB0
        // enumerator. This relies on the WB modes having consecutive values, so table position and
        // mode number must stay in step.
        for (int i = 0; i < 8; i++)
            if (bps <= kWide[i])
                return OMX_AUDIO_AMRBANDMODETYPE(OMX_AUDIO_AMRBandModeWB0 + i);
        return OMX_AUDIO_AMRBandModeWB8;
    }
    for (int i = 0; i < 7; i++)
        if (bps <= kNarrow[i])
            return OMX_AUDIO_AMRBANDMODETYPE(OMX_AUDIO_AMRBandModeNB0 + i);
    // Reached for anything above 10200; a request of 12200, for example, gives NB7.
    return OMX_AUDIO_AMRBandModeNB7;
}

// Bytes needed for one tightly packed frame, with no stride or alignment padding. A 640 x 480
// frame has 307200 pixels: 460800 bytes in the planar YUV cases, 614400 at two bytes per pixel and
// 1228800 as 32-bit ARGB. Only the listed formats are known.
size_t imageBufferSize(OMX_COLOR_FORMATTYPE colorFormat, OMX_U32 width, OMX_U32 height)
{
    // The cast comes before the multiplication so that the product is computed in size_t; where
    // that is 64 bits wide, a large frame is not cut down to 32 bits before the caller checks the
    // size.
    const size_t px = size_t(width) * height;
    switch (colorFormat) {
    case OMX_COLOR_FormatYUV420PackedPlanar:
    case OMX_COLOR_FormatYUV411Planar:
        return px * 3 / 2;
    case OMX_COLOR_FormatCbYCrY:
        return px * 2;
    case OMX_COLOR_Format32bitARGB8888:
        return px * 4;
    case OMX_COLOR_Format16bitARGB4444:
    case OMX_COLOR_Format16bitARGB1555:
    case OMX_COLOR_Format16bitRGB565:
    case OMX_COLOR_Format16bitBGR565:
        return px * 2;
    default:
        // Zero stands for an unknown format. setImageOutputFormat treats it as a failure, so a new
        // colour format must be added here before it can be requested there.
        return 0;
    }
}

}  // namespace

// Writes the speaker position of each interleaved channel for a layout of numChannels channels.
// The caller's map must have room for numChannels entries; entries past that are left as they
// were, and on -EINVAL nothing is written.
status_t omxCodecT::getOMXChannelMapping(size_t numChannels, OMX_AUDIO_CHANNELTYPE map[])
{
    // Row n - 1 holds the order for n channels, so three channels read row 2: left front, right
    // front, centre. Short rows are padded with zeros by the language, and the copy loop stops at
    // numChannels so that padding never reaches the caller.
    static const OMX_AUDIO_CHANNELTYPE kMaps[8][8] = {
        {OMX_AUDIO_ChannelCF},
        {OMX_AUDIO_ChannelLF, OMX_AUDIO_ChannelRF},
        {OMX_AUDIO_ChannelLF, OMX_AUDIO_ChannelRF, OMX_AUDIO_ChannelCF},
        {OMX_AUDIO_ChannelLF, OMX_AUDIO_ChannelRF, OMX_AUDIO_ChannelLR, OMX_AUDIO_ChannelRR},
        {OMX_AUDIO_ChannelLF, OMX_AUDIO_ChannelRF, OMX_AUDIO_ChannelCF, OMX_AUDIO_ChannelLR, OMX_AUDIO_ChannelRR},
        {OMX_AUDIO_ChannelLF, OMX_AUDIO_ChannelRF, OMX_AUDIO_ChannelCF, OMX_AUDIO_ChannelLFE, OMX_AUDIO_ChannelLR,
         OMX_AUDIO_ChannelRR},
        {OMX_AUDIO_ChannelLF, OMX_AUDIO_ChannelRF, OMX_AUDIO_ChannelCF, OMX_AUDIO_ChannelLFE, OMX_AUDIO_ChannelLR,
         OMX_AUDIO_ChannelRR, OMX_AUDIO_ChannelCS},
        {OMX_AUDIO_ChannelLF, OMX_AUDIO_ChannelRF, OMX_AUDIO_ChannelCF, OMX_AUDIO_ChannelLFE, OMX_AUDIO_ChannelLR,
         OMX_AUDIO_ChannelRR, OMX_AUDIO_ChannelLS, OMX_AUDIO_ChannelRS},
    };
    // This check guards the table index: 0 would wrap to a huge row number, and 9 would read past
    // the last row.
    if (numChannels < 1 || numChannels > 8)
        return -EINVAL;
    for (size_t i = 0; i < numChannels; i++)
        map[i] = kMaps[numChannels - 1][i];
    return OK;
}

// Describes a port as interleaved, signed 16-bit linear PCM, in two steps: the port definition is
// switched to PCM coding first, then the PCM details are set. Each step reads the component's
// current structure, changes some fields and writes it back, so the fields not named here keep the
// component's values. numChannels must be 1 to 8, or the channel mapping check fails. There is no
// return value.
void omxCodecT::setRawAudioFormat(OMX_U32 portIndex, int32_t sampleRate, int32_t numChannels)
{
    OMX_PARAM_PORTDEFINITIONTYPE def;
    InitOMXParams(&def);
    def.nPortIndex = portIndex;
    status_t err = mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
    OMXC_CHECK(err == OK);
    def.format.audio.eEncoding = OMX_AUDIO_CodingPCM;
    OMXC_CHECK(mOMX->setParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) == OK);

    OMX_AUDIO_PARAM_PCMMODETYPE pcmParams;
    InitOMXParams(&pcmParams);
    pcmParams.nPortIndex = portIndex;
    err = mOMX->getParameter(mNode, OMX_IndexParamAudioPcm, &pcmParams, sizeof(pcmParams));
    OMXC_CHECK(err == OK);
    pcmParams.nChannels = OMX_U32(numChannels);
    pcmParams.eNumData = OMX_NumericalDataSigned;
    pcmParams.bInterleaved = OMX_TRUE;
    pcmParams.nBitPerSample = 16;
    pcmParams.nSamplingRate = OMX_U32(sampleRate);
    pcmParams.ePCMMode = OMX_AUDIO_PCMModeLinear;
    // The mapping is filled in before the structure is sent, so a bad channel count is caught
    // before the PCM parameters reach the component. A negative numChannels becomes a very large
    // size_t and is refused by the same range check.
    OMXC_CHECK(getOMXChannelMapping(size_t(numChannels), pcmParams.eChannelMapping) == OK);
    err = mOMX->setParameter(mNode, OMX_IndexParamAudioPcm, &pcmParams, sizeof(pcmParams));
    OMXC_CHECK(err == OK);
}

// Decoders only. The sample rate is fixed at 8000 Hz, so the channel count is all that the caller
// chooses, within the limits of setRawAudioFormat.
void omxCodecT::setG711Format(int32_t numChannels)
{
    OMXC_CHECK(!mIsEncoder);
    setRawAudioFormat(kPortIndexInput, 8000, numChannels);
}

void omxCodecT::setCOOKFormat(int32_t numChannels, int32_t sampleRate, int32_t frameSize)
{
    OMX_AUDIO_PARAM_RATYPE def;
    InitOMXParams(&def);
    // The compressed side of the codec is the output port when encoding and the input port when
    // decoding. setAMRFormat picks its port in the same way.
    def.nPortIndex = mIsEncoder ? kPortIndexOutput : kPortIndexInput;
    OMXC_CHECK(mOMX->getParameter(mNode, OMX_IndexParamAudioRa, &def, sizeof(def)) == OK);
    def.nChannels = OMX_U32(numChannels);
    def.nSamplingRate = OMX_U32(sampleRate);
    // The component wants bits while frameSize counts bytes: 100 becomes 800.
    def.nBitsPerFrame = OMX_U32(frameSize) * 8;
    OMXC_CHECK(mOMX->setParameter(mNode, OMX_IndexParamAudioRa, &def, sizeof(def)) == OK);
}

// Sets the AMR mode on the compressed port and, for an encoder, the PCM layout on the raw input
// port as well. The bit rate is not passed on as a number; it only selects the band mode through
// pickModeFromBitRate, so the component sees the nearest mode at or above it, or the top mode of
// the band.
void omxCodecT::setAMRFormat(bool isWAMR, int32_t bitRate)
{
    const OMX_U32 portIndex = mIsEncoder ? kPortIndexOutput : kPortIndexInput;
    OMX_AUDIO_PARAM_AMRTYPE def;
    InitOMXParams(&def);
    def.nPortIndex = portIndex;
    status_t err = mOMX->getParameter(mNode, OMX_IndexParamAudioAmr, &def, sizeof(def));
    OMXC_CHECK(err == OK);
    def.eAMRFrameFormat = OMX_AUDIO_AMRFrameFormatFSF;
    def.eAMRBandMode = pickModeFromBitRate(isWAMR, bitRate);
    err = mOMX->setParameter(mNode, OMX_IndexParamAudioAmr, &def, sizeof(def));
    OMXC_CHECK(err == OK);
    // An encoder also needs to know what PCM it will be fed. That comes from the source's own
    // format and not from the arguments, so mSource must be set and must report both sample rate
    // and channel count before this runs. A decoder skips this and leaves its output port alone.
    if (mIsEncoder) {
        sp<MetaData> format = mSource != nullptr ? mSource->getFormat() : nullptr;
        int32_t sampleRate, numChannels;
        OMXC_CHECK(format != nullptr && format->findInt32(android::kKeySampleRate, &sampleRate));
        OMXC_CHECK(format->findInt32(android::kKeyChannelCount, &numChannels));
        setRawAudioFormat(kPortIndexInput, sampleRate, numChannels);
    }
}

// The two directions share little. Encoding sets up the raw input port, then selects AAC on the
// output port in three steps: port format, port definition, AAC profile. Decoding only describes
// the input stream. bitRate and aacProfile take effect only when encoding, and isADTS only chooses
// the stream format when decoding.
status_t omxCodecT::setAACFormat(int32_t numChannels, int32_t sampleRate, int32_t bitRate, int32_t aacProfile,
                                 bool isADTS)
{
    // More than two channels is logged and the setup goes on.
    if (numChannels > 2)
        ALOGW("Number of channels: (%d) \n", numChannels);
    if (mIsEncoder) {
        // The encoder path below always asks for MP4FF output, so an ADTS request is refused
        // before anything has been changed on the component.
        if (isADTS)
            return -EINVAL;
        setRawAudioFormat(kPortIndexInput, sampleRate, numChannels);
        // setRawAudioFormat returns nothing, so the codec state is looked at to learn whether it
        // failed. Without this test the output port would be configured on a codec already in the
        // ERROR state.
        if (mState == ERROR)
            return UNKNOWN_ERROR;
        OMX_AUDIO_PARAM_PORTFORMATTYPE format;
        InitOMXParams(&format);
        format.nPortIndex = kPortIndexOutput;
        format.nIndex = 0;
        status_t err = OMX_ErrorNone;
        // Walks the output port's list of supported encodings by raising nIndex until AAC turns
        // up. A component that runs out of entries makes getParameter fail, which ends the search
        // with UNKNOWN_ERROR.
        for (;;) {
            err = mOMX->getParameter(mNode, OMX_IndexParamAudioPortFormat, &format, sizeof(format));
            OMXC_CHECK(err == OK, UNKNOWN_ERROR);
            if (format.eEncoding == OMX_AUDIO_CodingAAC)
                break;
            // Upper bound for a component that keeps answering without ever offering AAC or
            // reporting the end of its list; index 1000 is the last one tried.
            OMXC_CHECK(format.nIndex < 1000, UNKNOWN_ERROR);
            format.nIndex++;
        }
        // format still holds the entry on which the search stopped, so writing it back selects
        // that entry as the port's format.
        OMXC_CHECK(mOMX->setParameter(mNode, OMX_IndexParamAudioPortFormat, &format, sizeof(format)) == OK,
                   UNKNOWN_ERROR);
        OMX_PARAM_PORTDEFINITIONTYPE def;
        InitOMXParams(&def);
        def.nPortIndex = kPortIndexOutput;
        OMXC_CHECK(mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) == OK, UNKNOWN_ERROR);
        def.format.audio.bFlagErrorConcealment = OMX_TRUE;
        def.format.audio.eEncoding = OMX_AUDIO_CodingAAC;
        OMXC_CHECK(mOMX->setParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) == OK, UNKNOWN_ERROR);
        OMX_AUDIO_PARAM_AACPROFILETYPE profile;
        InitOMXParams(&profile);
        profile.nPortIndex = kPortIndexOutput;
        OMXC_CHECK(mOMX->getParameter(mNode, OMX_IndexParamAudioAac, &profile, sizeof(profile)) == OK,
                   UNKNOWN_ERROR);
        profile.nChannels = OMX_U32(numChannels);
        // Mono is chosen for exactly one channel and stereo for every other count, while nChannels
        // carries the real number.
        profile.eChannelMode = numChannels == 1 ? OMX_AUDIO_ChannelModeMono : OMX_AUDIO_ChannelModeStereo;
        profile.nSampleRate = OMX_U32(sampleRate);
        profile.nBitRate = OMX_U32(bitRate);
        // Zero leaves the audio bandwidth and the frame length for the encoder to decide, as
        // OpenMAX IL defines these fields.
        profile.nAudioBandWidth = 0;
        profile.nFrameLength = 0;
        profile.nAACtools = OMX_AUDIO_AACToolAll;
        profile.nAACERtools = OMX_AUDIO_AACERNone;
        // The profile number is cast without a check here, so it must already be an OpenMAX IL
        // profile value. If the component refuses it, the error comes back from the setParameter
        // call below.
        profile.eAACProfile = OMX_AUDIO_AACPROFILETYPE(aacProfile);
        profile.eAACStreamFormat = OMX_AUDIO_AACStreamFormatMP4FF;
        err = mOMX->setParameter(mNode, OMX_IndexParamAudioAac, &profile, sizeof(profile));
        // The component's own error code is logged and handed to the caller here, where the
        // earlier steps report UNKNOWN_ERROR.
        if (err != OK) {
            ALOGE("[%s] setParameter('OMX_IndexParamAudioAac') failed (err = %d)", mComponentName, err);
            return err;
        }
        return OK;
    }
    // Decoder path: the channel count, the sample rate and the framing of the incoming stream are
    // all that is set. The remaining fields keep what getParameter returned, and the output port
    // is not touched.
    OMX_AUDIO_PARAM_AACPROFILETYPE profile;
    InitOMXParams(&profile);
    profile.nPortIndex = kPortIndexInput;
    status_t err = mOMX->getParameter(mNode, OMX_IndexParamAudioAac, &profile, sizeof(profile));
    OMXC_CHECK(err == OK, UNKNOWN_ERROR);
    profile.nChannels = OMX_U32(numChannels);
    profile.nSampleRate = OMX_U32(sampleRate);
    profile.eAACStreamFormat = isADTS ? OMX_AUDIO_AACStreamFormatMP4ADTS : OMX_AUDIO_AACStreamFormatMP4FF;
    err = mOMX->setParameter(mNode, OMX_IndexParamAudioAac, &profile, sizeof(profile));
    if (err != OK) {
        ALOGE("[%s] setParameter('OMX_IndexParamAudioAac') failed (err = %d)", mComponentName, err);
        return err;
    }
    return OK;
}

// Requires a component whose input port is already in the image domain with JPEG coding; both are
// checked, not set. OpenMAX IL takes port definition changes while the component is loaded or the
// port is disabled, so call this before the input buffers are allocated.
void omxCodecT::setJPEGInputFormat(OMX_U32 width, OMX_U32 height, OMX_U32 compressedSize)
{
    OMX_PARAM_PORTDEFINITIONTYPE def;
    InitOMXParams(&def);
    def.nPortIndex = kPortIndexInput;
    OMXC_CHECK(mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) == OK);
    OMXC_CHECK(def.eDomain == OMX_PortDomainImage);
    OMXC_CHECK(def.format.image.eCompressionFormat == OMX_IMAGE_CodingJPEG);
    def.format.image.nFrameWidth = width;
    def.format.image.nFrameHeight = height;
    // One input buffer is made large enough for the whole compressed image, and the buffer count
    // drops to the least the component allows.
    def.nBufferSize = compressedSize;
    def.nBufferCountActual = def.nBufferCountMin;
    OMXC_CHECK(mOMX->setParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) == OK);
}

// Counterpart of setJPEGInputFormat for the decoded side: the output port must be in the image
// domain and uncompressed. The buffer size is worked out from the colour format and dimensions, so
// format has to be one that imageBufferSize knows.
void omxCodecT::setImageOutputFormat(OMX_COLOR_FORMATTYPE format, OMX_U32 width, OMX_U32 height)
{
    OMX_PARAM_PORTDEFINITIONTYPE def;
    InitOMXParams(&def);
    def.nPortIndex = kPortIndexOutput;
    OMXC_CHECK(mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) == OK);
    OMXC_CHECK(def.eDomain == OMX_PortDomainImage);
    OMXC_CHECK(def.format.image.eCompressionFormat == OMX_IMAGE_CodingUnused);
    def.format.image.eColorFormat = format;
    def.format.image.nFrameWidth = width;
    def.format.image.nFrameHeight = height;
    const size_t size = imageBufferSize(format, width, height);
    // Zero means an unknown colour format or an empty frame. The upper limit is there because
    // nBufferSize is a 32-bit field: 40000 x 30000 in 32-bit ARGB needs 4800000000 bytes and would
    // be truncated by the cast below.
    if (!size || size > 0xFFFFFFFFu)
        OMXC_FAIL("Should not be here. Unknown color format.");
    def.nBufferSize = OMX_U32(size);
    def.nBufferCountActual = def.nBufferCountMin;
    OMXC_CHECK(mOMX->setParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def)) == OK);
}

// Builds mOutputFormat afresh from what the component reports on its output port, so the port must
// be configured first. Details the component is not asked for, such as the AAC parameters, the
// encoder's time scale and the rotation, are copied from inputFormat or the source. inputFormat
// may be null, in which case the keys taken from it are left out.
void omxCodecT::initOutputFormat(const sp<MetaData> &inputFormat)
{
    // A new object is made instead of clearing the old one, so anyone still holding the previous
    // format keeps it unchanged and can compare the two with outputFormatDiffers.
    mOutputFormat = new MetaData;
    mOutputFormat->setCString(omxkeys::kKeyDecoderComponent, mComponentName);
    if (mIsEncoder && inputFormat != nullptr) {
        int32_t timeScale;
        if (inputFormat->findInt32(omxkeys::kKeyTimeScale, &timeScale))
            mOutputFormat->setInt32(omxkeys::kKeyTimeScale, timeScale);
    }
    OMX_PARAM_PORTDEFINITIONTYPE def;
    InitOMXParams(&def);
    def.nPortIndex = kPortIndexOutput;
    status_t err = mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
    OMXC_CHECK(err == OK);
    switch (def.eDomain) {
    case OMX_PortDomainImage: {
        OMX_IMAGE_PORTDEFINITIONTYPE *imageDef = &def.format.image;
        OMXC_CHECK(imageDef->eCompressionFormat == OMX_IMAGE_CodingUnused);
        // Decoded images are published under the raw video MIME type, told apart by colour format
        // and size. No crop rectangle is stored in this case.
        mOutputFormat->setCString(android::kKeyMIMEType, MEDIA_MIMETYPE_VIDEO_RAW);
        mOutputFormat->setInt32(omxkeys::kKeyColorFormat, imageDef->eColorFormat);
        mOutputFormat->setInt32(android::kKeyWidth, int32_t(imageDef->nFrameWidth));
        mOutputFormat->setInt32(android::kKeyHeight, int32_t(imageDef->nFrameHeight));
        break;
    }
    case OMX_PortDomainAudio: {
        OMX_AUDIO_PORTDEFINITIONTYPE *audio_def = &def.format.audio;
        if (audio_def->eEncoding == OMX_AUDIO_CodingPCM) {
            OMX_AUDIO_PARAM_PCMMODETYPE params;
            InitOMXParams(&params);
            params.nPortIndex = kPortIndexOutput;
            err = mOMX->getParameter(mNode, OMX_IndexParamAudioPcm, &params, sizeof(params));
            OMXC_CHECK(err == OK);
            // Only the layout that setRawAudioFormat asks for is accepted: signed, 16-bit, linear.
            // The output format has no key for sample size or coding, so a different layout could
            // not be reported to the reader.
            OMXC_CHECK(params.eNumData == OMX_NumericalDataSigned);
            OMXC_CHECK(params.nBitPerSample == 16u);
            OMXC_CHECK(params.ePCMMode == OMX_AUDIO_PCMModeLinear);
            int32_t numChannels, sampleRate;
            // A mismatch with the input is logged and is not an error. What the component reports
            // wins: if the input says 1 channel and the codec outputs 2, the stored count is 2.
            // The sample rate is treated in the same way.
            if (inputFormat != nullptr && inputFormat->findInt32(android::kKeyChannelCount, &numChannels) &&
                numChannels != int32_t(params.nChannels))
                ALOGV("Codec outputs a different number of channels than the input stream contains (contains %d "
                      "channels, codec outputs %ld channels).",
                      numChannels, (long)params.nChannels);
            if (inputFormat != nullptr && inputFormat->findInt32(android::kKeySampleRate, &sampleRate) &&
                sampleRate != int32_t(params.nSamplingRate))
                ALOGV("Codec outputs at different sampling rate than what the input stream contains (contains data "
                      "at %d Hz, codec outputs %lu Hz)",
                      sampleRate, (unsigned long)params.nSamplingRate);
            mOutputFormat->setCString(android::kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_RAW);
            mOutputFormat->setInt32(android::kKeyChannelCount, int32_t(params.nChannels));
            mOutputFormat->setInt32(android::kKeySampleRate, int32_t(params.nSamplingRate));
        } else if (audio_def->eEncoding == OMX_AUDIO_CodingAMR) {
            OMX_AUDIO_PARAM_AMRTYPE amr;
            InitOMXParams(&amr);
            amr.nPortIndex = kPortIndexOutput;
            err = mOMX->getParameter(mNode, OMX_IndexParamAudioAmr, &amr, sizeof(amr));
            OMXC_CHECK(err == OK);
            // AMR output must be mono, which is why the channel count can be stored as a constant
            // below.
            OMXC_CHECK(amr.nChannels == 1u);
            mOutputFormat->setInt32(android::kKeyChannelCount, 1);
            // The band is recognised by range, which relies on NB0 to NB7 and WB0 to WB8 being two
            // unbroken runs of values. The band alone fixes the sample rate: 8000 Hz for
            // narrowband, 16000 Hz for wideband. The unused mode lies below NB0 and ends in the
            // failure branch.
            if (amr.eAMRBandMode >= OMX_AUDIO_AMRBandModeNB0 && amr.eAMRBandMode <= OMX_AUDIO_AMRBandModeNB7) {
                mOutputFormat->setCString(android::kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_AMR_NB);
                mOutputFormat->setInt32(android::kKeySampleRate, 8000);
            } else if (amr.eAMRBandMode >= OMX_AUDIO_AMRBandModeWB0 && amr.eAMRBandMode <= OMX_AUDIO_AMRBandModeWB8) {
                mOutputFormat->setCString(android::kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_AMR_WB);
                mOutputFormat->setInt32(android::kKeySampleRate, 16000);
            } else {
                OMXC_FAIL("Unknown AMR band mode.");
            }
        } else if (audio_def->eEncoding == OMX_AUDIO_CodingAAC) {
            mOutputFormat->setCString(android::kKeyMIMEType, MEDIA_MIMETYPE_AUDIO_AAC);
            int32_t numChannels, sampleRate, bitRate, aacProfile;
            // For AAC the component is not queried; the values are taken over from inputFormat,
            // each only if present. With a null inputFormat the result carries little more than
            // the MIME type.
            if (inputFormat != nullptr) {
                if (inputFormat->findInt32(android::kKeyChannelCount, &numChannels))
                    mOutputFormat->setInt32(android::kKeyChannelCount, numChannels);
                if (inputFormat->findInt32(android::kKeySampleRate, &sampleRate))
                    mOutputFormat->setInt32(android::kKeySampleRate, sampleRate);
                if (inputFormat->findInt32(android::kKeyBitRate, &bitRate))
                    mOutputFormat->setInt32(android::kKeyBitRate, bitRate);
                if (mIsEncoder && inputFormat->findInt32(omxkeys::kKeyAACProfile, &aacProfile))
                    mOutputFormat->setInt32(omxkeys::kKeyAACProfile, aacProfile);
            }
        } else {
            OMXC_FAIL("Should not be here. Unknown audio encoding.");
        }
        break;
    }
    case OMX_PortDomainVideo: {
        OMX_VIDEO_PORTDEFINITIONTYPE *video_def = &def.format.video;
        // Describes what comes out of the port: uncompressed for a decoder, one of the listed
        // codings for an encoder. A new video encoder type needs a case here, or it ends in the
        // failure branch.
        switch (video_def->eCompressionFormat) {
        case OMX_VIDEO_CodingUnused: mOutputFormat->setCString(android::kKeyMIMEType, MEDIA_MIMETYPE_VIDEO_RAW); break;
        case OMX_VIDEO_CodingMPEG4: mOutputFormat->setCString(android::kKeyMIMEType, MEDIA_MIMETYPE_VIDEO_MPEG4); break;
        case OMX_VIDEO_CodingH263: mOutputFormat->setCString(android::kKeyMIMEType, MEDIA_MIMETYPE_VIDEO_H263); break;
        case OMX_VIDEO_CodingAVC: mOutputFormat->setCString(android::kKeyMIMEType, MEDIA_MIMETYPE_VIDEO_AVC); break;
        default: OMXC_FAIL("Unknown compression format.");
        }
        mOutputFormat->setInt32(android::kKeyWidth, int32_t(video_def->nFrameWidth));
        mOutputFormat->setInt32(android::kKeyHeight, int32_t(video_def->nFrameHeight));
        mOutputFormat->setInt32(omxkeys::kKeyColorFormat, video_def->eColorFormat);
        // The crop rectangle matters only for decoded pictures, whose frame may be larger than the
        // visible area, so an encoder's format carries none.
        if (!mIsEncoder) {
            OMX_CONFIG_RECTTYPE rect;
            InitOMXParams(&rect);
            rect.nPortIndex = kPortIndexOutput;
            const status_t cropErr =
                mOMX->getConfig(mNode, OMX_IndexConfigCommonOutputCrop, &rect, sizeof(rect));
            __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] video dimensions are %ld x %ld", mComponentName,
                              (long)video_def->nFrameWidth, (long)video_def->nFrameHeight);
            // Not every component supports the crop query, so a failure is not an error; rect is
            // used only when the call succeeded.
            if (cropErr == OK) {
                OMXC_CHECK(rect.nLeft >= 0);
                OMXC_CHECK(rect.nTop >= 0);
                // At least one pixel each way keeps the inclusive right and bottom edges from
                // landing before left and top. The sums below are done in 64 bits so that adding a
                // signed offset to an unsigned size cannot wrap.
                OMXC_CHECK(rect.nWidth >= 1u && rect.nHeight >= 1u);
                OMXC_CHECK(int64_t(rect.nLeft) + int64_t(rect.nWidth) - 1 <= int64_t(video_def->nFrameWidth));
                OMXC_CHECK(int64_t(rect.nTop) + int64_t(rect.nHeight) - 1 <= int64_t(video_def->nFrameHeight));
                // Position and size become inclusive edges: left 0 with width 1920 is stored as
                // right 1919. Code reading the key has to add 1 to get the width back.
                mOutputFormat->setRect(omxkeys::kKeyCropRect, rect.nLeft, rect.nTop,
                                       rect.nLeft + int32_t(rect.nWidth) - 1, rect.nTop + int32_t(rect.nHeight) - 1);
                __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] Crop rect is %ld x %ld @ (%ld, %ld)",
                                  mComponentName, (long)rect.nWidth, (long)rect.nHeight, (long)rect.nLeft,
                                  (long)rect.nTop);
            } else {
                // Without crop information the whole frame is visible, in the same inclusive form:
                // 1280 x 720 becomes (0, 0, 1279, 719).
                mOutputFormat->setRect(omxkeys::kKeyCropRect, 0, 0, int32_t(video_def->nFrameWidth) - 1,
                                       int32_t(video_def->nFrameHeight) - 1);
            }
            // No rectangle is passed, so this stays after both branches that store kKeyCropRect in
            // mOutputFormat.
            if (mNativeWindow != nullptr)
                initNativeWindowCrop();
        }
        break;
    }
    default:
        OMXC_FAIL("should not be here, neither audio nor video.");
    }
    // Rotation comes from the source's format, not from the component or inputFormat, and applies
    // to every port domain. When the source has no such key, none is set.
    sp<MetaData> sourceFormat = mSource != nullptr ? mSource->getFormat() : nullptr;
    int32_t rotationDegrees;
    if (sourceFormat != nullptr && sourceFormat->findInt32(omxkeys::kKeyRotation, &rotationDegrees))
        mOutputFormat->setInt32(omxkeys::kKeyRotation, rotationDegrees);
}

// Tells whether a reader of the output has to be told of a new format. Two null formats count as
// equal, one null as different. Beyond the MIME type, details are compared only for raw video and
// raw audio; other keys, such as rotation, do not count.
bool omxCodecT::outputFormatDiffers(const sp<MetaData> &from, const sp<MetaData> &to)
{
    if (from == nullptr)
        return to != nullptr;
    if (to == nullptr)
        return true;
    const char *mime_from, *mime_to;
    // A format without a MIME type cannot be compared: count it as changed.
    if (!from->findCString(android::kKeyMIMEType, &mime_from) || !to->findCString(android::kKeyMIMEType, &mime_to))
        return true;
    if (strcasecmp(mime_from, mime_to))
        return true;
    if (!strcasecmp(mime_from, MEDIA_MIMETYPE_VIDEO_RAW)) {
        int32_t colorFormat_from, colorFormat_to, width_from, width_to, height_from, height_to;
        int32_t l1, t1, r1, b1, l2, t2, r2, b2;
        // A key missing on either side, the crop rectangle included, counts as a change. The chain
        // also guarantees that every variable is filled before the comparison below reads it.
        if (!from->findInt32(omxkeys::kKeyColorFormat, &colorFormat_from) ||
            !to->findInt32(omxkeys::kKeyColorFormat, &colorFormat_to) ||
            !from->findInt32(android::kKeyWidth, &width_from) || !to->findInt32(android::kKeyWidth, &width_to) ||
            !from->findInt32(android::kKeyHeight, &height_from) || !to->findInt32(android::kKeyHeight, &height_to) ||
            !from->findRect(omxkeys::kKeyCropRect, &l1, &t1, &r1, &b1) ||
            !to->findRect(omxkeys::kKeyCropRect, &l2, &t2, &r2, &b2))
            return true;
        // The crop edges are part of the comparison because the visible area can change while the
        // frame size stays the same.
        return colorFormat_to != colorFormat_from || width_to != width_from || height_to != height_from ||
               l1 != l2 || t1 != t2 || r1 != r2 || b1 != b2;
    }
    if (!strcasecmp(mime_from, MEDIA_MIMETYPE_AUDIO_RAW)) {
        int32_t numChannels_from, numChannels_to, sampleRate_from, sampleRate_to;
        if (!from->findInt32(android::kKeyChannelCount, &numChannels_from) ||
            !to->findInt32(android::kKeyChannelCount, &numChannels_to) ||
            !from->findInt32(android::kKeySampleRate, &sampleRate_from) ||
            !to->findInt32(android::kKeySampleRate, &sampleRate_to))
            return true;
        return numChannels_from != numChannels_to || sampleRate_from != sampleRate_to;
    }
    // For compressed formats an equal MIME type is enough, whatever their sizes or rates.
    return false;
}

// Creates a temporary component, asks it for its profiles and colour formats, and frees it again.
// Entries are appended to the lists in caps without clearing them, so pass a fresh object. The
// result is an error only if the component cannot be created.
status_t omxCodecT::QueryCodec(const sp<android::IOMX> &omx, const char *componentName, const char *mime,
                               bool isEncoder, CodecCapabilities *caps)
{
    // A name without the OMX. prefix is not instantiated: only the component name is filled in and
    // OK is returned. mFlags is left untouched on this path, so the caller has to initialise it.
    if (!omxc_prefix(componentName, "OMX.")) {
        caps->mComponentName = componentName;
        return OK;
    }
    sp<omxCodecTObserver> observer = new omxCodecTObserver;
    android::IOMX::node_id node;
    status_t err = omx->allocateNode(componentName, observer, &node);
    // No node exists yet at this point, so there is nothing to free. Any early return added
    // further down would have to free the node first.
    if (err != OK)
        return err;
    // One component can serve several roles, so the role is set before the queries for the answers
    // to apply to this MIME type and direction.
    setComponentRole(omx, node, isEncoder, mime);
    caps->mFlags = 0;
    caps->mComponentName = componentName;
    OMX_VIDEO_PARAM_PROFILELEVELTYPE param;
    omxc_init_params(&param);
    // Profiles and levels belong to the compressed side, colour formats further down to the raw
    // side, so the two queries use opposite ports.
    param.nPortIndex = isEncoder ? kPortIndexOutput : kPortIndexInput;
    // The list ends at the first index the component refuses. The limit of 1000 stops a component
    // that accepts every index from looping forever. The colour format loop works the same way.
    for (param.nProfileIndex = 0; param.nProfileIndex < 1000; ++param.nProfileIndex) {
        if (omx->getParameter(node, OMX_IndexParamVideoProfileLevelQuerySupported, &param, sizeof(param)) != OK)
            break;
        caps->mProfileLevels.push({param.eProfile, param.eLevel});
    }
    OMX_VIDEO_PARAM_PORTFORMATTYPE portFormat;
    omxc_init_params(&portFormat);
    portFormat.nPortIndex = isEncoder ? kPortIndexInput : kPortIndexOutput;
    for (portFormat.nIndex = 0; portFormat.nIndex < 1000; ++portFormat.nIndex) {
        if (omx->getParameter(node, OMX_IndexParamVideoPortFormat, &portFormat, sizeof(portFormat)) != OK)
            break;
        caps->mColorFormats.push(portFormat.eColorFormat);
    }
    // Bit 0 of mFlags marks a video decoder that accepts either metadata in its output buffers or
    // adaptive playback, tried here at 1280 x 720. The second call is made only if the first
    // fails. Both change the node's setup, which does not matter because the node is freed right
    // after.
    if (!isEncoder && !strncasecmp(mime, "video/", 6)) {
        if (omx->storeMetaDataInBuffers(node, kPortIndexOutput, OMX_TRUE) == OK ||
            omx->prepareForAdaptivePlayback(node, kPortIndexOutput, OMX_TRUE, 1280, 720) == OK)
            caps->mFlags |= 1;
    }
    // A failure to free the node is only logged: __android_log_print does not end the process even
    // at fatal priority, and the capabilities already gathered are still returned with OK.
    err = omx->freeNode(node);
    if (err != OK)
        __android_log_print(ANDROID_LOG_FATAL, LOG_TAG, "codec/omxCodecT:%d CHECK_EQ( omx->freeNode(node),OK) failed: %d vs. 0",
                            __LINE__, err);
    return OK;
}

// Runs QueryCodec on every component that matches the MIME type and appends those that answer, in
// the order findMatchingCodecs gave them. The result is OK in every case: components that fail are
// left out, so an empty list is how the caller learns that nothing was usable. Earlier contents of
// results are dropped.
status_t omxCodecT::QueryCodecs(const sp<android::IOMX> &omx, const char *mime, bool queryDecoders,
                                bool hwCodecOnly, android::Vector<CodecCapabilities> *results)
{
    android::Vector<CodecNameAndQuirks> matchingCodecs;
    results->clear();
    findMatchingCodecs(mime, !queryDecoders, nullptr, hwCodecOnly ? kHardwareComponentsOnly : 0, &matchingCodecs);
    for (size_t c = 0; c < matchingCodecs.size(); c++) {
        // A new object for each component keeps the lists of one from running into the next. The
        // flags are zeroed here because QueryCodec does not set them for names without the OMX.
        // prefix.
        CodecCapabilities caps;
        caps.mFlags = 0;
        if (QueryCodec(omx, matchingCodecs[c].mName.c_str(), mime, !queryDecoders, &caps) == OK)
            results->push(caps);
    }
    return OK;
}

// Same query without the hardware restriction, so software components are listed too.
status_t omxCodecT::QueryCodecs(const sp<android::IOMX> &omx, const char *mime, bool queryDecoders,
                                android::Vector<CodecCapabilities> *results)
{
    return QueryCodecs(omx, mime, queryDecoders, false, results);
}

namespace {

// Name of v in a table of OpenMAX IL names indexed by value; "UNKNOWN"
// outside it or on a gap.
template <size_t N> const char *omxc_name(const char *const (&names)[N], uint32_t v)
{
    // Taking v as unsigned turns a negative enum value into a large one, so the single bound check
    // covers both ends. In the colour table below, 44 is a gap and 63 is just past the end; both
    // give "UNKNOWN".
    return v < N && names[v] ? names[v] : "UNKNOWN";
}

const char *videoCompressionFormatString(OMX_VIDEO_CODINGTYPE type)
{
    // The position in the table is the enum value, so entries must not be reordered or dropped.
    // The same holds for the other name tables; a value that should stay unnamed needs a nullptr
    // in its place, as in the colour table.
    static const char *const kNames[] = {
        "OMX_VIDEO_CodingUnused", "OMX_VIDEO_CodingAutoDetect", "OMX_VIDEO_CodingMPEG2",
        "OMX_VIDEO_CodingH263",   "OMX_VIDEO_CodingMPEG4",      "OMX_VIDEO_CodingWMV",
        "OMX_VIDEO_CodingRV",     "OMX_VIDEO_CodingAVC",        "OMX_VIDEO_CodingMJPEG",
    };
    return omxc_name(kNames, uint32_t(type));
}

const char *imageCompressionFormatString(OMX_IMAGE_CODINGTYPE type)
{
    static const char *const kNames[] = {
        "OMX_IMAGE_CodingUnused", "OMX_IMAGE_CodingAutoDetect", "OMX_IMAGE_CodingJPEG",
        "OMX_IMAGE_CodingJPEG2K", "OMX_IMAGE_CodingEXIF",       "OMX_IMAGE_CodingTIFF",
        "OMX_IMAGE_CodingGIF",    "OMX_IMAGE_CodingPNG",        "OMX_IMAGE_CodingLZW",
        "OMX_IMAGE_CodingBMP",
    };
    return omxc_name(kNames, uint32_t(type));
}

const char *colorFormatString(OMX_COLOR_FORMATTYPE type)
{
    // The size is spelled out so that the last entry sits at index 62; the runs of nullptr keep
    // the later names at their own values.
    static const char *const kNames[63] = {
        "OMX_COLOR_FormatUnused",
        "OMX_COLOR_FormatMonochrome",
        "OMX_COLOR_Format8bitRGB332",
        "OMX_COLOR_Format12bitRGB444",
        "OMX_COLOR_Format16bitARGB4444",
        "OMX_COLOR_Format16bitARGB1555",
        "OMX_COLOR_Format16bitRGB565",
        "OMX_COLOR_Format16bitBGR565",
        "OMX_COLOR_Format18bitRGB666",
        "OMX_COLOR_Format18bitARGB1665",
        "OMX_COLOR_Format19bitARGB1666",
        "OMX_COLOR_Format24bitRGB888",
        "OMX_COLOR_Format24bitBGR888",
        "OMX_COLOR_Format24bitARGB1887",
        "OMX_COLOR_Format25bitARGB1888",
        "OMX_COLOR_Format32bitBGRA8888",
        "OMX_COLOR_Format32bitARGB8888",
        "OMX_COLOR_FormatYUV411Planar",
        "OMX_COLOR_FormatYUV411PackedPlanar",
        "OMX_COLOR_FormatYUV420Planar",
        "OMX_COLOR_FormatYUV420PackedPlanar",
        "OMX_COLOR_FormatYUV420SemiPlanar",
        "OMX_COLOR_FormatYUV422Planar",
        "OMX_COLOR_FormatYUV422PackedPlanar",
        "OMX_COLOR_FormatYUV422SemiPlanar",
        "OMX_COLOR_FormatYCbYCr",
        "OMX_COLOR_FormatYCrYCb",
        "OMX_COLOR_FormatCbYCrY",
        "OMX_COLOR_FormatCrYCbY",
        "OMX_COLOR_FormatYUV444Interleaved",
        "OMX_COLOR_FormatRawBayer8bit",
        "OMX_COLOR_FormatRawBayer10bit",
        "OMX_COLOR_FormatRawBayer8bitcompressed",
        "OMX_COLOR_FormatL2",
        "OMX_COLOR_FormatL4",
        "OMX_COLOR_FormatL8",
        "OMX_COLOR_FormatL16",
        "OMX_COLOR_FormatL24",
        "OMX_COLOR_FormatL32",
        "OMX_COLOR_FormatYUV420PackedSemiPlanar",
        "OMX_COLOR_FormatYUV422PackedSemiPlanar",
        "OMX_COLOR_Format18BitBGR666",
        "OMX_COLOR_Format24BitARGB6666",
        "OMX_COLOR_Format24BitABGR6666",
        nullptr,
        "OMX_COLOR_FormatYVU420Planar",
        nullptr,
        "OMX_COLOR_FormatYVU420SemiPlanar",
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        "OMX_COLOR_Format24BitRGBA6666",
    };
    // These two values lie far beyond the end of the table, so they are tested by themselves
    // before the lookup, which would answer "UNKNOWN" for them.
    if (uint32_t(type) == 0x7F000100)
        return "OMX_KX_COLOR_FormatYUV420PackedSemiPlanar";
    if (uint32_t(type) == 0x7FA30C00)
        return "OMX_OSTA_COLOR_FormatYVU420SemiPlanar";
    return omxc_name(kNames, uint32_t(type));
}

const char *audioCodingTypeString(OMX_AUDIO_CODINGTYPE type)
{
    static const char *const kNames[] = {
        "OMX_AUDIO_CodingUnused",  "OMX_AUDIO_CodingAutoDetect", "OMX_AUDIO_CodingPCM",
        "OMX_AUDIO_CodingADPCM",   "OMX_AUDIO_CodingAMR",        "OMX_AUDIO_CodingGSMFR",
        "OMX_AUDIO_CodingGSMEFR",  "OMX_AUDIO_CodingGSMHR",      "OMX_AUDIO_CodingPDCFR",
        "OMX_AUDIO_CodingPDCEFR",  "OMX_AUDIO_CodingPDCHR",      "OMX_AUDIO_CodingTDMAFR",
        "OMX_AUDIO_CodingTDMAEFR", "OMX_AUDIO_CodingQCELP8",     "OMX_AUDIO_CodingQCELP13",
        "OMX_AUDIO_CodingEVRC",    "OMX_AUDIO_CodingSMV",        "OMX_AUDIO_CodingG711",
        "OMX_AUDIO_CodingG723",    "OMX_AUDIO_CodingG726",       "OMX_AUDIO_CodingG729",
        "OMX_AUDIO_CodingAAC",     "OMX_AUDIO_CodingMP3",        "OMX_AUDIO_CodingSBC",
        "OMX_AUDIO_CodingVORBIS",  "OMX_AUDIO_CodingWMA",        "OMX_AUDIO_CodingRA",
        "OMX_AUDIO_CodingMIDI",
    };
    return omxc_name(kNames, uint32_t(type));
}

const char *audioPCMModeString(OMX_AUDIO_PCMMODETYPE type)
{
    static const char *const kNames[] = {"OMX_AUDIO_PCMModeLinear", "OMX_AUDIO_PCMModeALaw",
                                         "OMX_AUDIO_PCMModeMULaw"};
    return omxc_name(kNames, uint32_t(type));
}

const char *amrBandModeString(OMX_AUDIO_AMRBANDMODETYPE type)
{
    // The unused mode takes index 0, so NB0 is 1, NB7 is 8, WB0 is 9 and WB8 is 17. This is the
    // same unbroken numbering that pickModeFromBitRate and the range tests in initOutputFormat
    // depend on.
    static const char *const kNames[] = {
        "OMX_AUDIO_AMRBandModeUnused", "OMX_AUDIO_AMRBandModeNB0", "OMX_AUDIO_AMRBandModeNB1",
        "OMX_AUDIO_AMRBandModeNB2",    "OMX_AUDIO_AMRBandModeNB3", "OMX_AUDIO_AMRBandModeNB4",
        "OMX_AUDIO_AMRBandModeNB5",    "OMX_AUDIO_AMRBandModeNB6", "OMX_AUDIO_AMRBandModeNB7",
        "OMX_AUDIO_AMRBandModeWB0",    "OMX_AUDIO_AMRBandModeWB1", "OMX_AUDIO_AMRBandModeWB2",
        "OMX_AUDIO_AMRBandModeWB3",    "OMX_AUDIO_AMRBandModeWB4", "OMX_AUDIO_AMRBandModeWB5",
        "OMX_AUDIO_AMRBandModeWB6",    "OMX_AUDIO_AMRBandModeWB7", "OMX_AUDIO_AMRBandModeWB8",
    };
    return omxc_name(kNames, uint32_t(type));
}

const char *amrFrameFormatString(OMX_AUDIO_AMRFRAMEFORMATTYPE type)
{
    static const char *const kNames[] = {
        "OMX_AUDIO_AMRFrameFormatConformance", "OMX_AUDIO_AMRFrameFormatIF1",
        "OMX_AUDIO_AMRFrameFormatIF2",         "OMX_AUDIO_AMRFrameFormatFSF",
        "OMX_AUDIO_AMRFrameFormatRTPPayload",  "OMX_AUDIO_AMRFrameFormatITU",
    };
    return omxc_name(kNames, uint32_t(type));
}

}  // namespace

// Prints a port's current settings to standard output for debugging. It only reads from the
// component, first the port definition and then, for PCM and AMR audio, a second structure holding
// the details. The values are those held at the moment of the call.
void omxCodecT::dumpPortStatus(OMX_U32 portIndex)
{
    OMX_PARAM_PORTDEFINITIONTYPE def;
    InitOMXParams(&def);
    def.nPortIndex = portIndex;
    status_t err = mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
    OMXC_CHECK(err == OK);
    // The index must be one of the two known ports and the component must agree on its direction.
    // From here on, a port that is not the input is the output, which the heading below relies on.
    OMXC_CHECK((portIndex == kPortIndexInput && def.eDir == OMX_DirInput) ||
               (portIndex == kPortIndexOutput && def.eDir == OMX_DirOutput));

    printf("%s Port = {\n", portIndex == kPortIndexInput ? "Input" : "Output");
    printf("  nBufferCountActual = %ld\n", long(def.nBufferCountActual));
    printf("  nBufferCountMin = %ld\n", long(def.nBufferCountMin));
    printf("  nBufferSize = %ld\n", long(def.nBufferSize));

    switch (def.eDomain) {
    case OMX_PortDomainImage: {
        const OMX_IMAGE_PORTDEFINITIONTYPE *imageDef = &def.format.image;
        printf("\n");
        printf("  // Image\n");
        printf("  nFrameWidth = %ld\n", long(imageDef->nFrameWidth));
        printf("  nFrameHeight = %ld\n", long(imageDef->nFrameHeight));
        printf("  nStride = %ld\n", long(imageDef->nStride));
        printf("  eCompressionFormat = %s\n", imageCompressionFormatString(imageDef->eCompressionFormat));
        printf("  eColorFormat = %s\n", colorFormatString(imageDef->eColorFormat));
        break;
    }
    case OMX_PortDomainVideo: {
        const OMX_VIDEO_PORTDEFINITIONTYPE *videoDef = &def.format.video;
        printf("\n");
        printf("  // Video\n");
        printf("  nFrameWidth = %ld\n", long(videoDef->nFrameWidth));
        printf("  nFrameHeight = %ld\n", long(videoDef->nFrameHeight));
        printf("  nStride = %ld\n", long(videoDef->nStride));
        printf("  eCompressionFormat = %s\n", videoCompressionFormatString(videoDef->eCompressionFormat));
        printf("  eColorFormat = %s\n", colorFormatString(videoDef->eColorFormat));
        break;
    }
    case OMX_PortDomainAudio: {
        const OMX_AUDIO_PORTDEFINITIONTYPE *audioDef = &def.format.audio;
        printf("\n");
        printf("  // Audio\n");
        printf("  eEncoding = %s\n", audioCodingTypeString(audioDef->eEncoding));
        // The port definition names the encoding but not the rate or channels, so PCM and AMR need
        // their own query on the same port. For other encodings the name is all that is printed.
        if (audioDef->eEncoding == OMX_AUDIO_CodingPCM) {
            OMX_AUDIO_PARAM_PCMMODETYPE params;
            InitOMXParams(&params);
            params.nPortIndex = portIndex;
            err = mOMX->getParameter(mNode, OMX_IndexParamAudioPcm, &params, sizeof(params));
            OMXC_CHECK(err == OK);
            printf("  nSamplingRate = %ld\n", long(params.nSamplingRate));
            printf("  nChannels = %ld\n", long(params.nChannels));
            printf("  bInterleaved = %d\n", int(params.bInterleaved));
            printf("  nBitPerSample = %ld\n", long(params.nBitPerSample));
            // Anything other than signed is shown as unsigned.
            printf("  eNumData = %s\n", params.eNumData == OMX_NumericalDataSigned ? "signed" : "unsigned");
            printf("  ePCMMode = %s\n", audioPCMModeString(params.ePCMMode));
        } else if (audioDef->eEncoding == OMX_AUDIO_CodingAMR) {
            OMX_AUDIO_PARAM_AMRTYPE amr;
            InitOMXParams(&amr);
            amr.nPortIndex = portIndex;
            err = mOMX->getParameter(mNode, OMX_IndexParamAudioAmr, &amr, sizeof(amr));
            OMXC_CHECK(err == OK);
            printf("  nChannels = %ld\n", long(amr.nChannels));
            printf("  eAMRBandMode = %s\n", amrBandModeString(amr.eAMRBandMode));
            printf("  eAMRFrameFormat = %s\n", amrFrameFormatString(amr.eAMRFrameFormat));
        }
        break;
    }
    // An unexpected domain is printed as unknown and the block is still closed, whereas
    // initOutputFormat treats it as a failure.
    default:
        printf("\n");
        printf("  // Unknown\n");
        break;
    }
    printf("}\n");
}

}  // namespace velotra
