// Map kept as a vector sorted by key, with the platform's names.
#ifndef UTILS_KEYEDVECTOR_H
#define UTILS_KEYEDVECTOR_H

#include <utils/Errors.h>

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace android {

template <typename KEY, typename VALUE>
class KeyedVector {
public:
    KeyedVector() = default;

    size_t size() const { return v_.size(); }
    bool isEmpty() const { return v_.empty(); }
    size_t capacity() const { return v_.capacity(); }
    ssize_t setCapacity(size_t n) { v_.reserve(n); return ssize_t(v_.capacity()); }
    void clear() { v_.clear(); }

    // Index of key, or NAME_NOT_FOUND.
    ssize_t indexOfKey(const KEY &key) const
    {
        auto it = lower(key);
        if (it == v_.end() || std::less<KEY>()(key, it->first))
            return NAME_NOT_FOUND;
        return ssize_t(it - v_.begin());
    }
    // The value of key; key must be present.
    const VALUE &valueFor(const KEY &key) const { return v_[size_t(indexOfKey(key))].second; }
    VALUE &editValueFor(const KEY &key) { return v_[size_t(indexOfKey(key))].second; }
    const KEY &keyAt(size_t i) const { return v_[i].first; }
    const VALUE &valueAt(size_t i) const { return v_[i].second; }
    VALUE &editValueAt(size_t i) { return v_[i].second; }
    const VALUE &operator[](size_t i) const { return v_[i].second; }

    // Adds or replaces; returns the index.
    ssize_t add(const KEY &key, const VALUE &value)
    {
        auto it = lower(key);
        if (it != v_.end() && !std::less<KEY>()(key, it->first)) {
            it->second = value;
            return ssize_t(it - v_.begin());
        }
        it = v_.insert(it, std::make_pair(key, value));
        return ssize_t(it - v_.begin());
    }
    ssize_t replaceValueFor(const KEY &key, const VALUE &value) { return add(key, value); }
    ssize_t replaceValueAt(size_t index, const VALUE &value)
    {
        if (index >= v_.size())
            return BAD_VALUE;
        v_[index].second = value;
        return ssize_t(index);
    }
    // Removes key; returns its former index or NAME_NOT_FOUND.
    ssize_t removeItem(const KEY &key)
    {
        const ssize_t i = indexOfKey(key);
        if (i >= 0)
            v_.erase(v_.begin() + i);
        return i;
    }
    ssize_t removeItemsAt(size_t index, size_t count = 1)
    {
        if (index > v_.size() || count > v_.size() - index)
            return BAD_VALUE;
        v_.erase(v_.begin() + ptrdiff_t(index), v_.begin() + ptrdiff_t(index + count));
        return ssize_t(index);
    }

private:
    typedef std::vector<std::pair<KEY, VALUE>> Items;
    typename Items::const_iterator lower(const KEY &key) const
    {
        return std::lower_bound(v_.begin(), v_.end(), key,
                                [](const std::pair<KEY, VALUE> &a, const KEY &k) {
                                    return std::less<KEY>()(a.first, k);
                                });
    }
    typename Items::iterator lower(const KEY &key)
    {
        return std::lower_bound(v_.begin(), v_.end(), key,
                                [](const std::pair<KEY, VALUE> &a, const KEY &k) {
                                    return std::less<KEY>()(a.first, k);
                                });
    }
    Items v_;
};

// A keyed vector whose valueFor gives a default for a missing key.
template <typename KEY, typename VALUE>
class DefaultKeyedVector : public KeyedVector<KEY, VALUE> {
public:
    explicit DefaultKeyedVector(const VALUE &defValue = VALUE()) : def_(defValue) {}
    const VALUE &valueFor(const KEY &key) const
    {
        const ssize_t i = this->indexOfKey(key);
        return i >= 0 ? this->valueAt(size_t(i)) : def_;
    }

private:
    VALUE def_;
};

}  // namespace android

#endif
