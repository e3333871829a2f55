#pragma once
// The vendor controls shared by the whole process, and the lock of each
// kind. The vendors' libraries serve every terminal (of every company)
// that uses them, and a control answers one caller at a time: whoever calls
// into a control of a kind holds that kind's lock for the whole operation
// (open ... close), so the calls of two terminals never interleave. Some
// families drive all their terminals through one control of the process
// (sharedVendorControl); the rest use controls of their own under the same
// lock. Nothing here knows a company: the terminal that calls brings its
// own, and what it reads goes to it.
//
// Ownership: the process owns the shared controls until exit.
// Threads: any; the lock is not re-entrant.

#include <memory>
#include <mutex>

#include "platform/vendor_clock_control.h"

namespace platform {

std::unique_lock<std::mutex> lockVendorControl(VendorControlKind kind);

// The process's control of the kind, made at first use by the platform
// (on Linux an unavailable one). Needs the kind's lock.
VendorClockControl& sharedVendorControl(VendorControlKind kind);

// Tests: puts `control` in place of the kind's shared control (none: the
// platform's is made again at next use). Takes the kind's lock.
void replaceSharedVendorControl(VendorControlKind kind,
                                std::unique_ptr<VendorClockControl> control);

}  // namespace platform
