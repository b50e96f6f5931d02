// H.264 over RTP (RFC 6184): the packetiser (single NAL unit packets, FU-A,
// an STAP-A of SPS and PPS) and the depacketiser (units into the video
// jitter buffer, FU-A reassembly and access units in its callback).
#ifndef VELOTRA_H264RTPASSEMBLER_H
#define VELOTRA_H264RTPASSEMBLER_H

#include <velotra/RTPAssembler.h>

#include <atomic>
#include <utility>
#include <vector>

namespace velotra {

enum : uint32_t {
    kH264StartCodeLen = 4,
    kH264MaxWholeNalu = 1327,  // with its start code
    kH264FuFragment = 1322,
    kH264RtpHeaderRoom = 20,
};

// NRI written for each NAL unit type.
uint8_t h264NriForType(uint32_t type);
// The NAL unit header as sent: F 0 and the table's NRI, except that a
// slice of a non-reference picture (NRI 0) keeps NRI 0.
uint8_t rewriteNalHeader(uint8_t header);

class H264RTPAssembler : public RTPAssembler {
public:
    H264RTPAssembler(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                     const android::sp<android::AMessage> &notify);

    android::status_t start() override;
    AssemblyStatus assembleFrames(MediaBufferVec &in, MediaBufferVec &out) override;
    AssemblyStatus assembleFrame(MediaBufferWrapper **in, MediaBufferWrapper **out) override;
    void reset() override;

    // Size of the first NAL unit at p (a start code), start code included.
    size_t getFirstNaluSize(const uint8_t *p, size_t len);
    bool stapEnabled() const { return mStapEnabled; }
    uint32_t packetizationMode() const { return mPacketizationMode; }

protected:
    ~H264RTPAssembler() override;

private:
    MediaBufferWrapper *mallocMediaBuffer(size_t payloadSize);
    AssemblyStatus assembleSTAPA(MediaBufferVec &out);
    MediaBufferWrapper *holdParameterSet(const uint8_t *nal, size_t n, uint8_t hdr, int64_t ts);
    void finishPacket(MediaBufferWrapper *b, size_t payloadLen, int64_t ts, uint32_t flag);

    FormatParameterRef mFormatParameter;
    H264Parameter_ mH264Params;
    uint32_t mPacketizationMode = 0;
    bool mFuEnabled = false;
    uint8_t *mPayloadStart = nullptr;
    uint8_t *mWritePos = nullptr;
    bool mStapEnabled = false;
    MediaBufferWrapper *mSPS = nullptr;
    MediaBufferWrapper *mPPS = nullptr;
};

class H264RTPDisAssembler : public RTPDisAssembler {
public:
    H264RTPDisAssembler(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                        const JitterBufferRef &jitter, const android::sp<android::AMessage> &notify);

    android::status_t start() override;
    AssemblyStatus assembleFrame(MediaBufferWrapper **in) override;
    // The jitter buffer's callback: the units of one time stamp in, the
    // frames to deliver out.
    AssemblyStatus processFragmentedPayload(MediaBufferVec &in, MediaBufferVec &out);
    uint32_t malformedCount() const { return mMalformed; }

protected:
    ~H264RTPDisAssembler() override;

private:
    AssemblyStatus STAPAProcess(MediaBufferWrapper *packet);
    // Classifies a unit, flags it and puts its start code in its headroom;
    // false when it was dropped (and released).
    bool prepareUnit(MediaBufferWrapper *unit);
    AssemblyStatus queueUnits();
    AssemblyStatus fragmentProcess(MediaBufferVec &in, MediaBufferVec &out);
    AssemblyStatus FUFragmentProcess(MediaBufferVec &set, MediaBufferVec &complete);
    AssemblyStatus codecFragmentProcess(MediaBufferVec &complete, MediaBufferVec &out);
    void clearMediaBufferVec(MediaBufferVec &v);
    MediaBufferWrapper *mallocMediaBuffer(size_t size);
    void dropMalformed(MediaBufferWrapper *packet, const char *what);
    // Sequence numbers of packets dropped as malformed: a fragment run
    // across them is still continuous. Written on the receive path, read
    // by the reassembly callback on the reader's thread.
    void noteDropped(uint32_t seq);
    bool wasDropped(uint32_t seq);
    // The next sequence number of a run after seq, past dropped ones.
    uint32_t nextInRun(uint32_t seq);

    FormatParameterRef mFormatParameter;
    H264Parameter_ mH264Params;
    uint32_t mPacketizationMode = 0;
    uint8_t *mNalStart = nullptr;
    uint8_t *mWritePos = nullptr;
    bool mWaitFirstIFrame = true;
    std::atomic<uint32_t> mMalformed{0};
    android::Mutex mDroppedLock;
    uint32_t mDropped[64] = {};
    uint32_t mDroppedCount = 0;
    MediaBufferVec mComplete, mFuSet;
    std::vector<std::pair<size_t, size_t>> mStapUnits;
};

AssemblyStatus H264RTPDisAssemblerCallbackFunction(MediaBufferVec &in, MediaBufferVec &out, void *user);

}  // namespace velotra

#endif
