// The link rule across every writer that applies it: each case of the table in
// support/LinkRuleWriters runs for each writer it applies to.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/LinkRuleWriters.h"
#include "support/MachineRootTest.h"

namespace {

using kximtest::linkRuleCases;
using kximtest::linkRuleWriters;

struct Combination {
    size_t writer;
    size_t rule;
};

void PrintTo(const Combination& combination, std::ostream* out) {
    *out << linkRuleWriters()[combination.writer].name << " / "
         << linkRuleCases()[combination.rule].name;
}

std::vector<Combination> everyCombination() {
    std::vector<Combination> all;
    for (size_t writer = 0; writer < linkRuleWriters().size(); ++writer)
        for (size_t rule = 0; rule < linkRuleCases().size(); ++rule)
            if (linkRuleCases()[rule].appliesTo(linkRuleWriters()[writer]))
                all.push_back({writer, rule});
    return all;
}

class LinkRuleWritersTest : public kximtest::MachineRootTest,
                            public ::testing::WithParamInterface<Combination> {
protected:
    void TearDown() override {
        if (const auto& finish = linkRuleWriters()[GetParam().writer].finish)
            finish();
        MachineRootTest::TearDown();
    }
};

TEST_P(LinkRuleWritersTest, Holds) {
    const kximtest::LinkRuleFolders folders(root());
    linkRuleCases()[GetParam().rule].run(linkRuleWriters()[GetParam().writer], folders);
}

INSTANTIATE_TEST_SUITE_P(Table, LinkRuleWritersTest, ::testing::ValuesIn(everyCombination()),
                         [](const ::testing::TestParamInfo<Combination>& info) {
                             return linkRuleWriters()[info.param.writer].name + "_" +
                                    linkRuleCases()[info.param.rule].name;
                         });

} // namespace
