// The log function type shared by the utilities, the session driver, the host and the
// product-install library: level, module name, component name, two context texts, a
// printf-style format and its values. Its result is an integer.
#pragma once

typedef int (*LogMessageFnPtr)(int level, char const* module, char const* component,
                               char const* context1, char const* context2,
                               char const* format, ...);
