#include <utils/RefBase.h>

namespace android {

// Strong count, weak count and the first-reference flag live apart from
// the object so that a weak pointer can still ask after it is gone. The
// object itself holds one weak count until its destructor runs.
class RefBase::weakref_impl : public RefBase::weakref_type {
public:
    explicit weakref_impl(RefBase *base) : base_(base) {}
    std::atomic<int32_t> strong{0};
    std::atomic<int32_t> weak{1};
    std::atomic<bool> first{true};
    RefBase *const base_;
};

RefBase::RefBase() : refs_(new weakref_impl(this)) {}

RefBase::~RefBase()
{
    refs_->decWeak(this);
}

void RefBase::incStrong(const void *) const
{
    refs_->incWeak(this);
    refs_->strong.fetch_add(1, std::memory_order_relaxed);
    bool first = true;
    if (refs_->first.compare_exchange_strong(first, false))
        const_cast<RefBase *>(this)->onFirstRef();
}

void RefBase::decStrong(const void *id) const
{
    weakref_impl *const refs = refs_;
    if (refs->strong.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        const_cast<RefBase *>(this)->onLastStrongRef(id);
        delete this;
    }
    refs->decWeak(id);
}

int32_t RefBase::getStrongCount() const
{
    return refs_->strong.load(std::memory_order_relaxed);
}

RefBase::weakref_type *RefBase::createWeak(const void *id) const
{
    refs_->incWeak(id);
    return refs_;
}

RefBase::weakref_type *RefBase::getWeakRefs() const
{
    return refs_;
}

RefBase *RefBase::weakref_type::refBase() const
{
    return static_cast<const weakref_impl *>(this)->base_;
}

void RefBase::weakref_type::incWeak(const void *)
{
    static_cast<weakref_impl *>(this)->weak.fetch_add(1, std::memory_order_relaxed);
}

void RefBase::weakref_type::decWeak(const void *)
{
    auto *impl = static_cast<weakref_impl *>(this);
    if (impl->weak.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete impl;
}

int32_t RefBase::weakref_type::getWeakCount() const
{
    return static_cast<const weakref_impl *>(this)->weak.load(std::memory_order_relaxed);
}

bool RefBase::weakref_type::attemptIncStrong(const void *id)
{
    auto *impl = static_cast<weakref_impl *>(this);
    incWeak(id);
    int32_t cur = impl->strong.load(std::memory_order_relaxed);
    for (;;) {
        // Zero after a first strong reference means the object is gone
        // or going; an object never strongly held may still be taken.
        if (cur == 0 && !impl->first.load(std::memory_order_acquire))
            break;
        if (impl->strong.compare_exchange_weak(cur, cur + 1, std::memory_order_acquire,
                                               std::memory_order_relaxed)) {
            bool first = true;
            if (impl->first.compare_exchange_strong(first, false))
                impl->base_->onFirstRef();
            return true;
        }
    }
    decWeak(id);
    return false;
}

}  // namespace android
