#include <utils/RefBase.h>

namespace android {

RefBase::~RefBase() = default;

void RefBase::incStrong(const void *) const
{
    strong_.fetch_add(1, std::memory_order_relaxed);
    bool first = true;
    if (first_.compare_exchange_strong(first, false))
        const_cast<RefBase *>(this)->onFirstRef();
}

void RefBase::decStrong(const void *id) const
{
    if (strong_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        const_cast<RefBase *>(this)->onLastStrongRef(id);
        delete this;
    }
}

}  // namespace android
