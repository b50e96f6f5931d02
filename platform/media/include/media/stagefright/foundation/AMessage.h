// A message: a `what`, a target handler and up to 64 named values.
// Setting a value of a known name and posting allocate nothing (names
// are interned once, values live inside the message; strings own text).
#ifndef STAGEFRIGHT_FOUNDATION_AMESSAGE_H
#define STAGEFRIGHT_FOUNDATION_AMESSAGE_H

#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AString.h>
#include <utils/RefBase.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace android {

struct ABuffer;
class Parcel;

struct MEDIA_API AMessage : public RefBase {
    explicit AMessage(uint32_t what = 0, ALooper::handler_id target = 0);

    void setWhat(uint32_t what) { what_ = what; }
    uint32_t what() const { return what_; }
    void setTarget(ALooper::handler_id target) { target_ = target; }
    ALooper::handler_id target() const { return target_; }

    void clear();

    void setInt32(const char *name, int32_t value);
    void setInt64(const char *name, int64_t value);
    void setSize(const char *name, size_t value);
    void setFloat(const char *name, float value);
    void setDouble(const char *name, double value);
    void setPointer(const char *name, void *value);
    void setString(const char *name, const char *s, ssize_t len = -1);
    void setString(const char *name, const AString &s);
    void setObject(const char *name, const sp<RefBase> &obj);
    void setBuffer(const char *name, const sp<ABuffer> &buffer);
    void setMessage(const char *name, const sp<AMessage> &msg);
    void setRect(const char *name, int32_t left, int32_t top, int32_t right, int32_t bottom);

    // False for a missing key or one of another type.
    bool findInt32(const char *name, int32_t *value) const;
    bool findInt64(const char *name, int64_t *value) const;
    bool findSize(const char *name, size_t *value) const;
    bool findFloat(const char *name, float *value) const;
    bool findDouble(const char *name, double *value) const;
    bool findPointer(const char *name, void **value) const;
    bool findString(const char *name, AString *value) const;
    bool findObject(const char *name, sp<RefBase> *obj) const;
    bool findBuffer(const char *name, sp<ABuffer> *buffer) const;
    bool findMessage(const char *name, sp<AMessage> *msg) const;
    bool findRect(const char *name, int32_t *left, int32_t *top, int32_t *right,
                  int32_t *bottom) const;
    bool contains(const char *name) const;
    size_t countEntries() const { return num_items_; }

    // Queues the message to its target's looper, delayUs from now.
    // -ENOENT when the target is not registered.
    status_t post(int64_t delayUs = 0);

    // Posts and waits for the handler's reply (the handler calls
    // senderAwaitsResponse and then postReply). Refused with
    // -EWOULDBLOCK on the target's own looper thread.
    status_t postAndAwaitResponse(sp<AMessage> *response);
    // The reply token of a message posted with postAndAwaitResponse.
    bool senderAwaitsResponse(uint32_t *replyID) const;
    void postReply(uint32_t replyID);

    // Deep copy: strings and nested messages are copied, objects and
    // buffers are shared.
    sp<AMessage> dup() const;

    // The parcel form: what, the number of items (at most 64), then per
    // item its name (NUL-terminated), its type word and its value (int32,
    // int64, size as int32, float, double, string, nested message).
    // Items of other types cannot travel: writeToParcel refuses the
    // message (BAD_VALUE, nothing written) and FromParcel gives null for
    // such a parcel, for more than 64 items, for nesting deeper than
    // kMaxParcelNesting and for a parcel that ends early.
    status_t writeToParcel(Parcel *parcel) const;
    static sp<AMessage> FromParcel(const Parcel &parcel);
    enum { kMaxParcelNesting = 8 };

    enum Type {
        kTypeInt32,
        kTypeInt64,
        kTypeSize,
        kTypeFloat,
        kTypeDouble,
        kTypePointer,
        kTypeString,
        kTypeObject,
        kTypeMessage,
        kTypeRect,
        kTypeBuffer,
    };

protected:
    ~AMessage() override;

private:
    struct Rect {
        int32_t left, top, right, bottom;
    };
    struct Item {
        union {
            int32_t int32Value;
            int64_t int64Value;
            size_t sizeValue;
            float floatValue;
            double doubleValue;
            void *ptrValue;
            RefBase *refValue;
            AString *stringValue;
            Rect rectValue;
        } u;
        const char *name;  // interned, or owned (read from a parcel)
        Type type;
        bool owned;
    };
    enum { kMaxNumItems = 64 };

    Item *allocateItem(const char *name);
    Item *allocateItemFromParcel(const char *name);
    status_t writeToParcel(Parcel *parcel, int depth) const;
    static sp<AMessage> FromParcel(const Parcel &parcel, int depth);
    bool canTravel(int depth) const;
    void freeItemValue(Item *item);
    const Item *findItem(const char *name, Type type) const;
    void setObjectInternal(const char *name, RefBase *obj, Type type);

    uint32_t what_;
    ALooper::handler_id target_;
    Item items_[kMaxNumItems];
    size_t num_items_ = 0;
    // Names read from a parcel that no one has interned are owned by the
    // message (a chain of blocks), so outside names cannot grow the
    // process-wide name table.
    struct NameBlock;
    NameBlock *owned_names_ = nullptr;
    void freeOwnedNames();
};

}  // namespace android

namespace velotra {
using android::AMessage;
typedef android::sp<android::AMessage> AMessageRef;
}  // namespace velotra

#endif
