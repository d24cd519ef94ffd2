// File flags, standing in for the BSD st_flags field and chflags(2). Linux file systems have
// no user flags such as UF_HIDDEN (0x8000): reading gives no flags for an existing item, and
// setting is unsupported (false, errno ENOTSUP), as chflags answers on a file system without
// flags. Nothing here logs or throws.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

constexpr std::uint32_t kUserHiddenFlag = 0x8000; // UF_HIDDEN

// The flags of the item (links followed); false with errno when stat fails.
bool fileFlags(const std::string &path, std::uint32_t &flags);

// chflags: unsupported on this platform; false with errno ENOTSUP (ENOENT for a missing item).
bool setFileFlags(const std::string &path, std::uint32_t flags);

} // namespace platform
