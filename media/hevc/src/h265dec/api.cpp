// Exported entry points that are not the decoding road: version, commands,
// and the log-line prefix every stage writes through.
#include <cstring>

#include "srn_internal.h"

namespace {

// 73 characters: module, branch, feature set, then the build date.
#define SRN_VERSION_HEAD "SORNET_H265DEC_MAIN_V1.0_MAIN-MSP_420_8BIT_WPP_TILES_MT_BUILD_"
// __DATE__ always has 11 characters, which with the 62 of the head gives the fixed length asserted
// below.
constexpr char kVersion[] = SRN_VERSION_HEAD __DATE__;
static_assert(sizeof(kVersion) - 1 == RUXA_H265_VERSION_LENGTH, "version text is 73 characters");

} // namespace

// Writes only the start of a log line: time, level and source line, plus the function name for
// errors, warnings and call traces. st->pfnLog is called unchecked, so it must be set.
void srnLogPrefix(const RuxaH265DecState *st, int level, int line, const char *func)
{
    uint64_t t = RUXA_TimeGetTickCount();
    uint32_t sec = (uint32_t)(t / 1000000u);
    // Only the low 32 bits are used, yet unsigned wraparound still yields the remainder: t =
    // 5000123456 gives sec 5000 and usec 123456.
    uint32_t usec = (uint32_t)t - 1000000u * sec;
    st->pfnLog(st->pLogContext, "[%u:%6u]", sec, usec);
    switch (level) {
    case kLogError:
        st->pfnLog(st->pLogContext, "Error    (%4d): %s(), ", line, func);
        break;
    case kLogWarning:
        st->pfnLog(st->pLogContext, "Warning  (%4d): %s(), ", line, func);
        break;
    case kLogInfo:
        st->pfnLog(st->pLogContext, "Info     (%4d): ", line);
        break;
    case kLogDebug:
        st->pfnLog(st->pLogContext, "Debug    (%4d): ", line);
        break;
    default:
        st->pfnLog(st->pLogContext, "Callstack(%4d): [Enter] %s(), ", line, func);
        break;
    }
}

extern "C" int GetLibVersion_H265DEC(char *buffer, int size)
{
    // sizeof counts the terminating zero, so 74 bytes are needed and 73 is refused with nothing
    // written. The cast keeps the comparison signed, so a negative size fails too.
    if (!buffer || size < (int)sizeof(kVersion))
        return RUXA_STATUS_STATE_ERR;
    memcpy(buffer, kVersion, sizeof(kVersion));
    return RUXA_STATUS_NOERR;
}

static int fillSeqInfo(RuxaH265DecState *st, RuxaH265DecParsedSeqInfo *info)
{
    const RuxaH265SPS *sps = st->activeSps;
    // The values exist only once a sequence is active and its working memory is allocated. Until
    // then info is left untouched.
    if (!sps || !info || !st->workingAllocated)
        return RUXA_STATUS_ARG_ERR;
    // The per-sub-layer limits are read at the highest sub-layer, so spsMaxSubLayers must be at
    // least 1.
    int top = sps->spsMaxSubLayers - 1;
    info->width = sps->pic_width_in_luma_samples;
    info->height = sps->pic_height_in_luma_samples;
    info->bufWidth = (int32_t)st->bufWidth;
    info->bufHeight = (int32_t)st->bufHeight;
    info->cropLeft = sps->confWinLeft;
    info->cropTop = sps->confWinTop;
    info->cropWidth = sps->outputWidth;
    info->cropHeight = sps->outputHeight;
    info->profileIdc = sps->ptl.general_profile_idc;
    info->tierFlag = sps->ptl.general_tier_flag;
    info->level = sps->ptl.generalLevel;
    info->neededBuffers = sps->spsMaxDecPicBuffering[top] + 2;
    info->maxDecPicBuffering = sps->spsMaxDecPicBuffering[top];
    info->maxNumReorderPics = sps->sps_max_num_reorder_pics[top];
    info->fieldSeqOutput = (int32_t)sps->fieldSeqOutput;
    return RUXA_STATUS_NOERR;
}

extern "C" int DecoderSendCmd_H265Video(int cmd, void *in, void *out, RuxaH265DecState *st)
{
    if (!st)
        return RUXA_STATUS_ARG_ERR;
    switch (cmd) {
    case RUXA_H265_CMD_GET_SEQ_INFO:
        return fillSeqInfo(st, static_cast<RuxaH265DecParsedSeqInfo *>(out));
    case RUXA_H265_CMD_RELEASE_PICS: {
        // Stands in for the caller's record when out is null, so the release still runs.
        RuxaH265Picture scratch = {nullptr};
        RuxaH265Picture *rec = out ? static_cast<RuxaH265Picture *>(out) : &scratch;
        // Before allocation there is nothing to release, and just the output queue pointer is
        // handed back.
        if (st->workingAllocated)
            appiCheckFreePicBuffer_H265Dec(rec, st, nullptr);
        else
            rec->pOutputQueue = st->outputQueue;
        return RUXA_STATUS_NOERR;
    }
    case RUXA_H265_CMD_REGISTER_BUF:
        return srnRegisterExternal(st, static_cast<RuxaH265DecFrameAddrInfo *>(in));
    // Unknown commands are ignored and still report success, so the return value does not show
    // whether a command is supported.
    default:
        return RUXA_STATUS_NOERR;
    }
}
