// omxCodecT: component choice, creation and the life cycle (init,
// start, stop, pause, resume, state changes, destruction).
#include "omxCodecT_internal.h"

#include <media/stagefright/ESDS.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/avc_utils.h>
#include <velotra/MediaLog.h>

#include <algorithm>
#include <strings.h>
#include <unistd.h>

namespace velotra {

using android::MetaData;
using android::sp;
using android::status_t;
using android::OK;
using android::UNKNOWN_ERROR;

// Turns a broken invariant into a codec error. Logging at fatal priority through this call does
// not end the process, so it is the move to ERROR that stops further work, and setState wakes the
// threads that wait for progress. ERROR and NODE_FREED are left as they are, so a late failure
// cannot make a freed node look live again.
void omxCodecT::invariantFailed(int line, const char *text)
{
    __android_log_print(ANDROID_LOG_FATAL, LOG_TAG, "codec/omxCodecT:%d %s", line, text);
    if (mState != ERROR && mState != NODE_FREED)
        setState(ERROR);
}

// Decides by name prefix alone. Under OMX.TOLQUIN.VIDEO. a component is software unless HW.
// follows; elsewhere OMX.google. names and names without OMX. are software. So
// OMX.TOLQUIN.VIDEO.HW.PELORNDECODER and OMX.Dravik.mpeg2v.decode both count as hardware. The
// TOLQUIN test has to come first, because the general rule would call its software components
// hardware.
bool omxCodecT::isSoftwareComponent(const char *name)
{
    if (omxc_prefix(name, "OMX.TOLQUIN.VIDEO."))
        return !omxc_prefix(name, "OMX.TOLQUIN.VIDEO.HW.");
    return omxc_prefix(name, "OMX.google.") || !omxc_prefix(name, "OMX.");
}

// Orders software components named OMX. first, then other software, then hardware.
// findMatchingCodecs uses just the sign, asking whether the result is below zero, so 0 and 1 both
// mean "not before". Two hardware components give 0 in both directions, and the stable sort then
// keeps them in codec list order.
int omxCodecT::compareSoftwareComponentsFirst(const CodecNameAndQuirks *a, const CodecNameAndQuirks *b)
{
    const bool aSoft = isSoftwareComponent(a->mName.c_str());
    if (!aSoft)
        return isSoftwareComponent(b->mName.c_str()) ? 1 : 0;
    if (!isSoftwareComponent(b->mName.c_str()))
        return -1;
    if (omxc_prefix(b->mName.c_str(), "OMX."))
        return 0;
    return omxc_prefix(a->mName.c_str(), "OMX.") ? -1 : 1;
}

// Builds the quirk mask by asking the codec list for each named quirk in the table. A quirk the
// list reports under a name that is not in the table is ignored, so a new bit needs a row here
// before Create can act on it.
uint32_t omxCodecT::getComponentQuirks(const android::MediaCodecList *list, size_t index)
{
    static const struct {
        const char *name;
        uint32_t bit;
    } kQuirks[] = {
        {"requires-allocate-on-input-ports", kRequiresAllocateBufferOnInputPorts},
        {"requires-allocate-on-output-ports", kRequiresAllocateBufferOnOutputPorts},
        {"output-buffers-are-unreadable", kOutputBuffersAreUnreadable},
        {"avoid-memcpy-input-recording-frames", kAvoidMemcopyInputRecordingFrames},
    };
    uint32_t quirks = 0;
    for (const auto &q : kQuirks)
        if (list->codecHasQuirk(index, q.name))
            quirks |= q.bit;
    return quirks;
}

// Returns false and leaves *quirks untouched when there is no codec list, no name or no such
// component, so the caller must test the result before using the mask.
bool omxCodecT::findCodecQuirks(const char *componentName, uint32_t *quirks)
{
    const android::MediaCodecList *list = android::MediaCodecList::getInstance();
    if (!list || !componentName)
        return false;
    const ssize_t index = list->findCodecByName(componentName);
    if (index < 0)
        return false;
    *quirks = getComponentQuirks(list, size_t(index));
    return true;
}

// Collects the candidates for Create, in the order in which they will be tried. The result is
// emptied first, so a missing codec list gives an empty vector and not an old one. With both the
// software-only and the hardware-only flag set, each component fails one of the two tests and
// nothing is returned.
void omxCodecT::findMatchingCodecs(const char *mime, bool createEncoder, const char *matchComponentName,
                                   uint32_t flags, android::Vector<CodecNameAndQuirks> *out)
{
    out->clear();
    const android::MediaCodecList *list = android::MediaCodecList::getInstance();
    if (!list)
        return;
    size_t index = 0;
    for (;;) {
        const ssize_t matchIndex = list->findCodecByType(mime, createEncoder, index);
        if (matchIndex < 0)
            break;
        // The next search starts one past this match. It must move on before the filters below,
        // since their continue would otherwise find the same component again without end.
        index = size_t(matchIndex) + 1;
        const char *componentName = list->getCodecName(size_t(matchIndex));
        if (matchComponentName && strcmp(componentName, matchComponentName))
            continue;
        const bool soft = isSoftwareComponent(componentName);
        if (((flags & kSoftwareComponentsOnly) && !soft) || ((flags & kHardwareComponentsOnly) && soft))
            continue;
        CodecNameAndQuirks c;
        c.mName = componentName;
        c.mQuirks = getComponentQuirks(list, size_t(matchIndex));
        out->push(c);
        ALOGV("matching '%s' quirks 0x%08x", componentName, c.mQuirks);
    }
    // The sort is stable, so within each group the preference order of the codec list survives.
    if (flags & kPreferSoftwareComponents)
        std::stable_sort(out->begin(), out->end(), [](const CodecNameAndQuirks &a, const CodecNameAndQuirks &b) {
            return compareSoftwareComponentsFirst(&a, &b) < 0;
        });
}

// Tries the matching components in turn and returns the first one that can be allocated and
// configured, or null if none can. The codec comes back in the LOADED state with its source not
// yet started; start() does the rest.
sp<android::MediaSource> omxCodecT::Create(const sp<android::IOMX> &omx, const sp<MetaData> &meta,
                                           bool createEncoder, const sp<android::MediaSource> &source,
                                           const char *matchComponentName, uint32_t flags,
                                           const sp<android::ANativeWindow> &nativeWindow)
{
    ALOGI("%s", __PRETTY_FUNCTION__);
    if (omx == nullptr || meta == nullptr)
        return nullptr;
    int32_t requiresSecureBuffers;
    // The source's format, not meta, decides on secure input. The value is read only after
    // findInt32 has succeeded, so the uninitialised variable is not used. Codec specific data is
    // ignored in this mode because drainInputBuffer refuses to submit such data through secure
    // buffers.
    if (source != nullptr && source->getFormat() != nullptr &&
        source->getFormat()->findInt32(omxkeys::kKeySecure, &requiresSecureBuffers) && requiresSecureBuffers) {
        flags |= kIgnoreCodecSpecificData | kUseSecureInputBuffers;
    }
    const char *mime;
    if (!meta->findCString(android::kKeyMIMEType, &mime)) {
        __android_log_print(ANDROID_LOG_FATAL, LOG_TAG, "codec/omxCodecT:%d CHECK(success) failed.", __LINE__);
        return nullptr;
    }
    android::Vector<CodecNameAndQuirks> matchingCodecs;
    findMatchingCodecs(mime, createEncoder, matchComponentName, flags, &matchingCodecs);
    if (matchingCodecs.isEmpty()) {
        ALOGV("No matching codecs! (mime: %s, createEncoder: %s, matchComponentName: %s, flags: 0x%x)", mime,
              createEncoder ? "true" : "false", matchComponentName ? matchComponentName : "(null)", flags);
        return nullptr;
    }

    int32_t gmc = 0;
    // Finds the number of GMC warp points for MPEG-4, taking the explicit key first, then the ESDS
    // data, then the raw codec specific data. If none of them is there, or the ESDS cannot be
    // parsed, gmc stays 0 and excludes no component below.
    if (!strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_MPEG4)) {
        uint32_t type;
        const void *data;
        size_t size;
        if (meta->findInt32(omxkeys::kKeyGMCWarpPoints, &gmc)) {
            ALOGD("GMC from Key: %d", gmc);
        } else if (meta->findData(omxkeys::kKeyESDS, &type, &data, &size)) {
            android::ESDS esds(data, size);
            const void *csd;
            size_t csdSize;
            if (esds.InitCheck() == OK && esds.getCodecSpecificInfo(&csd, &csdSize) == OK) {
                gmc = android::ParseMPEG4GMCWarpPoint(static_cast<const uint8_t *>(csd), csdSize);
                ALOGD("GMC from codec specific data: %d", gmc);
            }
        } else if (meta->findData(omxkeys::kKeyRawCodecSpecificData, &type, &data, &size)) {
            gmc = android::ParseMPEG4GMCWarpPoint(static_cast<const uint8_t *>(data), size);
            ALOGD("GMC from codec specific data: %d", gmc);
        } else {
            ALOGD("No GMC Info");
        }
    }
    // Here -1 stands for "not known". Only an explicit 1 rules out a component below, so a stream
    // without the key is still offered to all candidates.
    int32_t h263Advanced = -1;
    if (!strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_H263)) {
        if (meta->findInt32(omxkeys::kKeyH263Advanced, &h263Advanced))
            ALOGD("H.263 has advanced features: %d", h263Advanced);
        else
            ALOGD("Could not get H.263 advanced feature info.");
    }

    // One observer serves all attempts. It has to exist before the node, as allocateNode takes it,
    // while the codec needs the node first. Messages that arrive before setCodec find no target
    // and are dropped.
    sp<omxCodecTObserver> observer = new omxCodecTObserver;
    for (size_t i = 0; i < matchingCodecs.size(); ++i) {
        android::String8 componentName = matchingCodecs[i].mName;
        const uint32_t quirks = matchingCodecs[i].mQuirks;
        if (flags & kUseSecureInputBuffers)
            componentName = android::String8::format("%s.secure", componentName.c_str());
        const char *name = componentName.c_str();
        const bool kova = !strcmp(name, "OMX.TOLQUIN.VIDEO.HW.KOVA6410DECODER");
        const bool pelorn = !strcmp(name, "OMX.TOLQUIN.VIDEO.HW.PELORNDECODER");
        // The first decoder copes with one warp point, the second with none. With gmc 1 just the
        // PELORN decoder is skipped, with gmc 2 both are, and with 0 neither is.
        if ((gmc > 1 && kova) || (gmc >= 1 && pelorn)) {
            ALOGD("GMC [%d] not supported by [%s], skip......", gmc, name);
            continue;
        }
        if (h263Advanced == 1 && pelorn) {
            ALOGD("H.263 advanced features not supported by Pelorn dec, skip......");
            continue;
        }
        ALOGV("Attempting to allocate OMX node '%s'", name);
        // Applies to decoders whose client wants to read the pictures: a component with unreadable
        // output is passed over, except for those under the OMX.QNF. prefix.
        if (!createEncoder && (quirks & kOutputBuffersAreUnreadable) && (flags & kClientNeedsFrameAccess) &&
            !omxc_prefix(name, "OMX.QNF.")) {
            ALOGW("Component '%s' does not give the client access to the framebuffer contents. Skipping.", name);
            continue;
        }
        android::IOMX::node_id node = nullptr;
        if (omx->allocateNode(name, observer, &node) != OK)
            continue;
        ALOGV("Successfully allocated OMX node '%s'", name);
        // From here the codec owns the node. If configuration fails, the reference goes at the end
        // of this pass and the destructor frees the node, so the next candidate starts with
        // nothing left over.
        sp<omxCodecT> codec =
            new omxCodecT(omx, node, quirks, flags, createEncoder, mime, name, source, nativeWindow);
        observer->setCodec(codec);
        status_t err;
        {
            // Configuration runs under the lock because the observer already has its target, and
            // component messages may come in on another thread.
            android::Mutex::Autolock l(codec->mLock);
            // ERROR is tested before and after: the constructor has no return value to report a
            // failed check, and a check that fails inside configureCodec may show up in the state
            // alone.
            err = codec->mState == ERROR ? UNKNOWN_ERROR : codec->configureCodec(meta);
            if (err == OK && codec->mState == ERROR)
                err = UNKNOWN_ERROR;
        }
        if (err == OK) {
            // This component gets one input buffer per drain pass. The flag is set before the
            // caller can start the codec, so the first drainInputBuffers already obeys it.
            if (!strcmp(name, "OMX.Dravik.mpeg2v.decode"))
                codec->mFlags |= kSubmitOneInputBufferAtATime;
            return codec;
        }
        ALOGV("Failed to configure codec '%s'", name);
    }
    return nullptr;
}

// Takes over an allocated node and starts in LOADED with both ports enabled, as init() expects.
// The MIME type and the component name are copied with strdup, and the destructor frees them. The
// native window is kept just for hardware video components; for others it is dropped even if the
// caller gave one.
omxCodecT::omxCodecT(const sp<android::IOMX> &omx, android::IOMX::node_id node, uint32_t quirks, uint32_t flags,
                     bool isEncoder, const char *mime, const char *componentName,
                     const sp<android::MediaSource> &source, const sp<android::ANativeWindow> &nativeWindow)
    : mOMX(omx),
      mOMXLivesLocally(omx->livesLocally(node, getpid())),
      mNode(node),
      mQuirks(quirks),
      mFlags(flags),
      mIsEncoder(isEncoder),
      mIsVideo(!strncasecmp("video/", mime, 6)),
      mMIME(strdup(mime)),
      mComponentName(strdup(componentName)),
      mSource(source),
      mCodecSpecificDataIndex(0),
      mState(LOADED),
      mFirstReadPending(true),
      mSignalledEOS(false),
      mFinalStatus(OK),
      mNoMoreOutputData(false),
      mOutputFormatChanged(false),
      mSeekTimeUs(-1),
      mSeekMode(ReadOptions::SEEK_CLOSEST_SYNC),
      mTargetTimeUs(-1),
      mOutputPortSettingsChangedPending(false),
      mInterlaceInfoDone(false),
      mSampleRate(0),
      mPaused(false),
      mNativeWindow(omxc_is_hw_video(componentName) ? nativeWindow : nullptr),
      bneedStopped(false)
{
    mPortStatus[kPortIndexInput] = ENABLED;
    mPortStatus[kPortIndexOutput] = ENABLED;
    // The clock rate that links media timestamps to microseconds. For types not named here it
    // starts at 0, and drainInputBuffer then takes the time from the buffer's metadata instead of
    // converting ticks.
    if (!strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_AMR_NB))
        mSampleRate = 8000;
    else if (!strcasecmp(mime, MEDIA_MIMETYPE_AUDIO_AMR_WB))
        mSampleRate = 16000;
    else if (!strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_AVC) || !strcasecmp(mime, MEDIA_MIMETYPE_VIDEO_H263))
        mSampleRate = 90000;
    ALOGV("%s, %s mMIME is %s ", mIsVideo ? "IMSVIDEO" : "IMSAUDIO", __PRETTY_FUNCTION__, mMIME);
    setComponentRole();
    // Skipping the copy means writing the source's address into the component's buffer header,
    // which works only when both share a process. For a remote component the quirk is removed, so
    // that drainInputBuffer copies the frame and does not fail its check.
    if (mIsEncoder && !mOMXLivesLocally && omxc_is_hw_video(componentName)) {
        mQuirks &= ~uint32_t(kAvoidMemcopyInputRecordingFrames);
        __media_log_print(ANDROID_LOG_INFO, LOG_TAG,
                          "[%s] mQuirks is 0x%08x, remove quirk kAvoidMemcopyInputRecordingFrames.", mComponentName,
                          mQuirks);
    }
}

// Expects a codec that has been stopped, has failed, or whose init() gave up while allocating
// buffers, which leaves it in LOADED_TO_IDLE. Any other state is logged as fatal, and the cleanup
// still goes on.
omxCodecT::~omxCodecT()
{
    ALOGI("%s", __PRETTY_FUNCTION__);
    mSource.clear();
    if (mState != LOADED && mState != ERROR && mState != LOADED_TO_IDLE)
        __android_log_print(ANDROID_LOG_FATAL, LOG_TAG,
                            "codec/omxCodecT:%d CHECK(mState == LOADED || mState == ERROR || mState == "
                            "LOADED_TO_IDLE) failed.",
                            __LINE__);
    // Whatever the component still holds goes with the node.
    for (OMX_U32 port = 0; port < 2; port++)
        for (size_t i = 0; i < mPortBuffers[port].size(); i++) {
            android::MediaBuffer *mb = mPortBuffers[port][i].mMediaBuffer;
            if (port == kPortIndexOutput && mb) {
                // Detaches the buffer, so that a late release by a reader does not call back into
                // this object. Buffers without references are deleted here; one that a reader
                // still holds is left to that reader.
                mb->setObserver(nullptr);
                if (mb->refcount() == 0)
                    delete mb;
            }
        }
    // A failure to free the node is expected after an error or an unfinished init, where the
    // component may be in any condition, so it is logged less severely there.
    const status_t err = mOMX->freeNode(mNode);
    if (err != OK && mState != ERROR && mState != LOADED_TO_IDLE)
        __android_log_print(ANDROID_LOG_FATAL, LOG_TAG, "codec/omxCodecT:%d CHECK_EQ( err,OK) failed: %d vs. 0",
                            __LINE__, err);
    else if (err != OK)
        ALOGE("!!! mOMX->freeNode() failed, ret %d, when mState is %d !!!", err, mState);
    mNode = nullptr;
    mState = NODE_FREED;
    clearCodecSpecificData();
    free(mComponentName);
    mComponentName = nullptr;
    free(mMIME);
    mMIME = nullptr;
}

void omxCodecTObserver::setCodec(const sp<omxCodecT> &target) { mTarget = target; }

// Entry point for the component's messages. Promoting the weak target keeps the codec alive during
// the call, or drops the message if it is already gone. The lock is taken here, so on_message and
// all the handlers below it run with mLock held. Its scope ends before the strong reference goes,
// so a destructor run from here finds the mutex released.
void omxCodecTObserver::onMessage(const android::omx_message &msg)
{
    sp<omxCodecT> codec = mTarget.promote();
    if (codec != nullptr) {
        android::Mutex::Autolock l(codec->mLock);
        codec->on_message(msg);
    }
}

omxCodecT::State omxCodecT::state()
{
    android::Mutex::Autolock l(mLock);
    return mState;
}

size_t omxCodecT::cvoInfoCount()
{
    android::Mutex::Autolock l(mLock);
    return mCvoInfos.size();
}

size_t omxCodecT::portBufferCount(OMX_U32 port)
{
    android::Mutex::Autolock l(mLock);
    return port < 2 ? mPortBuffers[port].size() : 0;
}

// Counts the buffers of a port that countBuffersWeOwn does not count. A port number above 1 gives
// 0, so nothing is read past the two arrays.
size_t omxCodecT::portBuffersWithComponent(OMX_U32 port)
{
    android::Mutex::Autolock l(mLock);
    return port < 2 ? mPortBuffers[port].size() - countBuffersWeOwn(mPortBuffers[port]) : 0;
}

// Call with mLock held. Both conditions are broadcast because init and stop wait on mStateChanged
// while read and start wait on mBufferFilled, and a move to ERROR must wake all of them.
void omxCodecT::setState(State newState)
{
    mState = newState;
    mStateChanged.broadcast();
    mBufferFilled.broadcast();
}

// Takes the component from LOADED to EXECUTING. Call with mLock held: the steps after the first
// command are made in onStateChange on the message thread, which can take the lock while this one
// waits.
status_t omxCodecT::init()
{
    OMXC_CHECK(mState == LOADED, UNKNOWN_ERROR);
    status_t err = mOMX->sendCommand(mNode, OMX_CommandStateSet, OMX_StateIdle);
    OMXC_CHECK(err == OK, UNKNOWN_ERROR);
    setState(LOADED_TO_IDLE);
    // The buffers must be allocated after the command for idle: an OMX component completes that
    // transition once its enabled ports have all their buffers. Asking afterwards or waiting first
    // would leave the transition hanging.
    err = allocateBuffers();
    if (err != OK) {
        freeBuffersOnPort(kPortIndexInput, true);
        freeBuffersOnPort(kPortIndexOutput, true);
        return err;
    }
    while (mState != EXECUTING && mState != ERROR)
        mStateChanged.wait(mLock);
    return mState == ERROR ? UNKNOWN_ERROR : OK;
}

// Serves two cases. After pause() it flushes both ports and restarts the source on the running
// component; otherwise it needs LOADED, resets the state of the last run and brings the component
// up through init().
status_t omxCodecT::start(MetaData *meta)
{
    android::Mutex::Autolock l(mLock);
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] %s", mComponentName, __PRETTY_FUNCTION__);
    if (mPaused) {
        // A flush needs the port to be ENABLED, which the output port is not during a
        // reconfiguration, so that has to finish first. A decoder gives up after the time limit in
        // waitForBufferFilled_l.
        while (mState == RECONFIGURING) {
            status_t err = waitForBufferFilled_l();
            if (err != OK)
                return err;
        }
        if (mState != EXECUTING)
            return UNKNOWN_ERROR;
        mSignalledEOS = false;
        mFilledBuffers.clear();
        // The flushes complete later in onCmdComplete, which clears mPaused and moves buffers
        // again once both are done. That handler needs the lock held here, so it cannot read from
        // the source before the source has been restarted below.
        flushPortAsync(kPortIndexInput);
        flushPortAsync(kPortIndexOutput);
        status_t err;
        if (mIsEncoder && mIsVideo) {
            ALOGV("%s,Pause to Resume", __PRETTY_FUNCTION__);
            err = mSource->resume();
        } else {
            err = mSource->start();
        }
        if (err != OK) {
            ALOGE("[%s] source failed to start: %d", mComponentName, err);
            if (mIsEncoder)
                stopOmxComponent_l();
        }
        return err;
    }
    if (mState != LOADED) {
        ALOGE("[%s] called start in the unexpected state: %d", mComponentName, mState);
        return UNKNOWN_ERROR;
    }
    sp<MetaData> params = new MetaData;
    if (meta) {
        int64_t startTimeUs = 0;
        // A start time that is missing from meta becomes 0, so the source gets a defined value.
        if (!meta->findInt64(android::kKeyTime, &startTimeUs))
            startTimeUs = 0;
        params->setInt64(android::kKeyTime, startTimeUs);
    }
    mCodecSpecificDataIndex = 0;
    mFirstReadPending = true;
    mSignalledEOS = false;
    mNoMoreOutputData = false;
    mOutputFormatChanged = false;
    mSeekTimeUs = -1;
    mSeekMode = ReadOptions::SEEK_CLOSEST_SYNC;
    mTargetTimeUs = -1;
    mFilledBuffers.clear();
    mSettingsChangeAfterRead = false;
    mPaused = false;
    mInterlaceInfoDone = false;
    bneedStopped = false;
    mFinalStatus = OK;
    status_t err;
    // An encoder is initialised before its source, because the source is told how many input
    // buffers the port has, and that is known only after allocation. If the source then fails, the
    // running component has to be stopped again.
    if (mIsEncoder) {
        if ((err = init()) != OK) {
            ALOGE("[%s] init failed: %d", mComponentName, err);
            return err;
        }
        params->setInt32(omxkeys::kKeyNumBuffers, int32_t(mPortBuffers[kPortIndexInput].size()));
        err = mSource->start(params.get());
        if (err != OK) {
            ALOGE("[%s] source failed to start: %d", mComponentName, err);
            stopOmxComponent_l();
        }
        return err;
    }
    // For a decoder the source goes first. If it fails, the component is still in LOADED and there
    // is nothing to undo.
    err = mSource->start(params.get());
    if (err != OK) {
        ALOGE("[%s] source failed to start: %d", mComponentName, err);
        return err;
    }
    err = init();
    if (err != OK)
        ALOGE("[%s] init failed: %d", mComponentName, err);
    return err;
}

status_t omxCodecT::stop()
{
    ALOGI("%s, stop mState=%d", __PRETTY_FUNCTION__, mState);
    bool sourceStopped = false;
    if (mIsVideo && !mIsEncoder && mSource != nullptr) {
        // A decoder's source may block a drain on the service thread,
        // holding the lock: stop it first.
        const status_t r = mSource->stop();
        ALOGI("%s, jittervideo stop =%d", __PRETTY_FUNCTION__, r);
        sourceStopped = true;
    }
    android::Mutex::Autolock l(mLock);
    // The component stops before an encoder's source does, so that source buffers lent to the
    // component have come back through EMPTY_BUFFER_DONE by then.
    const status_t err = stopOmxComponent_l();
    ALOGI("%s, stop step 3 mState=%d", __PRETTY_FUNCTION__, mState);
    if (!sourceStopped && mSource != nullptr)
        mSource->stop();
    mPaused = false;
    // Makes a read() that is waiting for output leave with -EPIPE. The flag needs the broadcasts
    // below, since the reader looks at it only when it wakes; start() clears it for the next run.
    bneedStopped = true;
    mStateChanged.broadcast();
    mBufferFilled.broadcast();
    return err;
}

// Brings the component down to LOADED, or leaves it in ERROR if it had failed. Call with mLock
// held. Transitions under way are waited out first, as a new state command may be sent only from a
// settled state.
status_t omxCodecT::stopOmxComponent_l()
{
    while (mState == LOADED_TO_IDLE || mState == IDLE_TO_EXECUTING || mState == EXECUTING_TO_IDLE ||
           mState == IDLE_TO_LOADED || mState == RECONFIGURING)
        mStateChanged.wait(mLock);
    bool isError = false;
    switch (mState) {
    case LOADED:
        return OK;
    case ERROR: {
        if (mPortStatus[kPortIndexOutput] == ENABLING) {
            freeBuffersOnPort(kPortIndexInput, true);
            freeBuffersOnPort(kPortIndexOutput, true);
            setState(LOADED);
            return OK;
        }
        OMX_STATETYPE state = OMX_StateInvalid;
        // After an error our own state says nothing about the component, so it is asked. If it is
        // still executing, it holds buffers and goes through the normal shutdown; otherwise the
        // codec just stays in ERROR.
        status_t err = mOMX->getState(mNode, &state);
        if (err != OK || state != OMX_StateExecuting)
            return OK;
        isError = true;
        [[fallthrough]];
    }
    case EXECUTING: {
        // Also needed on the way in from ERROR: on_message drops events in that state, and the
        // idle and loaded completions this shutdown waits for would be lost.
        setState(EXECUTING_TO_IDLE);
        // SHUTTING_DOWN makes on_message keep returned buffers here instead of submitting them
        // again, so that the component can hand back every one.
        mPortStatus[kPortIndexInput] = SHUTTING_DOWN;
        mPortStatus[kPortIndexOutput] = SHUTTING_DOWN;
        status_t err = mOMX->sendCommand(mNode, OMX_CommandStateSet, OMX_StateIdle);
        OMXC_CHECK(err == OK, UNKNOWN_ERROR);
        while (mState != LOADED && mState != ERROR)
            mStateChanged.wait(mLock);
        // The shutdown has ended in LOADED, from which start() would run. Restoring ERROR keeps a
        // failed codec from being started again.
        if (isError)
            setState(ERROR);
        return OK;
    }
    default:
        OMXC_FAIL("should not be here.", UNKNOWN_ERROR);
    }
}

// The source is paused before the lock is taken, so a source call that blocks does not hold up
// message handling. mPaused is set even if the source reports an error; it stops drainInputBuffer
// from reading more, while the component stays in its state.
status_t omxCodecT::pause()
{
    ALOGI("%s in", __PRETTY_FUNCTION__);
    status_t err = OK;
    if (mSource != nullptr) {
        err = mSource->pause();
        if (err != OK)
            ALOGE("%s failed ret is %d", __PRETTY_FUNCTION__, err);
    }
    android::Mutex::Autolock l(mLock);
    ALOGI("%s", __PRETTY_FUNCTION__);
    mPaused = true;
    return err;
}

status_t omxCodecT::resume()
{
    android::Mutex::Autolock l(mLock);
    status_t err = mSource->resume();
    // A source that does not support resume is accepted and the codec carries on with it; any
    // other error leaves the codec paused.
    if (err != OK && err != android::ERROR_UNSUPPORTED) {
        ALOGE("%s ,fails to resume", __PRETTY_FUNCTION__);
        return err;
    }
    if (mState == EXECUTING || mState == RECONFIGURING) {
        // Asks a video encoder for an intra frame, which a receiver can decode without the frames
        // before the pause. If the query fails, the initialised structure is still sent with the
        // request set, and a failure there is only logged.
        if (mIsEncoder && strstr(mMIME, "video")) {
            OMX_CONFIG_INTRAREFRESHVOPTYPE params;
            InitOMXParams(&params);
            params.nPortIndex = kPortIndexOutput;
            if (mOMX->getConfig(mNode, OMX_IndexConfigVideoIntraVOPRefresh, &params, sizeof(params)) != OK)
                ALOGW("Not Support OMX_IndexConfigVideoIntraVOPRefresh query");
            params.IntraRefreshVOP = OMX_TRUE;
            const status_t e = mOMX->setConfig(mNode, OMX_IndexConfigVideoIntraVOPRefresh, &params, sizeof(params));
            if (e != OK)
                ALOGE("Fail to setConfig OMX_IndexConfigVideoIntraVOPRefresh, %d, mMIME=%s", e, mMIME);
        }
        // Must be cleared before the loop, since drainInputBuffer refuses to read while paused.
        // The loop restarts input that stood still, and ends at the first buffer that cannot be
        // filled. It reads the vector's size on each pass because a video decoder's drain gives up
        // the lock during the source read.
        mPaused = false;
        android::Vector<BufferInfo> *buffers = &mPortBuffers[kPortIndexInput];
        for (size_t i = 0; i < buffers->size(); ++i) {
            BufferInfo *info = &buffers->editItemAt(i);
            if (info->mStatus == OWNED_BY_US && !drainInputBuffer(info))
                break;
        }
    }
    mPaused = false;
    return OK;
}

sp<MetaData> omxCodecT::getFormat()
{
    android::Mutex::Autolock l(mLock);
    return mOutputFormat;
}

// Drives the life cycle from the component's completed transitions. Idle is reached in both
// directions, and mState tells which: on the way up it leads to executing, on the way down to
// loaded.
void omxCodecT::onStateChange(OMX_STATETYPE newState)
{
    switch (newState) {
    case OMX_StateInvalid:
        setState(ERROR);
        break;
    case OMX_StateLoaded:
        OMXC_CHECK(mState == IDLE_TO_LOADED);
        setState(LOADED);
        break;
    case OMX_StateIdle:
        if (mState == LOADED_TO_IDLE) {
            status_t err = mOMX->sendCommand(mNode, OMX_CommandStateSet, OMX_StateExecuting);
            OMXC_CHECK(err == OK);
            setState(IDLE_TO_EXECUTING);
        } else {
            OMXC_CHECK(mState == EXECUTING_TO_IDLE);
            const size_t ownIn = countBuffersWeOwn(mPortBuffers[kPortIndexInput]);
            const size_t ownOut = countBuffersWeOwn(mPortBuffers[kPortIndexOutput]);
            // The component has to return all its buffers before it reports idle. If one were
            // still out, freeing the port below would take memory the component may be using.
            if (ownIn != mPortBuffers[kPortIndexInput].size()) {
                ALOGE("Codec did not return all input buffers (received %zu / %zu)", ownIn,
                      mPortBuffers[kPortIndexInput].size());
                OMXC_FAIL("Should not be here.");
            }
            if (ownOut != mPortBuffers[kPortIndexOutput].size()) {
                ALOGE("Codec did not return all output buffers (received %zu / %zu)", ownOut,
                      mPortBuffers[kPortIndexOutput].size());
                OMXC_FAIL("Should not be here.");
            }
            // The command comes before the buffers are freed because a component completes the
            // step to loaded once its buffers are gone. The completion cannot be handled before
            // IDLE_TO_LOADED is set, as this handler holds the lock.
            status_t err = mOMX->sendCommand(mNode, OMX_CommandStateSet, OMX_StateLoaded);
            OMXC_CHECK(err == OK);
            mFilledBuffers.clear();  // their buffers go now
            err = freeBuffersOnPort(kPortIndexInput);
            OMXC_CHECK(err == OK);
            err = freeBuffersOnPort(kPortIndexOutput);
            OMXC_CHECK(err == OK);
            // Both ports go back to ENABLED, the state in which the next init() and the first
            // flush expect them.
            mPortStatus[kPortIndexInput] = ENABLED;
            mPortStatus[kPortIndexOutput] = ENABLED;
            if ((mFlags & kProtectedOutput) && mNativeWindow != nullptr)
                pushBlankBuffersToNativeWindow();
            setState(IDLE_TO_LOADED);
        }
        break;
    case OMX_StateExecuting:
        OMXC_CHECK(mState == IDLE_TO_EXECUTING);
        mOutputPortSettingsChangedPending = false;
        mSettingsChangeAfterRead = false;
        setState(EXECUTING);
        break;
    default:
        OMXC_FAIL("should not be here.");
    }
}

}  // namespace velotra
