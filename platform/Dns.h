// The machine's DNS search domains, standing in for the SystemConfiguration dynamic store's
// "State:/Network/Global/DNS" entry "SearchDomains".
//
// Error contract: false when the machine has no DNS configuration (no readable
// <root>/etc/resolv.conf), the list then untouched; true otherwise.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The words of every "search" and "domain" line of <root>/etc/resolv.conf, in file order,
// replacing the content of `domains`.
bool searchDomains(std::vector<std::string> &domains);

} // namespace platform
