// The negotiated description of a media session and of each of its
// streams, in memory.
#ifndef VELOTRA_MEDIADESCRIPTION_H
#define VELOTRA_MEDIADESCRIPTION_H

#include <utils/KeyedVector.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <utils/String8.h>
#include <velotra/MediaBufferPool.h>
#include <velotra/MediaFormat.h>
#include <velotra/SysSocket.h>

namespace velotra {

// Identifies a stream within its session (the control side passes the
// address of its stream object); compared by value.
typedef void *StreamID;

typedef android::KeyedVector<uint32_t, FormatParameterRef> FormatParaMap;

struct BandWidthInfo_ {
    uint32_t AS;
    uint32_t RS;
    uint32_t RR;
};

class MediaDescription : public android::RefBase {
public:
    // sessionLock guards sessionFormats, which every stream of the
    // session writes (the session's own lock).
    MediaDescription(bool isAudio, const MediaBufferPoolRef &pool, AddrInfo_ &localAddr,
                     FormatParaMap &sessionFormats, android::Mutex *sessionLock = nullptr);

    // The object for (direction, payload type), made with defaults on
    // first use; null for an unknown media type.
    FormatParameterRef get_format_parameter(bool isRx, uint32_t payloadType, MediaFormatType type);
    // A new object for the type, in no table; the caller holds mLock.
    FormatParameterRef create_format_parameter(uint32_t payloadType, MediaFormatType type);
    void remove_format_parameter(bool isRx, uint32_t payloadType);
    // The local or remote address as a socket address; all zero when the
    // text is not an address.
    SOCKADDR_UNION_T getSockAddress(bool isLocal);
    bool isAudio();
    void log(const char *tag);

    bool mIsAudio;
    MediaBufferPoolRef mPool;
    AddrInfo_ *mLocalAddr;
    AddrInfo_ mRemoteAddr;
    BandWidthInfo_ mBandWidth;
    bool mIsAvpf;
    uint32_t mLocalDtmfPayloadType;
    uint32_t mRemoteDtmfPayloadType;
    FormatParaMap *mSessionFormats;
    android::Mutex *mSessionLock;
    FormatParaMap mRxFormats;
    FormatParaMap mTxFormats;
    android::String8 mRtcpCName;
    uint32_t mRtcpInterval;
    uint32_t mRtcpThreshold;
    bool mRtcpAdaptation;
    bool mNatKeepAlive;
    uint32_t mNatKeepAliveScheme;
    bool mMuteKeepAlive;
    uint32_t mMuteKeepAliveScheme;
    bool mTxCvoEnable;
    uint8_t mTxCvoId;
    uint8_t mTxCvoGranularity;
    bool mRxCvoEnable;
    uint8_t mRxCvoId;
    uint8_t mRxCvoGranularity;
    android::Mutex mLock;

    // *mLocalAddr is the session's and its lock guards it, taken after
    // mLock where both are held.
    class LocalAddrLock {
    public:
        explicit LocalAddrLock(const MediaDescription &d) : mMutex(d.mSessionLock)
        {
            if (mMutex)
                mMutex->lock();
        }
        ~LocalAddrLock()
        {
            if (mMutex)
                mMutex->unlock();
        }
        LocalAddrLock(const LocalAddrLock &) = delete;
        LocalAddrLock &operator=(const LocalAddrLock &) = delete;

    private:
        android::Mutex *const mMutex;
    };

protected:
    ~MediaDescription() override;
};

typedef android::sp<MediaDescription> MediaDescriptionRef;

class SessionDescription : public android::RefBase {
public:
    explicit SessionDescription(bool isAudio);

    MediaDescriptionRef createMediaDesc();
    // UNKNOWN_ERROR when id is already present (the first stays).
    android::status_t addPair(StreamID id, const MediaDescriptionRef &desc);
    // UNKNOWN_ERROR when id is missing.
    android::status_t removeMediaDesc(StreamID id);
    void log(const char *tag);

    bool mIsAudio;
    MediaBufferPoolRef mPool;
    AddrInfo_ mLocalAddr;
    FormatParaMap mFormats;
    android::KeyedVector<StreamID, MediaDescriptionRef> mMediaDescs;
    android::Mutex mLock;

protected:
    ~SessionDescription() override;
};

typedef android::sp<SessionDescription> SessionDescriptionRef;

}  // namespace velotra

#endif
