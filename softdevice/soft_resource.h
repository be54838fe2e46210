// Internals of the software device shared by every one of its source files: the counters
// behind the public live-object and lock queries, the window hooks, and what every resource
// (surface, volume, texture, vertex buffer) answers alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include <texload/software_device.h>

namespace softdevice {

// Counters behind SoftwareDeviceLiveObjects and friends.
void CountObject(long delta) noexcept;
void CountReferences(long delta) noexcept;
void CountLock(long delta) noexcept;
void CountPaddingWrite() noexcept;

const SoftwareWindowHooks* WindowHooks() noexcept;

class SoftDevice;
class SoftTexture;

// The device behind a resource: one reference for a caller of GetDevice, and the internal
// reference a resource drops when it dies (both defined beside SoftDevice).
IDirect3DDevice8* AddDeviceReference(SoftDevice* device) noexcept;
void ReleaseDeviceInternal(SoftDevice* device) noexcept;

// What every resource of the device answers alike: the device it belongs to, and private
// data, which the device does not keep.
template <class Interface>
class SoftResource : public Interface {
public:
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice8** ppDevice) override {
        if (!ppDevice) return D3DERR_INVALIDCALL;
        *ppDevice = AddDeviceReference(device_);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, CONST void*, DWORD, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID) override { return E_NOTIMPL; }

    SoftDevice* Device() const noexcept { return device_; }

protected:
    SoftDevice* device_ = nullptr;
};

// Reference counting of a resource that owns itself (textures, vertex buffers): the last
// Release destroys it and then drops its internal reference on the device, which may end the
// device too.
template <class Interface, class Derived>
class SoftOwnedResource : public SoftResource<Interface> {
public:
    ULONG STDMETHODCALLTYPE AddRef() override {
        CountReferences(1);
        return ++refs_;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        if (refs_ == 0) return 0;  // an extra Release is a caller bug; never free twice
        CountReferences(-1);
        const ULONG left = --refs_;
        if (left == 0) {
            SoftDevice* device = this->device_;
            delete static_cast<Derived*>(this);
            ReleaseDeviceInternal(device);
        }
        return left;
    }

protected:
    ULONG refs_ = 1;
};

// What every texture kind answers alike: priority and level of detail (kept for the managed
// pool only, as the platform does) and the level count. Derived supplies Pool() and
// LevelCount().
template <class Interface, class Derived>
class SoftTextureResource : public SoftOwnedResource<Interface, Derived> {
public:
    DWORD STDMETHODCALLTYPE SetPriority(DWORD PriorityNew) override {
        if (Self().Pool() != D3DPOOL_MANAGED) return 0;
        const DWORD old = priority_;
        priority_ = PriorityNew;
        return old;
    }
    DWORD STDMETHODCALLTYPE GetPriority() override {
        return Self().Pool() == D3DPOOL_MANAGED ? priority_ : 0;
    }
    void STDMETHODCALLTYPE PreLoad() override {}
    DWORD STDMETHODCALLTYPE SetLOD(DWORD LODNew) override {
        if (Self().Pool() != D3DPOOL_MANAGED) return 0;
        const DWORD old = lod_;
        const UINT count = Self().LevelCount();
        lod_ = LODNew < count ? LODNew : count - 1;
        return old;
    }
    DWORD STDMETHODCALLTYPE GetLOD() override { return Self().Pool() == D3DPOOL_MANAGED ? lod_ : 0; }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return Self().LevelCount(); }

private:
    Derived& Self() noexcept { return static_cast<Derived&>(*this); }
    DWORD lod_ = 0;
    DWORD priority_ = 0;
};

bool IidIs(REFIID riid, const IID& iid) noexcept;

}  // namespace softdevice
