#pragma once

#include <unistd.h>

// An open file descriptor, closed when it goes.
class TDescriptor {
public:
    explicit TDescriptor(int Handle = -1) : FHandle(Handle) {}
    ~TDescriptor()
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    TDescriptor(TDescriptor&& Other) noexcept : FHandle(Other.Release()) {}
    TDescriptor& operator=(TDescriptor&& Other) noexcept
    {
        if (this != &Other) {
            if (FHandle >= 0)
                ::close(FHandle);
            FHandle = Other.Release();
        }
        return *this;
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    int Get() const { return FHandle; }
    int Release()
    {
        const int Handle = FHandle;
        FHandle = -1;
        return Handle;
    }

private:
    int FHandle;
};
