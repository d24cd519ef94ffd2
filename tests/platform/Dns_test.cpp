/*
 * Checks how searchDomains collects domain names from /etc/resolv.conf, which the tests write at
 * the place given by mapped(). Without the file the call fails and leaves the caller's list alone.
 * With the file it succeeds and replaces the list, even when there is nothing to put in it.
 */
#include "platform/Dns.h"

#include <gtest/gtest.h>

#include "support/MachineRootTest.h"

namespace {

class PlatformDns : public kximtest::MachineRootTest {};

TEST_F(PlatformDns, NoResolverFileMeansNoDnsState) {
    std::vector<std::string> domains{"kept"};
    EXPECT_FALSE(platform::searchDomains(domains));
    EXPECT_EQ(domains, std::vector<std::string>{"kept"});
}

TEST_F(PlatformDns, ReadsSearchAndDomainLinesInOrder) {
    // Names add up over several lines: two from "search", one from "domain" after a tab, one from
    // an indented line. Text after ; or # is dropped, "searchx" is not the keyword, and a bare
    // "search" adds nothing.
    kximtest::writeFile(mapped("/etc/resolv.conf"), "# generated\n"
                                                    "nameserver 10.0.0.1\n"
                                                    "search corp.example.com  lab.example.com\n"
                                                    "options ndots:2\n"
                                                    "domain\texample.org ; trailing comment\n"
                                                    "  search last.example # comment\n"
                                                    "searchx not.a.keyword\n"
                                                    "; search commented.out\n"
                                                    "search\n");
    std::vector<std::string> domains{"replaced"};
    ASSERT_TRUE(platform::searchDomains(domains));
    EXPECT_EQ(domains, (std::vector<std::string>{"corp.example.com", "lab.example.com",
                                                 "example.org", "last.example"}));
}

TEST_F(PlatformDns, EmptyFileGivesAnEmptyList) {
    kximtest::writeFile(mapped("/etc/resolv.conf"), "");
    std::vector<std::string> domains{"replaced"};
    ASSERT_TRUE(platform::searchDomains(domains));
    EXPECT_TRUE(domains.empty());
}

} // namespace
