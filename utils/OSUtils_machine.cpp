// The machine facts of ZOLTUtils::OSUtils that ask the platform's services: DNS search
// domains, the file viewer, processor architectures and the launch agent's login-item state.
#include "utils/OSUtils.h"

#include "platform/AbsentServices.h"
#include "platform/Bundle.h"
#include "platform/Dns.h"
#include "platform/ProcessInfo.h"
#include "platform/Workspace.h"
#include "utils/FileUtils.h"
#include "utils/ZOLTUtils.h"

namespace ZOLTUtils {

namespace {

char const kComponent[] = "OSUtils";

} // namespace

namespace OSUtilsRules {

// The status itself is the index into the table, so 2 gives 5, while 0 and 3 both give 3.
int LoginItemCodeForStatus(std::int64_t status) {
    static std::int32_t const codes[] = {3, 4, 5, 3};
    // This test has to come before the lookup: the status is signed and 64 bits wide, and -1 or 4
    // would read outside the four entries.
    if (status < 0 || status > 3)
        return 1;
    return codes[status];
}

} // namespace OSUtilsRules

bool OSUtils::GetMachineDnsList(std::vector<std::string> &domains) {
    std::vector<std::string> searchDomains;
    // A failed query leaves the caller's list as it was and still counts as success, so the result
    // cannot tell "no configuration" from "no domains".
    if (!platform::searchDomains(searchDomains))
        return true;
    for (std::string const &domain : searchDomains) {
        if (!domain.empty())
            domains.push_back(domain);
    }
    return true;
}

bool OSUtils::OpenFileInFinder(std::string const &path) {
    // No file URL can be made from an empty path, so there is no list to hand the viewer.
    if (path.empty())
        return false;
    // The viewer's own answer is not reported: the request is handed over and that is all.
    platform::workspaceSelectFile(path, std::string());
    return true;
}

// The answer starts as 64-bit Intel and changes only when the query succeeds and yields exactly 1;
// a failed query therefore keeps the default.
bool OSUtils::GetCurrentOSArchitecture(OSArchitecture &architecture) {
    architecture = OS_ARCHITECTURE_X86_64;
    std::int32_t translated = 0;
    std::size_t size = sizeof translated;
    if (platform::sysctlByName("sysctl.proc_translated", &translated, &size) && translated == 1) {
        architecture = OS_ARCHITECTURE_ARM64;
    }
    return true;
}

bool OSUtils::getApplicationArchitectures(std::string const &bundlePath,
                                          std::vector<OSArchitecture> &architectures) {
    platform::Bundle bundle;
    // Nothing is added for a path that gives no bundle, yet the result is still true when the
    // caller's list already had entries.
    if (!platform::Bundle::withPath(bundlePath, bundle))
        return !architectures.empty();
    OSVersion bigSur{11, 0, 0};
    OSVersion current{0, 0, 0};
    // ARM64 entries count only from version 11.0.0 on: 10.15.7 compares as -1 and drops them,
    // 11.0.0 compares as 0 and keeps them. The comparison is skipped when the version cannot be
    // had.
    bool armKnown = GetCurrentOSVersion(current) && CompareOSVersion(current, bigSur) >= 0;
    // Types matching none of the branches are passed over silently, and repeated types are
    // appended again.
    for (std::uint32_t type : bundle.executableArchitectures()) {
        if (type == platform::kBundleExecutableArchitectureX86_64) {
            architectures.push_back(OS_ARCHITECTURE_X86_64);
        } else if (type == platform::kBundleExecutableArchitectureI386) {
            architectures.push_back(OS_ARCHITECTURE_I386);
        } else if (armKnown && type == platform::kBundleExecutableArchitectureARM64) {
            architectures.push_back(OS_ARCHITECTURE_ARM64);
        }
    }
    return !architectures.empty();
}

bool OSUtils::IsIntelArchitectureLoadable() {
    return true;
}

bool OSUtils::ShowRosettaInstallPrompt(std::string const &, void *logger) {
    LogUtilityMessage(logger, 50, kComponent,
                      "Inside ShowRosettaInstallPrompt, Intel platform, Rosetta not required");
    return false;
}

// The file checks come before the service query, so a missing folder or property list gives 8 even
// where the service-management facility is missing too.
int OSUtils::GetLoginItemStatus(void *logger) {
    LogUtilityMessage(logger, 30, kComponent, "Inside GetLoginItemStatus");
    std::string library;
    FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_LIBRARY, library, logger);
    if (!FileUtils::PathExists(library, logger)) {
        LogUtilityMessage(logger, 50, kComponent,
                          "Inside GetLoginItemStatus, PATH_TYPE_LIBRARY: %s not found",
                          library.c_str());
        return 8;
    }
    std::string infoPlistPath = library;
    FileUtils::AppendPath(infoPlistPath, "LaunchAgents");
    FileUtils::AppendPath(infoPlistPath, "com.orvek.OrvekCorvane.plist");
    if (!FileUtils::PathExists(infoPlistPath, logger)) {
        LogUtilityMessage(logger, 50, kComponent,
                          "Inside GetLoginItemStatus, infoPlistPath: %s not found",
                          infoPlistPath.c_str());
        return 8;
    }
    std::int64_t status = 0;
    // The order matters: || stops at the first failure, so the selector is looked up only on an
    // existing class and the status is requested only when both are there.
    if (!platform::classExists("SMAppService") ||
        !platform::classRespondsToSelector("SMAppService", "statusForLegacyURL:") ||
        !platform::serviceManagementStatusForLegacyURL(infoPlistPath, status)) {
        LogUtilityMessage(
            logger, 30, kComponent,
            "Inside GetLoginItemStatus, SMAppService|statusForLegacyURL Framework not found");
        return 7;
    }
    LogUtilityMessage(logger, 30, kComponent, "Inside GetLoginItemStatus, SMAppServiceStatus %d",
                      static_cast<int>(status));
    // The mapping gets the full 64-bit status, not the int written to the log, so a value beyond
    // the int range still falls to code 1.
    return OSUtilsRules::LoginItemCodeForStatus(status);
}

} // namespace ZOLTUtils
