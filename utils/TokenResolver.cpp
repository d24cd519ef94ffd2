#include "utils/TokenResolver.h"

namespace ZOLTUtils {

TokenResolver::TokenResolver(bool flag, char openDelimiter, char closeDelimiter)
    : openDelimiter(openDelimiter), closeDelimiter(closeDelimiter), flag(flag) {}
TokenResolver::~TokenResolver() = default;
std::string TokenResolver::ResolveToken(std::string const& text) { return text; }
bool TokenResolver::GetTokenValue(std::string const&, std::string&) { return false; }
void TokenResolver::AddTokenValue(std::string const& name, std::string const& value) {
    tokenValues[name] = value;
}
bool TokenResolver::ComputeTokenValue(std::string const&, std::string& value) {
    value.clear();
    return false;
}

} // namespace ZOLTUtils
