// Holds one reference to a COM object (a Direct3D device, texture or surface) and releases it on
// every exit. Header only, for the library, the tool, the tests and any user of the public
// headers alike.
#pragma once

namespace texload {

template <class T>
class ComRef {
public:
    ComRef() = default;
    // Takes over a reference the caller holds (null holds nothing).
    explicit ComRef(T* object) noexcept : object_(object) {}
    ~ComRef() { Reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    // The address to receive a new reference; whatever was held is released first.
    T** Out() noexcept {
        Reset();
        return &object_;
    }
    void Reset() noexcept {
        if (object_) {
            object_->Release();
            object_ = nullptr;
        }
    }
    // Gives the reference to the caller.
    T* Detach() noexcept {
        T* p = object_;
        object_ = nullptr;
        return p;
    }
    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

}  // namespace texload
