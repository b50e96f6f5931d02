#include <media/stagefright/MetaData.h>

#include <cstring>

namespace android {

MetaData::MetaData() = default;

MetaData::MetaData(const MetaData &from) : RefBase()
{
    Mutex::Autolock l(from.lock_);
    items_ = from.items_;
}

MetaData::~MetaData() = default;

void MetaData::clear()
{
    Mutex::Autolock l(lock_);
    items_.clear();
}

bool MetaData::remove(uint32_t key)
{
    Mutex::Autolock l(lock_);
    return items_.erase(key) != 0;
}

bool MetaData::setData(uint32_t key, uint32_t type, const void *data, size_t size)
{
    Mutex::Autolock l(lock_);
    Item item{type, std::vector<uint8_t>(static_cast<const uint8_t *>(data),
                                          static_cast<const uint8_t *>(data) + size)};
    const bool replaced = items_.count(key) != 0;
    items_[key] = std::move(item);
    return replaced;
}

bool MetaData::findData(uint32_t key, uint32_t *type, const void **data, size_t *size) const
{
    Mutex::Autolock l(lock_);
    auto it = items_.find(key);
    if (it == items_.end())
        return false;
    *type = it->second.type;
    *data = it->second.bytes.data();
    *size = it->second.bytes.size();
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
    return items_.count(key) != 0;
}

std::vector<uint32_t> MetaData::keys() const
{
    Mutex::Autolock l(lock_);
    std::vector<uint32_t> out;
    for (const auto &kv : items_)
        out.push_back(kv.first);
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
