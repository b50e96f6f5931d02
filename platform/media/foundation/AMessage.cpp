/*
 * Stores up to kMaxNumItems named, typed values in a message, and carries messages to loopers,
 * back as replies, and through a Parcel. Setters find or claim an item, which frees any old value
 * of that name, then write type and value; finders match both name and type. Items own their
 * strings and hold strong references to objects, buffers and nested messages, all given up by
 * clear(). Names are either interned for the whole process or, when read from a parcel and
 * unknown, owned by the message. Posting and replying are passed on to the looper roster.
 */
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/ADebug.h>
#include <media/stagefright/foundation/AMessage.h>

#include "ALooperRoster.h"

#include <binder/Parcel.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace android {

namespace {

// Item names are interned: one copy per distinct name for the process,
// so later messages compare names by pointer and allocate nothing.
std::mutex gNamesLock;
// The transparent comparator lets a string_view be looked up without building a std::string. Set
// nodes do not move, so the c_str() pointers handed out stay valid.
std::set<std::string, std::less<>> *gNames = new std::set<std::string, std::less<>>;  // never freed

const char *intern(const char *name)
{
    std::lock_guard<std::mutex> hold(gNamesLock);
    auto it = gNames->find(std::string_view(name));
    if (it == gNames->end())
        it = gNames->emplace(name).first;
    return it->c_str();
}

// The interned copy of name, or null when no one has interned it.
const char *findInterned(const char *name)
{
    std::lock_guard<std::mutex> hold(gNamesLock);
    auto it = gNames->find(std::string_view(name));
    return it == gNames->end() ? nullptr : it->c_str();
}

}  // namespace

AMessage::AMessage(uint32_t what, ALooper::handler_id target) : what_(what), target_(target) {}

AMessage::~AMessage()
{
    clear();
}

// One allocation holds the link and the name, with text running past its declared size. On a
// 64-bit build the name "width" takes 8 + 5 + 1 = 14 bytes.
struct AMessage::NameBlock {
    NameBlock *next;
    char text[1];
};

void AMessage::clear()
{
    for (size_t i = 0; i < num_items_; i++)
        freeItemValue(&items_[i]);
    num_items_ = 0;
    freeOwnedNames();
}

void AMessage::freeOwnedNames()
{
    while (owned_names_) {
        NameBlock *next = owned_names_->next;
        ::operator delete(owned_names_);
        owned_names_ = next;
    }
}

// Leaves the type and the stale pointer in place, so a caller must overwrite the item or drop it
// from the count.
void AMessage::freeItemValue(Item *item)
{
    switch (item->type) {
    case kTypeString:
        delete item->u.stringValue;
        break;
    case kTypeObject:
    case kTypeMessage:
    case kTypeBuffer:
        if (item->u.refValue)
            item->u.refValue->decStrong(this);
        break;
    default:
        break;
    }
}

// Callers must set type and value at once: a new item has neither, and a reused one still shows
// the freed value.
AMessage::Item *AMessage::allocateItem(const char *name)
{
    const char *interned = intern(name);
    for (size_t i = 0; i < num_items_; i++) {
        // Names that are not owned are all interned, so equal ones share one pointer. An owned
        // name may have been interned later by another caller, so its text has to be compared.
        if (items_[i].name == interned || (items_[i].owned && std::strcmp(items_[i].name, name) == 0)) {
            freeItemValue(&items_[i]);
            return &items_[i];
        }
    }
    CHECK(num_items_ < kMaxNumItems);
    Item *item = &items_[num_items_++];
    item->name = interned;
    item->owned = false;
    return item;
}

// As allocateItem, for a name read from a parcel: interned when known,
// else owned; null when the message is full.
AMessage::Item *AMessage::allocateItemFromParcel(const char *name)
{
    // Unknown names are not added to the set, which is never freed, so incoming parcels cannot
    // make it grow.
    const char *interned = findInterned(name);
    for (size_t i = 0; i < num_items_; i++) {
        if (std::strcmp(items_[i].name, name) == 0) {
            freeItemValue(&items_[i]);
            return &items_[i];
        }
    }
    if (num_items_ >= kMaxNumItems)
        return nullptr;
    Item *item = &items_[num_items_];
    if (interned) {
        item->name = interned;
        item->owned = false;
    } else {
        const size_t len = std::strlen(name);
        NameBlock *b = static_cast<NameBlock *>(::operator new(offsetof(NameBlock, text) + len + 1));
        std::memcpy(b->text, name, len + 1);
        b->next = owned_names_;
        owned_names_ = b;
        item->name = b->text;
        item->owned = true;
    }
    // A harmless value, so clear() has nothing to free should the caller not fill the item in.
    // Counting the item last keeps a half-built one out of sight.
    item->type = kTypeInt32;
    item->u.int64Value = 0;
    num_items_++;
    return item;
}

// Names are unique within a message, so the first match decides: a value stored as Int32 is not
// found as Int64. Text is compared and nothing is interned, so looking up a strange name adds
// nothing to the set.
const AMessage::Item *AMessage::findItem(const char *name, Type type) const
{
    for (size_t i = 0; i < num_items_; i++) {
        const Item &item = items_[i];
        if (std::strcmp(item.name, name) == 0)
            return item.type == type ? &item : nullptr;
    }
    return nullptr;
}

bool AMessage::contains(const char *name) const
{
    for (size_t i = 0; i < num_items_; i++)
        if (std::strcmp(items_[i].name, name) == 0)
            return true;
    return false;
}

// Generates a setter and a finder per plain type. The finder leaves *value untouched when it
// returns false. A Pointer item stores the bare address and owns nothing.
#define BASIC_TYPE(NAME, FIELD, TYPENAME, ENUM)                            \
    void AMessage::set##NAME(const char *name, TYPENAME value)            \
    {                                                                     \
        Item *item = allocateItem(name);                                  \
        item->type = ENUM;                                                \
        item->u.FIELD = value;                                            \
    }                                                                     \
    bool AMessage::find##NAME(const char *name, TYPENAME *value) const    \
    {                                                                     \
        const Item *item = findItem(name, ENUM);                          \
        if (!item)                                                        \
            return false;                                                 \
        *value = item->u.FIELD;                                           \
        return true;                                                      \
    }

BASIC_TYPE(Int32, int32Value, int32_t, kTypeInt32)
BASIC_TYPE(Int64, int64Value, int64_t, kTypeInt64)
BASIC_TYPE(Size, sizeValue, size_t, kTypeSize)
BASIC_TYPE(Float, floatValue, float, kTypeFloat)
BASIC_TYPE(Double, doubleValue, double, kTypeDouble)
BASIC_TYPE(Pointer, ptrValue, void *, kTypePointer)

#undef BASIC_TYPE

void AMessage::setString(const char *name, const char *s, ssize_t len)
{
    // Built before allocateItem, which frees the old value, because s may point into that very
    // string. A negative len means measure s; a null s gives an empty string.
    AString *value = new AString(s ? s : "", s ? (len < 0 ? std::strlen(s) : size_t(len)) : 0);
    Item *item = allocateItem(name);
    item->type = kTypeString;
    item->u.stringValue = value;
}

void AMessage::setString(const char *name, const AString &s)
{
    setString(name, s.c_str(), ssize_t(s.size()));
}

void AMessage::setObjectInternal(const char *name, RefBase *obj, Type type)
{
    // Taken before allocateItem drops the old reference; setting the same object again could
    // otherwise free it in between.
    if (obj)
        obj->incStrong(this);
    Item *item = allocateItem(name);
    item->type = type;
    item->u.refValue = obj;
}

void AMessage::setObject(const char *name, const sp<RefBase> &obj)
{
    setObjectInternal(name, obj.get(), kTypeObject);
}

void AMessage::setBuffer(const char *name, const sp<ABuffer> &buffer)
{
    setObjectInternal(name, buffer.get(), kTypeBuffer);
}

void AMessage::setMessage(const char *name, const sp<AMessage> &msg)
{
    setObjectInternal(name, msg.get(), kTypeMessage);
}

void AMessage::setRect(const char *name, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Item *item = allocateItem(name);
    item->type = kTypeRect;
    item->u.rectValue = Rect{left, top, right, bottom};
}

bool AMessage::findString(const char *name, AString *value) const
{
    const Item *item = findItem(name, kTypeString);
    if (!item)
        return false;
    *value = *item->u.stringValue;
    return true;
}

bool AMessage::findObject(const char *name, sp<RefBase> *obj) const
{
    // Objects, buffers and messages have separate tags, so a buffer is not found here. A stored
    // null is found: the result is true and *obj is null.
    const Item *item = findItem(name, kTypeObject);
    if (!item)
        return false;
    *obj = item->u.refValue;
    return true;
}

bool AMessage::findBuffer(const char *name, sp<ABuffer> *buffer) const
{
    const Item *item = findItem(name, kTypeBuffer);
    if (!item)
        return false;
    *buffer = static_cast<ABuffer *>(item->u.refValue);
    return true;
}

bool AMessage::findMessage(const char *name, sp<AMessage> *msg) const
{
    const Item *item = findItem(name, kTypeMessage);
    if (!item)
        return false;
    *msg = static_cast<AMessage *>(item->u.refValue);
    return true;
}

bool AMessage::findRect(const char *name, int32_t *left, int32_t *top, int32_t *right,
                        int32_t *bottom) const
{
    const Item *item = findItem(name, kTypeRect);
    if (!item)
        return false;
    *left = item->u.rectValue.left;
    *top = item->u.rectValue.top;
    *right = item->u.rectValue.right;
    *bottom = item->u.rectValue.bottom;
    return true;
}

status_t AMessage::post(int64_t delayUs)
{
    // Wrapping this in an sp takes a reference, so the message must itself be managed by sp and
    // not live on the stack.
    return ALooperRoster::get().postMessage(this, delayUs);
}

status_t AMessage::postAndAwaitResponse(sp<AMessage> *response)
{
    return ALooperRoster::get().postAndAwaitResponse(this, response);
}

// True when the message carries the replyID that the roster adds before posting. The id travels as
// an int32 and the cast restores it: 4294967295 is stored as -1 and comes back intact.
bool AMessage::senderAwaitsResponse(uint32_t *replyID) const
{
    int32_t id;
    if (!findInt32("replyID", &id))
        return false;
    *replyID = uint32_t(id);
    return true;
}

void AMessage::postReply(uint32_t replyID)
{
    // Here this is the reply, not the request; replyID alone picks the waiting caller, so the
    // reply's target is not used.
    ALooperRoster::get().postReply(replyID, this);
}

// Strings and nested messages are copied in depth, while objects and buffers are shared with an
// added reference. A replyID item is copied like the others.
sp<AMessage> AMessage::dup() const
{
    sp<AMessage> msg = new AMessage(what_, target_);
    msg->num_items_ = num_items_;
    for (size_t i = 0; i < num_items_; i++) {
        const Item *from = &items_[i];
        Item *to = &msg->items_[i];
        to->name = from->name;
        to->owned = false;
        // The source frees its owned names with itself, so the copy needs its own block; interned
        // names are shared.
        if (from->owned) {
            const size_t len = std::strlen(from->name);
            NameBlock *b = static_cast<NameBlock *>(::operator new(offsetof(NameBlock, text) + len + 1));
            std::memcpy(b->text, from->name, len + 1);
            b->next = msg->owned_names_;
            msg->owned_names_ = b;
            to->name = b->text;
            to->owned = true;
        }
        to->type = from->type;
        switch (from->type) {
        case kTypeString:
            to->u.stringValue = new AString(*from->u.stringValue);
            break;
        case kTypeObject:
        case kTypeBuffer:
            to->u.refValue = from->u.refValue;
            if (to->u.refValue)
                to->u.refValue->incStrong(msg.get());
            break;
        case kTypeMessage: {
            to->u.refValue = nullptr;
            if (from->u.refValue) {
                sp<AMessage> copy = static_cast<AMessage *>(from->u.refValue)->dup();
                to->u.refValue = copy.get();
                // copy goes out of scope at once; this reference is the one the new item keeps and
                // freeItemValue gives back.
                copy->incStrong(msg.get());
            }
            break;
        }
        default:
            to->u = from->u;
            break;
        }
    }
    return msg;
}

// Checks the whole tree before anything is written, so a refused message leaves the parcel
// untouched. The depth limit also ends the recursion for a message that contains itself.
bool AMessage::canTravel(int depth) const
{
    if (depth >= kMaxParcelNesting)
        return false;
    for (size_t i = 0; i < num_items_; i++) {
        switch (items_[i].type) {
        case kTypeInt32:
        case kTypeInt64:
        case kTypeSize:
        case kTypeFloat:
        case kTypeDouble:
        case kTypeString:
            break;
        case kTypeMessage:
            // The writer follows this pointer without a test, so null is refused here.
            if (items_[i].u.refValue == nullptr ||
                !static_cast<const AMessage *>(items_[i].u.refValue)->canTravel(depth + 1))
                return false;
            break;
        default:
            return false;
        }
    }
    return true;
}

status_t AMessage::writeToParcel(Parcel *parcel) const
{
    if (parcel == nullptr || !canTravel(0))
        return BAD_VALUE;
    return writeToParcel(parcel, 0);
}

// The layout is what, item count, then name, type and value for each item, with nested messages in
// the same form. The target is not sent. Type numbers are written as they are, so reader and
// writer must share the enum values.
status_t AMessage::writeToParcel(Parcel *parcel, int depth) const
{
    status_t err = parcel->writeInt32(int32_t(what_));
    if (err == OK)
        err = parcel->writeInt32(int32_t(num_items_));
    for (size_t i = 0; i < num_items_ && err == OK; i++) {
        const Item &item = items_[i];
        err = parcel->writeCString(item.name);
        if (err == OK)
            err = parcel->writeInt32(int32_t(item.type));
        if (err != OK)
            break;
        switch (item.type) {
        case kTypeInt32:
            err = parcel->writeInt32(item.u.int32Value);
            break;
        case kTypeInt64:
            err = parcel->writeInt64(item.u.int64Value);
            break;
        case kTypeSize:
            err = parcel->writeInt32(int32_t(item.u.sizeValue));
            break;
        case kTypeFloat:
            err = parcel->writeFloat(item.u.floatValue);
            break;
        case kTypeDouble:
            err = parcel->writeDouble(item.u.doubleValue);
            break;
        case kTypeString:
            err = parcel->writeCString(item.u.stringValue->c_str());
            break;
        case kTypeMessage:
            err = static_cast<const AMessage *>(item.u.refValue)->writeToParcel(parcel, depth + 1);
            break;
        default:
            err = BAD_VALUE;
            break;
        }
    }
    return err;
}

sp<AMessage> AMessage::FromParcel(const Parcel &parcel)
{
    return FromParcel(parcel, 0);
}

sp<AMessage> AMessage::FromParcel(const Parcel &parcel, int depth)
{
    // The same limit as in canTravel, tested before reading, so nested data cannot drive the
    // recursion deeper.
    if (depth >= kMaxParcelNesting)
        return nullptr;
    int32_t what = 0, count = 0;
    if (parcel.readInt32(&what) != OK || parcel.readInt32(&count) != OK)
        return nullptr;
    if (count < 0 || count > int32_t(kMaxNumItems))
        return nullptr;
    sp<AMessage> msg = new AMessage(uint32_t(what));
    for (int32_t i = 0; i < count; i++) {
        const char *name = parcel.readCString();
        int32_t type = 0;
        if (name == nullptr || parcel.readInt32(&type) != OK)
            return nullptr;
        // Read the value before the item exists, so a short parcel or a
        // refused type leaves nothing half-made.
        Item value{};
        value.type = Type(type);
        sp<AMessage> nested;
        const char *text = nullptr;
        status_t err = OK;
        switch (type) {
        case kTypeInt32:
            err = parcel.readInt32(&value.u.int32Value);
            break;
        case kTypeInt64:
            err = parcel.readInt64(&value.u.int64Value);
            break;
        case kTypeSize: {
            int32_t v = 0;
            err = parcel.readInt32(&v);
            // Goes through uint32_t so that the sign is not extended: 3000000000 is written as
            // -1294967296 and read back as 3000000000.
            value.u.sizeValue = size_t(uint32_t(v));
            break;
        }
        case kTypeFloat:
            err = parcel.readFloat(&value.u.floatValue);
            break;
        case kTypeDouble:
            err = parcel.readDouble(&value.u.doubleValue);
            break;
        case kTypeString:
            text = parcel.readCString();
            err = text ? OK : BAD_VALUE;
            break;
        case kTypeMessage:
            nested = FromParcel(parcel, depth + 1);
            err = nested != nullptr ? OK : BAD_VALUE;
            break;
        default:
            err = BAD_VALUE;
            break;
        }
        if (err != OK)
            return nullptr;
        // A name repeated in the parcel replaces the earlier value, so the message may end up with
        // fewer items than count.
        Item *item = msg->allocateItemFromParcel(name);
        if (item == nullptr)
            return nullptr;
        item->type = value.type;
        switch (type) {
        case kTypeString:
            item->u.stringValue = new AString(text, std::strlen(text));
            break;
        case kTypeMessage:
            // nested drops its reference at the end of this pass, so the item needs one of its
            // own.
            nested->incStrong(msg.get());
            item->u.refValue = nested.get();
            break;
        default:
            item->u = value.u;
            break;
        }
    }
    return msg;
}

}  // namespace android
