// Natives of tolquin/velotra/IMedia_Stream, IMedia_AudioStream and
// IMedia_VideoStream, and the stream event listener.
#include "JniShared.h"
#include "JNIVelotraListener.h"

#include <android_runtime/AndroidRuntime.h>
#include <android_runtime/android_hardware_Camera.h>
#include <android_runtime/android_view_Surface.h>
#include <nativehelper/JNIHelp.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

// Connects Java calls on the stream classes to a native VLMediaStream and copies arguments and
// results between the two. The register functions at the end hand the method tables to the
// runtime; streamInit caches field and method IDs in gFields, and streamSetup then stores a peer
// under gFields.streamContext. Later calls fetch that peer through stream(), convert Java arrays,
// strings or record objects, and pass them to a config call selected by an id. Status results use
// 0 for success, while getReceiveCodec returns a count when its query succeeds. LOG_TAG has to
// precede log/log.h, which would otherwise supply its own default.
#define LOG_TAG "IMedia_Stream-JNI"
#include <log/log.h>

using android::sp;
using android::String8;

namespace velotra {

namespace {

// Scoped holder for the local reference that FindClass returns, so the early returns in the
// converters below need no cleanup of their own. Keep it as a plain local variable: a copy would
// delete the same reference twice.
struct LocalClass {
    // FindClass resolves names through the class loader of the calling Java method. These lookups
    // therefore belong in code reached from a Java native call; on a thread attached from native
    // code the application classes would not be found.
    LocalClass(JNIEnv *e, const char *name) : env(e), cls(e->FindClass(name))
    {
        // A failed lookup leaves a Java exception pending, and most JNI calls are not allowed in
        // that state. Clearing it turns the failure into a null cls, which the users of this type
        // test.
        if (cls == nullptr)
            env->ExceptionClear();
    }
    ~LocalClass()
    {
        if (cls != nullptr)
            env->DeleteLocalRef(cls);
    }
    JNIEnv *env;
    jclass cls;
};

// The $ separates an inner class from its outer class in JNI names; a dot or slash there would
// make FindClass fail.
const char kPairClass[] = "tolquin/velotra/IMedia_Stream$Media_PayloadCodecPair_t";
const char kAddressClass[] = "tolquin/velotra/IMedia_Stream$Media_TransportAddress_t";
const char kDtmfInfoClass[] = "tolquin/velotra/IMedia_Stream$Media_DtmfInfo_t";

// Looks up the native peer of a Java stream object. The strong reference returned keeps the peer
// alive until the caller finishes, even if streamSetup replaces the one held for the object in the
// meantime. The lookup relies on gFields.streamContext, so streamInit has to run first.
sp<VLMediaStream> stream(JNIEnv *env, jobject thiz, const char *none = "error,pStream is NULL")
{
    sp<VLMediaStream> s = gStreams.get(env, thiz, gFields.streamContext);
    if (s == nullptr)
        ALOGE("%s", none);
    return s;
}

// Declares s in the enclosing function and returns 1 from it when there is no peer. It expects
// variables named env and thiz, needs a function that can return an integer, and cannot serve as
// the single statement of an if, because it expands to several statements. __func__ expands to the
// caller's name.
#define STREAM_OR_1()                                  \
    ALOGV("func:%s called", __func__);                 \
    const sp<VLMediaStream> s = stream(env, thiz);     \
    if (s == nullptr)                                  \
        return 1;

// Passes the status through unchanged and logs it when it is not 0, so a native can end with one
// return statement. Callers hand in their own __func__, since inside this helper it would read
// "result".
jint result(jint r, const char *func)
{
    if (r != 0)
        ALOGE("error %s", func);
    return r;
}

// The id is a template argument so that one body yields a separate plain function for each
// setting, which is what the method table needs: a JNI call carries no extra value that could
// select the setting. The cast keeps the bit pattern, so -1 from Java reaches the stream as
// 4294967295.
template <Media_StreamConfig_t ID>
jint setValue(JNIEnv *env, jobject thiz, jint v)
{
    STREAM_OR_1();
    return result(s->SetStreamConfig(ID, uint32_t(v), nullptr, false), __func__);
}

// The first element of an int array in and out; 1 for an empty array.
jint getValueInto(JNIEnv *env, const sp<VLMediaStream> &s, Media_StreamConfig_t id, jintArray out, bool flag)
{
    if (out == nullptr || env->GetArrayLength(out) < 1)
        return 1;
    // The caller's element is sent in as the initial value and the result is written back whatever
    // the status is. With {5} in the array, a query that leaves value alone puts 5 back, and one
    // that sets it to 20 leaves {20}.
    jint v = 0;
    env->GetIntArrayRegion(out, 0, 1, &v);
    uint32_t value = uint32_t(v);
    const jint r = s->GetStreamConfig(id, &value, nullptr, 0, flag);
    v = jint(value);
    env->SetIntArrayRegion(out, 0, 1, &v);
    return r;
}

// Getter counterpart of setValue: one instance per id, with the flag argument fixed to false.
// getPause uses the same getValueInto but lets Java choose the flag.
template <Media_StreamConfig_t ID>
jint getValue(JNIEnv *env, jobject thiz, jintArray out)
{
    STREAM_OR_1();
    return result(getValueInto(env, s, ID, out, false), __func__);
}

// Mute travels through the general integer setting as 1 or 0; getMute reads the same id back and
// treats any nonzero value as true.
jint setMute(JNIEnv *env, jobject thiz, jboolean mute)
{
    STREAM_OR_1();
    return result(s->SetStreamConfig(MEDIA_STREAM_CONFIG_130, mute ? 1 : 0, nullptr, false), __func__);
}

jint getMute(JNIEnv *env, jobject thiz, jbooleanArray out)
{
    STREAM_OR_1();
    if (out == nullptr || env->GetArrayLength(out) < 1)
        return 1;
    // Unlike getValueInto, the old array element is not read: the query starts from 0. The element
    // is stored before the status is examined, so a failing call that leaves value untouched
    // stores false.
    uint32_t value = 0;
    const jint r = s->GetStreamConfig(MEDIA_STREAM_CONFIG_130, &value, nullptr, 0, false);
    const jboolean b = value != 0 ? JNI_TRUE : JNI_FALSE;
    env->SetBooleanArrayRegion(out, 0, 1, &b);
    return result(r, __func__);
}

// The flag becomes the last argument of SetStreamConfig, which the plain integer setters fix to
// false. getPause must be given the same flag to ask for the same setting.
jint setPause(JNIEnv *env, jobject thiz, jboolean flag, jint v)
{
    STREAM_OR_1();
    return result(s->SetStreamConfig(MEDIA_STREAM_DTMF_PAUSE_DURATION, uint32_t(v), nullptr, flag), __func__);
}

jint getPause(JNIEnv *env, jobject thiz, jboolean flag, jintArray out)
{
    STREAM_OR_1();
    return result(getValueInto(env, s, MEDIA_STREAM_DTMF_PAUSE_DURATION, out, flag), __func__);
}

// Written out instead of using STREAM_OR_1 so that the log line can include the direction. The
// integer is cast to the enum without a range check here, so judging unknown values is left to
// SetDirection.
jint setDirection(JNIEnv *env, jobject thiz, jint dir)
{
    ALOGV("func:%s,direction=%d", __func__, int(dir));
    const sp<VLMediaStream> s = stream(env, thiz);
    if (s == nullptr)
        return 1;
    return result(s->SetDirection(Media_Direction(dir)), __func__);
}

jint getDirection(JNIEnv *env, jobject thiz, jintArray out)
{
    STREAM_OR_1();
    if (out == nullptr || env->GetArrayLength(out) < 1)
        return 1;
    // Starting from a defined value matters because the array is written even when GetDirection
    // fails; an untouched d then reaches Java as the inactive direction.
    Media_Direction d = MEDIA_DIRECTION_INACTIVE;
    const jint r = s->GetDirection(&d);
    const jint v = jint(d);
    env->SetIntArrayRegion(out, 0, 1, &v);
    return result(r, __func__);
}

jint getLocalPort(JNIEnv *env, jobject thiz, jintArray out)
{
    STREAM_OR_1();
    if (out == nullptr || env->GetArrayLength(out) < 1)
        return 1;
    // The port is stored regardless of the status, so a failing call that does not set it leaves 0
    // in the array. Java should look at the return value before using the element.
    int32_t port = 0;
    const jint r = s->GetLocalPort(&port);
    env->SetIntArrayRegion(out, 0, 1, &port);
    return result(r, __func__);
}

// The Java string field name as text; false after logging.
bool stringField(JNIEnv *env, jclass cls, jobject obj, const char *name, std::string *out)
{
    // A missing field raises NoSuchFieldError. It is cleared so that the caller can report failure
    // by return value and go on making JNI calls.
    const jfieldID f = env->GetFieldID(cls, name, "Ljava/lang/String;");
    if (f == nullptr) {
        env->ExceptionClear();
        ALOGE("ERROR: %s_ID is NULL", name);
        return false;
    }
    jstring js = static_cast<jstring>(env->GetObjectField(obj, f));
    const bool ok = utf8(env, js, out);
    // Released at once because a record may be one of many handled in a single native call, and
    // local references otherwise pile up until that call returns.
    if (js != nullptr)
        env->DeleteLocalRef(js);
    if (!ok)
        ALOGE("Failed to covert jstring to String8.");
    return ok;
}

// Writes a Java string field from NUL-terminated text. NewStringUTF reads up to the terminator, so
// callers force one into the last byte of their fixed-size buffers first.
bool setStringField(JNIEnv *env, jclass cls, jobject obj, const char *name, const char *text)
{
    const jfieldID f = env->GetFieldID(cls, name, "Ljava/lang/String;");
    if (f == nullptr) {
        env->ExceptionClear();
        ALOGE("ERROR: %s_ID is NULL", name);
        return false;
    }
    jstring js = env->NewStringUTF(text);
    env->SetObjectField(obj, f, js);
    // The object's field now holds its own reference to the string, so dropping the local one does
    // not affect it. getReceiveCodec can come through here up to 256 times in one call.
    if (js != nullptr)
        env->DeleteLocalRef(js);
    return true;
}

// Java field names, matched by position with the member pointers in pairInt. Both lists have to
// change together, along with the loop bound 8 in pairRecord and setPairObject; swapping two
// entries in one list alone would silently exchange their values.
const char *const kPairInts[] = {"payloadId", "framePeriod", "sampleRate", "numChannels",
                                 "sampleSize", "maxBw", "minBw", "avgBw"};

// Maps an index of kPairInts to the member of the same name, for instance 2 to sampleRate, so that
// reading and writing can share one loop shape. The index must be 0 to 7, and the pointer is valid
// as long as the record passed in.
int32_t *pairInt(Media_PayloadCodecPair_t &r, int i)
{
    int32_t *const f[] = {&r.payloadId, &r.framePeriod, &r.sampleRate, &r.numChannels,
                          &r.sampleSize, &r.maxBw, &r.minBw, &r.avgBw};
    return f[i];
}

// Fills a native record from a Java codec object. On false the record may be partly filled, since
// fields are read in turn, so the caller has to discard it, as setCodec does.
bool pairRecord(JNIEnv *env, jobject obj, Media_PayloadCodecPair_t *rec)
{
    LocalClass c(env, kPairClass);
    if (c.cls == nullptr || obj == nullptr)
        return false;
    // The record is handed to the stream as a block of sizeof rec bytes, so zeroing it first gives
    // the padding and the unused tail of codecName defined contents.
    memset(rec, 0, sizeof *rec);
    std::string name;
    if (!stringField(env, c.cls, obj, "codecName", &name))
        return false;
    // The limit counts bytes of the converted text, not Java characters. A name of 50 bytes passes
    // and the copy below moves 51, the extra one being the terminator.
    if (name.size() > 50) {
        ALOGE("codecName too long.");
        return false;
    }
    memcpy(rec->codecName, name.c_str(), name.size() + 1);
    for (int i = 0; i < 8; ++i) {
        jint v = 0;
        if (!readInt(env, c.cls, obj, kPairInts[i], &v, LOG_TAG))
            return false;
        *pairInt(*rec, i) = v;
    }
    return true;
}

// Reverse of pairRecord, using the same names and index mapping. Fields are written one after
// another, so a false result can leave the Java object partly updated.
bool setPairObject(JNIEnv *env, jobject obj, Media_PayloadCodecPair_t &rec)
{
    LocalClass c(env, kPairClass);
    if (c.cls == nullptr || obj == nullptr)
        return false;
    // The text came from the stream call, and a name filling the whole buffer would have no end
    // for NewStringUTF to find. This write is the reason the record is taken by non-const
    // reference.
    rec.codecName[sizeof rec.codecName - 1] = '\0';
    if (!setStringField(env, c.cls, obj, "codecName", rec.codecName))
        return false;
    for (int i = 0; i < 8; ++i)
        if (!writeInt(env, c.cls, obj, kPairInts[i], *pairInt(rec, i), LOG_TAG))
            return false;
    return true;
}

// One body serves adding or removing a receive codec and setting or removing the send codec; the
// ids in the method table make the difference. The value argument carries the record size here,
// whereas setValue uses it for the setting itself.
template <Media_StreamConfig_t ID>
jint setCodec(JNIEnv *env, jobject thiz, jobject pair)
{
    STREAM_OR_1();
    Media_PayloadCodecPair_t rec;
    if (!pairRecord(env, pair, &rec))
        return 1;
    return result(s->SetStreamConfig(ID, sizeof rec, &rec, false), __func__);
}

jint getSendCodec(JNIEnv *env, jobject thiz, jobject pair)
{
    STREAM_OR_1();
    Media_PayloadCodecPair_t rec;
    // value goes in as the record size and the buffer starts zeroed. The Java object is updated on
    // status 0 and otherwise keeps its old fields.
    memset(&rec, 0, sizeof rec);
    uint32_t value = sizeof rec;
    const jint r = s->GetStreamConfig(MEDIA_STREAM_SEND_CODEC, &value, &rec, sizeof rec, false);
    if (r == 0)
        setPairObject(env, pair, rec);
    return result(r, __func__);
}

jint getReceiveCodec(JNIEnv *env, jobject thiz, jint number, jobjectArray out)
{
    ALOGV("func:%s called. number is %d ", __func__, int(number));
    const sp<VLMediaStream> s = stream(env, thiz);
    if (s == nullptr)
        return 1;
    // A stream has a handful of receive codecs; the request is capped.
    if (number <= 0 || number > 256) {
        ALOGE("new Media_PayloadCodecPair_t failed.");
        return 1;
    }
    // The range check above guarantees at least one element, which the later use of recs[0]
    // depends on.
    std::vector<Media_PayloadCodecPair_t> recs(static_cast<size_t>(number));
    memset(recs.data(), 0, recs.size() * sizeof recs[0]);
    // An in and out value in bytes, not records: it goes in as the room available and is read
    // afterwards as the amount returned.
    uint32_t length = uint32_t(number) * uint32_t(sizeof recs[0]);
    ALOGV("func:%s called. length is %u ", __func__, length);
    const jint r = s->GetStreamConfig(MEDIA_STREAM_RECV_CODEC, &length, recs.data(), recs.size() * sizeof recs[0],
                                      false);
    ALOGV("func:%s called end . length is %u ", __func__, length);
    if (r != 0) {
        ALOGE("error %s", __func__);
        return r;
    }
    // Converts the returned bytes to whole records and limits them to what was allocated. If 4
    // were requested and length comes back as two records, records is 2; a larger length than the
    // buffer would still give 4.
    const size_t records = std::min(size_t(length / sizeof recs[0]), recs.size());
    const jsize arrayLength = out != nullptr ? env->GetArrayLength(out) : 0;
    recs[0].codecName[sizeof recs[0].codecName - 1] = '\0';
    ALOGV("Codec name is %s", recs[0].codecName);
    ALOGV("%s,arrayLength:%d, codecNum is %d", __func__, int(arrayLength), int(records));
    // From here on the return value counts filled objects. With 3 records and a Java array of 2,
    // the loop stops at the array end and the result is 2.
    jint stored = 0;
    for (size_t i = 0; i < records && jsize(i) < arrayLength; ++i) {
        ALOGV("%s,receive codec,index:%d", __func__, int(i));
        jobject o = env->GetObjectArrayElement(out, jsize(i));
        // The caller has to fill the array with objects beforehand, as none are created here. A
        // null slot ends the call with 0 even if earlier slots were already filled; a failed field
        // write does the same.
        if (o == nullptr) {
            ALOGE("one_receiveCodec is NULL");
            return 0;
        }
        const bool ok = setPairObject(env, o, recs[i]);
        env->DeleteLocalRef(o);
        if (!ok)
            return 0;
        ++stored;
    }
    return stored;
}

// Builds the native address from a Java object. The values are gathered in locals and copied into
// the record once the reads have succeeded, so on false it holds zeros or, if the class or object
// was missing, is untouched.
bool addressRecord(JNIEnv *env, jobject obj, Media_TransportAddress_t *rec)
{
    LocalClass c(env, kAddressClass);
    if (c.cls == nullptr || obj == nullptr)
        return false;
    memset(rec, 0, sizeof *rec);
    jint type = 0, rtp = 0, rtcp = 0;
    std::string address;
    if (!readInt(env, c.cls, obj, "type", &type, LOG_TAG) || !stringField(env, c.cls, obj, "address", &address))
        return false;
    // The comparison is >= because the terminator needs a byte too: text exactly as long as the
    // field is refused, and one byte shorter just fits.
    if (address.size() >= sizeof rec->address) {
        ALOGE("Address too long.");
        return false;
    }
    if (!readInt(env, c.cls, obj, "portRTP", &rtp, LOG_TAG) || !readInt(env, c.cls, obj, "portRTCP", &rtcp, LOG_TAG))
        return false;
    rec->type = type;
    memcpy(rec->address, address.c_str(), address.size() + 1);
    // Java ports are 32-bit ints and the casts keep the low 16 bits. 5004 stays 5004, while 70000
    // would become 4464.
    rec->portRTP = uint16_t(rtp);
    rec->portRTCP = uint16_t(rtcp);
    return true;
}

// The local flag selects which of two setting ids receives the record; the record layout is the
// same for both.
jint setRTPAddress(JNIEnv *env, jobject thiz, jboolean local, jobject address)
{
    ALOGV("func:%s called,local:%d.", __func__, int(local));
    const sp<VLMediaStream> s = stream(env, thiz);
    if (s == nullptr)
        return 1;
    Media_TransportAddress_t rec;
    if (!addressRecord(env, address, &rec))
        return 1;
    return result(s->SetStreamConfig(local ? MEDIA_STREAM_LOCAL_ADDRESS : MEDIA_STREAM_REMOTE_ADDRESS, sizeof rec,
                                     &rec, false),
                  __func__);
}

jint getRTPAddress(JNIEnv *env, jobject thiz, jboolean local, jobject address)
{
    STREAM_OR_1();
    Media_TransportAddress_t rec;
    memset(&rec, 0, sizeof rec);
    uint32_t value = sizeof rec;
    const jint r = s->GetStreamConfig(local ? MEDIA_STREAM_LOCAL_ADDRESS : MEDIA_STREAM_REMOTE_ADDRESS, &value, &rec,
                                      sizeof rec, false);
    // Nothing is written to the Java object unless the query succeeded, so a failure leaves its
    // former address in place.
    if (r != 0)
        return result(r, __func__);
    LocalClass c(env, kAddressClass);
    if (c.cls == nullptr || address == nullptr)
        return 1;
    // Guarantees an end for NewStringUTF in setStringField, even if the stream filled the whole
    // field.
    rec.address[sizeof rec.address - 1] = '\0';
    writeInt(env, c.cls, address, "type", rec.type, LOG_TAG);
    setStringField(env, c.cls, address, "address", rec.address);
    writeInt(env, c.cls, address, "portRTP", rec.portRTP, LOG_TAG);
    writeInt(env, c.cls, address, "portRTCP", rec.portRTCP, LOG_TAG);
    return 0;
}

jint setDTMFConfig(JNIEnv *env, jobject thiz, jboolean flag, jobject info)
{
    STREAM_OR_1();
    LocalClass c(env, kDtmfInfoClass);
    if (c.cls == nullptr || info == nullptr)
        return 1;
    // Value initialization zeroes the record before it is filled. Both fields have to be read
    // successfully, or the stream is not called at all.
    Media_DtmfInfo_t rec{};
    if (!readInt(env, c.cls, info, "dtmfPayloadId", &rec.dtmfPayloadId, LOG_TAG) ||
        !readInt(env, c.cls, info, "samplingFreqc", &rec.samplingFreqc, LOG_TAG))
        return 1;
    return result(s->SetStreamConfig(MEDIA_STREAM_DTMF_CONFIG, sizeof rec, &rec, flag), __func__);
}

jint getDTMFConfig(JNIEnv *env, jobject thiz, jboolean flag, jobject info)
{
    STREAM_OR_1();
    // value carries the record size into the query. The Java object is touched after a status of
    // 0, so a failing query leaves its two fields as they were.
    Media_DtmfInfo_t rec{};
    uint32_t value = sizeof rec;
    const jint r = s->GetStreamConfig(MEDIA_STREAM_DTMF_CONFIG, &value, &rec, sizeof rec, flag);
    if (r != 0)
        return result(r, __func__);
    LocalClass c(env, kDtmfInfoClass);
    if (c.cls == nullptr || info == nullptr)
        return 1;
    writeInt(env, c.cls, info, "dtmfPayloadId", rec.dtmfPayloadId, LOG_TAG);
    writeInt(env, c.cls, info, "samplingFreqc", rec.samplingFreqc, LOG_TAG);
    return 0;
}

// The stream keeps one event per byte: each int's low byte goes out.
jint setDTMFEventSet(JNIEnv *env, jobject thiz, jboolean flag, jintArray events, jint count)
{
    STREAM_OR_1();
    const jsize length = events != nullptr ? env->GetArrayLength(events) : 0;
    // Keeps the copy inside the Java array. For an array of 16, a count of 20 gives 16 and -3
    // gives 0; a null array has length 0 and so also gives 0.
    const jsize n = std::clamp(count, jint(0), jint(length));
    // The extra element keeps data() pointing at real storage when n is 0. It is not part of the
    // set, as the stream is told n.
    std::vector<jint> ints(size_t(n) + 1);
    std::vector<uint8_t> bytes(size_t(n) + 1);
    if (n > 0)
        env->GetIntArrayRegion(events, 0, n, ints.data());
    // GetIntArrayRegion copies 32-bit elements, so the narrowing needs its own pass. An int of
    // 0x105 goes out as 5.
    for (jsize i = 0; i < n; ++i)
        bytes[size_t(i)] = uint8_t(ints[size_t(i)] & 0xff);
    return result(s->SetStreamConfig(MEDIA_STREAM_DTMF_EVENTSET, uint32_t(n), bytes.data(), flag), __func__);
}

jint getDTMFEventSet(JNIEnv *env, jobject thiz, jboolean flag, jintArray events, jintArray lengthArray)
{
    STREAM_OR_1();
    if (events == nullptr || lengthArray == nullptr || env->GetArrayLength(lengthArray) < 1)
        return 1;
    // lengthArray works in both directions: its first element is the room the caller offers, and
    // after success it holds the number of events delivered.
    jint want = 0;
    env->GetIntArrayRegion(lengthArray, 0, 1, &want);
    // The offer is limited to the real array length. With want 32 and an events array of 16, the
    // stream is told 16; a negative want becomes 0.
    const jsize capacity = std::clamp(want, jint(0), jint(env->GetArrayLength(events)));
    std::vector<uint8_t> bytes(size_t(capacity) + 1);
    uint32_t value = uint32_t(capacity);
    const jint r = s->GetStreamConfig(MEDIA_STREAM_DTMF_EVENTSET, &value, bytes.data(), size_t(capacity), flag);
    if (r == 0) {
        // The reported count is held to capacity so that neither the byte buffer nor the Java
        // array is overrun. If value comes back as 3, three ints are stored and lengthArray gets
        // 3. Elements past n keep their old contents.
        const jsize n = std::min(jsize(value), capacity);
        std::vector<jint> ints(size_t(n) + 1);
        // Widening from uint8_t gives 0 to 255, so an event byte above 127 does not turn negative
        // in Java.
        for (jsize i = 0; i < n; ++i)
            ints[size_t(i)] = bytes[size_t(i)];
        if (n > 0)
            env->SetIntArrayRegion(events, 0, n, ints.data());
        env->SetIntArrayRegion(lengthArray, 0, 1, &n);
    }
    return result(r, __func__);
}

// Shared by setCName and setProfile, which add the setting id that the Java signature does not
// carry.
jint setText(JNIEnv *env, jobject thiz, jstring s8, Media_StreamConfig_t id)
{
    STREAM_OR_1();
    if (s8 == nullptr) {
        ALOGE("Invalid or empty string.");
        return 1;
    }
    std::string text;
    if (!utf8(env, s8, &text)) {
        ALOGE("Failed to covert jstring to String8.  This parameter will be ignored.");
        return 1;
    }
    if (id == MEDIA_STREAM_RTCP_CNAME)
        ALOGV("rtcp name is %s, length is %d", text.c_str(), int(text.size()));
    // The length includes the terminating NUL, so "abc" is passed as 4 bytes.
    return result(s->SetStreamConfig(id, uint32_t(text.size() + 1), text.c_str(), false), __func__);
}

jint setCName(JNIEnv *env, jobject thiz, jstring s) { return setText(env, thiz, s, MEDIA_STREAM_RTCP_CNAME); }
jint setProfile(JNIEnv *env, jobject thiz, jstring s) { return setText(env, thiz, s, MEDIA_STREAM_RTP_PROFILE); }

// Null without a peer or when the service fails.
jstring getText(JNIEnv *env, jobject thiz, Media_StreamConfig_t id)
{
    const sp<VLMediaStream> s = stream(env, thiz);
    if (s == nullptr)
        return nullptr;
    // Zero-filled, and the last byte is reset to NUL after the query, so at most 48 bytes of text
    // reach Java.
    char text[49] = {};
    uint32_t value = sizeof text;
    if (s->GetStreamConfig(id, &value, text, sizeof text, false) != 0)
        return nullptr;
    text[sizeof text - 1] = '\0';
    return env->NewStringUTF(text);
}

jstring getCName(JNIEnv *env, jobject thiz) { return getText(env, thiz, MEDIA_STREAM_RTCP_CNAME); }
jstring getProfile(JNIEnv *env, jobject thiz) { return getText(env, thiz, MEDIA_STREAM_RTP_PROFILE); }

jint setCodecConfig(JNIEnv *env, jobject thiz, jint id, jint payloadId, jint dir, jint size, jbyteArray data)
{
    ALOGV("func:%s called.", __func__);
    const sp<VLMediaStream> s = stream(env, thiz);
    if (s == nullptr)
        return 1;
    std::vector<jbyte> bytes;
    // n stays 0 and the vector empty when data is null, and the stream then receives a null
    // pointer.
    jsize n = 0;
    if (data != nullptr) {
        // Limits size to the array, so 10 for an array of 6 copies 6 and a negative size copies
        // none. The spare byte added next keeps the pointer non-null for an empty array, which
        // lets the stream tell it from a null one.
        n = std::clamp(size, jint(0), jint(env->GetArrayLength(data)));
        bytes.resize(size_t(n) + 1);
        if (n > 0)
            env->GetByteArrayRegion(data, 0, n, bytes.data());
    }
    return result(s->SetStreamCodecConfig(Media_StreamCodecConfig_t(id), payloadId, Media_Direction(dir), uint32_t(n),
                                          data != nullptr ? bytes.data() : nullptr),
                  __func__);
}

// The block goes into the Java byte array, at most its length.
jint getCodecConfig(JNIEnv *env, jobject thiz, jint id, jint payloadId, jint dir, jintArray valueArray,
                    jbyteArray buffer)
{
    ALOGV("func:%s called.", __func__);
    const sp<VLMediaStream> s = stream(env, thiz);
    if (s == nullptr)
        return 1;
    jint v = 0;
    // A null or empty value array is not an error: the stream then gets a null value pointer and
    // nothing is written back. Otherwise the element is sent in as well as returned.
    const bool haveValue = valueArray != nullptr && env->GetArrayLength(valueArray) >= 1;
    if (haveValue)
        env->GetIntArrayRegion(valueArray, 0, 1, &v);
    // The buffer's own length is the capacity, and a null buffer is passed on as null with
    // capacity 0. The vector starts zeroed.
    const jsize capacity = buffer != nullptr ? env->GetArrayLength(buffer) : 0;
    std::vector<jbyte> bytes(size_t(capacity) + 1);
    uint32_t value = uint32_t(v);
    const jint r = s->GetStreamCodecConfig(Media_StreamCodecConfig_t(id), payloadId, Media_Direction(dir),
                                           haveValue ? &value : nullptr, buffer != nullptr ? bytes.data() : nullptr,
                                           size_t(capacity));
    if (r == 0) {
        // The full capacity is copied, not just the part the stream wrote, so the rest of the Java
        // array becomes zero. On failure both arrays keep their contents.
        if (capacity > 0)
            env->SetByteArrayRegion(buffer, 0, capacity, bytes.data());
        if (haveValue) {
            v = jint(value);
            env->SetIntArrayRegion(valueArray, 0, 1, &v);
        }
    }
    return result(r, __func__);
}

jint srtpEnable(JNIEnv *, jobject, jboolean) { return 0; }
jint srtpSet(JNIEnv *, jobject, jboolean, jint, jint, jstring) { return 0; }
jint srtpGet(JNIEnv *, jobject, jboolean, jintArray, jintArray, jbyteArray) { return 0; }

void streamInit(JNIEnv *env, jobject)
{
    // Stores IDs in gFields instead of the class reference, because IDs stay valid while the class
    // is loaded but a local reference ends with this call. The chain stops at the first lookup
    // that fails, leaving the later IDs unset and fail naming the problem.
    ALOGV("func:%s called.", __func__);
    LocalClass c(env, "tolquin/velotra/IMedia_Stream");
    const char *fail = nullptr;
    if (c.cls == nullptr) {
        fail = "Can't find tolquin/velotra/IMedia_Stream";
    } else if ((gFields.streamContext = env->GetFieldID(c.cls, "mNativeContext", "I")) == nullptr) {
        fail = "Can't find IMedia_Stream.mNativeContext";
    } else if ((gFields.localSurface = env->GetFieldID(c.cls, "mLocalSurfaceTexture", "Landroid/view/Surface;")) ==
               nullptr) {
        fail = "Can't find IMedia_Stream.mLocalSurface";
    } else if ((gFields.remoteSurface = env->GetFieldID(c.cls, "mRemoteSurfaceTexture", "Landroid/view/Surface;")) ==
               nullptr) {
        fail = "Can't find IMedia_Stream.mRemoteSurface";
    } else {
        // Checks that the Surface class can be found; the reference itself is not kept. The event
        // method is looked up as static, so its Object argument is what can identify the stream.
        LocalClass surface(env, "android/view/Surface");
        if (surface.cls == nullptr)
            fail = "Can't find android/view/Surface";
        else if ((gFields.streamPostEvent = env->GetStaticMethodID(c.cls, "postEventFromNative",
                                                                   "(Ljava/lang/Object;ILjava/lang/Object;)V")) ==
                 nullptr)
            fail = "Can't find post_event";
    }
    if (fail != nullptr) {
        // A failed ID lookup has its own error pending. It must be cleared before the
        // RuntimeException is created and thrown in its place.
        env->ExceptionClear();
        jniThrowException(env, "java/lang/RuntimeException", fail);
    }
}

// Audio and video streams: the peer of one remote address of a session,
// with its event listener.
void streamSetup(JNIEnv *env, jobject thiz, jobject weakThis, jobject sessionObj, jstring address)
{
    ALOGV("func:%s called.", __func__);
    // Uses the cached session field when there is one. Otherwise the ID is looked up for this call
    // and kept in the local variable, so gFields is not changed.
    jfieldID sessionField = gFields.sessionContext;
    if (sessionField == nullptr) {
        LocalClass c(env, "tolquin/velotra/MediaSession");
        if (c.cls != nullptr)
            sessionField = env->GetFieldID(c.cls, "mNativeContext", "I");
        if (sessionField == nullptr) {
            env->ExceptionClear();
            ALOGE("%s,jStreamID is NULL", __func__);
            return;
        }
    }
    const sp<VLMediaSession> session = gSessions.get(env, sessionObj, sessionField);
    // This and the other early returns log and leave without throwing, and they come before
    // gStreams.set, so the Java object's context is not changed by a failed setup.
    if (address == nullptr) {
        ALOGE("%s,Invalid or empty string.", __func__);
        return;
    }
    std::string text;
    if (!utf8(env, address, &text)) {
        ALOGE("%s,Failed to get string", __func__);
        return;
    }
    // The nothrow form yields null when memory runs out, which is tested next; a C++ exception
    // must not escape through the JNI boundary.
    const sp<VLMediaStream> peer = new (std::nothrow) VLMediaStream(session, String8(text.c_str()));
    if (peer == nullptr)
        return;
    // The new peer is stored before the listener is made. Clearing the reference handed back by
    // set releases it here, not at the end of the function, so this call no longer holds it while
    // the listener is set up.
    sp<VLMediaStream> previous = gStreams.set(env, thiz, gFields.streamContext, peer);
    previous.clear();
    // A listener that cannot be allocated or reports itself invalid is not attached, but the
    // stream stays in place and usable for the other natives.
    const sp<JNIVelotraListener> listener = new (std::nothrow) JNIVelotraListener(env, thiz, weakThis);
    if (listener != nullptr && listener->valid())
        peer->setListener(listener);
}

const JNINativeMethod kStreamMethods[] = {
    JNI_NATIVE("EnableSRTP", "(Z)I", srtpEnable),
    JNI_NATIVE("SetSRTPConfig", "(ZIILjava/lang/String;)I", srtpSet),
    JNI_NATIVE("GetSRTPConfig", "(Z[I[I[B)I", srtpGet),
    JNI_NATIVE("setNATKeepAliveScheme", "(I)I", setValue<MEDIA_STREAM_NAT_KEEPALIVE>),
    JNI_NATIVE("GetRTCPInterval", "([I)I", getValue<MEDIA_STREAM_RTCP_INTERVAL>),
    JNI_NATIVE("GetRTCPThreshold", "([I)I", getValue<MEDIA_STREAM_RTCP_THRESHOLD>),
    JNI_NATIVE("SetRTCPInterval", "(I)I", setValue<MEDIA_STREAM_RTCP_INTERVAL>),
    JNI_NATIVE("SetRTCPThreshold", "(I)I", setValue<MEDIA_STREAM_RTCP_THRESHOLD>),
    JNI_NATIVE("SetRTCPCName", "(Ljava/lang/String;)I", setCName),
    JNI_NATIVE("SetRTCPBandWidth", "(I)I", setValue<MEDIA_STREAM_RTCP_BANDWIDTH>),
    JNI_NATIVE("SetDirection", "(I)I", setDirection),
    JNI_NATIVE("GetDirection", "([I)I", getDirection),
    JNI_NATIVE("SetDTMFConfig", "(ZLtolquin/velotra/IMedia_Stream$Media_DtmfInfo_t;)I", setDTMFConfig),
    JNI_NATIVE("GetDTMFConfig", "(ZLtolquin/velotra/IMedia_Stream$Media_DtmfInfo_t;)I", getDTMFConfig),
    JNI_NATIVE("SetDTMFEventSet", "(Z[II)I", setDTMFEventSet),
    JNI_NATIVE("GetDTMFEventSet", "(Z[I[I)I", getDTMFEventSet),
    JNI_NATIVE("SetDTMFPauseDuration", "(ZI)I", setPause),
    JNI_NATIVE("GetDTMFPauseDuration", "(Z[I)I", getPause),
    JNI_NATIVE("SetRTPProfile", "(Ljava/lang/String;)I", setProfile),
    JNI_NATIVE("SetRTPAddress", "(ZLtolquin/velotra/IMedia_Stream$Media_TransportAddress_t;)I", setRTPAddress),
    JNI_NATIVE("GetRTPAddress", "(ZLtolquin/velotra/IMedia_Stream$Media_TransportAddress_t;)I", getRTPAddress),
    JNI_NATIVE("SetRTCPAdaptation", "(I)I", setValue<MEDIA_STREAM_RTCP_ADAPTATION>),
    JNI_NATIVE("SetRTCPRS", "(I)I", setValue<MEDIA_STREAM_RTCP_RS>),
    JNI_NATIVE("SetRTCPRR", "(I)I", setValue<MEDIA_STREAM_RTCP_RR>),
    JNI_NATIVE("GetRTCPRS", "([I)I", getValue<MEDIA_STREAM_RTCP_RS>),
    JNI_NATIVE("GetRTCPRR", "([I)I", getValue<MEDIA_STREAM_RTCP_RR>),
    JNI_NATIVE("GetRTCPBandWidth", "([I)I", getValue<MEDIA_STREAM_RTCP_BANDWIDTH>),
    JNI_NATIVE("GetRTCPCName", "()Ljava/lang/String;", getCName),
    JNI_NATIVE("GetRtpProfile", "()Ljava/lang/String;", getProfile),
    JNI_NATIVE("GetRTCPAdaptation", "([I)I", getValue<MEDIA_STREAM_RTCP_ADAPTATION>),
    JNI_NATIVE("GetNATKeepAliveScheme", "([I)I", getValue<MEDIA_STREAM_NAT_KEEPALIVE>),
    JNI_NATIVE("RemoveRecvCode", "(Ltolquin/velotra/IMedia_Stream$Media_PayloadCodecPair_t;)I",
               setCodec<MEDIA_STREAM_REMOVE_RECV_CODEC>),
    JNI_NATIVE("RemoveSendCode", "(Ltolquin/velotra/IMedia_Stream$Media_PayloadCodecPair_t;)I",
               setCodec<MEDIA_STREAM_REMOVE_SEND_CODEC>),
    JNI_NATIVE("GetReceiveCodec", "(I[Ltolquin/velotra/IMedia_Stream$Media_PayloadCodecPair_t;)I", getReceiveCodec),
    JNI_NATIVE("GetSendCodec", "(Ltolquin/velotra/IMedia_Stream$Media_PayloadCodecPair_t;)I", getSendCodec),
    JNI_NATIVE("SetSendCodec", "(Ltolquin/velotra/IMedia_Stream$Media_PayloadCodecPair_t;)I",
               setCodec<MEDIA_STREAM_SEND_CODEC>),
    JNI_NATIVE("AddReceiveCodec", "(Ltolquin/velotra/IMedia_Stream$Media_PayloadCodecPair_t;)I",
               setCodec<MEDIA_STREAM_RECV_CODEC>),
    JNI_NATIVE("native_init", "()V", streamInit),
    JNI_NATIVE("GetLocalRTPPort", "([I)I", getLocalPort),
    JNI_NATIVE("SetStreamCodecConfig", "(IIII[B)I", setCodecConfig),
    JNI_NATIVE("GetStreamCodecConfig", "(III[I[B)I", getCodecConfig),
    JNI_NATIVE("GetMute", "([Z)I", getMute),
    JNI_NATIVE("SetMute", "(Z)I", setMute),
};
// Adding or removing an entry stops the build until this number is updated, which catches a line
// lost by accident.
static_assert(NELEM(kStreamMethods) == 43, "IMedia_Stream natives");

// Setup uses the same function as the video table. It stores the peer through the field ID taken
// from IMedia_Stream, so the object passed as thiz has to be an instance of that class or a
// subclass.
const JNINativeMethod kAudioStreamMethods[] = {
    JNI_NATIVE("native_setup", "(Ljava/lang/Object;Ltolquin/velotra/MediaSession;Ljava/lang/String;)V", streamSetup),
};

// Variant of STREAM_OR_1 with a selectable return value. Void functions pass an empty argument,
// which expands to a bare return; it also relies on variables named env and thiz.
#define CAMERA_STREAM_OR(ret)                                       \
    const sp<VLMediaStream> s = stream(env, thiz, "Can obtain stream id"); \
    if (s == nullptr)                                               \
        return ret;

jint setSurfaceObject(JNIEnv *env, jobject thiz, jboolean local, jobject surface)
{
    ALOGV("%s, local is %d", __func__, int(local));
    CAMERA_STREAM_OR(1);
    // A null Surface from Java is accepted: producer stays null and is passed on as such. A
    // Surface object without a native surface or producer raises IllegalArgumentException instead,
    // and the stream is not called.
    sp<android::IGraphicBufferProducer> producer;
    if (surface != nullptr) {
        const sp<android::Surface> native = android::android_view_Surface_getSurface(env, surface);
        if (native == nullptr) {
            jniThrowException(env, "java/lang/IllegalArgumentException", "The surface has been released");
            return 1;
        }
        producer = native->getIGraphicBufferProducer();
        if (producer == nullptr) {
            jniThrowException(env, "java/lang/IllegalArgumentException",
                              "The surface does not have a binding Surface!");
            return 1;
        }
    }
    return result(s->setSurfaceProducer(local, producer), __func__);
}

// Hands an integer to the stream in place of a Surface object; setSurfaceObject is the route that
// unwraps a real one.
void setSurfaceToken(JNIEnv *env, jobject thiz, jboolean local, jint token)
{
    ALOGV("%s,", __func__);
    CAMERA_STREAM_OR();
    s->setSurface(local, token);
}

jint getSurface(JNIEnv *, jobject, jboolean)
{
    ALOGV("GetSurface");
    return 1;
}

void setCameraId(JNIEnv *env, jobject thiz, jint id)
{
    ALOGV("%s, ", __func__);
    CAMERA_STREAM_OR();
    s->setCamera(id);
}

void setCameraObject(JNIEnv *env, jobject thiz, jobject camera)
{
    ALOGV("%s, ", __func__);
    CAMERA_STREAM_OR();
    if (camera == nullptr) {
        jniThrowException(env, "java/lang/NullPointerException", "camera object is a NULL pointer");
        return;
    }
    // get_native_camera fills in ctx as well as returning the camera; it is needed below as a
    // second source for the recording proxy.
    android::JNICameraContext *ctx = nullptr;
    const sp<android::Camera> native = android::get_native_camera(env, camera, &ctx);
    if (native == nullptr)
        return;
    const sp<android::ICamera> remote = native->remote();
    // The proxy offered by the remote camera is preferred, and the one kept in the Java camera's
    // context is the fallback. If neither exists, proxy is null and is still passed to setCamera.
    sp<android::ICameraRecordingProxy> proxy = remote != nullptr ? remote->getRecordingProxy() : nullptr;
    if (proxy == nullptr && ctx != nullptr)
        proxy = ctx->proxy;
    s->setCamera(remote, proxy);
}

// The two setCamera entries share a Java name and differ in signature, which is how the runtime
// tells the overloads apart: an int goes to setCameraId, a Camera object to setCameraObject.
const JNINativeMethod kVideoStreamMethods[] = {
    JNI_NATIVE("SetSurface_", "(ZLandroid/view/Surface;)I", setSurfaceObject),
    JNI_NATIVE("setSurface", "(ZI)V", setSurfaceToken),
    JNI_NATIVE("GetSurface_", "(Z)I", getSurface),
    JNI_NATIVE("setCamera", "(I)V", setCameraId),
    JNI_NATIVE("setCamera", "(Landroid/hardware/Camera;)V", setCameraObject),
    JNI_NATIVE("native_setup", "(Ljava/lang/Object;Ltolquin/velotra/MediaSession;Ljava/lang/String;)V", streamSetup),
};

}  // namespace

// Returns the runtime's status, negative on failure. This table contains native_init, which fills
// the field ID that audio and video streams also depend on.
int registerStreamNatives(JNIEnv *env)
{
    return android::AndroidRuntime::registerNativeMethods(env, "tolquin/velotra/IMedia_Stream", kStreamMethods,
                                                          int(NELEM(kStreamMethods)));
}

int registerAudioStreamNatives(JNIEnv *env)
{
    return android::AndroidRuntime::registerNativeMethods(env, "tolquin/velotra/IMedia_AudioStream",
                                                          kAudioStreamMethods, int(NELEM(kAudioStreamMethods)));
}

// The table length is taken with NELEM, so new entries are registered without another change here.
int registerVideoStreamNatives(JNIEnv *env)
{
    return android::AndroidRuntime::registerNativeMethods(env, "tolquin/velotra/IMedia_VideoStream",
                                                          kVideoStreamMethods, int(NELEM(kVideoStreamMethods)));
}

}  // namespace velotra
