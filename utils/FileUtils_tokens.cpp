/*
 * Resolves square-bracket tokens in a text; an empty result returns false but still overwrites
 * out.
 */
#include "utils/FileUtils.h"
#include "utils/TokenResolver.h"

namespace ZOLTUtils {

bool FileUtils::ResolveToken(std::string const &text, std::string &out, bool flag) {
    TokenResolver resolver(flag, '[', ']');
    out = resolver.ResolveToken(text);
    return !out.empty();
}

} // namespace ZOLTUtils
