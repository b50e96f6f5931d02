// Doubly linked list with a free list of nodes: erased nodes are kept
// and reused in the order they were freed, new nodes come ten at a time,
// and nothing is freed before the list itself. No lock: the owner's
// mutex guards it.
#ifndef VELOTRA_LISTT_H
#define VELOTRA_LISTT_H

#include <utils/Errors.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>

namespace velotra {

template <typename T, uint32_t kMaxNodes = 0x100000>
class ListT {
    struct Node {
        T value;
        Node *prev;
        Node *next;
    };

public:
    class iterator {
    public:
        iterator() : n_(nullptr) {}
        T &operator*() const { return n_->value; }
        T *operator->() const { return &n_->value; }
        iterator &operator++() { n_ = n_->next; return *this; }
        iterator &operator--() { n_ = n_->prev; return *this; }
        bool operator==(const iterator &o) const { return n_ == o.n_; }
        bool operator!=(const iterator &o) const { return n_ != o.n_; }

    private:
        friend class ListT;
        explicit iterator(Node *n) : n_(n) {}
        Node *n_;
    };

    static const uint32_t kGrowth = 10;

    ListT() : mHead(newNode()), mReserved(0), mFreeEnd(newNode())
    {
        mHead->prev = mHead->next = mHead;
        mFreeHead = mFreeTail = mFreeEnd;
    }
    virtual ~ListT()
    {
        clear();
        for (Node *n = mFreeHead; n != mFreeEnd;) {
            Node *next = n->next;
            delete n;
            n = next;
        }
        delete mFreeEnd;
        delete mHead;
    }
    ListT(const ListT &) = delete;
    ListT &operator=(const ListT &) = delete;

    // Allocates free nodes until n are reserved (within the limit).
    android::status_t reserve(uint32_t n)
    {
        while (mReserved < n)
            if (!grow(n - mReserved))
                return android::NO_MEMORY;
        return android::OK;
    }

    iterator begin() const { return iterator(mHead->next); }
    iterator end() const { return iterator(mHead); }
    bool empty() const { return mHead->next == mHead; }
    size_t size() const
    {
        size_t n = 0;
        for (Node *p = mHead->next; p != mHead; p = p->next)
            n++;
        return n;
    }
    T &front() { return mHead->next->value; }
    const T &front() const { return mHead->next->value; }
    T &back() { return mHead->prev->value; }
    uint32_t reserved() const { return mReserved; }

    // Inserts value before position. NO_MEMORY when no free node is left
    // and the list may not grow (kMaxNodes reserved, or out of memory):
    // nothing changes then.
    android::status_t insert(iterator position, const T &value)
    {
        Node *n = takeFree();
        if (!n)
            return android::NO_MEMORY;
        n->value = value;
        Node *at = position.n_;
        n->next = at;
        n->prev = at->prev;
        at->prev->next = n;
        at->prev = n;
        return android::OK;
    }
    // Inserts the values of other, in order, before position. On a refusal
    // the values inserted so far stay.
    android::status_t insert(iterator position, const ListT &other)
    {
        for (iterator it = other.begin(); it != other.end(); ++it) {
            const android::status_t err = insert(position, *it);
            if (err != android::OK)
                return err;
        }
        return android::OK;
    }
    android::status_t push_back(const T &value) { return insert(end(), value); }
    android::status_t push_front(const T &value) { return insert(begin(), value); }

    // Unlinks the node, returns the next position.
    iterator erase(iterator position)
    {
        Node *n = position.n_;
        Node *next = n->next;
        n->prev->next = next;
        next->prev = n->prev;
        putFree(n);
        return iterator(next);
    }
    void pop_front()
    {
        if (!empty())
            erase(begin());
    }
    void pop_back()
    {
        if (!empty())
            erase(iterator(mHead->prev));
    }
    // Moves every node to the free list, in list order.
    void clear()
    {
        while (!empty())
            erase(begin());
    }

private:
    static Node *newNode()
    {
        Node *n = new (std::nothrow) Node();
        if (!n)
            std::terminate();  // only the two sentinels get here
        return n;
    }
    // Adds count free nodes, fewer where the limit leaves less room;
    // false when none could be added.
    bool grow(uint32_t count)
    {
        const uint32_t room = kMaxNodes - mReserved;
        if (count > room)
            count = room;
        if (count == 0)
            return false;
        for (uint32_t i = 0; i < count; i++) {
            Node *n = new (std::nothrow) Node();
            if (!n)
                return i > 0;
            mReserved++;
            putFree(n);
        }
        return true;
    }
    Node *takeFree()
    {
        if (mFreeHead == mFreeEnd && !grow(kGrowth))
            return nullptr;
        Node *n = mFreeHead;
        mFreeHead = n->next;
        if (mFreeHead == mFreeEnd)
            mFreeTail = mFreeEnd;
        return n;
    }
    void putFree(Node *n)
    {
        n->value = T();  // a freed node holds no reference
        n->prev = nullptr;
        n->next = mFreeEnd;
        if (mFreeHead == mFreeEnd)
            mFreeHead = n;
        else
            mFreeTail->next = n;
        mFreeTail = n;
    }

    Node *mHead;
    uint32_t mReserved;
    Node *mFreeHead;
    Node *mFreeEnd;
    Node *mFreeTail;
};

}  // namespace velotra

#endif
