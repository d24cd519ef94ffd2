/*
 * Reads the resolver configuration line by line and collects the words that follow a search or
 * domain keyword; systemPath places the file under the machine root.
 */
#include "platform/Dns.h"

#include <fstream>
#include <sstream>

#include "platform/MachineRoot.h"

namespace platform {

bool searchDomains(std::vector<std::string> &domains) {
    std::ifstream file(systemPath("/etc/resolv.conf"));
    if (!file)
        return false;
    std::vector<std::string> found;
    std::string line;
    while (std::getline(file, line)) {
        // The resolver treats '#' and ';' as the start of a comment.
        line = line.substr(0, line.find_first_of("#;"));
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword) || (keyword != "search" && keyword != "domain"))
            continue;
        std::string domain;
        while (words >> domain)
            found.push_back(domain);
    }
    // Swapped in only once the whole file is read; a file without such lines therefore empties the
    // caller's list and still gives true.
    domains.swap(found);
    return true;
}

} // namespace platform
