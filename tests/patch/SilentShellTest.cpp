// The silent shells: the generated classes without signal work of their own.
#include "ChildCatalogue.h"

#include "testsupport/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

namespace {

struct SilentClass {
    const char* name;
    const char* key;
    std::type_index type;
};

// Every class that is still a silent shell, with the key it has in its parent.
const std::vector<SilentClass>& silentClasses()
{
    static const std::vector<SilentClass> table{};
    return table;
}

const SilentClass* findSilent(const PRT::GeneratedSubpatcher& p)
{
    for (const SilentClass& c : silentClasses())
        if (c.type == std::type_index(typeid(p)))
            return &c;
    return nullptr;
}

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

TEST(SilentShells, ExactlyTheListedClassesAreSilentAndWriteZeros)
{
    std::set<std::string> seen;
    for (const ChildEntry& entry : topLevelChildren()) {
        testsupport::RecordingEngine engine;
        auto child = entry.make();
        child->bindTo(&engine, nullptr);
        child->initialize();
        child->prepareToProcess(44100, kBlock, false);
        std::vector<Node> nodes;
        collect(*child, entry.name.substr(entry.name.find(' ') + 1), nodes);

        for (const Node& node : nodes) {
            PRT::GeneratedSubpatcher& p = *node.patcher;
            const SilentClass* silent = findSilent(p);
            const std::string where = entry.name + " / " + node.key;
            EXPECT_EQ(p.shape().silent, silent != nullptr) << where;
            const auto outputs = runOneBlock(p);
            if (silent != nullptr) {
                seen.insert(silent->name);
                EXPECT_EQ(node.key, silent->key) << silent->name;
                for (const auto& channel : outputs)
                    EXPECT_EQ(channel, std::vector<double>(kBlock, 0.0)) << where;
            } else {
                // A class with signal outputs that is not silent writes every one of them.
                for (const auto& channel : outputs)
                    for (double v : channel)
                        ASSERT_FALSE(std::isnan(v)) << where;
            }
        }
    }
    for (const SilentClass& c : silentClasses())
        EXPECT_EQ(seen.count(c.name), 1u) << c.name << " is not in the tree";
}

} // namespace
