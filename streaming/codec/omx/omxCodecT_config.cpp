// omxCodecT: configuration, component roles, codec-specific records and
// the video ports of decoders and encoders.
#include "omxCodecT_internal.h"

#include <cutils/properties.h>
#include <media/stagefright/ESDS.h>
#include <media/stagefright/MediaErrors.h>
#include <velotra/MediaLog.h>

#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace velotra {

using android::MetaData;
using android::OK;
using android::sp;
using android::status_t;
using android::UNKNOWN_ERROR;

namespace {

// setComponentRole looks a MIME type up here and takes one of the two role columns, depending on
// whether the node encodes or decodes.
struct RoleRow {
    const char *mime, *decoderRole, *encoderRole;
};

// The search is linear, ignores case and stops at the first hit. Several types may share a role:
// the five WMV and VC-1 rows all lead to the same pair. A type without a row, such as
// MEDIA_MIMETYPE_AUDIO_RA, which configureCodec does handle, simply gets no role set.
const RoleRow kRoles[] = {
    {MEDIA_MIMETYPE_AUDIO_MPEG, "audio_decoder.mp3", "audio_encoder.mp3"},
    {MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_I, "audio_decoder.mp1", "audio_encoder.mp1"},
    {MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_II, "audio_decoder.mp2", "audio_encoder.mp2"},
    {MEDIA_MIMETYPE_AUDIO_AMR_NB, "audio_decoder.amrnb", "audio_encoder.amrnb"},
    {MEDIA_MIMETYPE_AUDIO_AMR_WB, "audio_decoder.amrwb", "audio_encoder.amrwb"},
    {MEDIA_MIMETYPE_AUDIO_AAC, "audio_decoder.aac", "audio_encoder.aac"},
    {MEDIA_MIMETYPE_AUDIO_VORBIS, "audio_decoder.vorbis", "audio_encoder.vorbis"},
    {MEDIA_MIMETYPE_AUDIO_G711_MLAW, "audio_decoder.g711mlaw", "audio_encoder.g711mlaw"},
    {MEDIA_MIMETYPE_AUDIO_G711_ALAW, "audio_decoder.g711alaw", "audio_encoder.g711alaw"},
    {MEDIA_MIMETYPE_VIDEO_AVC, "video_decoder.avc", "video_encoder.avc"},
    {MEDIA_MIMETYPE_VIDEO_MPEG4, "video_decoder.mpeg4", "video_encoder.mpeg4"},
    {MEDIA_MIMETYPE_VIDEO_H263, "video_decoder.h263", "video_encoder.h263"},
    {MEDIA_MIMETYPE_VIDEO_VP8, "video_decoder.vp8", "video_encoder.vp8"},
    {MEDIA_MIMETYPE_VIDEO_VP9, "video_decoder.vp9", "video_encoder.vp9"},
    {MEDIA_MIMETYPE_AUDIO_RAW, "audio_decoder.raw", "audio_encoder.raw"},
    {MEDIA_MIMETYPE_AUDIO_FLAC, "audio_decoder.flac", "audio_encoder.flac"},
    {MEDIA_MIMETYPE_AUDIO_MSGSM, "audio_decoder.gsm", "audio_encoder.gsm"},
    {MEDIA_MIMETYPE_VIDEO_WMV1, "video_decoder.wmv", "video_encoder.wmv"},
    {MEDIA_MIMETYPE_VIDEO_WMV2, "video_decoder.wmv", "video_encoder.wmv"},
    {MEDIA_MIMETYPE_VIDEO_WMV3, "video_decoder.wmv", "video_encoder.wmv"},
    {MEDIA_MIMETYPE_VIDEO_WVC1, "video_decoder.wmv", "video_encoder.wmv"},
    {MEDIA_MIMETYPE_VIDEO_WMVA, "video_decoder.wmv", "video_encoder.wmv"},
    {MEDIA_MIMETYPE_VIDEO_MJPEG, "video_decoder.MJPEG", "video_encoder.MJPEG"},
    {MEDIA_MIMETYPE_VIDEO_DIVX3, "video_decoder.divx3", "video_encoder.divx3"},
    {MEDIA_MIMETYPE_VIDEO_DIVX, "video_decoder.divx", "video_encoder.divx"},
    {MEDIA_MIMETYPE_AUDIO_WMA, "audio_decoder.wma", "audio_encoder.wma"},
    {MEDIA_MIMETYPE_AUDIO_AC3, "audio_decoder.ac3", "audio_encoder.ac3"},
    {MEDIA_MIMETYPE_VIDEO_RV, "video_decoder.rv", "video_encoder.rv"},
    {MEDIA_MIMETYPE_VIDEO_SORENSEN, "video_decoder.sorenson", "video_encoder.sorenson"},
    {MEDIA_MIMETYPE_VIDEO_MPEG2, "video_decoder.mpeg2", "video_encoder.mpeg2"},
};
// Adding or removing a row stops the build until this count is changed too, which catches a row
// lost by accident.
static_assert(sizeof(kRoles) / sizeof(kRoles[0]) == 30, "thirty role rows");

// Bytes of an uncompressed picture; 0 for a format the client does not know.
size_t frameSize(OMX_COLOR_FORMATTYPE colorFormat, int32_t width, int32_t height)
{
    // Switching on the plain integer lets the numeric values below stand as case labels beside the
    // named enumerators.
    switch (uint32_t(colorFormat)) {
    case OMX_COLOR_FormatYCbYCr:
    case OMX_COLOR_FormatCbYCrY:
        // Packed 4:2:2 takes two bytes per pixel, so 640 x 480 gives 614400. The cast on the first
        // factor makes the whole product a size_t calculation instead of a 32-bit signed one.
        return size_t(width) * height * 2;
    case OMX_COLOR_FormatYUV420Planar:
    case OMX_COLOR_FormatYUV420SemiPlanar:
    case 45:          // OMX_COLOR_FormatYVU420Planar
    case 47:          // OMX_COLOR_FormatYVU420SemiPlanar
    case 0x7F000100:  // OMX_KX_COLOR_FormatYUV420PackedSemiPlanar
    case 0x7F000789:  // the platform's opaque format
        // 4:2:0 has a full luma plane plus two quarter-size chroma planes, or 1.5 bytes per pixel:
        // 640 x 480 gives 460800. Multiplying by 3 before halving keeps the fraction until the
        // last step, which then rounds down.
        return size_t(width) * height * 3 / 2;
    default:
        // setVideoInputFormat takes this 0 as an unsupported colour format and gives up, so a
        // format added to an encoder needs a case here as well.
        return 0;
    }
}

// P pictures between I pictures; 0 every picture intra, 0xFFFFFFFF only
// the first. The second value is false when the interval is unusable.
std::pair<OMX_U32, bool> pFrameSpacing(int32_t iFramesInterval, int32_t frameRate)
{
    if (iFramesInterval < 0)
        return {0xFFFFFFFF, true};
    if (iFramesInterval == 0)
        return {0, true};
    const int64_t ret = int64_t(frameRate) * iFramesInterval - 1;
    // Results of 1 or less are refused, so 2 frames per second with an interval of 1 fails while 3
    // with 1 yields 2 and passes. The first value is filled in even when the second is false, so
    // callers must test the flag before using the number.
    return {OMX_U32(ret), ret > 1 && ret <= 0x7FFFFFFF};
}

}  // namespace

// Translates a MIME type to the OpenMAX coding value, ignoring case. On a miss it returns false
// and leaves *coding unwritten, so the caller may read it only after true.
bool omxc_video_coding(const char *mime, OMX_VIDEO_CODINGTYPE *coding)
{
    // The coding column is an integer because some rows hold bare numbers instead of named
    // enumerators; the cast to the enum happens once, on a match.
    static const struct {
        const char *mime;
        uint32_t coding;
    } kTable[] = {
        {MEDIA_MIMETYPE_VIDEO_AVC, OMX_VIDEO_CodingAVC},   {MEDIA_MIMETYPE_VIDEO_MPEG4, OMX_VIDEO_CodingMPEG4},
        {MEDIA_MIMETYPE_VIDEO_H263, OMX_VIDEO_CodingH263}, {MEDIA_MIMETYPE_VIDEO_VP8, 9},
        {MEDIA_MIMETYPE_VIDEO_VP9, 10},                    {MEDIA_MIMETYPE_VIDEO_MPEG2, OMX_VIDEO_CodingMPEG2},
        {MEDIA_MIMETYPE_VIDEO_WMV1, OMX_VIDEO_CodingWMV},  {MEDIA_MIMETYPE_VIDEO_WMV2, OMX_VIDEO_CodingWMV},
        {MEDIA_MIMETYPE_VIDEO_WMV3, OMX_VIDEO_CodingWMV},  {MEDIA_MIMETYPE_VIDEO_WVC1, OMX_VIDEO_CodingWMV},
        {MEDIA_MIMETYPE_VIDEO_WMVA, OMX_VIDEO_CodingWMV},  {MEDIA_MIMETYPE_VIDEO_MJPEG, OMX_VIDEO_CodingMJPEG},
        {MEDIA_MIMETYPE_VIDEO_DIVX3, 0x7F000064},          {MEDIA_MIMETYPE_VIDEO_DIVX, 0x7F000065},
        {MEDIA_MIMETYPE_VIDEO_RV, OMX_VIDEO_CodingRV},     {MEDIA_MIMETYPE_VIDEO_SORENSEN, 0x7F000066},
    };
    for (const auto &row : kTable)
        if (!strcasecmp(mime, row.mime)) {
            *coding = OMX_VIDEO_CODINGTYPE(row.coding);
            return true;
        }
    return false;
}

// Supplies this codec's own node, direction and MIME type to the overload below, which takes
// everything it needs from its arguments and reads no member.
void omxCodecT::setComponentRole() { setComponentRole(mOMX, mNode, mIsEncoder, mMIME); }

void omxCodecT::setComponentRole(const sp<android::IOMX> &omx, android::IOMX::node_id node, bool isEncoder,
                                 const char *mime)
{
    const RoleRow *row = nullptr;
    for (const auto &r : kRoles)
        if (!strcasecmp(mime, r.mime)) {
            row = &r;
            break;
        }
    // A type without a role is not an error: the node keeps whatever role it already has and
    // nothing is logged.
    if (!row)
        return;
    const char *role = isEncoder ? row->encoderRole : row->decoderRole;
    // Allows a row to leave one direction empty with a null pointer; the current rows fill both
    // columns.
    if (!role)
        return;
    OMX_PARAM_COMPONENTROLETYPE roleParams;
    omxc_init_params(&roleParams);
    // strncpy adds no terminator when the role fills the space, so the copy stops one byte short
    // and the last byte is set by hand.
    strncpy(reinterpret_cast<char *>(roleParams.cRole), role, OMX_MAX_STRINGNAME_SIZE - 1);
    roleParams.cRole[OMX_MAX_STRINGNAME_SIZE - 1] = '\0';
    // A refusal is only logged. The method returns nothing, so configuration carries on with the
    // role the component had before.
    if (omx->setParameter(node, OMX_IndexParamStandardComponentRole, &roleParams, sizeof(roleParams)) != OK)
        ALOGW("Failed to set standard component role '%s'.", role);
}

// Copies one record into a heap block and appends it to mCodecSpecificData. The caller keeps its
// own buffer and may release it afterwards; the new block stays with the list until
// clearCodecSpecificData frees it.
void omxCodecT::addCodecSpecificData(const void *data, size_t size)
{
    // Header and payload share one allocation: the offset of mData plus the payload bytes. An
    // empty payload still reserves one byte, and the record is still pushed with mSize 0. The
    // block must come from malloc because clearCodecSpecificData releases it with free.
    auto *specific =
        static_cast<CodecSpecificData *>(malloc(offsetof(CodecSpecificData, mData) + (size ? size : 1)));
    if (!specific)
        return;
    specific->mSize = size;
    // With size 0 the data pointer may be null, and passing null to memcpy is undefined even for
    // zero bytes.
    if (size)
        memcpy(specific->mData, data, size);
    mCodecSpecificData.push(specific);
}

void omxCodecT::clearCodecSpecificData()
{
    // The vector holds raw pointers and clearing it would not release them, so each block is freed
    // first.
    for (size_t i = 0; i < mCodecSpecificData.size(); ++i)
        free(mCodecSpecificData.editItemAt(i));
    mCodecSpecificData.clear();
    // The index counts into the list just emptied, so it has to return to 0 or it would point past
    // the records added next.
    mCodecSpecificDataIndex = 0;
}

// Reads a compact record, not the avcC box of the MP4 format: a length, the SPS bytes, a second
// length, the PPS bytes. An SPS of 4 bytes and a PPS of 2 make a record of 2 + 4 + 2 + 2 = 10
// bytes. The two unnamed pointers are accepted but not written, so the caller's profile and level
// keep their initial values.
status_t omxCodecT::parseAVCCodecSpecificData(const void *data, size_t size, unsigned *, unsigned *)
{
    // Both lengths are 16 bits and each set must lie inside the record;
    // nothing is added unless both do.
    const uint8_t *p = static_cast<const uint8_t *>(data);
    if (!p || size < 2)
        return android::ERROR_MALFORMED;
    // The low byte comes first: the bytes 0x0A 0x01 mean 0x010A, or 266.
    const size_t spsLength = size_t(p[0]) | size_t(p[1]) << 8;
    // The order of the tests matters. size is at least 2 here, so size - 2 cannot wrap, and the
    // last subtraction is reached only once spsLength is known to fit. That last test keeps room
    // for the second length field.
    if (spsLength == 0 || spsLength > size - 2 || size - 2 - spsLength < 2)
        return android::ERROR_MALFORMED;
    const uint8_t *pps = p + 2 + spsLength;
    const size_t ppsLength = size_t(pps[0]) | size_t(pps[1]) << 8;
    // The previous check left at least two bytes after the SPS, so this subtraction cannot wrap
    // either. With 12 bytes and an SPS of 4, the PPS may take up to 4. Bytes beyond the PPS are
    // accepted and ignored.
    if (ppsLength == 0 || ppsLength > size - 4 - spsLength)
        return android::ERROR_MALFORMED;
    // The SPS goes in first because a PPS refers to an SPS and a decoder has to know that one
    // already. Both are stored without their length fields.
    addCodecSpecificData(p + 2, spsLength);
    addCodecSpecificData(pps + 2, ppsLength);
    return OK;
}

// Applies the metadata to the component in a fixed order: codec-specific records, audio format,
// video ports, input buffer size, output format, component-specific settings and finally the
// native window. Several helpers return nothing or have their result ignored, which is why mState
// is compared with ERROR after most stages. A failure part of the way through does not undo the
// settings already made.
status_t omxCodecT::configureCodec(const sp<MetaData> &meta)
{
    ALOGV("configureCodec protected=%d", (mFlags & kProtectedOutput) ? 1 : 0);
    // With this flag set, none of the records in the metadata are looked at. Otherwise the four
    // kinds are tried in turn and only the first one present is used.
    if (!(mFlags & kIgnoreCodecSpecificData)) {
        uint32_t type;
        const void *data;
        size_t size;
        if (meta->findData(omxkeys::kKeyESDS, &type, &data, &size)) {
            android::ESDS esds(data, size);
            OMXC_CHECK(esds.InitCheck() == OK, UNKNOWN_ERROR);
            const void *codec_specific_data;
            size_t codec_specific_data_size;
            // The pointer refers to storage held by esds, which dies at the end of this block, so
            // it is the copy made by addCodecSpecificData that lasts.
            esds.getCodecSpecificInfo(&codec_specific_data, &codec_specific_data_size);
            addCodecSpecificData(codec_specific_data, codec_specific_data_size);
        } else if (meta->findData(omxkeys::kKeyAVCC, &type, &data, &size)) {
            unsigned profile = 0, level = 0;
            status_t err = parseAVCCodecSpecificData(data, size, &profile, &level);
            if (err != OK) {
                ALOGE("[%s] malformed avcc record of %zu bytes", mComponentName, size);
                return err;
            }
        } else if (meta->findData(android::kKeyVorbisInfo, &type, &data, &size)) {
            addCodecSpecificData(data, size);
            // Vorbis needs two records, info first and then the codebooks. Once the info is
            // present, missing codebooks count as an error.
            OMXC_CHECK(meta->findData(android::kKeyVorbisBooks, &type, &data, &size), UNKNOWN_ERROR);
            addCodecSpecificData(data, size);
        } else if (meta->findData(omxkeys::kKeyRawCodecSpecificData, &type, &data, &size)) {
            ALOGV("omxCodecT::configureCodec found kKeyRawCodecSpecificData of size %d\n", int(size));
            addCodecSpecificData(data, size);
        }
    }

    // Only an encoder has to name a bit rate. For a decoder the value stays 0 and is passed on
    // like that to the AMR and AAC setters.
    int32_t bitRate = 0;
    if (mIsEncoder)
        OMXC_CHECK(meta->findInt32(android::kKeyBitRate, &bitRate), UNKNOWN_ERROR);

    // Chooses the audio setup by MIME type. A type without a branch here, including every video
    // type, passes through with no audio format set.
    if (!strcasecmp(MEDIA_MIMETYPE_AUDIO_AMR_NB, mMIME)) {
        setAMRFormat(false, bitRate);
    } else if (!strcasecmp(MEDIA_MIMETYPE_AUDIO_AMR_WB, mMIME)) {
        setAMRFormat(true, bitRate);
    } else if (!strcasecmp(MEDIA_MIMETYPE_AUDIO_AAC, mMIME)) {
        int32_t numChannels, sampleRate, aacProfile, isADTS;
        OMXC_CHECK(meta->findInt32(android::kKeyChannelCount, &numChannels), UNKNOWN_ERROR);
        OMXC_CHECK(meta->findInt32(android::kKeySampleRate, &sampleRate), UNKNOWN_ERROR);
        // Profile and ADTS flag are optional and default to 0, whereas channel count and sample
        // rate are required.
        if (!meta->findInt32(omxkeys::kKeyAACProfile, &aacProfile))
            aacProfile = 0;
        if (!meta->findInt32(omxkeys::kKeyIsADTS, &isADTS))
            isADTS = 0;
        status_t err = setAACFormat(numChannels, sampleRate, bitRate, aacProfile, isADTS != 0);
        if (err != OK) {
            ALOGE("[%s] setAACFormat() failed (err = %d)", mComponentName, err);
            return err;
        }
    } else if (!strcasecmp(MEDIA_MIMETYPE_AUDIO_MPEG, mMIME)) {
        int32_t numChannels, sampleRate;
        // Missing keys are tolerated for MPEG audio and just leave the port as it is. When both
        // are there, they describe the PCM side, which is the input of an encoder and the output
        // of a decoder.
        if (meta->findInt32(android::kKeyChannelCount, &numChannels) &&
            meta->findInt32(android::kKeySampleRate, &sampleRate))
            setRawAudioFormat(mIsEncoder ? kPortIndexInput : kPortIndexOutput, sampleRate, numChannels);
    } else if (!strcasecmp(MEDIA_MIMETYPE_AUDIO_G711_ALAW, mMIME) ||
               !strcasecmp(MEDIA_MIMETYPE_AUDIO_G711_MLAW, mMIME)) {
        int32_t numChannels, sampleRate;
        OMXC_CHECK(meta->findInt32(android::kKeyChannelCount, &numChannels), UNKNOWN_ERROR);
        OMXC_CHECK(meta->findInt32(android::kKeySampleRate, &sampleRate), UNKNOWN_ERROR);
        // G.711 is described on the input port in both directions, unlike MPEG audio above.
        setRawAudioFormat(kPortIndexInput, sampleRate, numChannels);
    } else if (!strcasecmp(MEDIA_MIMETYPE_AUDIO_RAW, mMIME)) {
        int32_t numChannels, sampleRate;
        // Raw audio is accepted for decoding only, as there is nothing to encode to.
        OMXC_CHECK(!mIsEncoder, UNKNOWN_ERROR);
        OMXC_CHECK(meta->findInt32(android::kKeyChannelCount, &numChannels), UNKNOWN_ERROR);
        OMXC_CHECK(meta->findInt32(android::kKeySampleRate, &sampleRate), UNKNOWN_ERROR);
        setRawAudioFormat(kPortIndexInput, sampleRate, numChannels);
    } else if (!strcasecmp(MEDIA_MIMETYPE_AUDIO_RA, mMIME)) {
        // This local hides the frameSize function of this file within the branch; here it is a
        // number taken from the metadata.
        int32_t numChannels, sampleRate, frameSize;
        OMXC_CHECK(meta->findInt32(android::kKeyChannelCount, &numChannels), UNKNOWN_ERROR);
        OMXC_CHECK(meta->findInt32(android::kKeySampleRate, &sampleRate), UNKNOWN_ERROR);
        OMXC_CHECK(meta->findInt32(omxkeys::kKeyFrameSizeTLQN, &frameSize), UNKNOWN_ERROR);
        setCOOKFormat(numChannels, sampleRate, frameSize);
    }
    // The AMR, raw and COOK setters above hand back no result that is examined, so a failure
    // inside them can be noticed only through mState.
    if (mState == ERROR)
        return UNKNOWN_ERROR;

    // The first six characters select any video type. The encoder path returns nothing and relies
    // on the mState test that follows, while the decoder path hands back its own error code.
    if (!strncasecmp(mMIME, "video/", 6)) {
        if (mIsEncoder) {
            setVideoInputFormat(mMIME, meta);
        } else {
            status_t err = setVideoOutputFormat(mMIME, meta);
            if (err != OK)
                return err;
        }
    }
    if (mState == ERROR)
        return UNKNOWN_ERROR;

    int32_t maxInputSize;
    if (meta->findInt32(android::kKeyMaxInputSize, &maxInputSize)) {
        setMinBufferSize(kPortIndexInput, OMX_U32(maxInputSize));
    } else if (mIsVideo && !mIsEncoder) {
        // Without a stated maximum, a video decoder gets an estimate from the picture size, taking
        // 640 or 480 for a missing dimension. Audio codecs and video encoders keep the size their
        // port already has.
        int32_t width, height;
        if (!meta->findInt32(android::kKeyWidth, &width))
            width = 640;
        if (!meta->findInt32(android::kKeyHeight, &height))
            height = 480;
        // Three eighths of a byte per pixel is a quarter of a 4:2:0 picture: 640 x 480 gives
        // 115200 bytes and 1920 x 1080 gives 777600. The 64-bit product keeps large dimensions
        // from overflowing.
        int64_t size = (int64_t(width) * height * 3) >> 3;
        // Clamps the estimate between 4 KiB and 1.5 MiB. 64 x 64 comes to 1536 and is raised to
        // 4096; 3840 x 2160 comes to 3110400 and is cut to 1572864.
        size = size < 4096 ? 4096 : size > 1572864 ? 1572864 : size;
        setMinBufferSize(kPortIndexInput, OMX_U32(size));
    }
    if (mState == ERROR)
        return UNKNOWN_ERROR;

    initOutputFormat(meta);
    if (mState == ERROR)
        return UNKNOWN_ERROR;

    if ((mFlags & kClientNeedsFrameAccess) && omxc_prefix(mComponentName, "OMX.QNF.")) {
        OMX_INDEXTYPE index;
        // Extension indices are assigned by the component at run time, so the index has to be
        // asked for by name before setConfig can use it.
        status_t err = mOMX->getExtensionIndex(mNode, "OMX.QNF.index.ThumbnailMode", &index);
        if (err != OK)
            return err;
        OMX_BOOL enable = OMX_TRUE;
        err = mOMX->setConfig(mNode, index, &enable, sizeof(enable));
        if (err != OK) {
            ALOGE("[%s] setConfig('OMX.QNF.index.ThumbnailMode') returned error 0x%08x", mComponentName, err);
            return err;
        }
        // Cleared only after the component has accepted the mode; an earlier failure has already
        // returned and left the quirk in place.
        mQuirks &= ~uint32_t(kOutputBuffersAreUnreadable);
    }

    if (!strcmp(mComponentName, "OMX.TOLQUIN.VIDEO.HW.KOVA6410DECODER") &&
        (mFlags & (kKovaParamWord4 | kKovaParamWords3And4))) {
        // The block is 19 words, or 76 bytes, with its own size in word 0 and a version in word 1.
        // It is read from the component first so that the words not touched here go back
        // unchanged.
        uint32_t param[19];
        memset(param, 0, sizeof(param));
        param[0] = sizeof(param);
        param[1] = 1;  // version 1.0.0.0
        if (mOMX->getParameter(mNode, OMX_INDEXTYPE(android::OMX_IndexVendorKovaDecoderParam), param,
                               sizeof(param)) == OK) {
            // Word 4 is set for either flag and word 3 only for kKovaParamWords3And4. The step is
            // optional: if the query fails nothing is written, and the result of the write is not
            // examined.
            param[4] = 2;
            if (mFlags & kKovaParamWords3And4)
                param[3] = 2;
            mOMX->setParameter(mNode, OMX_INDEXTYPE(android::OMX_IndexVendorKovaDecoderParam), param, sizeof(param));
        }
    }

    if (omxc_is_hw_video(mComponentName)) {
        if (!mOMXLivesLocally) {
            // Applies when the component runs in another process. Both allocation quirks are
            // dropped together, and this has to happen before buffers are allocated to have any
            // effect.
            mQuirks &= ~uint32_t(kRequiresAllocateBufferOnInputPorts | kRequiresAllocateBufferOnOutputPorts);
            __media_log_print(ANDROID_LOG_INFO, LOG_TAG,
                              "[%s] In cross-process usage, remove quirk "
                              "kRequiresAllocateBufferOnInputPorts/OutputPorts to avoid memcpy.",
                              mComponentName);
        }
        OMX_PARAM_PORTDEFINITIONTYPE def;
        InitOMXParams(&def);
        def.nPortIndex = kPortIndexOutput;
        status_t err = mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
        if (err != OK)
            return err;
        // The component itself reports whether it needs physically contiguous buffers. This step
        // only adds the quirk; a quirk already set stays set when the answer is no.
        if (def.bBuffersContiguous == OMX_TRUE) {
            mQuirks |= kRequiresBufferPhysicalContinuousOnOutputPorts;
            ALOGI("[%s] add quirk kRequiresBufferPhysicalContinuousOnOutputPorts", mComponentName);
        }
        // The structure is reused for the second query. Its size and version fields are already
        // filled in, so only the port number has to change.
        def.nPortIndex = kPortIndexInput;
        err = mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
        if (err != OK)
            return err;
        if (def.bBuffersContiguous == OMX_TRUE) {
            mQuirks |= kRequiresBufferPhysicalContinuousOnInputPorts;
            ALOGI("[%s] add quirk kRequiresBufferPhysicalContinuousOnInputPorts", mComponentName);
        }
    }

    // Done last, once formats, sizes and quirks are settled. It applies to video decoders whose
    // component name starts with OMX. and that have a window; others skip it. initOutputBufferInfo
    // follows only if the window was set up.
    if (mNativeWindow != nullptr && !mIsEncoder && !strncasecmp(mMIME, "video/", 6) &&
        omxc_prefix(mComponentName, "OMX.")) {
        status_t err = initNativeWindow();
        if (err != OK)
            return err;
        initOutputBufferInfo();
    }
    return mState == ERROR ? UNKNOWN_ERROR : OK;
}

// Walks the list of formats a port offers and selects the entry that matches both arguments. A
// port uses only one of the two: the compressed side is asked for with OMX_COLOR_FormatUnused and
// the raw side with OMX_VIDEO_CodingUnused.
status_t omxCodecT::setVideoPortFormatType(OMX_U32 portIndex, OMX_VIDEO_CODINGTYPE compressionFormat,
                                           OMX_COLOR_FORMATTYPE colorFormat)
{
    OMX_VIDEO_PARAM_PORTFORMATTYPE format;
    InitOMXParams(&format);
    format.nPortIndex = portIndex;
    format.nIndex = 0;
    // The list normally ends when the component refuses an index, and that error is returned to
    // the caller. The bound of 1000 stops the walk for a component that goes on answering.
    for (OMX_U32 index = 0; index < 1000; index++) {
        format.nIndex = index;
        status_t err = mOMX->getParameter(mNode, OMX_IndexParamVideoPortFormat, &format, sizeof(format));
        if (err != OK)
            return err;
        // format still holds the entry just read, including its index, so writing the same
        // structure back is what selects it.
        if (format.eCompressionFormat == compressionFormat && format.eColorFormat == colorFormat)
            return mOMX->setParameter(mNode, OMX_IndexParamVideoPortFormat, &format, sizeof(format));
    }
    ALOGE("[%s] color format %d or compression format %d is not supported", mComponentName, colorFormat,
          compressionFormat);
    return UNKNOWN_ERROR;
}

// Prepares a decoder: the compressed format on the input port, a raw colour format on the output
// port, then the picture size on both. Formats are selected before the port definitions are read,
// so those definitions already reflect the choice.
status_t omxCodecT::setVideoOutputFormat(const char *mime, const sp<MetaData> &meta)
{
    int32_t width, height;
    const bool success = meta->findInt32(android::kKeyWidth, &width) && meta->findInt32(android::kKeyHeight, &height);
    OMXC_CHECK(success, UNKNOWN_ERROR);
    // Both sides must be positive and fit in 16 bits, which keeps the pixel product below far
    // within 64 bits.
    OMXC_CHECK(width > 0 && height > 0 && width <= 65535 && height <= 65535, UNKNOWN_ERROR);
    OMX_VIDEO_CODINGTYPE compressionFormat;
    if (!omxc_video_coding(mime, &compressionFormat)) {
        ALOGE("Not a supported video mime type: %s", mime);
        OMXC_FAIL("Should not be here. Not a supported video mime type.", UNKNOWN_ERROR);
    }
    char value[PROPERTY_VALUE_MAX];
    // The device property sets the largest picture in pixels. With the default of 2334720, 1920 x
    // 1080 (2073600) passes and 3840 x 2160 (8294400) is refused.
    property_get("rw.media.player.max_pixel_num", value, "2334720");
    char *end = nullptr;
    errno = 0;
    const long limit = strtol(value, &end, 10);
    const int64_t pixels = int64_t(width) * height;
    // The limit counts only if the property begins with a number, does not overflow and is
    // positive; otherwise no limit applies. A picture of exactly the limit is still accepted.
    if (end != value && errno == 0 && limit > 0 && limit < pixels) {
        ALOGE("Exceeded the maximum video resolution threshold(pixel num): %d vs %d", int(limit), int(pixels));
        return android::ERROR_UNSUPPORTED;
    }
    status_t err = setVideoPortFormatType(kPortIndexInput, compressionFormat, OMX_COLOR_FormatUnused);
    if (err != OK)
        return err;

    OMX_VIDEO_PARAM_PORTFORMATTYPE format;
    InitOMXParams(&format);
    format.nPortIndex = kPortIndexOutput;
    format.nIndex = 0;
    // Reads the first entry of the output port. It is the one used when the metadata names no
    // colour format, names the unused value, or asks for this very format.
    err = mOMX->getParameter(mNode, OMX_IndexParamVideoPortFormat, &format, sizeof(format));
    OMXC_CHECK(err == OK, UNKNOWN_ERROR);
    OMXC_CHECK(format.eCompressionFormat == OMX_VIDEO_CodingUnused, UNKNOWN_ERROR);
    int32_t colorFormat;
    if (meta->findInt32(omxkeys::kKeyColorFormat, &colorFormat) && colorFormat != OMX_COLOR_FormatUnused &&
        colorFormat != int32_t(format.eColorFormat)) {
        // Ask the next entries until one matches or the component has no
        // more (any refusal ends the walk).
        while (err == OK && format.nIndex < 1000) {
            // The index advances inside the structure, so after a match format holds the complete
            // entry that setParameter sends below.
            format.nIndex++;
            err = mOMX->getParameter(mNode, OMX_IndexParamVideoPortFormat, &format, sizeof(format));
            if (err == OK && int32_t(format.eColorFormat) == colorFormat)
                break;
        }
        // Covers both ways of leaving the loop without a match: a refusal by the component and the
        // bound of 1000 entries.
        if (err != OK || int32_t(format.eColorFormat) != colorFormat) {
            ALOGE("[%s] Color format %d is not supported", mComponentName, colorFormat);
            return android::ERROR_UNSUPPORTED;
        }
    }
    err = mOMX->setParameter(mNode, OMX_IndexParamVideoPortFormat, &format, sizeof(format));
    if (err != OK)
        return err;

    OMX_PARAM_PORTDEFINITIONTYPE def;
    InitOMXParams(&def);
    def.nPortIndex = kPortIndexInput;
    // Points into def, so it remains valid when def is filled again for the output port further
    // down.
    OMX_VIDEO_PORTDEFINITIONTYPE *video_def = &def.format.video;
    err = mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
    OMXC_CHECK(err == OK, UNKNOWN_ERROR);
    // Ensures at least 64 KiB for compressed input and keeps a larger value the component
    // proposes. configureCodec may raise the size again through setMinBufferSize.
    if (def.nBufferSize < 64 * 1024)
        def.nBufferSize = 64 * 1024;
    OMXC_CHECK(def.eDomain == OMX_PortDomainVideo, UNKNOWN_ERROR);
    video_def->nFrameWidth = OMX_U32(width);
    video_def->nFrameHeight = OMX_U32(height);
    video_def->eCompressionFormat = compressionFormat;
    video_def->eColorFormat = OMX_COLOR_FormatUnused;
    err = mOMX->setParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
    if (err != OK)
        return err;

    InitOMXParams(&def);
    def.nPortIndex = kPortIndexOutput;
    err = mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
    OMXC_CHECK(err == OK, UNKNOWN_ERROR);
    OMXC_CHECK(def.eDomain == OMX_PortDomainVideo, UNKNOWN_ERROR);
    // Only the dimensions change here. The colour format was already chosen through the port
    // format above, and the other fields go back as the component reported them.
    video_def->nFrameWidth = OMX_U32(width);
    video_def->nFrameHeight = OMX_U32(height);
    return mOMX->setParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
}

// Searches a port's format list for a colour format, ignoring the compression field. It only
// answers the question; selecting the format is left to setVideoPortFormatType.
status_t omxCodecT::isColorFormatSupported(OMX_COLOR_FORMATTYPE colorFormat, int portIndex)
{
    ALOGV("isColorFormatSupported: %d", int(colorFormat));
    OMX_VIDEO_PARAM_PORTFORMATTYPE portFormat;
    InitOMXParams(&portFormat);
    portFormat.nPortIndex = OMX_U32(portIndex);
    OMX_U32 index = 0;
    portFormat.nIndex = index;
    for (;;) {
        if (mOMX->getParameter(mNode, OMX_IndexParamVideoPortFormat, &portFormat, sizeof(portFormat)) != OK)
            break;
        // The component must leave the index as it was asked. If it changed it, the walk could no
        // longer tell which entry it was looking at.
        OMXC_CHECK(index == portFormat.nIndex, UNKNOWN_ERROR);
        if (portFormat.eColorFormat == colorFormat)
            return OK;
        portFormat.nIndex = ++index;
        if (index >= 1000) {
            ALOGE("[%s] More than %ld color formats are supported???", mComponentName, long(index));
            break;
        }
    }
    ALOGE("[%s] color format %d is not supported", mComponentName, colorFormat);
    return UNKNOWN_ERROR;
}

// Takes the colour format from the metadata, or YUV420 semi-planar if none is given, and checks it
// on the input port, where an encoder receives raw pictures. *colorFormat is written before that
// check, so it holds a value even when the result is an error.
status_t omxCodecT::findTargetColorFormat(const sp<MetaData> &meta, OMX_COLOR_FORMATTYPE *colorFormat)
{
    ALOGV("findTargetColorFormat");
    OMXC_CHECK(mIsEncoder, UNKNOWN_ERROR);
    *colorFormat = OMX_COLOR_FormatYUV420SemiPlanar;
    int32_t targetColorFormat;
    if (meta->findInt32(omxkeys::kKeyColorFormat, &targetColorFormat))
        *colorFormat = OMX_COLOR_FORMATTYPE(targetColorFormat);
    return isColorFormatSupported(*colorFormat, kPortIndexInput);
}

// Prepares an encoder: raw format and picture layout on the input port, compressed format and bit
// rate on the output port, then the parameters of the chosen codec. It returns nothing, so
// configureCodec looks at mState afterwards. All six metadata keys read at the top are required.
void omxCodecT::setVideoInputFormat(const char *mime, const sp<MetaData> &meta)
{
    int32_t width, height, frameRate, bitRate, stride, sliceHeight;
    const bool success = meta->findInt32(android::kKeyWidth, &width) &&
                         meta->findInt32(android::kKeyHeight, &height) &&
                         meta->findInt32(android::kKeyFrameRate, &frameRate) &&
                         meta->findInt32(android::kKeyBitRate, &bitRate) &&
                         meta->findInt32(omxkeys::kKeyStride, &stride) &&
                         meta->findInt32(omxkeys::kKeySliceHeight, &sliceHeight);
    OMXC_CHECK(success);
    // A negative stride is allowed, but its absolute value is needed for the buffer size, and
    // INT32_MIN has no positive counterpart in 32 bits.
    OMXC_CHECK(stride != 0 && stride != INT32_MIN);
    // The frame rate is shifted left by 16 bits below. Staying under 32768 keeps the result under
    // 2^31.
    OMXC_CHECK(width > 0 && height > 0 && sliceHeight > 0 && frameRate > 0 && frameRate < 32768);
    OMX_VIDEO_CODINGTYPE compressionFormat;
    if (!strcasecmp(MEDIA_MIMETYPE_VIDEO_AVC, mime)) {
        compressionFormat = OMX_VIDEO_CodingAVC;
    } else if (!strcasecmp(MEDIA_MIMETYPE_VIDEO_MPEG4, mime)) {
        compressionFormat = OMX_VIDEO_CodingMPEG4;
    } else if (!strcasecmp(MEDIA_MIMETYPE_VIDEO_H263, mime)) {
        compressionFormat = OMX_VIDEO_CodingH263;
    } else {
        // Encoding is limited to the three types above, although omxc_video_coding knows more for
        // decoding.
        ALOGE("Not a supported video mime type: %s", mime);
        OMXC_FAIL("Should not be here. Not a supported video mime type.");
    }
    OMX_COLOR_FORMATTYPE colorFormat;
    // Support is checked first, then setVideoPortFormatType walks the same list again to select
    // the entry.
    OMXC_CHECK(findTargetColorFormat(meta, &colorFormat) == OK);
    status_t err = setVideoPortFormatType(kPortIndexInput, OMX_VIDEO_CodingUnused, colorFormat);
    OMXC_CHECK(err == OK);

    OMX_PARAM_PORTDEFINITIONTYPE def;
    InitOMXParams(&def);
    def.nPortIndex = kPortIndexInput;
    OMX_VIDEO_PORTDEFINITIONTYPE *video_def = &def.format.video;
    err = mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
    OMXC_CHECK(err == OK);
    OMXC_CHECK(def.eDomain == OMX_PortDomainVideo);
    // The size follows stride and slice height, not the visible picture, so padding is included: a
    // stride of 1920 with 1088 rows of 4:2:0 needs 3133440 bytes, against 3110400 for 1080 rows.
    const size_t bytes = frameSize(colorFormat, stride > 0 ? stride : -stride, sliceHeight);
    if (!bytes)
        OMXC_FAIL("Should not be here. Unsupported color format.");
    // nBufferSize has 32 bits, so a larger product would be cut off by the cast on the next line.
    OMXC_CHECK(bytes <= 0xFFFFFFFFu);
    def.nBufferSize = OMX_U32(bytes);
    video_def->nFrameWidth = OMX_U32(width);
    video_def->nFrameHeight = OMX_U32(height);
    video_def->nStride = stride;
    video_def->nSliceHeight = OMX_U32(sliceHeight);
    // OpenMAX expects the frame rate in 16.16 fixed point: 30 becomes 1966080.
    video_def->xFramerate = OMX_U32(frameRate) << 16;
    video_def->eCompressionFormat = OMX_VIDEO_CodingUnused;
    video_def->eColorFormat = colorFormat;
    err = mOMX->setParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
    OMXC_CHECK(err == OK);

    err = setVideoPortFormatType(kPortIndexOutput, compressionFormat, OMX_COLOR_FormatUnused);
    OMXC_CHECK(err == OK);
    InitOMXParams(&def);
    def.nPortIndex = kPortIndexOutput;
    err = mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
    OMXC_CHECK(err == OK);
    OMXC_CHECK(def.eDomain == OMX_PortDomainVideo);
    video_def->nFrameWidth = OMX_U32(width);
    video_def->nFrameHeight = OMX_U32(height);
    // The frame rate is given on the input port only; the output port gets 0 while it receives the
    // bit rate instead.
    video_def->xFramerate = 0;
    video_def->nBitrate = OMX_U32(bitRate);
    video_def->eCompressionFormat = compressionFormat;
    video_def->eColorFormat = OMX_COLOR_FormatUnused;
    err = mOMX->setParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
    OMXC_CHECK(err == OK);

    switch (compressionFormat) {
    case OMX_VIDEO_CodingMPEG4:
        OMXC_CHECK(setupMPEG4EncoderParameters(meta) == OK);
        break;
    case OMX_VIDEO_CodingH263:
        OMXC_CHECK(setupH263EncoderParameters(meta) == OK);
        break;
    // The MIME tests above let only three codings through, so the default case is AVC.
    default:
        OMXC_CHECK(setupAVCEncoderParameters(meta) == OK);
        break;
    }
}

// Raises a port's buffer size to at least the given value and leaves a larger one alone: a port at
// 65536 asked for 115200 goes up, and asked for 4096 it stays at 65536.
status_t omxCodecT::setMinBufferSize(OMX_U32 portIndex, OMX_U32 size)
{
    OMX_PARAM_PORTDEFINITIONTYPE def;
    InitOMXParams(&def);
    def.nPortIndex = portIndex;
    status_t err = mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
    OMXC_CHECK(err == OK, UNKNOWN_ERROR);
    if (def.nBufferSize < size)
        def.nBufferSize = size;
    err = mOMX->setParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
    OMXC_CHECK(err == OK, UNKNOWN_ERROR);
    // A component may adjust what it is given, so the definition is read back and the size it
    // really settled on is the one that is checked.
    err = mOMX->getParameter(mNode, OMX_IndexParamPortDefinition, &def, sizeof(def));
    OMXC_CHECK(err == OK, UNKNOWN_ERROR);
    OMXC_CHECK(def.nBufferSize >= size, UNKNOWN_ERROR);
    return OK;
}

// Picks profile and level from the metadata, each falling back to the given default on its own,
// and confirms them against the pairs the component lists for its output port. profileLevel is
// written only on success.
status_t omxCodecT::getVideoProfileLevel(const sp<MetaData> &meta, const CodecProfileLevel &defaultProfileLevel,
                                         CodecProfileLevel &profileLevel)
{
    int32_t profile, level;
    if (!meta->findInt32(omxkeys::kKeyVideoProfile, &profile))
        profile = int32_t(defaultProfileLevel.mProfile);
    if (!meta->findInt32(omxkeys::kKeyVideoLevel, &level))
        level = int32_t(defaultProfileLevel.mLevel);
    OMX_VIDEO_PARAM_PROFILELEVELTYPE param;
    InitOMXParams(&param);
    param.nPortIndex = kPortIndexOutput;
    // The list has no length field; the first index the component refuses marks its end.
    for (param.nProfileIndex = 0;; ++param.nProfileIndex) {
        status_t err =
            mOMX->getParameter(mNode, OMX_IndexParamVideoProfileLevelQuerySupported, &param, sizeof(param));
        if (err != OK)
            break;
        // The profile must be equal, while the listed level is an upper bound. Plain comparison
        // works because OpenMAX level values rise with the level. The requested level is returned,
        // not the higher one listed.
        if (int32_t(param.eProfile) == profile && int32_t(param.eLevel) >= level) {
            profileLevel.mProfile = OMX_U32(profile);
            profileLevel.mLevel = OMX_U32(level);
            return OK;
        }
    }
    ALOGE("[%s] Target profile (%d) and level (%d) is not supported", mComponentName, profile, level);
    return -EINVAL;
}

// Selects variable rate control with the given target on the output port. The encoder setups call
// it after their codec parameters are accepted.
status_t omxCodecT::setupBitRate(int32_t bitRate)
{
    OMX_VIDEO_PARAM_BITRATETYPE bitrateType;
    InitOMXParams(&bitrateType);
    bitrateType.nPortIndex = kPortIndexOutput;
    status_t err = mOMX->getParameter(mNode, OMX_IndexParamVideoBitrate, &bitrateType, sizeof(bitrateType));
    OMXC_CHECK(err == OK, UNKNOWN_ERROR);
    bitrateType.eControlRate = OMX_Video_ControlRateVariable;
    bitrateType.nTargetBitrate = OMX_U32(bitRate);
    err = mOMX->setParameter(mNode, OMX_IndexParamVideoBitrate, &bitrateType, sizeof(bitrateType));
    OMXC_CHECK(err == OK, UNKNOWN_ERROR);
    return OK;
}

// Error correction is optional: a component that does not know the parameter or refuses the values
// causes only a warning, and the result is OK in either case. The MPEG-4 and H.263 setups use it;
// AVC does not.
status_t omxCodecT::setupErrorCorrectionParameters()
{
    OMX_VIDEO_PARAM_ERRORCORRECTIONTYPE errorCorrectionType;
    InitOMXParams(&errorCorrectionType);
    errorCorrectionType.nPortIndex = kPortIndexOutput;
    status_t err = mOMX->getParameter(mNode, OMX_IndexParamVideoErrorCorrection, &errorCorrectionType,
                                      sizeof(errorCorrectionType));
    if (err != OK) {
        ALOGW("Error correction param query is not supported");
        return OK;
    }
    // Only resynchronisation markers are switched on, which let a decoder pick up again inside a
    // damaged picture. Header extension, data partitioning and reversible codes stay off.
    errorCorrectionType.bEnableHEC = OMX_FALSE;
    errorCorrectionType.bEnableResync = OMX_TRUE;
    errorCorrectionType.nResynchMarkerSpacing = 256;
    errorCorrectionType.bEnableDataPartitioning = OMX_FALSE;
    errorCorrectionType.bEnableRVLC = OMX_FALSE;
    err = mOMX->setParameter(mNode, OMX_IndexParamVideoErrorCorrection, &errorCorrectionType,
                             sizeof(errorCorrectionType));
    if (err != OK)
        ALOGW("Error correction param configuration is not supported");
    return OK;
}

status_t omxCodecT::setupAVCEncoderParameters(const sp<MetaData> &meta)
{
    int32_t iFramesInterval, frameRate, bitRate;
    bool success = meta->findInt32(android::kKeyBitRate, &bitRate);
    // The lookups stop at the first missing key, so later variables may be unset. That is why the
    // log below prints 0 for them unless all were found.
    success = success && meta->findInt32(android::kKeyFrameRate, &frameRate);
    success = success && meta->findInt32(omxkeys::kKeyIFramesInterval, &iFramesInterval);
    success = success && meta->findInt32(android::kKeySampleRate, &mSampleRate);
    if (success && mSampleRate == 0)
        mSampleRate = 90000;
    ALOGI("%s, bitrate is %d, framerate is %d, framesinterval is %d,mSampleRate is %d", __PRETTY_FUNCTION__,
          success ? bitRate : 0, success ? frameRate : 0, success ? iFramesInterval : 0, mSampleRate);
    // Checked after the log line, so the values are recorded even when a key is missing.
    OMXC_CHECK(success, UNKNOWN_ERROR);

    OMX_VIDEO_PARAM_AVCTYPE h264type;
    InitOMXParams(&h264type);
    h264type.nPortIndex = kPortIndexOutput;
    status_t err = mOMX->getParameter(mNode, OMX_IndexParamVideoAvc, &h264type, sizeof(h264type));
    OMXC_CHECK(err == OK, UNKNOWN_ERROR);
    h264type.nAllowedPictureTypes = OMX_VIDEO_PictureTypeI | OMX_VIDEO_PictureTypeP;

    CodecProfileLevel defaultProfileLevel, profileLevel;
    // The component's current profile and level serve as defaults for metadata that names none.
    defaultProfileLevel.mProfile = h264type.eProfile;
    defaultProfileLevel.mLevel = h264type.eLevel;
    err = getVideoProfileLevel(meta, defaultProfileLevel, profileLevel);
    if (err != OK)
        return err;
    ALOGI("profileLevel, profile is %u, level is %u", unsigned(profileLevel.mProfile), unsigned(profileLevel.mLevel));
    h264type.eProfile = OMX_VIDEO_AVCPROFILETYPE(profileLevel.mProfile);
    h264type.eLevel = OMX_VIDEO_AVCLEVELTYPE(profileLevel.mLevel);
    // Whatever profile was agreed on, Baseline is what gets sent, but the level that was checked
    // is kept. A requested profile must still be one the component lists, or the method has
    // already returned.
    if (h264type.eProfile != OMX_VIDEO_AVCProfileBaseline) {
        ALOGW("Use baseline profile instead of %d for AVC recording", h264type.eProfile);
        h264type.eProfile = OMX_VIDEO_AVCProfileBaseline;
    }
    const auto spacing = pFrameSpacing(iFramesInterval, frameRate);
    OMXC_CHECK(spacing.second, UNKNOWN_ERROR);
    h264type.nSliceHeaderSpacing = 0;
    h264type.bUseHadamard = OMX_TRUE;
    h264type.nRefFrames = 1;
    // Baseline has no B pictures, CABAC, weighted prediction or interlaced coding, so the fields
    // for these are turned off here and below. Changing the profile means going through them
    // together.
    h264type.nBFrames = 0;
    h264type.nPFrames = spacing.first;
    // An interval of 0 means every picture is intra, so P pictures are removed from the allowed
    // types to agree with the count. A negative interval gives 0xFFFFFFFF and keeps them.
    if (h264type.nPFrames == 0)
        h264type.nAllowedPictureTypes = OMX_VIDEO_PictureTypeI;
    h264type.nRefIdx10ActiveMinus1 = 0;
    h264type.nRefIdx11ActiveMinus1 = 0;
    h264type.bEntropyCodingCABAC = OMX_FALSE;
    h264type.bWeightedPPrediction = OMX_FALSE;
    h264type.bconstIpred = OMX_FALSE;
    h264type.bDirect8x8Inference = OMX_FALSE;
    h264type.bDirectSpatialTemporal = OMX_FALSE;
    h264type.nCabacInitIdc = 0;
    if (h264type.nBFrames != 0)
        h264type.nAllowedPictureTypes |= OMX_VIDEO_PictureTypeB;
    h264type.bEnableUEP = OMX_FALSE;
    h264type.bEnableFMO = OMX_FALSE;
    h264type.bEnableASO = OMX_FALSE;
    h264type.bEnableRS = OMX_FALSE;
    h264type.bFrameMBsOnly = OMX_TRUE;
    h264type.bMBAFF = OMX_FALSE;
    h264type.eLoopFilterMode = OMX_VIDEO_AVCLoopFilterEnable;
    err = mOMX->setParameter(mNode, OMX_IndexParamVideoAvc, &h264type, sizeof(h264type));
    OMXC_CHECK(err == OK, UNKNOWN_ERROR);
    OMXC_CHECK(setupBitRate(bitRate) == OK, UNKNOWN_ERROR);
    return OK;
}

// Follows the same read, change and write pattern as the AVC setup, but keeps the agreed profile
// and adds the error correction step at the end.
status_t omxCodecT::setupMPEG4EncoderParameters(const sp<MetaData> &meta)
{
    int32_t iFramesInterval, frameRate, bitRate;
    bool success = meta->findInt32(android::kKeyBitRate, &bitRate);
    success = success && meta->findInt32(android::kKeyFrameRate, &frameRate);
    success = success && meta->findInt32(omxkeys::kKeyIFramesInterval, &iFramesInterval);
    OMXC_CHECK(success, UNKNOWN_ERROR);
    OMX_VIDEO_PARAM_MPEG4TYPE mpeg4type;
    InitOMXParams(&mpeg4type);
    mpeg4type.nPortIndex = kPortIndexOutput;
    status_t err = mOMX->getParameter(mNode, OMX_IndexParamVideoMpeg4, &mpeg4type, sizeof(mpeg4type));
    OMXC_CHECK(err == OK, UNKNOWN_ERROR);
    mpeg4type.nSliceHeaderSpacing = 0;
    mpeg4type.bSVH = OMX_FALSE;
    mpeg4type.bGov = OMX_FALSE;
    mpeg4type.nAllowedPictureTypes = OMX_VIDEO_PictureTypeI | OMX_VIDEO_PictureTypeP;
    const auto spacing = pFrameSpacing(iFramesInterval, frameRate);
    OMXC_CHECK(spacing.second, UNKNOWN_ERROR);
    mpeg4type.nPFrames = spacing.first;
    if (mpeg4type.nPFrames == 0)
        mpeg4type.nAllowedPictureTypes = OMX_VIDEO_PictureTypeI;
    mpeg4type.nBFrames = 0;
    mpeg4type.nIDCVLCThreshold = 0;
    mpeg4type.bACPred = OMX_TRUE;
    mpeg4type.nMaxPacketSize = 256;
    mpeg4type.nTimeIncRes = 1000;
    mpeg4type.nHeaderExtension = 0;
    mpeg4type.bReversibleVLC = OMX_FALSE;
    CodecProfileLevel defaultProfileLevel, profileLevel;
    defaultProfileLevel.mProfile = mpeg4type.eProfile;
    defaultProfileLevel.mLevel = mpeg4type.eLevel;
    // Runs before setParameter, so an unsupported profile or level returns with the component's
    // MPEG-4 settings untouched.
    err = getVideoProfileLevel(meta, defaultProfileLevel, profileLevel);
    if (err != OK)
        return err;
    mpeg4type.eProfile = OMX_VIDEO_MPEG4PROFILETYPE(profileLevel.mProfile);
    mpeg4type.eLevel = OMX_VIDEO_MPEG4LEVELTYPE(profileLevel.mLevel);
    err = mOMX->setParameter(mNode, OMX_IndexParamVideoMpeg4, &mpeg4type, sizeof(mpeg4type));
    OMXC_CHECK(err == OK, UNKNOWN_ERROR);
    // Rate control and error correction are separate OpenMAX parameters and need calls of their
    // own after the codec structure.
    OMXC_CHECK(setupBitRate(bitRate) == OK, UNKNOWN_ERROR);
    OMXC_CHECK(setupErrorCorrectionParameters() == OK, UNKNOWN_ERROR);
    return OK;
}

// The H.263 counterpart of the MPEG-4 setup, with the same P picture spacing, profile check, bit
// rate and error correction steps.
status_t omxCodecT::setupH263EncoderParameters(const sp<MetaData> &meta)
{
    int32_t iFramesInterval = 0, frameRate = 0, bitRate = 0;
    bool success = meta->findInt32(android::kKeyBitRate, &bitRate);
    // The lookup stands before && success, so all three keys are read even after a miss. Together
    // with the zero initial values, this makes the log line show exactly what was found.
    success = meta->findInt32(android::kKeyFrameRate, &frameRate) && success;
    success = meta->findInt32(omxkeys::kKeyIFramesInterval, &iFramesInterval) && success;
    ALOGI("%s, bitrate is %d, framerate is %d, framesinterval is %d", __PRETTY_FUNCTION__, bitRate, frameRate,
          iFramesInterval);
    OMXC_CHECK(success, UNKNOWN_ERROR);
    OMX_VIDEO_PARAM_H263TYPE h263type;
    InitOMXParams(&h263type);
    h263type.nPortIndex = kPortIndexOutput;
    status_t err = mOMX->getParameter(mNode, OMX_IndexParamVideoH263, &h263type, sizeof(h263type));
    OMXC_CHECK(err == OK, UNKNOWN_ERROR);
    h263type.nAllowedPictureTypes = OMX_VIDEO_PictureTypeI | OMX_VIDEO_PictureTypeP;
    const auto spacing = pFrameSpacing(iFramesInterval, frameRate);
    OMXC_CHECK(spacing.second, UNKNOWN_ERROR);
    h263type.nPFrames = spacing.first;
    // As for the other codecs, a count of 0 must go with intra pictures only. An interval of 0
    // reaches this; one frame per second with an interval of 1 does not, because the spacing check
    // refuses it.
    if (h263type.nPFrames == 0)
        h263type.nAllowedPictureTypes = OMX_VIDEO_PictureTypeI;
    h263type.nBFrames = 0;
    CodecProfileLevel defaultProfileLevel, profileLevel;
    defaultProfileLevel.mProfile = h263type.eProfile;
    defaultProfileLevel.mLevel = h263type.eLevel;
    err = getVideoProfileLevel(meta, defaultProfileLevel, profileLevel);
    if (err != OK)
        return err;
    h263type.eProfile = OMX_VIDEO_H263PROFILETYPE(profileLevel.mProfile);
    h263type.eLevel = OMX_VIDEO_H263LEVELTYPE(profileLevel.mLevel);
    h263type.bPLUSPTYPEAllowed = OMX_FALSE;
    h263type.bForceRoundingTypeToZero = OMX_FALSE;
    h263type.nPictureHeaderRepetition = 0;
    h263type.nGOBHeaderInterval = 0;
    err = mOMX->setParameter(mNode, OMX_IndexParamVideoH263, &h263type, sizeof(h263type));
    OMXC_CHECK(err == OK, UNKNOWN_ERROR);
    OMXC_CHECK(setupBitRate(bitRate) == OK, UNKNOWN_ERROR);
    OMXC_CHECK(setupErrorCorrectionParameters() == OK, UNKNOWN_ERROR);
    return OK;
}

}  // namespace velotra
