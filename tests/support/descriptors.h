#pragma once

// This process's descriptors run out: no file, socket or lock can be opened while a
// NoDescriptorsLeft lives, as when a service is flooded with connections.

#include <sys/resource.h>
#include <unistd.h>

class NoDescriptorsLeft {
public:
    NoDescriptorsLeft()
    {
        getrlimit(RLIMIT_NOFILE, &limit_);
        const int lowestFree = dup(0);
        close(lowestFree);
        rlimit tight = limit_;
        tight.rlim_cur = rlim_t(lowestFree);
        ok_ = setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~NoDescriptorsLeft() { release(); }
    bool ok() const { return ok_; }
    // Descriptors are free again.
    void release()
    {
        if (ok_)
            setrlimit(RLIMIT_NOFILE, &limit_);
        ok_ = false;
    }

private:
    rlimit limit_{};
    bool ok_ = false;
};
