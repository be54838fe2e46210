// Process-wide counters of device objects, references and locks, and the window hooks.
#include <atomic>

#include "soft_resource.h"

namespace softdevice {
namespace {
// These totals are added to and read with relaxed ordering: each update is atomic on its own, but
// no other memory is published through them, and two totals read one after the other need not
// belong to the same moment.
std::atomic<long> liveObjects{0};
std::atomic<long> liveReferences{0};
std::atomic<long> heldLocks{0};
std::atomic<long> paddingWrites{0};
// Null until hooks are set. The pointer is stored, not the table behind it, so the table must
// outlive its use by devices.
std::atomic<const SoftwareWindowHooks*> windowHooks{nullptr};
}  // namespace

void CountObject(long delta) noexcept { liveObjects.fetch_add(delta, std::memory_order_relaxed); }
void CountReferences(long delta) noexcept {
    liveReferences.fetch_add(delta, std::memory_order_relaxed);
}
void CountLock(long delta) noexcept { heldLocks.fetch_add(delta, std::memory_order_relaxed); }
void CountPaddingWrite() noexcept { paddingWrites.fetch_add(1, std::memory_order_relaxed); }

// The acquire load pairs with the release store in SetSoftwareWindowHooks, so a thread that sees
// the pointer also sees the table as it was filled in before.
const SoftwareWindowHooks* WindowHooks() noexcept {
    return windowHooks.load(std::memory_order_acquire);
}

}  // namespace softdevice

long SoftwareDeviceLiveObjects() noexcept {
    return softdevice::liveObjects.load(std::memory_order_relaxed);
}
long SoftwareDeviceLiveReferences() noexcept {
    return softdevice::liveReferences.load(std::memory_order_relaxed);
}
long SoftwareDeviceHeldLocks() noexcept {
    return softdevice::heldLocks.load(std::memory_order_relaxed);
}
long SoftwareDevicePaddingWrites() noexcept {
    return softdevice::paddingWrites.load(std::memory_order_relaxed);
}

void SetSoftwareWindowHooks(const SoftwareWindowHooks* hooks) noexcept {
    softdevice::windowHooks.store(hooks, std::memory_order_release);
}
