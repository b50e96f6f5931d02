// omxCodecT: component messages, command completion, the output port's
// reconfiguration, feeding input, output times and CVO, and read.
#include "omxCodecT_internal.h"

#include <media/stagefright/MediaErrors.h>
#include <platform/clock.h>
#include <velotra/MediaBufferWrapper.h>
#include <velotra/MediaDump.h>
#include <velotra/MediaLog.h>

#include <cerrno>
#include <sched.h>
#include <strings.h>

namespace velotra {

using android::OK;
using android::sp;
using android::status_t;
using android::UNKNOWN_ERROR;

namespace {
// Gives null for a null pointer or for a source buffer that is a plain MediaBuffer. The callers
// test for this and fall back to the buffer's metadata.
MediaBufferWrapper *wrapperOf(android::MediaBuffer *b) { return dynamic_cast<MediaBufferWrapper *>(b); }
}  // namespace

// Runs with mLock held, taken by the observer. In ERROR just the events are dropped: returned
// buffers are still recorded as ours and the source buffers tied to them released.
void omxCodecT::on_message(const android::omx_message &msg)
{
    if (mState == ERROR && msg.type == android::omx_message::EVENT) {
        ALOGW("Dropping OMX EVENT message - we're in ERROR state.");
        return;
    }
    switch (msg.type) {
    case android::omx_message::EVENT:
        onEvent(msg.u.event_data.event, msg.u.event_data.data1, msg.u.event_data.data2);
        break;
    case android::omx_message::EMPTY_BUFFER_DONE: {
        android::IOMX::buffer_id buffer = msg.u.buffer_data.buffer;
        android::Vector<BufferInfo> *buffers = &mPortBuffers[kPortIndexInput];
        size_t i = 0;
        while (i < buffers->size() && (*buffers)[i].mBuffer != buffer)
            ++i;
        OMXC_CHECK(i < buffers->size());
        BufferInfo *info = &buffers->editItemAt(i);
        if (info->mStatus != OWNED_BY_COMPONENT)
            ALOGW("We already own input buffer %p, yet received an EMPTY_BUFFER_DONE.", buffer);
        info->mStatus = OWNED_BY_US;
        if (info->mMediaBuffer != nullptr) {
            // Undoes the loan made in drainInputBuffer, where the header was pointed at the
            // source's memory. This must precede the release, after which the source may reuse
            // that memory, and the next loan checks that the header points at info->mData again.
            if (mIsEncoder && (mQuirks & kAvoidMemcopyInputRecordingFrames) && mOMXLivesLocally)
                static_cast<OMX_BUFFERHEADERTYPE *>(info->mBuffer)->pBuffer = static_cast<OMX_U8 *>(info->mData);
            info->mMediaBuffer->release();
            info->mMediaBuffer = nullptr;
        }
        // While a port is being disabled, its buffers are freed as they come back. The completion
        // of the command requires that none is left.
        if (mPortStatus[kPortIndexInput] == DISABLING) {
            status_t err = freeBuffer(kPortIndexInput, i);
            OMXC_CHECK(err == OK);
        } else if (mState != ERROR && mPortStatus[kPortIndexInput] != SHUTTING_DOWN) {
            OMXC_CHECK(mPortStatus[kPortIndexInput] == ENABLED);
            // A returned input buffer is refilled at once, which keeps input flowing without a
            // thread of its own. In secure mode the source chooses the buffer by the address of
            // its data, so this particular one cannot be asked for.
            if (mFlags & kUseSecureInputBuffers)
                drainAnyInputBuffer();
            else
                drainInputBuffer(&buffers->editItemAt(i));
        }
        break;
    }
    case android::omx_message::FILL_BUFFER_DONE: {
        android::IOMX::buffer_id buffer = msg.u.extended_buffer_data.buffer;
        const OMX_U32 flags = msg.u.extended_buffer_data.flags;
        android::Vector<BufferInfo> *buffers = &mPortBuffers[kPortIndexOutput];
        size_t i = 0;
        while (i < buffers->size() && (*buffers)[i].mBuffer != buffer)
            ++i;
        OMXC_CHECK(i < buffers->size());
        BufferInfo *info = &buffers->editItemAt(i);
        // Asks for the interlace information once, at the first output that has data. A port
        // settings event clears the flag, so that the question is put again for the new stream
        // format.
        if (!mInterlaceInfoDone && msg.u.extended_buffer_data.range_length != 0) {
            mInterlaceInfoDone = true;
            setVideoInterlaceInfo();
        }
        if (info->mStatus != OWNED_BY_COMPONENT)
            ALOGW("We already own output buffer %p, yet received a FILL_BUFFER_DONE.", buffer);
        info->mStatus = OWNED_BY_US;
        // The entry may go with the buffer, so info must not be used after this and the message
        // ends here.
        if (mPortStatus[kPortIndexOutput] == DISABLING) {
            status_t err = freeBuffer(kPortIndexOutput, i);
            OMXC_CHECK(err == OK);
            break;
        }
        // During a flush or a shutdown the buffer just stays with us. Its content is dropped, and
        // the buffer is not submitted again until the port is running.
        if (mPortStatus[kPortIndexOutput] == SHUTTING_DOWN)
            break;
        OMXC_CHECK(mPortStatus[kPortIndexOutput] == ENABLED);
        MediaBufferWrapper *buffer_wrapper = static_cast<MediaBufferWrapper *>(info->mMediaBuffer);
        const size_t offset = msg.u.extended_buffer_data.range_offset;
        const size_t length = msg.u.extended_buffer_data.range_length;
        // The length is compared with the room left after the offset, so no sum can wrap. With a
        // size of 100, an offset of 60 and a length of 50, 50 exceeds the 40 left and the range is
        // refused. The offset is tested first because the subtraction would wrap below zero
        // otherwise.
        if (buffer_wrapper->graphicBuffer() == nullptr && (offset > buffer_wrapper->size() ||
                                                           length > buffer_wrapper->size() - offset)) {
            ALOGE("[%s] Codec lied about its buffer size requirements, sending a buffer larger than the originally "
                  "advertised size in FILL_BUFFER_DONE!",
                  mComponentName);
            // Never hand out a range outside the buffer.
            buffer_wrapper->set_range(0, 0);
        } else if (buffer_wrapper->graphicBuffer() == nullptr) {
            buffer_wrapper->set_range(offset, length);
        } else {
            // A graphic buffer's picture is not reached through data(), so its byte range is left
            // empty. The length the component reported is still passed on in the media info.
            buffer_wrapper->set_range(0, 0);
        }
        // The same buffer object is used for picture after picture. Without this, a sync or codec
        // config mark from an earlier one would stay on the new one.
        buffer_wrapper->meta_data()->clear();
        buffer_wrapper->clearInfo();
        const int64_t ts = msg.u.extended_buffer_data.timestamp;
        buffer_wrapper->meta_data()->setInt64(android::kKeyTime, ts);
        MediaInfo &mi = buffer_wrapper->info();
        mi.length = uint32_t(length);
        // An encoder's time goes from microseconds to clock ticks, by way of whole milliseconds:
        // 40000 at a rate of 90000 gives 40 * 90 = 3600. A decoder's time is passed on in
        // microseconds.
        if (mIsEncoder)
            mi.timestamp = (ts / 1000) * (mSampleRate / 1000);
        else
            mi.timestamp = ts;
        if (mIsVideo && !mIsEncoder) {
            cvoinfo c;
            // The orientation was stored by drainInputBuffer under the input's time in
            // microseconds, and the output time is used as the key to find it. Bit 0x20 tells the
            // reader that the two orientation fields are filled in; without an entry they stay as
            // clearInfo left them.
            if (locateOrient(uint64_t(ts), c) == 0) {
                mi.flag |= 0x20;
                mi.videoOrientation = c.videoOrientation;
                mi.isVideoFlipped = c.isVideoFlipped != 0;
            }
        }
        if (flags & OMX_BUFFERFLAG_SYNCFRAME) {
            buffer_wrapper->meta_data()->setInt32(android::kKeyIsSyncFrame, 1);
            mi.flag |= 0x02;
        }
        if (flags & OMX_BUFFERFLAG_CODECCONFIG) {
            buffer_wrapper->meta_data()->setInt32(omxkeys::kKeyIsCodecConfig, 1);
            ALOGI("function in %s, isCodecSpecific is true", __PRETTY_FUNCTION__);
            if (buffer_wrapper->data())
                hexdump(static_cast<const uint8_t *>(buffer_wrapper->data()) + buffer_wrapper->range_offset(),
                        buffer_wrapper->range_length(), "omxCodecT");
            mi.flag |= 0x10;
        }
        if (buffer_wrapper->graphicBuffer() != nullptr || (mQuirks & kOutputBuffersAreUnreadable))
            buffer_wrapper->meta_data()->setInt32(omxkeys::kKeyIsUnreadable, 1);
        buffer_wrapper->meta_data()->setPointer(omxkeys::kKeyPlatformPrivate,
                                                msg.u.extended_buffer_data.platform_private);
        buffer_wrapper->meta_data()->setPointer(omxkeys::kKeyBufferID, msg.u.extended_buffer_data.buffer);
        // From now on fillOutputBuffer submits nothing more, and read() returns the end of the
        // stream once the queue is empty. This buffer is still queued like any other.
        if (flags & OMX_BUFFERFLAG_EOS) {
            mNoMoreOutputData = true;
            mi.flag |= 0x08;
        }
        if (mIsEncoder && mIsVideo) {
            // Codec config output belongs to no input frame, so it gets 0 and takes nothing from
            // the queue. Taking a time here would shift the times of all later frames by one.
            const int64_t decodingTimeUs = (flags & OMX_BUFFERFLAG_CODECCONFIG) ? 0 : getDecodingTimeUs();
            buffer_wrapper->meta_data()->setInt64(omxkeys::kKeyDecodingTime, decodingTimeUs);
        }
        // After a seek to a target time, earlier pictures are decoded but not shown. With a target
        // of 500000, a picture at 466666 goes straight back to the component, and the first at
        // 500000 or later ends the skipping and is delivered.
        if (mTargetTimeUs >= 0) {
            if (ts < mTargetTimeUs) {
                fillOutputBuffer(info);
                break;
            }
            mTargetTimeUs = -1;
        }
        // The queue holds the index in the port's vector, so it must be emptied when the port's
        // buffers are freed. The status stays OWNED_BY_US until read() hands the picture out.
        mFilledBuffers.push_back(i);
        mBufferFilled.signal();
        if (mIsEncoder)
            sched_yield();
        break;
    }
    default:
        OMXC_FAIL("should not be here.");
    }
}

// An error event moves the codec to ERROR whatever its code. For a settings change, data1 is the
// port and data2 says what changed: 0 or the port definition means that new buffers are needed,
// while crop and scale just change the output format.
void omxCodecT::onEvent(OMX_EVENTTYPE event, OMX_U32 data1, OMX_U32 data2)
{
    switch (event) {
    case OMX_EventCmdComplete:
        onCmdComplete(OMX_COMMANDTYPE(data1), data2);
        break;
    case OMX_EventError:
        ALOGE("[%s] ERROR(0x%08lx, %ld)", mComponentName, (unsigned long)data1, (long)data2);
        setState(ERROR);
        break;
    case OMX_EventPortSettingsChanged:
        mInterlaceInfoDone = false;
        if (data2 == 0 || data2 == OMX_IndexParamPortDefinition) {
            // Pictures already filled and not yet read (or still with the
            // reader) would go with the old buffers: the change waits until
            // the reader has had them all.
            if (data1 == kPortIndexOutput && outputPicturesWithReader()) {
                ALOGI("[%s] output settings changed; %zu filled buffers still to read", mComponentName,
                      mFilledBuffers.size());
                mSettingsChangeAfterRead = true;
                break;
            }
            onPortSettingsChanged(data1);
        } else if (data1 == kPortIndexOutput &&
                   (data2 == OMX_IndexConfigCommonOutputCrop || data2 == OMX_IndexConfigCommonScale)) {
            // The old format is kept for the comparison, as initOutputFormat replaces it. A crop
            // event that leaves the format the same is then not reported to the reader.
            sp<android::MetaData> oldOutputFormat = mOutputFormat;
            initOutputFormat(mSource->getFormat());
            if (data2 == OMX_IndexConfigCommonOutputCrop && outputFormatDiffers(oldOutputFormat, mOutputFormat)) {
                mOutputFormatChanged = true;
            } else if (data2 == OMX_IndexConfigCommonScale) {
                OMX_CONFIG_SCALEFACTORTYPE scale;
                InitOMXParams(&scale);
                scale.nPortIndex = kPortIndexOutput;
                if (mOMX->getConfig(mNode, OMX_IndexConfigCommonScale, &scale, sizeof(scale)) == OK) {
                    int32_t left, top, right, bottom;
                    ALOGV("Get OMX_IndexConfigScale: 0x%lx/0x%lx", (unsigned long)scale.xWidth,
                          (unsigned long)scale.xHeight);
                    OMXC_CHECK(mOutputFormat->findRect(omxkeys::kKeyCropRect, &left, &top, &right, &bottom));
                    // The scale is a fixed-point number with 16 fraction bits, so 0x010000 is 1.0
                    // and needs no change. The crop edges are inclusive, hence the + 1: with left
                    // 0, right 639 and a scale of 0x018000, the display width is 640 * 1.5 = 960.
                    // The product is formed in 64 bits to keep large scales from overflowing.
                    if (scale.xWidth != 0x010000) {
                        mOutputFormat->setInt32(android::kKeyDisplayWidth,
                                                int32_t((int64_t(right - left + 1) * scale.xWidth) >> 16));
                        mOutputFormatChanged = true;
                    }
                    if (scale.xHeight != 0x010000) {
                        mOutputFormat->setInt32(android::kKeyDisplayHeight,
                                                int32_t((int64_t(bottom - top + 1) * scale.xHeight) >> 16));
                        mOutputFormatChanged = true;
                    }
                }
            }
        }
        break;
    default:
        break;
    }
}

// Carries each asynchronous command on to its next step. An output size change passes through here
// twice: the port disable leads to new buffers and an enable, and the port enable leads back to
// EXECUTING.
void omxCodecT::onCmdComplete(OMX_COMMANDTYPE cmd, OMX_U32 data)
{
    switch (cmd) {
    case OMX_CommandStateSet:
        onStateChange(OMX_STATETYPE(data));
        break;
    case OMX_CommandPortDisable: {
        const OMX_U32 portIndex = data;
        OMXC_CHECK(portIndex < 2);
        OMXC_CHECK(mState == EXECUTING || mState == RECONFIGURING);
        OMXC_CHECK(mPortStatus[portIndex] == DISABLING);
        // All buffers must have been freed by now, those we had in disablePortAsync and the others
        // in on_message as they came back. The new buffers may have another size and count.
        OMXC_CHECK(mPortBuffers[portIndex].size() == 0u);
        mPortStatus[portIndex] = DISABLED;
        if (mState == RECONFIGURING) {
            OMXC_CHECK(portIndex == kPortIndexOutput);
            sp<android::MetaData> oldOutputFormat = mOutputFormat;
            // With the port disabled its new definition can be read. The old format is held so
            // that the reader hears of a change only if there is one.
            initOutputFormat(mSource->getFormat());
            // initOutputFormat reports failure through the state, so this has to be tested before
            // the port is enabled with a format that was not set up.
            if (mState == ERROR)
                return;
            initOutputBufferInfo();
            if (outputFormatDiffers(oldOutputFormat, mOutputFormat))
                mOutputFormatChanged = true;
            // Enable comes before allocation because the component completes the command once the
            // port has its buffers. The PortEnable case below then picks up from there.
            status_t err = enablePortAsync(portIndex);
            if (err != OK) {
                ALOGE("[%s] enablePortAsync(%ld) failed (err = %d)", mComponentName, (long)portIndex, err);
                setState(ERROR);
            } else {
                err = allocateBuffersOnPort(portIndex);
                if (err != OK) {
                    ALOGE("[%s] allocateBuffersOnPort (%s) failed (err = %d)", mComponentName,
                          portIndex == kPortIndexInput ? "input" : "output", err);
                    setState(ERROR);
                }
            }
        }
        break;
    }
    case OMX_CommandPortEnable: {
        const OMX_U32 portIndex = data;
        OMXC_CHECK(portIndex < 2);
        OMXC_CHECK(mState == EXECUTING || mState == RECONFIGURING);
        OMXC_CHECK(mPortStatus[portIndex] == ENABLING);
        mPortStatus[portIndex] = ENABLED;
        if (mState == RECONFIGURING) {
            OMXC_CHECK(portIndex == kPortIndexOutput);
            // The state changes first, which wakes a start() or a seek waiting for the
            // reconfiguration to end. They need the lock held here, so the new buffers are
            // submitted before they go on.
            setState(EXECUTING);
            // Not fillOutputBuffers(): the component decodes on through a
            // size change, so all input (the end of stream too) may be back
            // already while the pictures of the new size are still to come.
            android::Vector<BufferInfo> *buffers = &mPortBuffers[kPortIndexOutput];
            for (size_t i = 0; i < buffers->size(); ++i)
                if ((*buffers)[i].mStatus == OWNED_BY_US)
                    fillOutputBuffer(&buffers->editItemAt(i));
        }
        break;
    }
    case OMX_CommandFlush: {
        const OMX_U32 portIndex = data;
        OMXC_CHECK(portIndex < 2);
        // flushPortAsync set this status. Going back to ENABLED lets returned buffers be submitted
        // again.
        OMXC_CHECK(mPortStatus[portIndex] == SHUTTING_DOWN);
        mPortStatus[portIndex] = ENABLED;
        // A component returns all of a port's buffers before it reports the flush as done, so none
        // may be missing here.
        OMXC_CHECK(countBuffersWeOwn(mPortBuffers[portIndex]) == mPortBuffers[portIndex].size());
        if (mSkipCutBuffer != nullptr && mPortStatus[kPortIndexOutput] == ENABLED)
            mSkipCutBuffer->clear();
        // What follows a flush depends on why it was made. In a reconfiguration the port is
        // disabled next; in a shutdown the component is sent to idle once both ports are done,
        // with both marked SHUTTING_DOWN again so that returned buffers stay here.
        if (mState == RECONFIGURING) {
            OMXC_CHECK(portIndex == kPortIndexOutput);
            disablePortAsync(portIndex);
        } else if (mState == EXECUTING_TO_IDLE) {
            if (mPortStatus[kPortIndexInput] == ENABLED && mPortStatus[kPortIndexOutput] == ENABLED) {
                mPortStatus[kPortIndexInput] = SHUTTING_DOWN;
                mPortStatus[kPortIndexOutput] = SHUTTING_DOWN;
                status_t err = mOMX->sendCommand(mNode, OMX_CommandStateSet, OMX_StateIdle);
                OMXC_CHECK(err == OK);
            }
        } else {
            // start() and a seek flush both ports, and the first completion finds the other still
            // shutting down and does nothing. The second restarts the flow. mPaused is cleared
            // before the drain because drainInputBuffer refuses to read while it is set.
            if (mPortStatus[kPortIndexInput] == ENABLED && mPortStatus[kPortIndexOutput] == ENABLED) {
                mPaused = false;
                drainInputBuffers();
                fillOutputBuffers();
            }
            // A settings change that arrived during the flush was put off by onPortSettingsChanged
            // and is taken up now. The mark is cleared first, since that method checks that none
            // is pending.
            if (mOutputPortSettingsChangedPending) {
                mOutputPortSettingsChangedPending = false;
                onPortSettingsChanged(kPortIndexOutput);
            }
        }
        break;
    }
    default:
        break;
    }
}

// Filled output buffers the reader has not taken yet or not given back.
bool omxCodecT::outputPicturesWithReader() const
{
    // Queued pictures still have the status OWNED_BY_US, so the scan below would miss them. It
    // finds the ones read() has already handed out.
    if (!mFilledBuffers.empty())
        return true;
    const android::Vector<BufferInfo> &out = mPortBuffers[kPortIndexOutput];
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i].mStatus == OWNED_BY_CLIENT)
            return true;
    return false;
}

// An output settings change held for the reader goes ahead once it has
// had every filled buffer.
void omxCodecT::startHeldSettingsChange()
{
    // read() calls this before it waits. A reader that has given back its last old picture and
    // comes for the next one is thus the one that starts the change; while pictures are still out,
    // the request stays for a later read.
    if (!mSettingsChangeAfterRead || outputPicturesWithReader())
        return;
    mSettingsChangeAfterRead = false;
    if (mState == EXECUTING)
        onPortSettingsChanged(kPortIndexOutput);
}

// Begins the change of the output buffers: RECONFIGURING, then a port disable. onCmdComplete takes
// it on from there. During that time read() stays allowed, but no flush can be sent to the output
// port.
void omxCodecT::onPortSettingsChanged(OMX_U32 portIndex)
{
    OMXC_CHECK(mState == EXECUTING);
    OMXC_CHECK(portIndex == kPortIndexOutput);
    OMXC_CHECK(!mOutputPortSettingsChangedPending);
    // The output port is busy with a flush, and a disable needs it ENABLED. The change is noted,
    // and the completion of the flush starts it.
    if (mPortStatus[kPortIndexOutput] != ENABLED) {
        mOutputPortSettingsChangedPending = true;
        return;
    }
    setState(RECONFIGURING);
    disablePortAsync(portIndex);
}

// Sends a flush and returns without waiting. The port is marked SHUTTING_DOWN before the command,
// so that the buffers the component gives back are kept and not submitted again. The port must be
// ENABLED, so a second flush cannot be started before the first has completed.
bool omxCodecT::flushPortAsync(OMX_U32 portIndex)
{
    OMXC_CHECK(mState == EXECUTING || mState == RECONFIGURING || mState == EXECUTING_TO_IDLE, false);
    OMXC_CHECK(mPortStatus[portIndex] == ENABLED, false);
    mPortStatus[portIndex] = SHUTTING_DOWN;
    status_t err = mOMX->sendCommand(mNode, OMX_CommandFlush, OMX_S32(portIndex));
    OMXC_CHECK(err == OK, false);
    return true;
}

status_t omxCodecT::disablePortAsync(OMX_U32 portIndex)
{
    OMXC_CHECK(mState == EXECUTING || mState == RECONFIGURING, UNKNOWN_ERROR);
    OMXC_CHECK(mPortStatus[portIndex] == ENABLED, UNKNOWN_ERROR);
    // Marked before the command so that on_message frees each buffer that comes back from now on.
    // Those already with us do not come back through a message, so they are freed below. The
    // component completes the disable when the port is empty.
    mPortStatus[portIndex] = DISABLING;
    status_t err = mOMX->sendCommand(mNode, OMX_CommandPortDisable, OMX_S32(portIndex));
    OMXC_CHECK(err == OK, UNKNOWN_ERROR);
    freeBuffersOnPort(portIndex, true);
    return err;
}

// Needs a port whose disable has completed. The caller has to allocate the port's buffers next, or
// the component will not complete the command.
status_t omxCodecT::enablePortAsync(OMX_U32 portIndex)
{
    OMXC_CHECK(mState == EXECUTING || mState == RECONFIGURING, UNKNOWN_ERROR);
    OMXC_CHECK(mPortStatus[portIndex] == DISABLED, UNKNOWN_ERROR);
    mPortStatus[portIndex] = ENABLING;
    return mOMX->sendCommand(mNode, OMX_CommandPortEnable, OMX_S32(portIndex));
}

// Gives the component all output buffers that are ours to fill. It needs EXECUTING, so callers
// that may be in a reconfiguration test the state first.
void omxCodecT::fillOutputBuffers()
{
    OMXC_CHECK(mState == EXECUTING);
    // After the end of the stream, with the buffers of both ports back, the component has no input
    // to work on and no output to fill. No further message would come, so the end is declared here
    // and a waiting read() is woken.
    if (mSignalledEOS && countBuffersWeOwn(mPortBuffers[kPortIndexInput]) == mPortBuffers[kPortIndexInput].size() &&
        countBuffersWeOwn(mPortBuffers[kPortIndexOutput]) == mPortBuffers[kPortIndexOutput].size()) {
        mNoMoreOutputData = true;
        mBufferFilled.signal();
        return;
    }
    android::Vector<BufferInfo> *buffers = &mPortBuffers[kPortIndexOutput];
    for (size_t i = 0; i < buffers->size(); ++i) {
        BufferInfo *info = &buffers->editItemAt(i);
        if (info->mStatus == OWNED_BY_US)
            fillOutputBuffer(info);
    }
}

// Offers each free input buffer to the source until one cannot be filled. In secure mode the loop
// count is just an upper limit on the number of reads, as the source decides which buffer each
// frame is in.
void omxCodecT::drainInputBuffers()
{
    OMXC_CHECK(mState == EXECUTING || mState == RECONFIGURING);
    if (mFlags & kUseSecureInputBuffers) {
        android::Vector<BufferInfo> *buffers = &mPortBuffers[kPortIndexInput];
        for (size_t i = 0; i < buffers->size(); ++i) {
            if (!drainAnyInputBuffer() || (mFlags & kSubmitOneInputBufferAtATime))
                break;
        }
    } else {
        android::Vector<BufferInfo> *buffers = &mPortBuffers[kPortIndexInput];
        for (size_t i = 0; i < buffers->size(); ++i) {
            BufferInfo *info = &buffers->editItemAt(i);
            if (info->mStatus != OWNED_BY_US)
                continue;
            if (!drainInputBuffer(info))
                break;
            // With this flag one buffer is submitted per pass, and the next follows when the
            // component returns it.
            if (mFlags & kSubmitOneInputBufferAtATime)
                break;
        }
    }
}

// A null info means that the source picks the buffer, which drainInputBuffer finds by its data
// pointer after the read. This is for secure input; in other modes a null info fails a check
// there.
bool omxCodecT::drainAnyInputBuffer() { return drainInputBuffer(static_cast<BufferInfo *>(nullptr)); }

// Finds the entry by its buffer id. An id that is not on the input port is treated as a broken
// invariant.
bool omxCodecT::drainInputBuffer(android::IOMX::buffer_id buffer)
{
    android::Vector<BufferInfo> *infos = &mPortBuffers[kPortIndexInput];
    for (size_t i = 0; i < infos->size(); ++i)
        if ((*infos)[i].mBuffer == buffer)
            return drainInputBuffer(&infos->editItemAt(i));
    OMXC_FAIL("Should not be here.", false);
}

// Fills one input buffer and submits it: pending codec specific data first, then one frame from
// the source, or an empty buffer with the end of stream flag. Returns true when the component has
// taken a buffer. False means that there is nothing to submit now or that an error was set, and
// drain loops stop on it. Called with mLock held, which may be given up during the read.
bool omxCodecT::drainInputBuffer(BufferInfo *info)
{
    if (info != nullptr)
        OMXC_CHECK(info->mStatus == OWNED_BY_US, false);
    if (mSignalledEOS)
        return false;

    // Sent before the paused test, and one item per call. The index moves on after a successful
    // submit, so the next call sends the next item; start() sets it back to 0 so that a new run
    // sends them all again.
    if (mCodecSpecificDataIndex < mCodecSpecificData.size()) {
        OMXC_CHECK(!(mFlags & kUseSecureInputBuffers), false);
        OMXC_CHECK(info != nullptr, false);
        const CodecSpecificData *specific = mCodecSpecificData[mCodecSpecificDataIndex];
        size_t size = specific->mSize;
        // AVC items are stored without a start code, so the four bytes are put in front and count
        // towards the size: an item of 12 bytes is submitted as 16 and needs at least that much
        // room. Other types are copied as they are.
        if (!strcasecmp(MEDIA_MIMETYPE_VIDEO_AVC, mMIME)) {
            static const uint8_t kNALStartCode[4] = {0x00, 0x00, 0x00, 0x01};
            OMXC_CHECK(info->mSize >= specific->mSize + 4, false);
            size += 4;
            memcpy(info->mData, kNALStartCode, 4);
            memcpy(static_cast<uint8_t *>(info->mData) + 4, specific->mData, specific->mSize);
        } else {
            OMXC_CHECK(info->mSize >= specific->mSize, false);
            memcpy(info->mData, specific->mData, specific->mSize);
        }
        mNoMoreOutputData = false;
        status_t err = mOMX->emptyBuffer(mNode, info->mBuffer, 0, OMX_U32(size),
                                         OMX_BUFFERFLAG_ENDOFFRAME | OMX_BUFFERFLAG_CODECCONFIG, 0);
        OMXC_CHECK(err == OK, false);
        info->mStatus = OWNED_BY_COMPONENT;
        ++mCodecSpecificDataIndex;
        return true;
    }

    if (mPaused)
        return false;

    status_t err;
    bool signalEOS = false;
    int64_t timestampUs = 0;
    size_t offset = 0;
    int32_t n = 0;
    bool isSync = false;
    // A video decoder's source (the jitter buffer) blocks until its next
    // frame is due: it is read without the lock, so that pictures go out
    // and come back meanwhile. One such read at a time; the buffer is found
    // again by its id afterwards, since a stop may free the ports.
    const bool readUnlocked = mIsVideo && !mIsEncoder && info != nullptr && !(mFlags & kUseSecureInputBuffers);
    if (readUnlocked && mReadingInput)
        return false;
    const android::IOMX::buffer_id id = info != nullptr ? info->mBuffer : nullptr;
    for (;;) {
        android::MediaBuffer *srcBuffer = nullptr;
        ReadOptions options;
        // A seek is handed to the source once. Resetting mSeekTimeUs to -1 marks it as taken, and
        // the signal wakes the read() that waits for that after its flush.
        const bool seeking = mSeekTimeUs >= 0;
        if (seeking) {
            options.setSeekTo(mSeekTimeUs, mSeekMode);
            mSeekTimeUs = -1;
            mSeekMode = ReadOptions::SEEK_CLOSEST_SYNC;
            mBufferFilled.signal();
        }
        if (readUnlocked) {
            mReadingInput = true;
            mLock.unlock();
        }
        err = mSource->read(&srcBuffer, seeking ? &options : nullptr);
        if (readUnlocked) {
            mLock.lock();
            mReadingInput = false;
            // The old pointer may be invalid after the unlocked read, as the port's vector may
            // have changed. The entry counts only if its id is still there and it is still ours.
            info = nullptr;
            android::Vector<BufferInfo> &in = mPortBuffers[kPortIndexInput];
            for (size_t i = 0; i < in.size() && info == nullptr; ++i)
                if (in[i].mBuffer == id && in[i].mStatus == OWNED_BY_US)
                    info = &in.editItemAt(i);
            // The codec was stopped, flushed or ended while the source was blocking. The frame
            // belongs to the time before that, so it is released and the input buffer stays
            // unused.
            if (info == nullptr || (mState != EXECUTING && mState != RECONFIGURING) ||
                mPortStatus[kPortIndexInput] != ENABLED || mSignalledEOS) {
                if (srcBuffer != nullptr)
                    srcBuffer->release();
                return false;
            }
        }
        // The first frame after a seek may name the time that was asked for, which lies after the
        // sync frame where decoding starts. on_message then drops the pictures before it. Without
        // that entry the skipping is off.
        if (seeking) {
            if (err == OK && srcBuffer != nullptr) {
                int64_t targetTimeUs;
                if (srcBuffer->meta_data()->findInt64(omxkeys::kKeyTargetTime, &targetTimeUs) && targetTimeUs >= 0)
                    mTargetTimeUs = targetTimeUs;
                else
                    mTargetTimeUs = -1;
            }
        } else if (err == OK && srcBuffer) {
            if (mIsVideo && !mIsEncoder && srcBuffer->refcount() != 1)
                ALOGE("[%s] %s, refcount is %d ", mComponentName, __PRETTY_FUNCTION__, srcBuffer->refcount());
            __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] %s, leng is %zu", mComponentName, __PRETTY_FUNCTION__,
                              srcBuffer->range_length());
        }
        // Success without a buffer is treated as an error, so the code below can rely on
        // srcBuffer.
        if (err == OK && srcBuffer == nullptr)
            err = UNKNOWN_ERROR;
        // This one value puts the codec into ERROR at once. Other errors go on below as an end of
        // stream, where pictures already in the component can still come out.
        if (err == -1000) {
            ALOGI("%s Camera can't read data", __PRETTY_FUNCTION__);
            mFinalStatus = err;
            mSignalledEOS = true;
            setState(ERROR);
            return false;
        }
        // Any other error ends the input. The status is kept for read(), which returns it when the
        // last picture has been taken. Leaving the loop with offset 0 sends an empty buffer with
        // the end of stream flag, so that the component gives out what it still holds.
        if (err != OK) {
            signalEOS = true;
            mFinalStatus = err;
            mSignalledEOS = true;
            mBufferFilled.signal();
            break;
        }

        if (mFlags & kUseSecureInputBuffers) {
            // Secure data is not copied. The source wrote it straight into one of the port's
            // buffers, and the address tells which one has to be submitted.
            info = findInputBufferByDataPointer(srcBuffer->data());
            if (info == nullptr) {
                srcBuffer->release();
                return false;
            }
        }
        if (info == nullptr) {
            srcBuffer->release();
            OMXC_FAIL("CHECK(info != NULL) failed.", false);
        }
        const size_t remainingBytes = info->mSize - offset;
        // A frame is not split over several buffers, so one that does not fit is an error. The
        // source buffer must be released first, as nothing else refers to it on this path.
        if (srcBuffer->range_length() > remainingBytes) {
            ALOGE("[%s] Codec's input buffers are too small to accomodate buffer read from source (info->mSize = "
                  "%d, srcLength = %d)",
                  mComponentName, int(info->mSize), int(srcBuffer->range_length()));
            srcBuffer->release();
            setState(ERROR);
            return false;
        }

        // Tracks who releases the source buffer. If the component works on the source's own
        // memory, the buffer is parked in info->mMediaBuffer until EMPTY_BUFFER_DONE; if the bytes
        // were copied, it is released at the end of this pass.
        bool releaseBuffer = true;
        if (mFlags & kStoreMetaDataInInputBuffers) {
            releaseBuffer = false;
            info->mMediaBuffer = srcBuffer;
        }
        if (mFlags & kUseSecureInputBuffers) {
            if (info->mMediaBuffer != nullptr) {
                srcBuffer->release();
                OMXC_FAIL("CHECK(info->mMediaBuffer == NULL) failed.", false);
            }
            info->mMediaBuffer = srcBuffer;
            releaseBuffer = false;
        } else {
            if (srcBuffer->data() == nullptr && srcBuffer->range_length()) {
                srcBuffer->release();
                OMXC_FAIL("CHECK(srcBuffer->data() != NULL) failed.", false);
            }
            if (mIsEncoder && (mQuirks & kAvoidMemcopyInputRecordingFrames)) {
                auto *header = static_cast<OMX_BUFFERHEADERTYPE *>(info->mBuffer);
                // The header must be reachable in this process, and it must point at its own
                // memory. Another address would mean that an earlier loan was not undone.
                if (!mOMXLivesLocally || header->pBuffer != info->mData) {
                    srcBuffer->release();
                    OMXC_FAIL("CHECK(mOMXLivesLocally && offset == 0) failed.", false);
                }
                header->pBuffer = static_cast<OMX_U8 *>(srcBuffer->data()) + srcBuffer->range_offset();
                void *phys;
                if (srcBuffer->meta_data()->findPointer(omxkeys::kKeyPhysicalMemory, &phys))
                    header->pInputPortPrivate = phys;
                releaseBuffer = false;
                info->mMediaBuffer = srcBuffer;
            } else if (srcBuffer->range_length()) {
                memcpy(static_cast<uint8_t *>(info->mData) + offset,
                       static_cast<const uint8_t *>(srcBuffer->data()) + srcBuffer->range_offset(),
                       srcBuffer->range_length());
            }
        }

        MediaBufferWrapper *wrapper = wrapperOf(srcBuffer);
        int64_t lastBufferTimeUs = 0;
        // An encoder needs a time in the metadata, and a frame without one is refused. A decoder
        // prefers the wrapper's timestamp when the clock rate is known, then the metadata, then
        // the wrapper's raw value, then 0.
        if (mIsEncoder) {
            if (!srcBuffer->meta_data()->findInt64(android::kKeyTime, &lastBufferTimeUs)) {
                if (releaseBuffer)
                    srcBuffer->release();
                OMXC_FAIL("CHECK(srcBuffer->meta_data()->findInt64(kKeyTime, &lastBufferTimeUs)) failed.", false);
            }
        } else if (wrapper && mSampleRate > 0) {
            const int64_t ts = wrapper->info().timestamp;
            // Video ticks are multiplied before the division to keep precision: 3003 ticks at
            // 90000 give 33366 microseconds, while 1000000 / 90000 cut to 11 would give 33033.
            if (mIsVideo)
                lastBufferTimeUs = ts * 1000000 / mSampleRate;
            else
                lastBufferTimeUs = ts * (1000000 / mSampleRate);
        } else if (!srcBuffer->meta_data()->findInt64(android::kKeyTime, &lastBufferTimeUs)) {
            lastBufferTimeUs = wrapper ? wrapper->info().timestamp : 0;
        }
        if (lastBufferTimeUs < 0) {
            if (releaseBuffer)
                srcBuffer->release();
            OMXC_FAIL("CHECK(lastBufferTimeUs >= 0) failed.", false);
        }
        // Keeps the orientation until the matching picture comes out, since the component does not
        // carry it. The key is the time submitted with this buffer, the same one locateOrient
        // looks for.
        if (mIsVideo && !mIsEncoder && wrapper && (wrapper->info().flag & 0x20)) {
            __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] %s, videoOrient is %d", mComponentName,
                              __PRETTY_FUNCTION__, wrapper->info().videoOrientation);
            mCvoInfos[uint64_t(lastBufferTimeUs)] = {wrapper->info().videoOrientation,
                                                     uint8_t(wrapper->info().isVideoFlipped ? 1 : 0)};
        }
        // One entry per input frame, in input order. getDecodingTimeUs takes them out in the same
        // order, one for each encoded frame.
        if (mIsEncoder && mIsVideo)
            mDecodingTimes.push_back(lastBufferTimeUs);
        if (offset == 0)
            timestampUs = lastBufferTimeUs;
        offset += srcBuffer->range_length();
        // Vorbis input has the count of valid samples appended as a 32-bit value, with -1 if the
        // source gives none. A frame of 100 bytes is therefore submitted as 104, and the room for
        // the extra four is checked first.
        if (!strcasecmp(MEDIA_MIMETYPE_AUDIO_VORBIS, mMIME)) {
            if (info->mSize < offset + sizeof(int32_t)) {
                if (releaseBuffer)
                    srcBuffer->release();
                OMXC_FAIL("CHECK(info->mSize >= offset + sizeof(int32_t)) failed.", false);
            }
            int32_t numPageSamples;
            if (!srcBuffer->meta_data()->findInt32(omxkeys::kKeyValidSamples, &numPageSamples))
                numPageSamples = -1;
            memcpy(static_cast<uint8_t *>(info->mData) + offset, &numPageSamples, sizeof(numPageSamples));
            offset += sizeof(numPageSamples);
        }
        // The sync mark comes from the metadata for an encoder and from bit 0x02 of the wrapper's
        // info for a decoder. A plain MediaBuffer on a decoder counts as not sync.
        if (mIsEncoder) {
            int32_t sync = 0;
            if (!srcBuffer->meta_data()->findInt32(android::kKeyIsSyncFrame, &sync))
                sync = 0;
            isSync = sync != 0;
        } else {
            isSync = wrapper && (wrapper->info().flag & 0x02);
        }
        if (releaseBuffer)
            srcBuffer->release();
        ++n;
        // Each frame occupies one input buffer.
        break;
    }
    (void)n;

    OMX_U32 flags = OMX_BUFFERFLAG_ENDOFFRAME;
    if (isSync)
        flags |= OMX_BUFFERFLAG_SYNCFRAME;
    // New input means that output can follow again, so an earlier end mark is lifted. With the end
    // of stream flag it is left alone.
    if (signalEOS)
        flags |= OMX_BUFFERFLAG_EOS;
    else
        mNoMoreOutputData = false;
    // Reached in secure mode at the end of the stream: no source buffer came, so none names an
    // input buffer. Any empty one will carry the flag, and if all are with the component the end
    // cannot be submitted in this call.
    if (info == nullptr) {
        OMXC_CHECK(mFlags & kUseSecureInputBuffers, false);
        OMXC_CHECK(signalEOS, false);
        info = findEmptyInputBuffer();
        if (info == nullptr)
            return false;
    }
    err = mOMX->emptyBuffer(mNode, info->mBuffer, 0, OMX_U32(offset), flags, timestampUs);
    if (err != OK) {
        setState(ERROR);
        return false;
    }
    // Set after the component has accepted the buffer. The lock is still held, so its
    // EMPTY_BUFFER_DONE cannot be handled before the status is right.
    info->mStatus = OWNED_BY_COMPONENT;
    return true;
}

// Hands one output buffer to the component. It does nothing once no more output is expected or
// while the buffer's picture is still queued for the reader. info must point into the output
// port's vector, as its index is worked out from the address.
void omxCodecT::fillOutputBuffer(BufferInfo *info)
{
    OMXC_CHECK(info->mStatus == OWNED_BY_US);
    if (mNoMoreOutputData)
        return;
    // A filled buffer the reader has not taken yet stays ours: its picture
    // would be lost (a drain without the lock lets a start's hand-over come
    // after pictures have already come back).
    const size_t index = size_t(info - mPortBuffers[kPortIndexOutput].array());
    for (size_t waiting : mFilledBuffers)
        if (waiting == index)
            return;
    status_t err = mOMX->fillBuffer(mNode, info->mBuffer);
    if (err != OK) {
        ALOGE("[%s] fillBuffer failed w/ error 0x%08x", mComponentName, err);
        setState(ERROR);
        return;
    }
    info->mStatus = OWNED_BY_COMPONENT;
}

void omxCodecT::fillOutputBuffer(android::IOMX::buffer_id buffer)
{
    android::Vector<BufferInfo> *infos = &mPortBuffers[kPortIndexOutput];
    for (size_t i = 0; i < infos->size(); ++i)
        if ((*infos)[i].mBuffer == buffer) {
            fillOutputBuffer(&infos->editItemAt(i));
            return;
        }
    OMXC_FAIL("Should not be here.");
}

// Waits once for the output condition and must be called with mLock held. OK means just that the
// thread woke up, so callers test their condition again in a loop. An encoder waits without limit.
status_t omxCodecT::waitForBufferFilled_l()
{
    if (mIsEncoder)
        return mBufferFilled.wait(mLock);
    // Three seconds from now in nanoseconds. The monotonic clock keeps a change of the system time
    // from stretching or cutting the wait. Any failed wait is reported as a timeout.
    const int64_t deadline = platform::monotonic_now_ns() + 3000000000LL;
    status_t err = mBufferFilled.waitUntilMonotonic(mLock, deadline);
    if (err != OK) {
        ALOGE("[%s] Timed out waiting for output buffers: %zu/%zu", mComponentName,
              countBuffersWeOwn(mPortBuffers[kPortIndexInput]), countBuffersWeOwn(mPortBuffers[kPortIndexOutput]));
        return -ETIMEDOUT;
    }
    return OK;
}

// Hands the next picture to the caller, who gets a reference and must give it back before the
// buffer can be filled again. The first call starts the flow of buffers. INFO_FORMAT_CHANGED comes
// without a picture, and the caller then reads again.
status_t omxCodecT::read(android::MediaBuffer **buffer, const ReadOptions *options)
{
    status_t err = OK;
    *buffer = nullptr;
    android::Mutex::Autolock l(mLock);
    if (mState != EXECUTING && mState != RECONFIGURING)
        return UNKNOWN_ERROR;
    bool seeking = false;
    int64_t seekTimeUs = 0;
    ReadOptions::SeekMode seekMode = ReadOptions::SEEK_CLOSEST_SYNC;
    if (options && options->getSeekTo(&seekTimeUs, &seekMode))
        seeking = true;
    // Nothing has been submitted before the first read, so a seek needs no flush here: the
    // position is stored and the first source read takes it along.
    if (mFirstReadPending) {
        if (seeking) {
            OMXC_CHECK(seekTimeUs >= 0, UNKNOWN_ERROR);
            mSeekTimeUs = seekTimeUs;
            mSeekMode = seekMode;
            mPaused = false;
        }
        mFirstReadPending = false;
        drainInputBuffers();
        // The state is tested again because a video decoder's drain gives up the lock, and the
        // codec may have left EXECUTING meanwhile.
        if (mState == EXECUTING)
            fillOutputBuffers();
    } else if (seeking) {
        while (mState == RECONFIGURING) {
            if ((err = waitForBufferFilled_l()) != OK)
                return err;
        }
        if (mState != EXECUTING)
            return UNKNOWN_ERROR;
        mSignalledEOS = false;
        OMXC_CHECK(seekTimeUs >= 0, UNKNOWN_ERROR);
        mSeekTimeUs = seekTimeUs;
        mSeekMode = seekMode;
        // Pictures from before the seek are dropped. Their buffers are ours, and emptying the
        // queue first lets fillOutputBuffer submit them again after the flush.
        mFilledBuffers.clear();
        OMXC_CHECK(mState == EXECUTING, UNKNOWN_ERROR);
        flushPortAsync(kPortIndexInput);
        flushPortAsync(kPortIndexOutput);
        // Wait until the seek has reached the source. When both flushes are done, the input is
        // drained, and that sets mSeekTimeUs back to -1 and signals. ERROR ends the wait too,
        // since no drain would follow.
        while (mSeekTimeUs >= 0 && mState != ERROR) {
            if ((err = waitForBufferFilled_l()) != OK)
                return err;
        }
    }
    // Has to come before the wait: with a change held back, the component may produce nothing more
    // until the output port has its new buffers.
    startHeldSettingsChange();
    // Each wake-up tests all reasons to stop waiting: a picture, the end of the output, an error,
    // or a stop, which clears bneedStopped and returns -EPIPE.
    while (mState != ERROR && !mNoMoreOutputData && mFilledBuffers.empty()) {
        if (bneedStopped) {
            bneedStopped = false;
            ALOGE("%s, bneedStopped is true, quit", __PRETTY_FUNCTION__);
            return -EPIPE;
        }
        if ((err = waitForBufferFilled_l()) != OK)
            return err;
    }
    if (mState == ERROR)
        return UNKNOWN_ERROR;
    if (mState != EXECUTING && mState != RECONFIGURING) {
        // Stopped while waiting: the buffers are gone with the ports.
        mFilledBuffers.clear();
        if (bneedStopped) {
            bneedStopped = false;
            ALOGE("%s, bneedStopped is true, quit", __PRETTY_FUNCTION__);
            return -EPIPE;
        }
        return UNKNOWN_ERROR;
    }
    // The queue is empty and no more output will come. If the input has ended, the source's own
    // status is returned, so a read error reaches the caller after the last picture; otherwise it
    // is a plain end of stream.
    if (mFilledBuffers.empty())
        return mSignalledEOS ? mFinalStatus : android::ERROR_END_OF_STREAM;
    // The change is reported ahead of the first picture in the new format. That picture stays in
    // the queue and is returned by the next call.
    if (mOutputFormatChanged) {
        mOutputFormatChanged = false;
        return android::INFO_FORMAT_CHANGED;
    }
    const size_t index = mFilledBuffers.front();
    mFilledBuffers.pop_front();
    OMXC_CHECK(index < mPortBuffers[kPortIndexOutput].size(), UNKNOWN_ERROR);
    BufferInfo *info = &mPortBuffers[kPortIndexOutput].editItemAt(index);
    OMXC_CHECK(info->mStatus == OWNED_BY_US, UNKNOWN_ERROR);
    // Marks the picture as with the reader, which also holds back a settings change until it is
    // returned. The added reference is the reader's.
    info->mStatus = OWNED_BY_CLIENT;
    info->mMediaBuffer->add_ref();
    if (mSkipCutBuffer != nullptr)
        mSkipCutBuffer->submit(info->mMediaBuffer);
    *buffer = info->mMediaBuffer;
    return OK;
}

// Pairs encoded frames with their inputs, first in, first out. An empty queue is accepted with 0
// at the end of the stream, where an output may have no input of its own; before that it breaks
// the pairing and fails the check.
int64_t omxCodecT::getDecodingTimeUs()
{
    OMXC_CHECK(mIsEncoder && mIsVideo, 0);
    if (mDecodingTimes.empty()) {
        OMXC_CHECK(mSignalledEOS || mNoMoreOutputData, 0);
        return 0;
    }
    const int64_t timeUs = mDecodingTimes.front();
    mDecodingTimes.pop_front();
    return timeUs;
}

// Finds and removes the orientation stored for an output time; returns 0 when found, or -1 with
// out unchanged. With entries at 1000, 2000 and 3000, a lookup of 2000 drops 1000, returns 2000
// and leaves 3000. A lookup of 2500 drops the first two and finds nothing. This relies on output
// times that do not go backwards.
int32_t omxCodecT::locateOrient(uint64_t timeUs, cvoinfo &out)
{
    if (mCvoInfos.empty())
        return -1;
    // Entries older than this output belong to inputs that will give no
    // output any more (dropped or merged by the decoder): forget them,
    // so the map does not grow for the whole call.
    mCvoInfos.erase(mCvoInfos.begin(), mCvoInfos.lower_bound(timeUs));
    auto it = mCvoInfos.find(timeUs);
    if (it == mCvoInfos.end()) {
        __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] %s, Not found a match CVO info", mComponentName,
                          __PRETTY_FUNCTION__);
        return -1;
    }
    out = it->second;
    mCvoInfos.erase(it);
    return 0;
}

}  // namespace velotra
