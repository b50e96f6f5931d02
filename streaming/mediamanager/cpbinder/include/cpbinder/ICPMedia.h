/* The control interfaces between the AP and the CP's media engine over the
 * tty binder. The CP serves the service, manager, session and stream; the
 * AP serves the stream listener and the log sink. */
#ifndef VELOTRA_CPBINDER_ICPMEDIA_H
#define VELOTRA_CPBINDER_ICPMEDIA_H

#include <binder/Parcel.h>
#include <media/stagefright/foundation/AMessage.h>
#include <velotra/MediaManagerTypes.h>

#include "cpbinder/Binder.h"

namespace velotra {

/* 72-byte raw record of the session's local address. */
struct Media_TransportAddress_t;
// The record is only declared in this header, so sizeof cannot be applied to it here and its byte
// count has to come from this constant.
enum : size_t { kCPTransportAddressSize = 72 };

class ICPMediaManager;
class ICPMediaSession;
class ICPMediaStream;
class ICPVLNotify;
class ICPLoggerProxy;

// Root of the object chain: getMediaManager leads to getMediaSession and that to getMediaStream,
// each handing out the next object as a strong pointer. Unlike the other interfaces it declares no
// request codes here; the simulator in cp_sim.h serves getMediaManager as code 2.
class ICPVelotraService : public IInterface {
public:
    // The prefix differs from that of the manager, session and stream. Binder matches descriptors
    // by their exact text, so the strings are part of the protocol and cannot be tidied up on one
    // side alone.
    static android::String16 descriptor() { return android::String16("media.setting.ICPVelotraService"); }
    static android::sp<ICPVelotraService> asInterface(const android::sp<IBinder> &binder);
    virtual android::sp<ICPMediaManager> getMediaManager() = 0;
};

class ICPMediaManager : public IInterface {
public:
    // These numbers travel over the link and count up from 1, so a new code belongs at the end;
    // inserting one would shift those after it. GET_MEDIA_SESSION comes out as 9 and
    // SET_LOGGER_PROXY as 10, the values the simulator tests for. The methods below are declared
    // in another order, so a code cannot be read off a method's position.
    enum {
        GET_CAPABILITY = 1,
        GET_CODEC_CAPABILITY,
        GET_CONFIG,
        SET_CONFIG,
        GET_MEDIA_CONFIG,
        SET_MEDIA_CONFIG,
        SEND_DTMF,
        RELEASE,
        GET_MEDIA_SESSION,
        SET_LOGGER_PROXY,
        SET_VOLTE_ADDRESS,
        ENABLE_VOLTE,
        UNIT_TEST,
        SET_INTERFACE_INFO,
        ADD_BEARER_ID,
        REMOVE_BEARER_ID,
        SET_CONFIG_COMMON_INTERFACE,
    };
    static android::String16 descriptor() { return android::String16("tolquin.velotra.ICPMediaManager"); }
    static android::sp<ICPMediaManager> asInterface(const android::sp<IBinder> &binder);
    // The return value is kept apart from the result, which has two ways out: a single word
    // through value or a longer reply through out.
    virtual int32_t GetCapability(Media_Capability_t id, uint32_t *value, Parcel *out) = 0;
    virtual int32_t GetCodecCapability(const char *name, uint32_t *value, Parcel *out) = 0;
    virtual int32_t GetConfig(Media_Config_t id, uint32_t *value, Parcel *out) = 0;
    virtual int32_t SetConfig(Media_Config_t id, uint32_t value, const Parcel &data) = 0;
    virtual int32_t SendDTMF(const Media_DTMFData_t *request) = 0;
    virtual int32_t SetMediaConfig(int32_t key, int32_t value) = 0;
    // The return value is the only result; there is no pointer or parcel beside it as in
    // GetConfig, so the signature has no separate place for a status.
    virtual int32_t GetMediaConfig(int32_t key) = 0;
    // Reverses the direction of calls: the AP passes an object of its own, and the CP later sends
    // log requests to the handle it received.
    virtual int32_t SetLoggerProxy(const android::sp<ICPLoggerProxy> &logger) = 0;
    virtual int32_t SetVoLTEAddress(const char *address) = 0;
    virtual int32_t EnableVoLTE(bool enable) = 0;
    virtual int32_t UnitTest(const char *text, int32_t value) = 0;
    virtual int32_t SetInterfaceInfo(const InterfaceInfo_ &info) = 0;
    virtual int32_t AddBearerId(int32_t bearerId) = 0;
    virtual int32_t RemoveBearerId(int32_t bearerId) = 0;
    virtual int32_t SetConfigCommonInterface(uint32_t id, const Parcel &data) = 0;
    virtual void release() = 0;
    virtual android::sp<ICPMediaSession> getMediaSession(bool isAudio) = 0;
};

class ICPMediaSession : public IInterface {
public:
    // Codes are numbered per interface, so the same request can differ between them: SEND_DTMF is
    // 6 here but 7 on the manager. RELEASE is 8 on the manager, session and stream alike. It is an
    // ordinary request to the object and not the code 0 that the simulator takes as the release of
    // a handle.
    enum {
        GET_MEDIA_STREAM = 1,
        DESTORY_MEDIA_STREAM,
        GET_RTP_PORT,
        SET_MUTE,
        GET_MUTE,
        SEND_DTMF,
        SET_LOCAL_ADDR,
        RELEASE,
    };
    static android::String16 descriptor() { return android::String16("tolquin.velotra.ICPMediaSession"); }
    static android::sp<ICPMediaSession> asInterface(const android::sp<IBinder> &binder);
    virtual android::sp<ICPMediaStream> getMediaStream(const android::String8 &remoteAddress) = 0;
    virtual int32_t destoryMediaStream(const android::sp<ICPMediaStream> &stream) = 0;
    // The full unsigned 16-bit range is the port, which leaves no negative value for an error.
    virtual uint16_t getRtpPort() = 0;
    virtual int32_t setMute(bool a, bool b) = 0;
    virtual bool getMute(bool a) = 0;
    virtual int32_t SendDTMF(const Media_DTMFData_t *request) = 0;
    // Takes a reference because the type is incomplete here. With a void return the caller learns
    // nothing about whether the address was accepted.
    virtual void setLocalAddr(const Media_TransportAddress_t &addr) = 0;
    virtual void release() = 0;
};

class ICPMediaStream : public IInterface {
public:
    // SET_LISTENER follows RELEASE as 9, so RELEASE is not the last code and cannot serve as an
    // upper bound when checking a code's range.
    enum {
        SET_STREAM_CONFIG = 1,
        GET_STREAM_CONFIG,
        SET_STREAM_CODEC_CONFIG,
        GET_STREAM_CODEC_CONFIG,
        SET_DIRECTION,
        GET_DIRECTION,
        GET_LOCAL_PORT,
        RELEASE,
        SET_LISTENER,
    };
    static android::String16 descriptor() { return android::String16("tolquin.velotra.ICPMediaStream"); }
    static android::sp<ICPMediaStream> asInterface(const android::sp<IBinder> &binder);
    // No length comes with block, so its extent must be known from elsewhere, such as the id; the
    // caller has to supply memory that is large enough for the setting it names.
    virtual int32_t SetStreamConfig(int32_t id, uint32_t value, const void *block, bool flag) = 0;
    virtual int32_t GetStreamConfig(int32_t id, uint32_t *value, Parcel *out, bool flag) = 0;
    virtual int32_t SetStreamCodecConfig(int32_t id, int32_t payload, int32_t direction, uint32_t value,
                                         const void *block) = 0;
    // Answers the same id, payload and direction triple that SetStreamCodecConfig takes, with the
    // result leaving through value or out as in GetStreamConfig.
    virtual int32_t GetStreamCodecConfig(int32_t id, int32_t payload, int32_t direction, uint32_t *value,
                                         Parcel *out) = 0;
    virtual int32_t SetDirection(int32_t direction) = 0;
    virtual int32_t GetDirection(int32_t *direction) = 0;
    virtual int32_t GetLocalPort(int32_t *port) = 0;
    // The counterpart of SetLoggerProxy for stream events: the AP's listener goes to the CP, whose
    // requests then arrive at ICPVLNotify::notify.
    virtual int32_t setListener(const android::sp<ICPVLNotify> &listener) = 0;
    virtual void release() = 0;
};

/* Served by the AP; its requests carry no interface token. */
class ICPVLNotify : public IInterface {
public:
    enum { NOTIFY = 1 };
    static android::String16 descriptor() { return android::String16("SocketTest.ICPVLNotify"); }
    static android::sp<ICPVLNotify> asInterface(const android::sp<IBinder> &binder);
    virtual void notify(const android::sp<android::AMessage> &msg) = 0;
};

/* Served by the AP; its requests carry no interface token. */
class ICPLoggerProxy : public IInterface {
public:
    enum { PRINT_PROXY = 1 };
    static android::String16 descriptor() { return android::String16("SocketTest.ICPLoggerProxy"); }
    static android::sp<ICPLoggerProxy> asInterface(const android::sp<IBinder> &binder);
    // The simulator sends this as a one-way request, in which case the returned int32 has no reply
    // to travel in.
    virtual int32_t printProxy(int32_t priority, const char *tag, const char *text) = 0;
};

// The AP's side of the four interfaces served by the CP consists of proxies alone; Bn classes
// exist here just for the listener and the log sink, which the AP serves itself.
class BpCPVelotraService : public BpInterface<ICPVelotraService> {
public:
    explicit BpCPVelotraService(const android::sp<IBinder> &impl) : BpInterface<ICPVelotraService>(impl) {}
    android::sp<ICPMediaManager> getMediaManager() override;
};

class BpCPMediaManager : public BpInterface<ICPMediaManager> {
public:
    explicit BpCPMediaManager(const android::sp<IBinder> &impl) : BpInterface<ICPMediaManager>(impl) {}
    int32_t GetCapability(Media_Capability_t id, uint32_t *value, Parcel *out) override;
    int32_t GetCodecCapability(const char *name, uint32_t *value, Parcel *out) override;
    int32_t GetConfig(Media_Config_t id, uint32_t *value, Parcel *out) override;
    int32_t SetConfig(Media_Config_t id, uint32_t value, const Parcel &data) override;
    int32_t SendDTMF(const Media_DTMFData_t *request) override;
    int32_t SetMediaConfig(int32_t key, int32_t value) override;
    int32_t GetMediaConfig(int32_t key) override;
    int32_t SetLoggerProxy(const android::sp<ICPLoggerProxy> &logger) override;
    int32_t SetVoLTEAddress(const char *address) override;
    int32_t EnableVoLTE(bool enable) override;
    int32_t UnitTest(const char *text, int32_t value) override;
    int32_t SetInterfaceInfo(const InterfaceInfo_ &info) override;
    int32_t AddBearerId(int32_t bearerId) override;
    int32_t RemoveBearerId(int32_t bearerId) override;
    int32_t SetConfigCommonInterface(uint32_t id, const Parcel &data) override;
    void release() override;
    android::sp<ICPMediaSession> getMediaSession(bool isAudio) override;

private:
    // Takes a request already filled in, together with the value and out pair of the Get methods,
    // so one place can send it and split the reply. func is a name for the call, separate from the
    // code that is sent.
    int32_t getValue(uint32_t code, const char *func, const Parcel &request, uint32_t *value, Parcel *out);
    // Has the same inputs as getValue but no outputs, so a status is all that its caller can get
    // back.
    int32_t errorTested(uint32_t code, const char *func, const Parcel &request);
};

class BpCPMediaSession : public BpInterface<ICPMediaSession> {
public:
    explicit BpCPMediaSession(const android::sp<IBinder> &impl) : BpInterface<ICPMediaSession>(impl) {}
    android::sp<ICPMediaStream> getMediaStream(const android::String8 &remoteAddress) override;
    int32_t destoryMediaStream(const android::sp<ICPMediaStream> &stream) override;
    uint16_t getRtpPort() override;
    int32_t setMute(bool a, bool b) override;
    bool getMute(bool a) override;
    int32_t SendDTMF(const Media_DTMFData_t *request) override;
    void setLocalAddr(const Media_TransportAddress_t &addr) override;
    void release() override;
};

class BpCPMediaStream : public BpInterface<ICPMediaStream> {
public:
    explicit BpCPMediaStream(const android::sp<IBinder> &impl) : BpInterface<ICPMediaStream>(impl) {}
    int32_t SetStreamConfig(int32_t id, uint32_t value, const void *block, bool flag) override;
    int32_t GetStreamConfig(int32_t id, uint32_t *value, Parcel *out, bool flag) override;
    int32_t SetStreamCodecConfig(int32_t id, int32_t payload, int32_t direction, uint32_t value,
                                 const void *block) override;
    int32_t GetStreamCodecConfig(int32_t id, int32_t payload, int32_t direction, uint32_t *value,
                                 Parcel *out) override;
    int32_t SetDirection(int32_t direction) override;
    int32_t GetDirection(int32_t *direction) override;
    int32_t GetLocalPort(int32_t *port) override;
    int32_t setListener(const android::sp<ICPVLNotify> &listener) override;
    void release() override;
};

class BpCPVLNotify : public BpInterface<ICPVLNotify> {
public:
    explicit BpCPVLNotify(const android::sp<IBinder> &impl) : BpInterface<ICPVLNotify>(impl) {}
    void notify(const android::sp<android::AMessage> &msg) override;
};

class BpCPLoggerProxy : public BpInterface<ICPLoggerProxy> {
public:
    explicit BpCPLoggerProxy(const android::sp<IBinder> &impl) : BpInterface<ICPLoggerProxy>(impl) {}
    int32_t printProxy(int32_t priority, const char *tag, const char *text) override;
};

// Does not override notify, so it stays abstract: a listener derives from it and supplies notify,
// while onTransact turns incoming requests into calls of that method.
class BnCPVLNotify : public BnInterface<ICPVLNotify> {
protected:
    // With no interface token in front, the arguments start at position 0 of data. A token check
    // added here would read the first arguments as a token and refuse or misread valid requests.
    status_t onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags) override;
};

class BnCPLoggerProxy : public BnInterface<ICPLoggerProxy> {
protected:
    // The same holds here: priority is the first word of data, followed by tag and text, each with
    // its length in front.
    status_t onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags) override;
};


}  // namespace velotra

#endif
