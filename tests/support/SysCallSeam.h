#pragma once

#include "platform/fs/FileSystem.h"

namespace orvane::testing {

// Swaps the system-call table for one test and restores the kernel's calls afterwards.
class ScopedSysCalls {
public:
    ScopedSysCalls() = default;
    ~ScopedSysCalls() { FileSystem::sysCalls() = FileSystem::defaultSysCalls(); }
    ScopedSysCalls(const ScopedSysCalls&) = delete;
    ScopedSysCalls& operator=(const ScopedSysCalls&) = delete;

    FileSystem::SysCalls* operator->() const noexcept { return &FileSystem::sysCalls(); }
};

}  // namespace orvane::testing
