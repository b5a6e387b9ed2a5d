// The base of every counted object that the utility library hands out.
#pragma once

namespace PelkUtilities {

class IRefCounted {
public:
    virtual ~IRefCounted() = default; // 0
    virtual void AddRef() = 0;        // 1
    virtual void Release() = 0;       // 2: deletes the object when the count drops to zero

protected:
    IRefCounted() = default;
    IRefCounted(const IRefCounted&) = default;
    IRefCounted& operator=(const IRefCounted&) = default;
};

} // namespace PelkUtilities
