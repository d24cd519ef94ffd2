// Folder tokens: a text expanded by a resolver that holds values from the input, under a
// machine root whose name comes from the input too (a root may itself hold token text, so
// the built-in folders do). Every expansion must end, within the stack and in time, and a
// resolver that was given the same values must expand the same text the same way.
//
// Input: part 0 the text; part 1 the machine root's name, under the scratch folder (empty:
// the scratch folder itself); then pairs of parts, a token name and its value.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/MachineRoot.h"
#include "utils/TokenResolver.h"

using ZOLTUtils::TokenResolver;

namespace {

void addValues(TokenResolver& resolver, std::vector<std::string> const& parts) {
    for (std::size_t i = 2; i + 1 < parts.size(); i += 2)
        resolver.AddTokenValue(parts[i], parts[i + 1]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::vector<std::string> const parts = fuzz::splitParts(data, size);
    std::string const& text = fuzz::part(parts, 0);
    std::string root = fuzz::scratchFolder();
    if (!fuzz::part(parts, 1).empty())
        root += "/" + fuzz::part(parts, 1);
    platform::setMachineRoot(root);

    TokenResolver first(false, '[', ']');
    addValues(first, parts);
    std::string const expanded = first.ResolveToken(text);
    if (text.find(']') == std::string::npos)
        FUZZ_CHECK(expanded == text, "a text without a close delimiter stays as it is");

    TokenResolver second(false, '[', ']');
    addValues(second, parts);
    FUZZ_CHECK(second.ResolveToken(text) == expanded, "the same values expand a text the same way",
               fuzz::quoted(expanded));

    std::string value;
    for (std::size_t i = 2; i < parts.size(); i += 2)
        second.GetTokenValue(parts[i], value);
    second.GetTokenValue(text, value);
    second.ComputeTokenValue(text, value);
    return 0;
}
