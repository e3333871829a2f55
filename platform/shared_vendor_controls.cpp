/*
 * Holds one lock and one lazily made control per kind in a single static object, and selects both
 * with the same index.
 */
#include "platform/shared_vendor_controls.h"

#include <array>

namespace platform {

namespace {

constexpr size_t kKinds = 4;

struct Shared {
    std::array<std::mutex, kKinds> locks;
    std::array<std::unique_ptr<VendorClockControl>, kKinds> controls;  // guarded by locks[i]
};

Shared& shared() {
    static Shared instance;
    return instance;
}

size_t indexOf(VendorControlKind kind) {
    return static_cast<size_t>(kind) % kKinds;
}

}  // namespace

std::unique_lock<std::mutex> lockVendorControl(VendorControlKind kind) {
    return std::unique_lock<std::mutex>(shared().locks[indexOf(kind)]);
}

VendorClockControl& sharedVendorControl(VendorControlKind kind) {
    auto& control = shared().controls[indexOf(kind)];
    // The test and the creation are not guarded here; the caller's lock keeps two threads from
    // both making one.
    if (!control) control = createVendorClockControl(kind);
    return *control;
}

void replaceSharedVendorControl(VendorControlKind kind,
                                std::unique_ptr<VendorClockControl> control) {
    const auto lock = lockVendorControl(kind);
    // Destroys the previous control, so references handed out earlier end here.
    shared().controls[indexOf(kind)] = std::move(control);
}

}  // namespace platform
