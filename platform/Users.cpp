#include "platform/Users.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/MachineRoot.h"
#include "platform/SystemCall.h"

namespace platform {
namespace {

// getpwnam_r/getpwuid_r with a buffer that grows as the entry needs.
template <typename Lookup>
bool passwdEntry(Lookup lookup, std::string& name, uid_t& uid, gid_t& gid, std::string& home) {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, hence the starting size of 4096.
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
    for (;;) {
        struct passwd entry;
        struct passwd* result = nullptr;
        int rc = lookup(&entry, buffer.data(), buffer.size(), &result);
        // Starting from 4096 bytes, eight doublings reach 1 MiB; ERANGE at that size or above
        // counts as a failed look-up.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An unknown user is not an error to these calls: they return 0 and leave result null.
        if (rc != 0 || !result)
            return false;
        // The entry's strings point into buffer, so they are copied before it goes out of scope.
        name = entry.pw_name ? entry.pw_name : "";
        uid = entry.pw_uid;
        gid = entry.pw_gid;
        home = entry.pw_dir ? entry.pw_dir : "";
        return true;
    }
}

bool userByName(const std::string& wanted, std::string& name, uid_t& uid, gid_t& gid,
                std::string& home) {
    if (wanted.empty())
        return false;
    return passwdEntry(
        [&](struct passwd* e, char* b, size_t n, struct passwd** r) {
            return getpwnam_r(wanted.c_str(), e, b, n, r);
        },
        name, uid, gid, home);
}

bool userById(uid_t wanted, std::string& name, uid_t& uid, gid_t& gid, std::string& home) {
    return passwdEntry(
        [&](struct passwd* e, char* b, size_t n, struct passwd** r) {
            return getpwuid_r(wanted, e, b, n, r);
        },
        name, uid, gid, home);
}

std::string homeFor(const std::string& name, const std::string& passwdHome) {
    const std::string root = machineRoot();
    if (!root.empty())
        return name.empty() ? std::string() : root + "/Users/" + name;
    return passwdHome;
}

} // namespace

bool parseSeatActiveUid(const std::string& content, uid_t& uid) {
    std::istringstream lines(content);
    std::string line;
    const std::string key = "ACTIVE_UID=";
    while (std::getline(lines, line)) {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        std::string digits = line.substr(key.size());
        // strtoull would also take leading blanks and a sign, so anything but plain digits is
        // refused first. The first matching line decides; later ones are not tried.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        errno = 0;
        unsigned long long value = std::strtoull(digits.c_str(), nullptr, 10);
        // The highest uid_t value is reserved, as seteuid and its relatives use -1 for "no id".
        // With a 32-bit uid_t, 4294967294 passes and 4294967295 is refused.
        if (errno != 0 || value >= static_cast<unsigned long long>(static_cast<uid_t>(-1)))
            return false;
        uid = static_cast<uid_t>(value);
        return true;
    }
    return false;
}

bool consoleUser(ConsoleUser& user) {
    std::string name, home;
    uid_t uid = 0;
    gid_t gid = 0;
    // A variable that is set but empty still takes this branch, where userByName refuses the empty
    // name, so the seat file is not consulted.
    if (const char* configured = std::getenv("KXIM_CONSOLE_USER")) {
        if (!userByName(configured, name, uid, gid, home))
            return false;
    } else {
        std::ifstream seat("/run/systemd/seats/seat0");
        if (!seat)
            return false;
        std::stringstream content;
        content << seat.rdbuf();
        uid_t active = 0;
        if (!parseSeatActiveUid(content.str(), active) ||
            !userById(active, name, uid, gid, home))
            return false;
    }
    user.name = name;
    user.uid = uid;
    user.gid = gid;
    return true;
}

std::string homeDirectory() {
    std::string name, home;
    uid_t uid = 0;
    gid_t gid = 0;
    // The effective id is read at each call, so a successful setEffectiveUserId also moves the
    // home returned here and the user folders built on it.
    if (!userById(geteuid(), name, uid, gid, home))
        return std::string();
    return homeFor(name, home);
}

std::string homeDirectoryForUser(const std::string& wanted) {
    std::string name, home;
    uid_t uid = 0;
    gid_t gid = 0;
    if (!userByName(wanted, name, uid, gid, home))
        return std::string();
    return homeFor(name, home);
}

std::string homesFolder() {
    const std::string root = machineRoot();
    if (!root.empty())
        return root + "/Users";
    // The file is read as text: the system's own accounts are the ones in it, and a network
    // directory of users can take long to list.
    std::ifstream passwd("/etc/passwd");
    std::vector<std::pair<std::string, int>> parents;
    std::string line;
    while (std::getline(passwd, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        std::string field;
        while (std::getline(split, field, ':'))
            fields.push_back(field);
        if (fields.size() < 6 || fields[2].empty() || fields[2].size() > 10 ||
            fields[2].find_first_not_of("0123456789") != std::string::npos)
            continue;
        const unsigned long long uid = std::strtoull(fields[2].c_str(), nullptr, 10);
        std::string home = fields[5];
        while (home.size() > 1 && home.back() == '/')
            home.pop_back();
        const std::string::size_type slash = home.rfind('/');
        if (uid < 1000 || uid == 65534 || home.empty() || home[0] != '/' || slash == 0 ||
            slash == std::string::npos)
            continue;
        const std::string parent = home.substr(0, slash);
        bool counted = false;
        for (auto& known : parents) {
            if (known.first == parent) {
                ++known.second;
                counted = true;
            }
        }
        if (!counted)
            parents.emplace_back(parent, 1);
    }
    std::string folder = "/home";
    int most = 0;
    for (const auto& known : parents) {
        if (known.second > most) {
            folder = known.first;
            most = known.second;
        }
    }
    return folder;
}

uid_t effectiveUserId() {
    return geteuid();
}

bool setEffectiveUserId(uid_t uid, std::string* error) {
    if (seteuid(uid) == 0)
        return true;
    if (error)
        *error = errorText(errno);
    return false;
}

} // namespace platform
