#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/ADebug.h>
#include <media/stagefright/foundation/AMessage.h>

#include "ALooperRoster.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace android {

namespace {

// Item names are interned: one copy per distinct name for the process,
// so later messages compare names by pointer and allocate nothing.
const char *intern(const char *name)
{
    static std::mutex lock;
    static std::set<std::string, std::less<>> *names = new std::set<std::string, std::less<>>;
    std::lock_guard<std::mutex> hold(lock);
    auto it = names->find(std::string_view(name));
    if (it == names->end())
        it = names->emplace(name).first;
    return it->c_str();
}

}  // namespace

AMessage::AMessage(uint32_t what, ALooper::handler_id target) : what_(what), target_(target) {}

AMessage::~AMessage()
{
    clear();
}

void AMessage::clear()
{
    for (size_t i = 0; i < num_items_; i++)
        freeItemValue(&items_[i]);
    num_items_ = 0;
}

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

AMessage::Item *AMessage::allocateItem(const char *name)
{
    const char *interned = intern(name);
    for (size_t i = 0; i < num_items_; i++) {
        if (items_[i].name == interned) {
            freeItemValue(&items_[i]);
            return &items_[i];
        }
    }
    CHECK(num_items_ < kMaxNumItems);
    Item *item = &items_[num_items_++];
    item->name = interned;
    return item;
}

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
    return ALooperRoster::get().postMessage(this, delayUs);
}

status_t AMessage::postAndAwaitResponse(sp<AMessage> *response)
{
    return ALooperRoster::get().postAndAwaitResponse(this, response);
}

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
    ALooperRoster::get().postReply(replyID, this);
}

sp<AMessage> AMessage::dup() const
{
    sp<AMessage> msg = new AMessage(what_, target_);
    msg->num_items_ = num_items_;
    for (size_t i = 0; i < num_items_; i++) {
        const Item *from = &items_[i];
        Item *to = &msg->items_[i];
        to->name = from->name;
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

}  // namespace android
