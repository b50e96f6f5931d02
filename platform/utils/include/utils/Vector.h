// Growable array with the platform's names. Capacity is kept when items
// are removed, so a warmed-up vector does not allocate again.
#ifndef UTILS_VECTOR_H
#define UTILS_VECTOR_H

#include <utils/Errors.h>

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace android {

// Wraps a std::vector and answers index-based calls with a signed result: the index on success, a
// negative error when the index is out of range. Only the inserting, replacing and removing calls
// check their index; the plain accessors pass it straight to the vector, so the caller must keep
// it below size(). Pointers, references and iterators handed out follow std::vector's rules and
// end when the storage grows.
template <typename T>
class Vector {
public:
    typedef T value_type;
    typedef typename std::vector<T>::iterator iterator;
    typedef typename std::vector<T>::const_iterator const_iterator;

    Vector() = default;

    size_t size() const { return v_.size(); }
    bool isEmpty() const { return v_.empty(); }
    bool empty() const { return v_.empty(); }
    size_t capacity() const { return v_.capacity(); }
    // Only ever grows the storage, since reserve ignores a smaller n; the result is the capacity
    // actually in force.
    ssize_t setCapacity(size_t n) { v_.reserve(n); return ssize_t(v_.capacity()); }
    void clear() { v_.clear(); }

    const T *array() const { return v_.data(); }
    T *editArray() { return v_.data(); }
    const T &itemAt(size_t i) const { return v_[i]; }
    T &editItemAt(size_t i) { return v_[i]; }
    const T &operator[](size_t i) const { return v_[i]; }
    T &operator[](size_t i) { return v_[i]; }
    // Needs a non-empty vector, unlike pop(), which does nothing on an empty one.
    const T &top() const { return v_.back(); }
    T &editTop() { return v_.back(); }

    // Appends; returns the new item's index.
    ssize_t add(const T &item) { v_.push_back(item); return ssize_t(v_.size() - 1); }
    ssize_t add() { v_.emplace_back(); return ssize_t(v_.size() - 1); }
    void push(const T &item) { v_.push_back(item); }
    void push_back(const T &item) { v_.push_back(item); }
    void push_front(const T &item) { insertAt(item, 0); }
    void pop() { if (!v_.empty()) v_.pop_back(); }
    ssize_t insertAt(const T &item, size_t index, size_t count = 1)
    {
        // An index equal to size() is allowed and appends.
        if (index > v_.size())
            return BAD_INDEX_VALUE;
        v_.insert(v_.end(), count, item);
        // The new items were added at the end; the rotation moves them to index and shifts the old
        // tail behind them. With {a, c}, inserting b at 1 gives {a, c, b}, then {a, b, c}.
        std::rotate(v_.begin() + ptrdiff_t(index), v_.end() - ptrdiff_t(count), v_.end());
        return ssize_t(index);
    }
    ssize_t appendVector(const Vector &o)
    {
        const size_t at = v_.size();
        v_.insert(v_.end(), o.v_.begin(), o.v_.end());
        return ssize_t(at);
    }
    ssize_t replaceAt(const T &item, size_t index)
    {
        if (index >= v_.size())
            return BAD_INDEX_VALUE;
        v_[index] = item;
        return ssize_t(index);
    }
    // Removes count items from index; returns index or an error.
    ssize_t removeItemsAt(size_t index, size_t count = 1)
    {
        // Subtracting from the size, not adding index and count, keeps a huge count from wrapping
        // past the check. With size 2, index 1 and count 5, 5 > 1 is refused and nothing is
        // removed.
        if (index > v_.size() || count > v_.size() - index)
            return BAD_INDEX_VALUE;
        v_.erase(v_.begin() + ptrdiff_t(index), v_.begin() + ptrdiff_t(index + count));
        return ssize_t(index);
    }
    ssize_t removeAt(size_t index) { return removeItemsAt(index, 1); }

    iterator begin() { return v_.begin(); }
    iterator end() { return v_.end(); }
    const_iterator begin() const { return v_.begin(); }
    const_iterator end() const { return v_.end(); }
    iterator erase(iterator it) { return v_.erase(it); }

private:
    // Negative, so callers can tell it from a valid index by its sign.
    enum : ssize_t { BAD_INDEX_VALUE = -EOVERFLOW };
    std::vector<T> v_;
};

}  // namespace android

#endif
