// A counted reference: holds one count of its object while it points at it.
#pragma once

#include <utility>

namespace PelkUtilities {

template <typename T> class RefPtr final {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    // Takes a count of its own on the object (a new object's first count comes from here).
    explicit RefPtr(T* object) : m_object(object) {
        if (m_object != nullptr)
            m_object->AddRef();
    }
    RefPtr(const RefPtr& other) : RefPtr(other.m_object) {}
    RefPtr(RefPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ~RefPtr() { reset(); }

    RefPtr& operator=(const RefPtr& other) {
        RefPtr copy(other);
        swap(copy);
        return *this;
    }
    RefPtr& operator=(RefPtr&& other) noexcept {
        RefPtr moved(std::move(other));
        swap(moved);
        return *this;
    }

    void reset() {
        if (T* object = std::exchange(m_object, nullptr))
            object->Release();
    }
    void swap(RefPtr& other) noexcept { std::swap(m_object, other.m_object); }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

} // namespace PelkUtilities
