#include "utils/TokenResolver.h"

#include <vector>

#include "platform/MachineRoot.h"
#include "platform/StandardFolders.h"
#include "platform/Users.h"
#include "utils/SwitchToLoginUser.h"

namespace ZOLTUtils {

namespace {

// Close delimiters examined per run before the expansion gives up.
constexpr std::size_t kTokenBudget = 30;

// Nothing loops, but values that each hold many tokens of the next can still multiply a text
// beyond any use (thirty levels of thirty tokens); a run that has grown the text by this much
// ends as it stands. Folder tokens grow a text by a few kilobytes at most.
constexpr std::size_t kGrowthLimit = std::size_t{1} << 20;

// Where a piece of the text came from: the text itself (0), the value of `name` as computed
// on its first look-up, inserted for a token whose close delimiter came from `parent`, or a
// stored value (`kStored`), which is expanded already.
struct Origin {
    std::size_t parent;
    std::string name;
};
constexpr std::size_t kStored = static_cast<std::size_t>(-1);

// A text still to be read: a replacement's value is read before the rest of the text that
// held its token, which is how the rescan after a replacement reaches the value first.
struct Frame {
    std::string text;
    std::size_t next;
    std::size_t origin;
};

// The first folder the platform lists for the kind and domain (NSFileManager
// URLsForDirectory:inDomains:); out untouched when it lists none.
bool LookupFirstStandardFolder(platform::StandardDirectory directory, std::string &out,
                               platform::DomainMask domain) {
    std::vector<std::string> folders = platform::standardFolders(directory, domain);
    if (folders.empty()) {
        return false;
    }
    out = folders.front();
    return true;
}

// The login user's library folder followed by a sub-folder; only the sub-folder when the
// look-up finds none.
std::string UserLibraryFolder(const char *subFolder) {
    SwitchToLoginUser asLoginUser;
    std::string library;
    LookupFirstStandardFolder(platform::StandardDirectory::Library, library,
                              platform::UserDomainMask);
    return library + subFolder;
}

} // namespace

TokenResolver::TokenResolver(bool flag, char openDelimiter, char closeDelimiter)
    : openDelimiter(openDelimiter), closeDelimiter(closeDelimiter), flag(flag) {}

TokenResolver::~TokenResolver() = default;

std::string TokenResolver::ResolveToken(std::string const &text) {
    return resolveExcept(text, {});
}

bool TokenResolver::GetTokenValue(std::string const &name, std::string &value) {
    return tokenValueExcept(name, value, {});
}

// The expansion gives the result of the plain algorithm (after each replacement the search
// starts again at the beginning of the text, and every close delimiter it meets costs one of
// the budget) without rescanning: the text before the replaced token cannot change by a later
// replacement behind it, so it is kept once, as `result`, and what a rescan of it would cost
// is known from two counts. The close delimiters with no open one before them all lie before
// its first open delimiter (`strays`); each of them sets the budget back. The others
// (`examined`) had no value to take. So each byte is read once, plus once per value that
// brings it in.
//
// A value is resolved once and never through itself. A stored value is expanded already, so
// the tokens it brings in stay as they are; a value as computed on its first look-up is
// expanded by the rescan, except for a token whose close delimiter came from the computed
// value of the same name. Nothing can then bring a token back for ever, so the budget alone
// ends a run and the number of replacements is bounded by the delimiters of the text and of
// the (at most nineteen) computed values.
std::string TokenResolver::resolveExcept(std::string const &text,
                                         std::vector<std::string> const &resolving) {
    if (text.find(closeDelimiter) == std::string::npos) {
        return text;
    }
    bool const sameDelimiters = openDelimiter == closeDelimiter;
    char const delimiters[] = {openDelimiter, closeDelimiter, '\0'};
    std::vector<Origin> origins{{0, std::string()}};
    std::vector<Frame> frames{{text, 0, 0}};
    std::string result;
    std::vector<std::size_t> opens;    // where result holds an open delimiter
    std::vector<std::size_t> examined; // where result holds a close one after an open one
    std::size_t strays = 0;
    std::size_t used = 0; // close delimiters examined since the budget was last set back

    // The run ends: the text as it stands, with what was not read yet.
    auto unchanged = [&] {
        for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
            result.append(frame->text, frame->next, std::string::npos);
        }
        return result;
    };
    auto cameFrom = [&](std::size_t origin, std::string const &name) {
        for (; origin != 0; origin = origins[origin].parent) {
            if (origins[origin].name == name) {
                return true;
            }
        }
        return false;
    };

    while (!frames.empty()) {
        if (result.size() > text.size() + kGrowthLimit) {
            return unchanged();
        }
        Frame &frame = frames.back();
        if (frame.next >= frame.text.size()) {
            frames.pop_back();
            continue;
        }
        std::string::size_type special = frame.text.find_first_of(delimiters, frame.next);
        if (special != frame.next) {
            std::string::size_type end =
                special == std::string::npos ? frame.text.size() : special;
            result.append(frame.text, frame.next, end - frame.next);
            frame.next = end;
            continue;
        }
        char const delimiter = frame.text[frame.next];
        if (delimiter != closeDelimiter) {
            opens.push_back(result.size());
            result += delimiter;
            ++frame.next;
            continue;
        }
        if (used >= kTokenBudget) {
            return unchanged();
        }
        ++used;
        if (!sameDelimiters && opens.empty()) {
            // No open delimiter before this one: it counts as the first of the run again.
            ++strays;
            used = 1;
            result += delimiter;
            ++frame.next;
            continue;
        }
        // Equal delimiters find the close one itself: a token with an empty name.
        std::size_t const open = sameDelimiters ? result.size() : opens.back();
        std::string name = sameDelimiters ? std::string() : result.substr(open + 1);
        std::string value;
        bool stored = false;
        if (frame.origin == kStored || cameFrom(frame.origin, name) ||
            !tokenValueExcept(name, value, resolving, &stored)) {
            examined.push_back(result.size());
            result += delimiter;
            ++frame.next;
            continue;
        }
        ++frame.next;
        std::size_t origin = kStored;
        if (!stored) {
            origins.push_back({frame.origin, std::move(name)});
            origin = origins.size() - 1;
        }
        result.resize(open);
        if (!sameDelimiters) {
            opens.pop_back();
        }
        while (!examined.empty() && examined.back() >= open) {
            examined.pop_back();
        }
        frames.push_back({std::move(value), 0, origin});
        // The rescan from the beginning meets the close delimiters before the token again.
        std::size_t const before = examined.size();
        if (strays > 0) {
            if (used >= kTokenBudget || 1 + before > kTokenBudget) {
                return unchanged();
            }
            used = 1 + before;
        } else {
            if (used + before > kTokenBudget) {
                return unchanged();
            }
            used += before;
        }
    }
    return result;
}

bool TokenResolver::tokenValueExcept(std::string const &name, std::string &value,
                                     std::vector<std::string> const &resolving, bool *stored) {
    auto cached = tokenValues.find(name);
    if (cached != tokenValues.end()) {
        value = cached->second;
        if (stored) {
            *stored = true;
        }
        return true;
    }
    // A built-in value that holds its own token (a machine root with "[Library]" in it) is
    // resolved once, with that token left as it is, instead of through itself for ever.
    for (std::string const &busy : resolving) {
        if (busy == name) {
            return false;
        }
    }
    if (!ComputeTokenValue(name, value)) {
        return false;
    }
    // Stored as AddTokenValue stores it, expanded; the caller gets the value as computed.
    std::vector<std::string> inner = resolving;
    inner.push_back(name);
    std::string resolved = resolveExcept(value, inner);
    tokenValues[name] = resolved;
    return true;
}

void TokenResolver::AddTokenValue(std::string const &name, std::string const &value) {
    // Resolved before it is stored, so the cache only ever holds expanded values.
    std::string resolved = ResolveToken(value);
    tokenValues[name] = resolved;
}

bool TokenResolver::ComputeTokenValue(std::string const &name, std::string &value) {
    value.clear();
    // Names whose value is further tokens followed by a fixed text.
    static const struct {
        const char *name;
        const char *value;
    } kTokenTexts[] = {
        {"OrvekCommon", "[Common]/Orvek"},
        {"OrvekProgramFiles", "[ProgramFiles]"},
        {"Utilities", "[ProgramFiles]/Utilities"},
        {"FontsFolder", "[Library]/Fonts"},
        {"Common", "[Library]/Application Support"},
        {"SharedApplicationData", "[Common]"},
        {"LibraryPreferences", "[Library]/Preferences"},
        {"ScriptingAdditions", "[Library]/ScriptingAdditions"},
        {"InternetPlugins", "[Library]/Internet Plug-Ins"},
        {"ColorSyncProfiles", "[Library]/ColorSync"},
    };
    for (auto const &entry : kTokenTexts) {
        if (name == entry.name) {
            value = entry.value;
            return true;
        }
    }
    using platform::StandardDirectory;
    if (name == "ProgramFiles") {
        return LookupFirstStandardFolder(StandardDirectory::Applications, value,
                                         platform::LocalDomainMask);
    } else if (name == "SharedDocuments") {
        return LookupFirstStandardFolder(StandardDirectory::Users, value,
                                         platform::LocalDomainMask);
    } else if (name == "Library") {
        return LookupFirstStandardFolder(StandardDirectory::Library, value,
                                         platform::LocalDomainMask);
    } else if (name == "UserInternetPlugins") {
        value = UserLibraryFolder("/Internet Plug-Ins");
    } else if (name == "UserPreferences") {
        value = UserLibraryFolder("/Preferences");
    } else if (name == "UserCommon") {
        value = UserLibraryFolder("/Application Support");
    } else if (name == "UserDocuments") {
        SwitchToLoginUser asLoginUser;
        LookupFirstStandardFolder(StandardDirectory::Documents, value, platform::UserDomainMask);
    } else if (name == "UserHome") {
        SwitchToLoginUser asLoginUser;
        value = platform::homeDirectory();
    } else if (name == "Temp") {
        value = platform::systemPath("/tmp");
    } else {
        return false;
    }
    return true;
}

} // namespace ZOLTUtils
