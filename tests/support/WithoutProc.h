// Runs part of a test in a child process whose view of the file system has no /proc, as a
// container or a chroot may have it: a private mount namespace in which /proc is unmounted.
// The body's result comes back as the child's exit status.
#pragma once

#include <functional>

namespace kximtest {

// The exit status the child gives when no such view can be made (no right to make a mount
// namespace, or /proc still there): the caller skips then.
constexpr int kNoViewWithoutProc = 125;

// The body's result (0 to 124), kNoViewWithoutProc, or -1 when the child did not end normally.
int runWithoutProc(const std::function<int()>& body);

} // namespace kximtest
