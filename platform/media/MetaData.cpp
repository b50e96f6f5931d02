#include <media/stagefright/MetaData.h>

#include <algorithm>
#include <cstring>

namespace android {

MetaData::MetaData() = default;

MetaData::MetaData(const MetaData &from) : RefBase()
{
    Mutex::Autolock l(from.lock_);
    items_.assign(from.items_.begin(), from.items_.begin() + long(from.live_));
    live_ = from.live_;
}

MetaData::~MetaData() = default;

MetaData::Item *MetaData::find_l(uint32_t key)
{
    for (size_t i = 0; i < live_; i++)
        if (items_[i].key == key)
            return &items_[i];
    return nullptr;
}

const MetaData::Item *MetaData::find_l(uint32_t key) const
{
    for (size_t i = 0; i < live_; i++)
        if (items_[i].key == key)
            return &items_[i];
    return nullptr;
}

void MetaData::clear()
{
    Mutex::Autolock l(lock_);
    live_ = 0;
}

bool MetaData::remove(uint32_t key)
{
    Mutex::Autolock l(lock_);
    Item *it = find_l(key);
    if (!it)
        return false;
    std::swap(*it, items_[live_ - 1]);
    live_--;
    return true;
}

bool MetaData::setData(uint32_t key, uint32_t type, const void *data, size_t size)
{
    Mutex::Autolock l(lock_);
    const uint8_t *p = static_cast<const uint8_t *>(data);
    Item *it = find_l(key);
    const bool replaced = it != nullptr;
    if (!it) {
        if (live_ == items_.size())
            items_.push_back(Item{key, type, {}});
        it = &items_[live_++];
        it->key = key;
    }
    it->type = type;
    it->bytes.assign(p, p + size);
    return replaced;
}

bool MetaData::findData(uint32_t key, uint32_t *type, const void **data, size_t *size) const
{
    Mutex::Autolock l(lock_);
    const Item *it = find_l(key);
    if (!it)
        return false;
    *type = it->type;
    *data = it->bytes.data();
    *size = it->bytes.size();
    return true;
}

bool MetaData::setRect(uint32_t key, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    const int32_t r[4] = {left, top, right, bottom};
    return setData(key, MetaTypeRect, r, sizeof(r));
}

bool MetaData::findRect(uint32_t key, int32_t *left, int32_t *top, int32_t *right,
                        int32_t *bottom) const
{
    uint32_t type;
    const void *data;
    size_t size;
    int32_t r[4];
    if (!findData(key, &type, &data, &size) || type != MetaTypeRect || size != sizeof(r))
        return false;
    std::memcpy(r, data, sizeof(r));
    *left = r[0];
    *top = r[1];
    *right = r[2];
    *bottom = r[3];
    return true;
}

bool MetaData::hasData(uint32_t key) const
{
    Mutex::Autolock l(lock_);
    return find_l(key) != nullptr;
}

std::vector<uint32_t> MetaData::keys() const
{
    Mutex::Autolock l(lock_);
    std::vector<uint32_t> out;
    for (size_t i = 0; i < live_; i++)
        out.push_back(items_[i].key);
    std::sort(out.begin(), out.end());
    return out;
}

bool MetaData::setCString(uint32_t key, const char *value)
{
    return setData(key, MetaTypeCString, value, std::strlen(value) + 1);
}

bool MetaData::setInt32(uint32_t key, int32_t value)
{
    return setData(key, MetaTypeInt32, &value, sizeof(value));
}

bool MetaData::setInt64(uint32_t key, int64_t value)
{
    return setData(key, MetaTypeInt64, &value, sizeof(value));
}

bool MetaData::setFloat(uint32_t key, float value)
{
    return setData(key, MetaTypeFloat, &value, sizeof(value));
}

bool MetaData::setPointer(uint32_t key, void *value)
{
    return setData(key, MetaTypePointer, &value, sizeof(value));
}

namespace {

template <typename T>
bool find_fixed(const MetaData &m, uint32_t key, uint32_t want, T *value)
{
    uint32_t type;
    const void *data;
    size_t size;
    if (!m.findData(key, &type, &data, &size) || type != want || size != sizeof(T))
        return false;
    std::memcpy(value, data, sizeof(T));
    return true;
}

}  // namespace

bool MetaData::findCString(uint32_t key, const char **value) const
{
    uint32_t type;
    const void *data;
    size_t size;
    if (!findData(key, &type, &data, &size) || type != MetaTypeCString)
        return false;
    *value = static_cast<const char *>(data);
    return true;
}

bool MetaData::findInt32(uint32_t key, int32_t *value) const
{
    return find_fixed(*this, key, MetaTypeInt32, value);
}

bool MetaData::findInt64(uint32_t key, int64_t *value) const
{
    return find_fixed(*this, key, MetaTypeInt64, value);
}

bool MetaData::findFloat(uint32_t key, float *value) const
{
    return find_fixed(*this, key, MetaTypeFloat, value);
}

bool MetaData::findPointer(uint32_t key, void **value) const
{
    return find_fixed(*this, key, MetaTypePointer, value);
}

}  // namespace android
