// Intrusive strong reference counting with the platform's names.
#ifndef UTILS_REFBASE_H
#define UTILS_REFBASE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#define UTILS_API __attribute__((visibility("default")))

namespace android {

class UTILS_API RefBase {
public:
    void incStrong(const void *id) const;
    void decStrong(const void *id) const;
    int32_t getStrongCount() const { return strong_.load(std::memory_order_relaxed); }

protected:
    RefBase() = default;
    virtual ~RefBase();
    virtual void onFirstRef() {}
    virtual void onLastStrongRef(const void *) {}

private:
    RefBase(const RefBase &) = delete;
    RefBase &operator=(const RefBase &) = delete;
    mutable std::atomic<int32_t> strong_{0};
    mutable std::atomic<bool> first_{true};
};

template <typename T>
class sp {
public:
    sp() : p_(nullptr) {}
    sp(std::nullptr_t) : p_(nullptr) {}
    sp(T *p) : p_(p) { if (p_) p_->incStrong(this); }
    sp(const sp &o) : p_(o.p_) { if (p_) p_->incStrong(this); }
    sp(sp &&o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    template <typename U> sp(const sp<U> &o) : p_(o.get()) { if (p_) p_->incStrong(this); }
    template <typename U> sp(U *p) : p_(p) { if (p_) p_->incStrong(this); }
    ~sp() { if (p_) p_->decStrong(this); }

    sp &operator=(const sp &o) { reset(o.p_); return *this; }
    sp &operator=(sp &&o) noexcept
    {
        if (this != &o) {
            T *old = p_;
            p_ = o.p_;
            o.p_ = nullptr;
            if (old) old->decStrong(this);
        }
        return *this;
    }
    template <typename U> sp &operator=(const sp<U> &o) { reset(o.get()); return *this; }
    sp &operator=(T *p) { reset(p); return *this; }
    sp &operator=(std::nullptr_t) { reset(nullptr); return *this; }

    void clear() { reset(nullptr); }
    T *get() const { return p_; }
    T *operator->() const { return p_; }
    T &operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    bool operator==(const T *o) const { return p_ == o; }
    bool operator!=(const T *o) const { return p_ != o; }
    bool operator==(std::nullptr_t) const { return p_ == nullptr; }
    bool operator!=(std::nullptr_t) const { return p_ != nullptr; }
    template <typename U> bool operator==(const sp<U> &o) const { return p_ == o.get(); }
    template <typename U> bool operator!=(const sp<U> &o) const { return p_ != o.get(); }

private:
    void reset(T *p)
    {
        if (p) p->incStrong(this);
        T *old = p_;
        p_ = p;
        if (old) old->decStrong(this);
    }
    T *p_;
};

}  // namespace android

#endif
