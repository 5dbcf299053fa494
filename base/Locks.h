// Lock wrappers of the base library: a re-entrant critical section, its scoped
// lock, a scoped interlocked counter, and the event the socket waits on.
#pragma once

#include "platform/core/SyncEvent.h"

#include <atomic>
#include <mutex>

// Re-entrant: the owning thread may enter again; it leaves as often as it entered.
class CQbrCriticalSection {
public:
    CQbrCriticalSection() = default;
    CQbrCriticalSection(const CQbrCriticalSection&) = delete;
    CQbrCriticalSection& operator=(const CQbrCriticalSection&) = delete;

    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    bool TryLock() { return mutex_.try_lock(); }

    // BasicLockable, for std::lock_guard and std::condition_variable_any.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

private:
    std::recursive_mutex mutex_;
};

class CQbrAutoLock {
public:
    explicit CQbrAutoLock(CQbrCriticalSection& cs) : cs_(cs) { cs_.Lock(); }
    ~CQbrAutoLock() { cs_.Unlock(); }
    CQbrAutoLock(const CQbrAutoLock&) = delete;
    CQbrAutoLock& operator=(const CQbrAutoLock&) = delete;

private:
    CQbrCriticalSection& cs_;
};

// Counts up on construction and down on destruction, atomically.
class CQbrAutoCounter {
public:
    explicit CQbrAutoCounter(std::atomic<long>& counter) : counter_(counter) { ++counter_; }
    ~CQbrAutoCounter() { --counter_; }
    CQbrAutoCounter(const CQbrAutoCounter&) = delete;
    CQbrAutoCounter& operator=(const CQbrAutoCounter&) = delete;

private:
    std::atomic<long>& counter_;
};

// Manual- or auto-reset event; WaitAnyEvent({&a, &b}, ms) waits for several.
using CQbrEvent = krel::SyncEvent;
using krel::WaitAnyEvent;
