// The protocol validator on the built plug-in: every check passes, and the
// report covers each lifecycle variation on every configuration.
#include <gtest/gtest.h>

#include <set>

#include "runner/validator.h"

namespace {

// An empty detail counts as a failure even when the check passed.
TEST(Validator, EveryLifecycleCheckPassesOnEveryConfiguration) {
    runner::Plugin plugin;
    std::vector<runner::ValidationCheck> report = runner::validatePlugin(plugin);
    std::set<std::string> checks, configurations;
    for (const runner::ValidationCheck &check : report) {
        EXPECT_TRUE(check.passed) << check.name << ": " << check.detail;
        EXPECT_FALSE(check.detail.empty()) << check.name;
        // Names have the form "check [configuration]". Cutting at the space before the bracket
        // gives both parts. Without a bracket, npos would make the second substr throw, so the
        // test stops here instead.
        size_t bracket = check.name.find(" [");
        ASSERT_NE(bracket, std::string::npos) << check.name;
        checks.insert(check.name.substr(0, bracket));
        configurations.insert(check.name.substr(bracket));
    }
    EXPECT_EQ(configurations.size(), 5u);
    for (const char *name : {"re-initialisation after output calls", "repeated parameter checks",
                             "output calls in minor time steps", "output calls without hits",
                             "widths settled from the output port first",
                             "sample times settled from the output port first"})
        EXPECT_EQ(checks.count(name), 1u) << name;
    // With five configurations, six distinct checks would need 30 entries. A check missing on one
    // configuration leaves the report shorter than the product.
    EXPECT_EQ(report.size(), configurations.size() * checks.size());
}

}  // namespace
