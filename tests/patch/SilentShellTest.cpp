// No generated class is a silent shell: every class of the tree that has
// signal outputs writes every one of them.
#include "ChildCatalogue.h"
#include "testsupport/BlockRunner.h"

#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace silent_shell_test {

namespace {

// One class instance of the tree under a top-level child, with its key.
struct Node {
    PRT::GeneratedSubpatcher* patcher;
    std::string key;
};

void collect(PRT::GeneratedSubpatcher& p, const std::string& key, std::vector<Node>& nodes)
{
    nodes.push_back({&p, key});
    for (const auto& c : p.children())
        collect(*c.patcher, c.key, nodes);
}

constexpr PRT::Index kBlock = 16;
constexpr double kUnwritten = std::numeric_limits<double>::quiet_NaN();

// Runs one block of ones through `p` into outputs that start as NaN.
std::vector<std::vector<double>> runOneBlock(PRT::GeneratedSubpatcher& p)
{
    std::vector<std::vector<double>> inputs(p.totalInputs(), std::vector<double>(kBlock, 1.0));
    std::vector<std::vector<double>> outputs(p.totalOutputs(), std::vector<double>(kBlock, kUnwritten));
    std::vector<const double*> in;
    std::vector<double*> out;
    for (auto& v : inputs)
        in.push_back(v.data());
    for (auto& v : outputs)
        out.push_back(v.data());
    p.process(in.data(), p.totalInputs(), out.data(), p.totalOutputs(), kBlock);
    return outputs;
}

TEST(GeneratedClasses, NoClassIsASilentShell)
{
    std::size_t withOutputs = 0;
    for (const ChildEntry& entry : topLevelChildren()) {
        testsupport::RecordingEngine engine;
        auto child = entry.make();
        testsupport::setUpBlock(*child, engine, 44100, kBlock, testsupport::SetUpSteps::InitializeOnly);
        std::vector<Node> nodes;
        collect(*child, entry.name.substr(entry.name.find(' ') + 1), nodes);

        for (const Node& node : nodes) {
            PRT::GeneratedSubpatcher& p = *node.patcher;
            const std::string where = entry.name + " / " + node.key;
            const auto outputs = runOneBlock(p);
            withOutputs += outputs.empty() ? 0u : 1u;
            for (const auto& channel : outputs)
                for (double v : channel)
                    ASSERT_FALSE(std::isnan(v)) << where;
        }
    }
    EXPECT_GT(withOutputs, 0u);
}

} // namespace

} // namespace silent_shell_test
