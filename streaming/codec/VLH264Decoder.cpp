/*
 * Feeds H.264 access units from a media source to a hardware decoder and hands out the decoded
 * pictures as media buffers that wrap the window's own graphic buffers. start() brings up the
 * source and the decoder library, then readBlock() loops: it pulls a buffer, sorts it by NAL type,
 * parses the SPS, queues the PPS and decodes slices until a picture comes out. Once the SPS is
 * parsed and a window is known, window buffers are dequeued and registered as decoder frames, and
 * one index ties together the decoder frame, window buffer, wrapper and in-use flag. When a
 * consumer releases a picture, signalBufferReturned() dequeues a free window buffer and gives that
 * frame back to the decoder. mLock guards the state, and the library and buffer helpers expect
 * their caller to hold it already.
 */
#include <hardware/gralloc.h>
#include <log/log.h>
#include <tessik.h>
#include <ui/GraphicBuffer.h>
#include <unistd.h>
#include <velotra/MediaManager.h>
#include <velotra/SingletonT.h>
#include <velotra/VLH264Decoder.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

using android::MediaBuffer;
using android::sp;
using android::status_t;

namespace velotra {

namespace {

const char kTag[] = "VLH264Decoder";
// General failure code, kept apart from the small negative codes such as -12 and -61 that the
// helpers return. readBlock() tests for -61 by value, so that number must not be reused for a real
// error.
constexpr status_t kFail = INT32_MIN;
// Metadata keys read by setConfig(): the first holds raw parameter set bytes, the second a window
// pointer. Whoever fills the metadata must use the same codes.
constexpr uint32_t kAvcc = android::FOURCC('a', 'v', 'c', 'c');
constexpr uint32_t kWind = android::FOURCC('w', 'i', 'n', 'd');

}  // namespace

// Joins its own format string to fmt at compile time, so fmt has to be a string literal. It reads
// mPayloadId, so it works only inside member functions; the free function hexDump() calls the log
// function directly.
#define DLOG(prio, fmt, ...)                                                                              \
    __android_log_print(ANDROID_LOG_##prio, kTag, "%s, payload_id:%u, %s" fmt, "IMSVIDEO", mPayloadId,  \
                        __PRETTY_FUNCTION__, ##__VA_ARGS__)

// Log callback handed to the decoder library, with the open log file as ctx. The text is formatted
// here first, because the variable arguments can't be forwarded as they are, and longer messages
// are cut to 511 characters plus the terminator.
static int libLog(void *ctx, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char text[512];
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    // The finished text goes through "%s" so that a percent sign in it isn't read as a format
    // directive a second time.
    return RUXA_Fprintf(ctx, "%s", text);
}

// Logs at most the first 64 bytes, so a large buffer gives a line of no more than 192 hex
// characters after its label. The scratch array of 4 fits exactly two digits, a space and the
// terminator.
static void hexDump(const char *what, const uint8_t *p, size_t n)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < n && i < 64; i++) {
        snprintf(b, sizeof(b), "%02x ", p[i]);
        s += b;
    }
    __android_log_print(ANDROID_LOG_VERBOSE, kTag, "%s %s", what, s.c_str());
}

// The wrappers are made once, with no graphic buffer inside, and live as long as the decoder
// object. registerOutputFrameBuf() later puts a window buffer into each slot it uses, so library
// resets and window changes swap the contents and not the wrappers.
VLH264Decoder::VLH264Decoder(uint32_t payloadId, MediaFormatType, const MediaDescriptionRef &,
                             const sp<android::MediaSource> &source, const sp<android::AMessage> &)
    : mPayloadId(payloadId), mSource(source)
{
    for (auto &b : mOutputFrameBuf) {
        b = new MediaBufferWrapper(sp<android::GraphicBuffer>());
        // As observer, this object gets signalBufferReturned() when the last reference to a
        // picture is released, which is how frames find their way back to the decoder.
        b->setObserver(this);
    }
#ifdef VELOTRA_H264_DEBUG_DUMP
    // The dump files are optional: a failed open is logged and leaves a null handle, and the code
    // that writes to them tests the handle first.
    if (SingletonT<MediaManager>::getInstance()->GetMediaConfig(kConfigDecoderDump) != 0) {
        mDump = true;
        mYuvDump = RUXA_Fopen("/data/h264_yuv_frame_dump.txt", "wb+");
        if (!mYuvDump)
            DLOG(ERROR, ", dump YUV file open fail");
        mSourceDump = RUXA_Fopen("/data/h264_source_frame_dump.txt", "wb+");
        if (!mSourceDump)
            DLOG(ERROR, ", dump source file open fail");
        mLibLog = RUXA_Fopen("/data/kova6410_decoder.log", "w");
        if (!mLibLog)
            __android_log_print(ANDROID_LOG_ERROR, kTag, "%s ,payload_id:%u, %s, kova6410 decoder open fail",
                                "IMSVIDEO", mPayloadId, __PRETTY_FUNCTION__);
    }
#endif
}

VLH264Decoder::~VLH264Decoder()
{
    if (mState != kStopped)
        stop();
    // A picture still held by its consumer keeps its wrapper (and through
    // its graphic buffer the window memory): its last release frees it.
    for (auto &b : mOutputFrameBuf) {
        // The observer is removed before the reference count is looked at, since a picture
        // released later must not call into a destroyed decoder.
        b->setObserver(nullptr);
        if (b->refcount() == 0)
            delete b;
        b = nullptr;
    }
    for (void *f : {mSourceDump, mYuvDump, mLibLog})
        if (f)
            RUXA_Fclose(f);
    mWindow.clear();
    mSource.clear();
}

// Gives a null pointer in every state, so callers must not expect format data from here.
sp<android::MetaData> VLH264Decoder::getFormat() { return sp<android::MetaData>(); }

// The timeout passed on is just logged by readBlock(); how long a call takes depends on the
// source's own read.
status_t VLH264Decoder::read(MediaBuffer **buffer, const ReadOptions *) { return readBlock(buffer, -1); }

// Does its work only in the kCreated state. In another state it logs and returns 0 with nothing
// done, so a stopped decoder isn't started again by this call.
status_t VLH264Decoder::start(android::MetaData *)
{
    android::Mutex::Autolock l(mLock);
    if (mState != kCreated) {
        DLOG(WARN, ", flag:%u", mState);
        return 0;
    }
    status_t res = mSource.get() ? mSource->start(nullptr) : kFail;
    if (res != 0) {
        DLOG(ERROR, ", res:%d, media source start fail", res);
        return res;
    }
    res = initLib();
    if (res != 0) {
        DLOG(ERROR, ", res:%d, init Ruxa decoder lib fail", res);
        // initLib() can fail halfway, with some structures allocated and no decoder handle.
        // releaseLib() copes with that partial state, so no separate cleanup is needed here.
        releaseLib();
        return res;
    }
    mState = kRunning;
    return 0;
}

// Pauses the source and leaves the library, the parameter sets and the registered buffers as they
// are, so resume() has nothing to rebuild. If the source refuses, the state stays kRunning.
status_t VLH264Decoder::pause()
{
    mLock.lock();
    if (mState != kRunning) {
        DLOG(WARN, ", flag:%u", mState);
        mLock.unlock();
        return 0;
    }
    // The lock is let go around the source's pause(), so readBlock() and signalBufferReturned()
    // can take it in the meantime.
    mLock.unlock();
    status_t res = mSource->pause();
    if (res != 0) {
        DLOG(ERROR, " res:%d, media source pause fail", res);
        return res;
    }
    android::Mutex::Autolock l(mLock);
    mState = kPaused;
    DLOG(INFO, ", total frames:%u, sucess frames:%u, error frames:%u, omit frames:%u",
         mSuccessFrames + mErrorFrames + mOmittedFrames, mSuccessFrames, mErrorFrames, mOmittedFrames);
    return 0;
}

status_t VLH264Decoder::resume()
{
    android::Mutex::Autolock l(mLock);
    if (mState != kPaused) {
        DLOG(WARN, ", flag:%u", mState);
        return 0;
    }
    // The source is resumed through its start(), the same call that start() makes.
    status_t res = mSource->start(nullptr);
    if (res != 0) {
        DLOG(ERROR, " res:%d, media source resume fail", res);
        return res;
    }
    mState = kRunning;
    return 0;
}

// Stops the source first, without the lock, and then tears down the decoder under it. If the
// source fails to stop, the method returns early with the library still up and the state
// unchanged.
status_t VLH264Decoder::stop()
{
    mLock.lock();
    if (mState == kStopped) {
        DLOG(WARN, ", flag:%u", mState);
        mLock.unlock();
        return 0;
    }
    mLock.unlock();
    if (mSource.get()) {
        status_t res = mSource->stop();
        if (res != 0) {
            DLOG(ERROR, " res:%d, media source stop fail", res);
            return res;
        }
    }
    android::Mutex::Autolock l(mLock);
    // Must come before the window is cleared: releaseLib() cancels the dequeued buffers and
    // disconnects through mWindow.
    releaseLib();
    mWindow.clear();
    mSpsParsed = mPpsFilled = false;
    mState = kStopped;
    DLOG(INFO, ", total frames:%u, sucess frames:%u, error frames:%u, omit frames:%u",
         mSuccessFrames + mErrorFrames + mOmittedFrames, mSuccessFrames, mErrorFrames, mOmittedFrames);
    return 0;
}

// Accepts either parameter sets or a window. The parameter sets are looked up first and end the
// call, so metadata carrying both applies just the former. A null window pointer is refused like
// missing data.
status_t VLH264Decoder::setConfig(android::MetaData *meta)
{
    android::Mutex::Autolock l(mLock);
    uint32_t type = 0;
    const void *data = nullptr;
    size_t size = 0;
    void *wind = nullptr;
    if (meta && meta->findData(kAvcc, &type, &data, &size)) {
        const uint8_t *p = (const uint8_t *)data;
        // SPS length, SPS, PPS length, PPS; lengths beyond the record are refused.
        if (size < 2)
            return kFail;
        // Lengths are two bytes, low byte first: 0x19 0x00 means 25. For a record of 35 bytes that
        // leaves 35 - 2 - 25 = 8 bytes, enough for the PPS length field and a PPS of at most 35 -
        // 4 - 25 = 6 bytes. The checks run in this order so that the unsigned subtractions can't
        // wrap below zero.
        const size_t spsLen = p[0] | p[1] << 8;
        if (spsLen == 0 || spsLen > size - 2 || size - 2 - spsLen < 2)
            return kFail;
        const uint8_t *q = p + 2 + spsLen;
        const size_t ppsLen = q[0] | q[1] << 8;
        if (ppsLen == 0 || ppsLen > size - 4 - spsLen)
            return kFail;
        // The record holds bare NAL units, so a four-byte start code is put in front of each. The
        // stored sets can then be fed to the decoder as they are, and compared byte for byte with
        // sets that arrive in the stream with the same start code.
        static const uint8_t sc[4] = {0, 0, 0, 1};
        mSps.assign(sc, sc + 4);
        mSps.insert(mSps.end(), p + 2, p + 2 + spsLen);
        mPps.assign(sc, sc + 4);
        mPps.insert(mPps.end(), q + 2, q + 2 + ppsLen);
        DLOG(INFO, ", special info:");
        hexDump("avcc", p, size);
        DLOG(INFO, ", sps:");
        hexDump("sps", mSps.data(), mSps.size());
        DLOG(INFO, ", pps:");
        hexDump("pps", mPps.data(), mPps.size());
        // Clearing both flags makes readBlock() feed the new sets to the decoder ahead of the next
        // slice.
        mSpsParsed = false;
        mPpsFilled = false;
        return 0;
    }
    if (meta && meta->findPointer(kWind, &wind) && wind) {
        sp<android::ANativeWindow> w = static_cast<android::ANativeWindow *>(wind);
        // Buffers must be returned to the window they came from, so they are freed while mWindow
        // still points to the old one. Setting the same window again keeps the registration.
        if (mRegistered && mWindow.get() != w.get())
            freeOutputFrameBuf();
        mWindow = w;
        // If the SPS is already parsed, the frame size is known and buffers can be registered at
        // once. Otherwise parseSeqInfo() does it later, when it finds mWindow set.
        if (!mRegistered && mState == kRunning && mSpsParsed)
            registerOutputFrameBuf();
        return 0;
    }
    DLOG(ERROR, ", should not config here");
    return kFail;
}

// Allocates the bookkeeping structures and the contiguous bitstream buffer, then opens the
// decoder. On failure it leaves what it has made in place for releaseLib() to free.
int VLH264Decoder::initLib()
{
    mInitPar = new _RuxaKova6410DecInitPar();
    mSeqInfo = new _RuxaKova6410DecParsedSeqInfo();
    mStaticMem = new PhyContMemForKova6410();
    mSliceMem = new PhyContMemForKova6410();
    // The trailing parentheses value-initialize the array. One entry per possible frame is needed,
    // because registerOutputFrameBuf() gives the decoder pointers to these entries.
    mFrameMem = new PhyContMemForKova6410[kMaxFrameBufs]();
    mStaticMem->size = kStaticBufSize;
    mStaticMem->align = 8;
    if (kova6410_os_api_pcontmem_alloc(mStaticMem) != 0 || mStaticMem->phyAddr == 0) {
        DLOG(ERROR, " res:%d, Allocate static stream buffer fail!", -12);
        return -12;
    }
    _RuxaKova6410DecInitPar &p = *mInitPar;
    p.phyAddrStaticBitstreamBuf = mStaticMem->phyAddr;
    p.virAddrStaticBitstreamBuf = mStaticMem->virAddr;
    p.StaticBitstreamBufSize = kStaticBufSize;
    p.VideoStreamFormat = 5;
    p.DynamicClkEnable = 1;
    p.MultiInstanceSync = 1;
    p.SecAXIDisable = 1;
    __android_log_print(ANDROID_LOG_VERBOSE, kTag,
                        "************ Found printKova6410InitInfo(%s,payload_id:%d) as below *************",
                        __PRETTY_FUNCTION__, (int)mPayloadId);
    __android_log_print(ANDROID_LOG_VERBOSE, kTag, "  .StaticBitstreamBufSize     =%u", p.StaticBitstreamBufSize);
    // The library logs through libLog() just when dumping is on and the log file opened; otherwise
    // both log fields stay null.
    RuxaKova6410Callbacks cb{RUXA_MemMalloc, RUXA_MemFree, nullptr, nullptr};
    if (mDump && mLibLog) {
        cb.log = libLog;
        cb.logContext = mLibLog;
    }
    uint32_t out[KOVA6410_DEC_OUTPUT_WORDS] = {};
    const int res = DecoderInitAlloc_Kova6410(mInitPar, &cb, out, &mHandle);
    if (res != 0) {
        DLOG(ERROR, " res:%d, init decoder fail!", res);
        return kFail;
    }
    // A fresh decoder has no reference pictures, so slices are skipped until the next IDR. This
    // also applies after resetLib(), which comes through here.
    mIdrSeen = false;
    return 0;
}

// Takes down whatever initLib() and registration have built. Because each pointer is tested or
// safe to delete as null, and is nulled at the end, a second call does nothing.
int VLH264Decoder::releaseLib()
{
    // Goes first, because it still needs mSliceMem, which is deleted further down.
    if (mRegistered)
        freeOutputFrameBuf();
    if (mHandle)
        DecoderFree_Kova6410(&mHandle);
    mHandle = nullptr;
    // The decoder was given the address of this memory, so it is freed only after the decoder
    // itself. A nonzero physical address is the sign that the allocation succeeded.
    if (mStaticMem && mStaticMem->phyAddr)
        kova6410_os_api_pcontmem_free(mStaticMem);
    delete mInitPar;
    delete mSeqInfo;
    delete mStaticMem;
    delete mSliceMem;
    delete[] mFrameMem;
    mInitPar = nullptr;
    mSeqInfo = nullptr;
    mStaticMem = mSliceMem = mFrameMem = nullptr;
    return 0;
}

// Rebuilds the decoder for a new SPS. readBlock() calls it with mLock held, so other methods that
// need the lock wait through the 100 ms pause as well.
int VLH264Decoder::resetLib()
{
    releaseLib();
    usleep(100000);
    const int res = initLib();
    if (res != 0) {
        DLOG(ERROR, " res:%d, init Ruxa decoder lib fail", res);
        return res;
    }
    // The new decoder has seen neither parameter set, so both must be sent again before a slice is
    // decoded.
    mSpsParsed = mPpsFilled = false;
    return 0;
}

// Appends bytes to the decoder's bitstream buffer, which is used as a ring. Empty input succeeds
// without touching the decoder; a full buffer gives -12 and a missing decoder kFail.
int VLH264Decoder::fillDataToInputStaticBuf(const uint8_t *data, uint32_t size)
{
    if (size == 0)
        return 0;
    if (!mHandle)
        return kFail;
    uint8_t *wr = nullptr;
    uint32_t freeBytes = 0;
    int res = DecoderGetStaticStmBufInfo_Kova6410(mHandle, 0, &wr, &freeBytes, 0, 0);
    if (res != 0) {
        DLOG(ERROR, " res:%d, get static buff info fail!", res);
        return kFail;
    }
    if (freeBytes == 0 || size > freeBytes) {
        DLOG(WARN, " res:%d, Kova6410-fill-data-warning : EmptySpaceSz=%d!", res, (int)freeBytes);
        if (freeBytes == 0)
            return -12;
        size = freeBytes;
    }
    uint8_t *base = (uint8_t *)mStaticMem->virAddr;
    // Room from the write position to the end of the ring. With 100 bytes left there and 300 to
    // write, 100 go to the end and the other 200 to the start of the buffer. This relies on wr
    // pointing into mStaticMem.
    const uint32_t toEnd = (uint32_t)(base + kStaticBufSize - wr);
    if (toEnd < size) {
        RUXA_Memcpy(wr, data, toEnd);
        RUXA_Memcpy(base, data + toEnd, size - toEnd);
    } else {
        RUXA_Memcpy(wr, data, size);
    }
    // The copy alone changes nothing for the decoder; this call tells it how many bytes were
    // added.
    res = DecoderStaticStmBufDataFilled_Kova6410(mHandle, size);
    if (res != 0) {
        DLOG(ERROR, " res:%d, fill static data fail!", res);
        return kFail;
    }
    return 0;
}

// Sends the stored SPS to the decoder and reads back the picture size, crop and frame count into
// mSeqInfo, which registration, window setup and dumping all use afterwards.
int VLH264Decoder::parseSeqInfo()
{
    int res = fillDataToInputStaticBuf(mSps.data(), (uint32_t)mSps.size());
    if (res != 0) {
        DLOG(ERROR, " res:%d, fill data to input static buf fail!", res);
        return kFail;
    }
    // Short parameter sets are filled up with zeros to 512 bytes before parsing. An SPS of 29
    // bytes, start code included, is followed by 483 zeros; one of 512 bytes or more gets none.
    if (mSps.size() < 512) {
        std::vector<uint8_t> zeros(512 - mSps.size());
        res = fillDataToInputStaticBuf(zeros.data(), (uint32_t)zeros.size());
        if (res != 0) {
            DLOG(ERROR, " res:%d, fill padding data to input static buf fail!", res);
            return kFail;
        }
    }
    res = DecoderParseSeqHeader_Kova6410(mHandle, mSeqInfo);
    switch (res) {
    case 0: {
        const _RuxaKova6410DecParsedSeqInfo &s = *mSeqInfo;
        __android_log_print(ANDROID_LOG_VERBOSE, kTag,
                            "************ Found RuxaKova6410DecParsedSeqInfo(%s,payload_id:%d) as below *************",
                            __PRETTY_FUNCTION__, (int)mPayloadId);
        __android_log_print(ANDROID_LOG_VERBOSE, kTag,
                            "  .FrameAlignedWidth     =%d\n  .FrameAlignedHeight     =%d\n  .FrameROI     =%d,%d,%d,%d\n"
                            "  .MinFrameBufferCount     =%d",
                            s.FrameAlignedWidth, s.FrameAlignedHeight, s.FrameROI.x, s.FrameROI.y, s.FrameROI.width,
                            s.FrameROI.height, s.MinFrameBufferCount);
        __android_log_print(ANDROID_LOG_VERBOSE, kTag, "******************************************************");
        // Without a window the SPS still counts as parsed. readBlock() tests mRegistered on its
        // own and drops slices until setConfig() supplies a window and buffers are registered.
        if (mWindow.get())
            registerOutputFrameBuf();
        mSpsParsed = true;
        return 0;
    }
    case 5:
        DLOG(ERROR, " res:%d, parse sequence header need more input data!", res);
        return kFail;
    // Passed on as -12, apart from kFail. Both are nonzero, which is the test readBlock() makes.
    case -11:
        DLOG(ERROR, " res:%d, parse sequence fail, probably not enough data in bitstream, try again!", res);
        return -12;
    case -10:
        DLOG(ERROR, " res:%d, not supportted parse sequence!", res);
        return kFail;
    default:
        DLOG(ERROR, " res:%d, fatal fail!", res);
        return kFail;
    }
}

// Prepares the window for the decoder's buffers and must run before the first dequeue, since size,
// format, usage and count decide what dequeueBuffer() hands out. w and h are the visible size and
// go into the crop.
int VLH264Decoder::configureWindow(int w, int h, int format)
{
    android::ANativeWindow *win = mWindow.get();
    int res = win->connect(android::NATIVE_WINDOW_API_MEDIA);
    if (res != 0) {
        DLOG(ERROR, " res:%d, connect window fail!", res);
        return res;
    }
    if ((res = win->setScalingMode(android::NATIVE_WINDOW_SCALING_MODE_SCALE_TO_WINDOW)) != 0) {
        DLOG(ERROR, " res:%d, scaling window mode fail!", res);
        return res;
    }
    // The buffers hold the whole aligned picture; the crop shows the visible part.
    const _RuxaKova6410DecParsedSeqInfo &s = *mSeqInfo;
    if ((res = win->setBuffersGeometry(s.FrameAlignedWidth, s.FrameAlignedHeight, format)) != 0 ||
        (res = win->setUsage(android::GRALLOC_USAGE_HW_TEXTURE | android::GRALLOC_USAGE_EXTERNAL_DISP)) != 0) {
        DLOG(ERROR, " res:%d, set window usage fail!", res);
        return res;
    }
    int minUndequeued = 0;
    if ((res = win->query(android::NATIVE_WINDOW_MIN_UNDEQUEUED_BUFFERS, &minUndequeued)) != 0) {
        DLOG(ERROR, " res:%d, query window fail!", res);
        return res;
    }
    // The decoder keeps mBufferCount buffers dequeued at once, while the window wants some of its
    // own left over. With a minimum of 2 undequeued and 6 decoder frames, 8 buffers are requested.
    if ((res = win->setBufferCount(minUndequeued + (int)mBufferCount)) != 0) {
        DLOG(ERROR, " res:%d, set buffer count fail!", res);
        return res;
    }
    // Right and bottom are edges, not sizes. A 1920x1088 aligned picture with a visible area of
    // 1920x1080 at 0,0 gives the crop 0, 0, 1920, 1080.
    android::android_native_rect_t crop{s.FrameROI.x, s.FrameROI.y, s.FrameROI.x + w, s.FrameROI.y + h};
    win->setCrop(&crop);
    DLOG(INFO, ", native_window_set_crop, left:%d, top:%d, right:%d, botton:%d", crop.left, crop.top, crop.right,
         crop.bottom);
    return 0;
}

// Dequeues window buffers and registers them with the decoder as its frame memory, so pictures are
// decoded straight into what the window shows. An earlier registration is undone first. It needs a
// window, an open decoder and a filled mSeqInfo.
int VLH264Decoder::registerOutputFrameBuf()
{
    if (mRegistered)
        freeOutputFrameBuf();
    if (!mWindow.get() || !mHandle)
        return kFail;
    const _RuxaKova6410DecParsedSeqInfo &s = *mSeqInfo;
    // The count is held between 1 and kMaxFrameBufs, the size of the address array below and of
    // mFrameMem.
    mBufferCount = s.MinFrameBufferCount < 1 ? 1 : (uint32_t)s.MinFrameBufferCount;
    if (mBufferCount > kMaxFrameBufs) {
        DLOG(WARN, ", Too many frame buffer, Kova6410 decoder only support at most 32 frame buffer!");
        mBufferCount = kMaxFrameBufs;
    }
    configureWindow(s.FrameROI.width, s.FrameROI.height, android::HAL_PIXEL_FORMAT_YCbCr_420_P);
    const gralloc_module_t *gralloc = nullptr;
    if (hw_get_module(GRALLOC_HARDWARE_MODULE_ID, &gralloc) != 0) {
        DLOG(ERROR, ", Cannot load module GRALLOC_HARDWARE_MODULE_ID!");
        return kFail;
    }
    const uint32_t W = (uint32_t)s.FrameAlignedWidth, H = (uint32_t)s.FrameAlignedHeight;
    RuxaKova6410DecFrameAddrInfo addr[kMaxFrameBufs] = {};
    mWindowBufs.assign(mBufferCount, nullptr);
    for (uint32_t i = 0; i < mBufferCount; i++) {
        sp<android::ANativeWindowBuffer> nb;
        int res = mWindow->dequeueBuffer(&nb);
        if (res != 0 || !nb.get()) {
            DLOG(ERROR, " res:%d, Surface dequeue buffer fail!", res);
            // Slots from i on are still null in mWindowBufs, and freeOutputFrameBuf() passes over
            // them when it cancels.
            mBufferCount = i;
            mRegistered = true;  // so the buffers taken so far go back
            freeOutputFrameBuf();
            return kFail;
        }
        DLOG(VERBOSE, ", width(%d), height(%d), stride(%d), format(%d), handle(%p)", nb->width, nb->height,
             nb->stride, nb->format, nb->handle);
        // From here on, slot i stands for the same frame in mWindowBufs, mOutputFrameBuf,
        // mFrameMem, mInUse and the decoder's own numbering. decodeFrame() and
        // signalBufferReturned() depend on this match.
        mWindowBufs[i] = nb;
        mOutputFrameBuf[i]->setGraphicBuffer(new android::GraphicBuffer(
            (uint32_t)nb->width, (uint32_t)nb->height, nb->format, nb->usage, (uint32_t)nb->stride, nb->handle, nb));
        uint32_t phys = 0;
        if (gralloc->perform(gralloc, GRALLOC_PERFORM_GET_PHYS_ADDR, nb->handle, &phys) != 0)
            phys = 0;
        // The decoder receives the address of this entry, so it has to be an element of mFrameMem,
        // which lives until after the decoder is freed, and not a local.
        PhyContMemForKova6410 &m = mFrameMem[i];
        m = PhyContMemForKova6410{};
        m.phyAddr = phys;
        m.size = W * H + 2 * (W * H / 4);
        m.align = 8;
        // The three planes lie one after the other. For 1920x1088 the luma takes 2088960 bytes and
        // each chroma plane 522240, so the planes start at phys, phys + 2088960 and phys +
        // 2611200, and the total is 3133440.
        addr[i] = {phys, phys + W * H, phys + W * H + W * H / 4, 0, 0, 0, &m};
        mInUse[i] = false;
        DLOG(VERBOSE, ", RuxaKova6410DecFrameAddrInfo[%d].phyY=(0x%x)", (int)i, addr[i].phyY);
    }
    RuxaKova6410SliceSaveBuf slice{0, nullptr, 0};
    // The recommended size is in units of 1024 bytes, so 80 means 81920. A value of zero or less,
    // or above 16384, leaves the slice buffer empty and allocates nothing.
    if (s.H264_RecommendedSliceSaveBufSize > 0 && s.H264_RecommendedSliceSaveBufSize <= 16384) {
        mSliceMem->size = (uint32_t)s.H264_RecommendedSliceSaveBufSize * 1024;
        mSliceMem->align = 8;
        if (kova6410_os_api_pcontmem_alloc(mSliceMem) != 0 || mSliceMem->phyAddr == 0) {
            DLOG(ERROR, " res:%d, Allocate static stream buffer fail!", -12);
            mRegistered = true;
            freeOutputFrameBuf();
            return -12;
        }
        slice = {mSliceMem->phyAddr, mSliceMem->virAddr, mSliceMem->size};
    }
    // Set before the decoder call, because freeOutputFrameBuf() returns at once when the flag is
    // false and the failure path below relies on it to return the buffers.
    mRegistered = true;
    int res = DecoderRegisterFrameBufs_Kova6410(mHandle, addr, mBufferCount, 0, &slice);
    if (res != 0) {
        DLOG(ERROR, " res:%d, DecoderRegisterFrameBufs_Kova6410 fail!", res);
        freeOutputFrameBuf();
        return kFail;
    }
    // The same call signalBufferReturned() makes for a frame that has come back; here it is made
    // once per index before the first decode.
    for (uint32_t i = 0; i < mBufferCount; i++)
        if ((res = DecoderFrameDisplayed_Kova6410(mHandle, i)) != 0)
            DLOG(ERROR, " index:%u res:%d, DecoderFrameDisplayed_Kova6410 fail!", i, res);
    return 0;
}

// Returns the window buffers and disconnects, carrying on past errors so that one failure doesn't
// strand the rest; the result is kFail if a step failed. The window must still be set while
// buffers are held.
int VLH264Decoder::freeOutputFrameBuf()
{
    if (!mRegistered) {
        DLOG(WARN, ", Do not alloc output buf, do need free!");
        return 0;
    }
    if (mSliceMem && mSliceMem->phyAddr)
        kova6410_os_api_pcontmem_free(mSliceMem);
    int status = 0;
    for (uint32_t i = 0; i < mWindowBufs.size(); i++) {
        // Buffers marked in use are with the consumer and aren't ours to cancel, so just the ones
        // the decoder holds go back.
        if (mWindowBufs[i].get() && !mInUse[i]) {
            int res = mWindow->cancelBuffer(mWindowBufs[i]);
            if (res != 0 && status == 0) {
                DLOG(ERROR, " res:%d, Surface cancel buffer fail!", res);
                status = kFail;
            }
        }
        // A picture still out keeps its graphic buffer until released.
        if (!mInUse[i] && mOutputFrameBuf[i]->refcount() == 0)
            mOutputFrameBuf[i]->setGraphicBuffer(sp<android::GraphicBuffer>());
        mInUse[i] = false;
    }
    mWindowBufs.clear();
    // The spare buffer set aside by signalBufferReturned() is also dequeued from this window, so
    // it has to go back before the disconnect.
    if (mRemainBuffer.get()) {
        int res = mWindow->cancelBuffer(mRemainBuffer);
        if (res != 0 && status == 0) {
            DLOG(ERROR, " res:%d, Surface cancel remian buffer fail!", res);
            status = kFail;
        }
        mRemainBuffer.clear();
    }
    int res = mWindow.get() ? mWindow->disconnect(android::NATIVE_WINDOW_API_MEDIA) : 0;
    if (res != 0 && status == 0) {
        DLOG(ERROR, " res:%d, Surface disconnect fail!", res);
        status = kFail;
    }
    mRegistered = false;
    mBufferCount = 0;
    return status;
}

// The type of the buffer's first NAL unit, past any SEI or access unit
// delimiters that lead it: an access unit that opens with an SEI (x264
// puts one before its first IDR) is taken by its slices.
uint32_t VLH264Decoder::frameType(const uint8_t *p, size_t n)
{
    size_t at = 0;
    // Skips a four- or three-byte start code; without one, the first byte is taken as the NAL
    // header. An empty buffer yields type 0.
    if (n >= 5 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1)
        at = 4;
    else if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1)
        at = 3;
    // The low five bits of the header are the type: 0x67 gives 7, 0x68 gives 8, 0x65 gives 5 and
    // 0x41 gives 1.
    uint32_t type = n > at ? p[at] & 0x1f : 0;
    // For 00 00 00 01 06 ... 00 00 01 65 the type starts as 6, the scan finds the second start
    // code, and 0x65 turns it into 5, which ends the loop. A four-byte start code is matched by
    // its last three bytes. If nothing usable follows, the type stays 6 or 9.
    for (size_t i = at + 1; (type == 6 || type == 9) && i + 3 < n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            const uint32_t next = p[i + 3] & 0x1f;
            if (next != 0 && next != 6 && next != 9 && next <= 12)
                type = next;
            else if (next != 6 && next != 9)
                break;
            // Together with the loop's own step this moves on to the header byte just read.
            i += 2;
        }
    if (type > 12) {
        DLOG(WARN, ", receive one frame NAL type : %u > %u", type, 12u);
        DLOG(WARN, ", frame length = %d, front 10 byts of frame:", (int)n);
        hexDump("frame", p, n < 10 ? n : 10);
    }
    return type;
}

// Appends one raw picture to the dump file. Frames follow each other without headers, so at
// 1920x1088 each takes 3133440 bytes. The index must be a registered one, which decodeFrame() has
// checked.
void VLH264Decoder::dumpYuv(uint32_t index)
{
    if (!mYuvDump) {
        DLOG(ERROR, ", Dump YUV frame fail!");
        return;
    }
    const gralloc_module_t *g = nullptr;
    if (hw_get_module(GRALLOC_HARDWARE_MODULE_ID, &g) != 0) {
        DLOG(ERROR, ", Cannot load module GRALLOC_HARDWARE_MODULE_ID!");
        return;
    }
    const void *h = mWindowBufs[index]->handle;
    void *v = nullptr;
    const _RuxaKova6410DecParsedSeqInfo &s = *mSeqInfo;
    if (g->lock(g, h, 0, 0, 0, s.FrameROI.width, s.FrameROI.height, &v) != 0)
        return;
    const size_t W = (size_t)s.FrameAlignedWidth, H = (size_t)s.FrameAlignedHeight;
    const uint8_t *y = (const uint8_t *)v;
    // The whole aligned planes; the crop offsets are recorded by the window.
    RUXA_Fwrite(y, 1, W * H, mYuvDump);
    RUXA_Fwrite(y + W * H, 1, W * H / 4, mYuvDump);
    RUXA_Fwrite(y + W * H + W * H / 4, 1, W * H / 4, mYuvDump);
    g->unlock(g, h);
}

// Queues one access unit and runs the decoder once. A return of 0 doesn't promise a picture: *pic
// stays null unless a frame came out. The input buffer isn't released here; readBlock() does that
// on both success and failure.
int VLH264Decoder::decodeFrame(MediaBuffer *in, MediaBufferWrapper **pic)
{
    *pic = nullptr;
    int res = fillDataToInputStaticBuf((const uint8_t *)in->data() + in->range_offset(),
                                       (uint32_t)in->range_length());
    if (res != 0) {
        DLOG(INFO, " res:%d, fill padding data to input static buf fail!", res);
        return kFail;
    }
    uint32_t out[KOVA6410_DEC_OUTPUT_WORDS] = {};
    const int status = DecodeFrame_Kova6410(mHandle, 0, out, 0);
    switch (status) {
    case RUXA_STATUS_NOERR:
        DLOG(WARN, ", case RUXA_STATUS_NOERR");
        return 0;
    case RUXA_STATUS_NEED_INPUT:
        DLOG(INFO, ", case RUXA_STATUS_NEED_INPUT");
        // No picture yet, but no error either; readBlock() lets this value through and reads the
        // next buffer.
        return -61;
    case RUXA_STATUS_FRAME_DECODED: {
        const uint32_t index = out[0];
        DLOG(INFO, ", decoder frame success, index=%u", index);
        // An index outside the registered range, or one whose picture is still with the consumer,
        // must not be handed out: it would reach past the slots or share one buffer between two
        // pictures.
        if (index >= mBufferCount || mInUse[index]) {
            DLOG(ERROR, ", index %u output buff is used, it is error", index);
            return RUXA_STATUS_FRAME_DECODED;
        }
        // The flag stays set until signalBufferReturned() sees the buffer again or the buffers are
        // freed. The added reference belongs to whoever receives the picture.
        mInUse[index] = true;
        mOutputFrameBuf[index]->add_ref();
        *pic = mOutputFrameBuf[index];
        if (mDump)
            dumpYuv(index);
        return 0;
    }
    case RUXA_STATUS_OUTPUT_DATA:
        DLOG(ERROR, ", case RUXA_STATUS_OUTPUT_DATA");
        return status;
    case RUXA_STATUS_BUFFER_FULL:
        DLOG(ERROR, ", case RUXA_STATUS_BUFFER_FULL");
        return status;
    case RUXA_STATUS_WAIT_FOR_EVENT:
        DLOG(ERROR, ", case RUXA_STATUS_WAIT_FOR_EVENT");
        return status;
    case RUXA_STATUS_NOTSUPPORTED_ERR:
        DLOG(ERROR, ", case RUXA_STATUS_NOTSUPPORTED_ERR");
        return status;
    case RUXA_STATUS_TIMEOUT_ERR:
        DLOG(ERROR, ", case RUXA_STATUS_TIMEOUT_ERR");
        return status;
    case RUXA_STATUS_FRAME_ERR:
        DLOG(ERROR, ", case RUXA_STATUS_FRAME_ERR");
        return status;
    case RUXA_STATUS_BS_END:
        DLOG(ERROR, ", case RUXA_STATUS_BS_END");
        return status;
    default:
        DLOG(ERROR, " codecret:%u", (uint32_t)status);
        return status;
    }
}

// Keeps consuming input until a picture is ready or something fails, so one call may swallow an
// SPS, a PPS and several slices. On success the caller owns a reference to *out; on failure *out
// is null.
status_t VLH264Decoder::readBlock(MediaBuffer **out, int64_t timeoutUs)
{
    DLOG(VERBOSE, ", waiteMs=%lld", (long long)timeoutUs);
    *out = nullptr;
    for (;;) {
        MediaBuffer *in = nullptr;
        // Read without the lock, so pause(), stop() and setConfig() can go ahead while the source
        // has nothing to give. That is why the state is tested only afterwards, once the lock is
        // taken.
        status_t err = mSource.get() ? mSource->read(&in, nullptr) : kFail;
        bool locked = false;
        MediaBufferWrapper *pic = nullptr;
        // Common exit for errors. It captures by reference, so it sees whether the lock is held
        // and whether there is an input buffer at the moment it is called.
        auto fail = [&]() -> status_t {
            if (locked)
                mLock.unlock();
            if (in)
                in->release();
            *out = nullptr;
            mErrorFrames++;
            return kFail;
        };
        if (err != 0) {
            DLOG(ERROR, ", err=%d, media source read error ", err);
            return fail();
        }
        if (!in || in->range_length() == 0) {
            DLOG(ERROR, ", inbuffer=%p, inbufer is error", (void *)in);
            return fail();
        }
        mLock.lock();
        locked = true;
        if (mState != kRunning) {
            DLOG(ERROR, ", decoder is not executing");
            return fail();
        }
        const uint8_t *p = (const uint8_t *)in->data() + in->range_offset();
        const size_t n = in->range_length();
        // The cast is unchecked: the source must deliver MediaBufferWrapper objects, since their
        // info() is read below.
        MediaBufferWrapper *inw = static_cast<MediaBufferWrapper *>(in);
        if (mDump && mSourceDump)
            RUXA_Fwrite(p, 1, n, mSourceDump);
        const uint32_t type = frameType(p, n);
        if (type == 7) {
            hexDump("sps", p, n);
            // An encoder may repeat its SPS; an identical one is ignored, which avoids a full
            // decoder reset. The start code is part of the comparison.
            if (mSpsParsed && mSps.size() == n && memcmp(mSps.data(), p, n) == 0) {
                DLOG(WARN, ", the sps is same with pre sps, do not need parse again!");
            } else {
                // A decoder that has already parsed an SPS is rebuilt before it gets a different
                // one; a fresh one can take it directly. The reset also clears mPpsFilled, so the
                // PPS is sent again even if its bytes haven't changed.
                if (mSpsParsed && resetLib() != 0)
                    return fail();
                mSps.assign(p, p + n);
                int res = parseSeqInfo();
                if (res != 0) {
                    DLOG(ERROR, ", res=%d, media source read error!", res);
                    return fail();
                }
            }
        } else if (type == 8) {
            hexDump("pps", p, n);
            if (mPpsFilled && mPps.size() == n && memcmp(mPps.data(), p, n) == 0) {
                DLOG(WARN, ", the sps is same with pre pps, do not need fill again!");
            } else {
                mPps.assign(p, p + n);
                int res = fillDataToInputStaticBuf(mPps.data(), (uint32_t)mPps.size());
                if (res != 0) {
                    DLOG(ERROR, " res:%d, fill pps buf fail!", res);
                    return fail();
                }
                mPpsFilled = true;
            }
        } else if (type == 1 || type == 5) {
            // Covers parameter sets that came through setConfig() or were cleared by a reset: they
            // are sent just before the first slice that needs them, SPS first. With no SPS stored
            // at all, the slice is an error.
            if (!mSpsParsed) {
                int res = mSps.empty() ? kFail : parseSeqInfo();
                if (res != 0) {
                    DLOG(ERROR, ", res=%d, parse sps fail!", res);
                    return fail();
                }
            }
            if (!mPpsFilled) {
                int res = fillDataToInputStaticBuf(mPps.data(), (uint32_t)mPps.size());
                if (res != 0) {
                    DLOG(ERROR, " res:%d, fill pps buf fail!", res);
                    return fail();
                }
                mPpsFilled = true;
            }
            bool skip = false;
            if (!mRegistered) {
                DLOG(WARN, ", there have no surface, ignor this frame!");
                mOmittedFrames++;
                skip = true;
            }
            // Remembered across frames, since not every input carries orientation. It is read even
            // for a slice about to be skipped, so a later picture still gets the latest value.
            if (inw->info().flag & kMediaInfoCvoValid) {
                mVideoOrientation = inw->info().videoOrientation;
                mVideoFlipped = inw->info().isVideoFlipped;
            }
            if (type == 5) {
                mIdrSeen = true;
            } else if (!mIdrSeen && !skip) {
                DLOG(WARN, ", new init decoder, ignor non I frame!");
                mOmittedFrames++;
                skip = true;
            }
            if (!skip) {
                int res = decodeFrame(in, &pic);
                if (res != 0 && res != -61) {
                    DLOG(ERROR, ", res=%d, deocde frame fail!", res);
                    return fail();
                }
                mSuccessFrames++;
            }
        } else if (type == 11 && mRegistered && mIdrSeen) {
            // End of stream: each one hands out one picture the decoder still holds.
            int res = decodeFrame(in, &pic);
            if (res != 0 && res != -61) {
                DLOG(ERROR, ", res=%d, deocde frame fail!", res);
                return fail();
            }
        } else {
            DLOG(WARN, ", receive don't regonize NAL type (%u).", type);
            mOmittedFrames++;
        }
        if (pic) {
            // The picture takes its details from the input buffer read in this round. Orientation
            // comes from the remembered values, which is why the valid flag is set even when this
            // input had none.
            MediaInfo &o = pic->info();
            const MediaInfo &i = inw->info();
            o.payloadType = i.payloadType;
            o.ssrc = i.ssrc;
            o.span = i.span;
            o.flag = i.flag | kMediaInfoCvoValid;
            o.time = i.time;
            o.asSeq = i.asSeq;
            o.isBackFacingCamera = i.isBackFacingCamera;
            o.isVideoFlipped = mVideoFlipped;
            o.videoOrientation = mVideoOrientation;
            // Converts clock ticks to microseconds: at a rate of 90000, 180000 ticks become 180000
            // * 1000 / 90 = 2000000, or two seconds. The cast makes the product 64-bit, and
            // mClockRate must be at least 1000 or the divisor is zero.
            pic->meta_data()->setInt64(android::kKeyTime,
                                       (int64_t)((uint64_t)i.timestamp * 1000u / (mClockRate / 1000u)));
            DLOG(VERBOSE, ", video orientation = (%d).", mVideoOrientation);
            in->release();
            mLock.unlock();
            *out = pic;
            return 0;
        }
        in->release();
        mLock.unlock();
    }
}

// Runs when a consumer drops its last reference to a picture. The argument is ignored: the method
// asks the window for a free buffer, which may be a different one from that just released, and
// frees the decoder frame it belongs to.
void VLH264Decoder::signalBufferReturned(MediaBuffer *)
{
    {
        android::Mutex::Autolock l(mLock);
        if (mState == kStopped || mState == kPaused || !mWindow.get()) {
            DLOG(WARN, ", before dequeue is stopped and omit this buffer return.");
            return;
        }
    }
    for (;;) {
        sp<android::ANativeWindow> win;
        {
            android::Mutex::Autolock l(mLock);
            // A strong reference of its own keeps the window alive during the dequeue below, which
            // runs without the lock because it may block.
            win = mWindow;
        }
        sp<android::ANativeWindowBuffer> nb;
        int res = win.get() ? win->dequeueBuffer(&nb) : kFail;
        if (res != 0 || !nb.get()) {
            DLOG(WARN, " res:%d, Surface dequeue buffer fail!", res);
            return;
        }
        android::Mutex::Autolock l(mLock);
        // The state may have changed during the dequeue. If the decoder was stopped or paused, or
        // its buffers or window were replaced, the new buffer matches no current slot and goes
        // back to the window it came from.
        if (mState == kStopped || mState == kPaused || !mRegistered || mWindow.get() != win.get()) {
            DLOG(WARN, ", after dequeue is stopped and omit this buffer return.");
            win->cancelBuffer(nb);
            return;
        }
        for (uint32_t i = 0; i < mBufferCount; i++) {
            // Buffers are recognized by their handle, since the dequeued object needn't be the one
            // stored at registration.
            if (mWindowBufs[i]->handle == nb->handle) {
                DLOG(VERBOSE, ", find handle=%p, index=%d", nb->handle, (int)i);
                mInUse[i] = false;
                res = DecoderFrameDisplayed_Kova6410(mHandle, i);
                if (res != 0)
                    DLOG(ERROR, " res:%d, DecoderFrameDisplayed_Kova6410 fail!", res);
                return;
            }
        }
        // Not one of ours: keep it aside (one at most) and try again.
        if (mRemainBuffer.get())
            win->cancelBuffer(mRemainBuffer);
        mRemainBuffer = nb;
    }
}

}  // namespace velotra
