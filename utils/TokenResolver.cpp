#include "utils/TokenResolver.h"

#include <vector>

#include "platform/MachineRoot.h"
#include "platform/StandardFolders.h"
#include "platform/Users.h"
#include "utils/SwitchToLoginUser.h"

namespace ZOLTUtils {

namespace {

// Close delimiters examined per run before the expansion gives up.
constexpr int kTokenBudget = 30;

// A stray close delimiter sets the budget back to its start, so a value that brings its own
// token back behind such a delimiter would expand for ever. Once a stray delimiter has renewed
// the budget after a replacement, a run therefore also stops, returning the text as it
// stands, after this many replacements or once the text has grown by this many bytes. Only
// such runs can loop; the others end by the budget alone, so a large added value still
// expands in full.
constexpr int kMaxReplacementsPerRun = kTokenBudget * kTokenBudget;
constexpr std::string::size_type kMaxGrowthPerRun = 1u << 20;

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
    std::string result = text;
    std::string::size_type close = result.find(closeDelimiter);
    if (close == std::string::npos) {
        return result;
    }
    int budget = kTokenBudget;
    int replacements = 0;
    bool budgetRenewed = false;
    // A close delimiter has no open one before it exactly when it lies before the first open
    // delimiter; knowing that one keeps a run over many stray delimiters linear.
    std::string::size_type firstOpen = result.find(openDelimiter);
    while (true) {
        bool replaced = false;
        if (firstOpen != std::string::npos && firstOpen <= close) {
            std::string::size_type open = result.rfind(openDelimiter, close);
            // Equal delimiters find the close one itself: a token with an empty name.
            std::string name =
                open < close ? result.substr(open + 1, close - open - 1) : std::string();
            std::string value;
            if (GetTokenValue(name, value)) {
                result.replace(open, close - open + 1, value);
                replaced = true;
                ++replacements;
                if (budgetRenewed && (replacements >= kMaxReplacementsPerRun ||
                                      result.size() > text.size() + kMaxGrowthPerRun)) {
                    return result;
                }
                firstOpen = result.find(openDelimiter);
            }
        } else {
            // No open delimiter before this one: it counts as the first of the run again.
            budget = kTokenBudget;
            budgetRenewed = budgetRenewed || replacements > 0;
        }
        close = replaced ? result.find(closeDelimiter) : result.find(closeDelimiter, close + 1);
        if (close == std::string::npos || budget <= 1) {
            return result;
        }
        --budget;
    }
}

bool TokenResolver::GetTokenValue(std::string const &name, std::string &value) {
    auto cached = tokenValues.find(name);
    if (cached != tokenValues.end()) {
        value = cached->second;
        return true;
    }
    if (!ComputeTokenValue(name, value)) {
        return false;
    }
    AddTokenValue(name, value);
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
