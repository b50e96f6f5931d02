// AMR and AMR-WB packetiser (frames per packet from ptime, optional
// redundancy) and depacketiser (payload to frames into the jitter buffer).
#ifndef VELOTRA_AMRRTPASSEMBLER_H
#define VELOTRA_AMRRTPASSEMBLER_H

#include <velotra/AmrPayload.h>
#include <velotra/RTPAssembler.h>

namespace velotra {

enum AmrFormatType : int32_t {
    kAmrFrameData = 0,    // speech or SID
    kAmrFrameNoData = 2,  // NO_DATA
};

enum : uint32_t { kAmrHistoryFrames = 12 };

class AMRRTPAssembler : public RTPAssembler {
public:
    AMRRTPAssembler(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                    const android::sp<android::AMessage> &notify);

    android::status_t start() override;
    AssemblyStatus assembleFrame(MediaBufferWrapper **in, MediaBufferWrapper **out) override;
    // 'cFPP' frames per packet, 'redr' redundancy level, 'redi' offset.
    android::status_t setConfig(android::MetaData *params) override;
    void reset() override;
    AssemblyStatus flush(MediaBufferWrapper **out) override;

    int32_t currentFpp() const { return mCurFpp; }
    int32_t newFpp() const { return mNewFpp; }
    int32_t newRedLevel() const { return mNewRedLevel; }
    int32_t newRedOffset() const { return mNewRedOffset; }

protected:
    ~AMRRTPAssembler() override;

private:
    android::status_t createAssemblerResource();
    AssemblyStatus assembleMore(AmrFormatType kind, MediaBufferWrapper *frame,
                                MediaBufferWrapper **out);
    AssemblyStatus assembleRedundant(uint32_t newest, MediaBufferWrapper **out);
    MediaBufferWrapper *getEmptyFrame();
    void clipRedundantParams();
    void clearHistory();

    bool mIsWb;
    FormatParameterRef mFormatParameter;
    MediaBufferVec mPending;
    AmrPayloadEncapRef mEncap;
    AMRParameter_ mAmrParams;
    bool mOctetAlign = false;
    int32_t mFramesLeft = 1;
    uint32_t mTrailingNoData = 0;
    int32_t mCurFpp = 1;
    bool mNeedSwitch = false;
    int32_t mNewFpp = 1;
    bool mCurRedundant = false;
    bool mNewRedundant = false;
    int32_t mCurRedLevel = 0;
    int32_t mCurRedOffset = 0;
    int32_t mNewRedLevel = 0;
    int32_t mNewRedOffset = 0;
    MediaBufferWrapper *mHistory[kAmrHistoryFrames] = {};
};
typedef android::sp<AMRRTPAssembler> AMRRTPAssemblerRef;

class AMRRTPDisAssembler : public RTPDisAssembler {
public:
    AMRRTPDisAssembler(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                       const JitterBufferRef &jitter, const android::sp<android::AMessage> &notify);

    android::status_t start() override;
    AssemblyStatus assembleFrame(MediaBufferWrapper **in) override;

    uint8_t lastCMR() const { return mLastCMR; }
    bool octetAligned() const { return mOctetAlign; }

protected:
    ~AMRRTPDisAssembler() override;

private:
    android::status_t createAssemblerResource();

    bool mIsWb;
    FormatParameterRef mFormatParameter;
    AmrPayloadDecapRef mDecap;
    AMRParameter_ mAmrParams;
    bool mOctetAlign = false;
    uint8_t mLastCMR = 15;
};
typedef android::sp<AMRRTPDisAssembler> AMRRTPDisAssemblerRef;

}  // namespace velotra

#endif
