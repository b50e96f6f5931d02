// Intrusive strong and weak reference counting with the platform's names.
#ifndef UTILS_REFBASE_H
#define UTILS_REFBASE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#define UTILS_API __attribute__((visibility("default")))

namespace android {

template <typename T> class wp;

class UTILS_API RefBase {
public:
    void incStrong(const void *id) const;
    void decStrong(const void *id) const;
    int32_t getStrongCount() const;

    // The counters outlive the object while weak references remain.
    class UTILS_API weakref_type {
    public:
        RefBase *refBase() const;
        void incWeak(const void *id);
        void decWeak(const void *id);
        // Takes a strong reference when the object is still alive.
        bool attemptIncStrong(const void *id);
        int32_t getWeakCount() const;

    protected:
        weakref_type() = default;
        ~weakref_type() = default;
    };

    weakref_type *createWeak(const void *id) const;
    weakref_type *getWeakRefs() const;

protected:
    RefBase();
    virtual ~RefBase();
    virtual void onFirstRef() {}
    virtual void onLastStrongRef(const void *) {}

private:
    friend class weakref_type;
    class weakref_impl;
    RefBase(const RefBase &) = delete;
    RefBase &operator=(const RefBase &) = delete;
    weakref_impl *const refs_;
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
    template <typename Y> friend class wp;
    // Adopts a reference already taken (by wp::promote).
    void set_pointer(T *p) { p_ = p; }
    void reset(T *p)
    {
        if (p) p->incStrong(this);
        T *old = p_;
        p_ = p;
        if (old) old->decStrong(this);
    }
    T *p_;
};

// Weak pointer: does not keep the object alive; promote() yields a
// strong pointer while it lives and null after.
template <typename T>
class wp {
public:
    wp() : p_(nullptr), refs_(nullptr) {}
    wp(std::nullptr_t) : wp() {}
    wp(T *p) : p_(p), refs_(p ? p->createWeak(this) : nullptr) {}
    wp(const sp<T> &o) : wp(o.get()) {}
    template <typename U> wp(const sp<U> &o) : wp(static_cast<T *>(o.get())) {}
    wp(const wp &o) : p_(o.p_), refs_(o.refs_) { if (refs_) refs_->incWeak(this); }
    wp(wp &&o) noexcept : p_(o.p_), refs_(o.refs_) { o.p_ = nullptr; o.refs_ = nullptr; }
    ~wp() { if (refs_) refs_->decWeak(this); }

    wp &operator=(const wp &o)
    {
        if (o.refs_) o.refs_->incWeak(this);
        if (refs_) refs_->decWeak(this);
        p_ = o.p_;
        refs_ = o.refs_;
        return *this;
    }
    wp &operator=(wp &&o) noexcept
    {
        if (this != &o) {
            if (refs_) refs_->decWeak(this);
            p_ = o.p_;
            refs_ = o.refs_;
            o.p_ = nullptr;
            o.refs_ = nullptr;
        }
        return *this;
    }
    wp &operator=(T *p) { return *this = wp(p); }
    wp &operator=(const sp<T> &o) { return *this = wp(o.get()); }
    wp &operator=(std::nullptr_t) { clear(); return *this; }

    sp<T> promote() const
    {
        sp<T> r;
        if (p_ && refs_->attemptIncStrong(&r))
            r.set_pointer(p_);
        return r;
    }
    void clear()
    {
        if (refs_) refs_->decWeak(this);
        p_ = nullptr;
        refs_ = nullptr;
    }
    // The pointer for comparison only; it may dangle.
    T *unsafe_get() const { return p_; }
    bool operator==(const wp &o) const { return p_ == o.p_; }
    bool operator!=(const wp &o) const { return p_ != o.p_; }
    bool operator==(std::nullptr_t) const { return p_ == nullptr; }
    bool operator!=(std::nullptr_t) const { return p_ != nullptr; }

private:
    T *p_;
    RefBase::weakref_type *refs_;
};

}  // namespace android

#endif
