/*
 * These tests pin down how loaders share a module by name, what happens when a module's entry
 * points cannot be found, and how a loader is obtained through the factory registry. A loader goes
 * through its module's entry table, and an entry that was not resolved is a stub returning zero or
 * an empty string. The tests use paths such as "/nowhere", so they exercise the stubs rather than
 * a real library.
 */
#include "runtime/ExternalLoader.h"

#include <gtest/gtest.h>

#include <vector>

namespace external_loader_test {

namespace {

using namespace PRT;

TEST(ExternalLoader, LoadersOfOneModuleShareIt)
{
    // Compared as a difference, so modules already registered by other tests do not matter.
    const auto before = externalModuleCount();
    ExternalLoader a("shared-module", "/nowhere");
    ExternalLoader b("shared-module", "/elsewhere");
    EXPECT_EQ(a.module().get(), b.module().get());
    EXPECT_EQ(externalModuleCount(), before + 1);
    ExternalLoader c("other-module", "/nowhere");
    EXPECT_NE(c.module().get(), a.module().get());
}

TEST(ExternalLoader, UnresolvedEntriesAreInertStubs)
{
    ExternalLoader loader("inert-module", "/nowhere");
    loader.initialize();
    EXPECT_EQ(loader.getNumParameters(), 0);
    EXPECT_STREQ(loader.getParameterName(0), "");
    EXPECT_EQ(loader.getParameterValue(0), 0.0);
    EXPECT_EQ(loader.getNumOutputChannels(), 0u);
    loader.prepareToProcess(48000, 64, false);
    // Starts at 1.0 so that the zeros below prove the stub wrote silence.
    std::vector<double> out(4, 1.0);
    double* outputs[] = {out.data()};
    loader.process(nullptr, 0, outputs, 1, 4);
    EXPECT_EQ(out, (std::vector<double>{0, 0, 0, 0}));
}

TEST(ExternalLoader, ResolverSuppliesEntries)
{
    static int created = 0;
    // The resolver is called with an entry's name; returning null leaves the stub in place, as
    // getNumParameters shows below. The lambda captures nothing, so unary plus can turn the inner
    // one into a plain function pointer, and the counter has to be static.
    ExternalModule module("resolved", "/x", [](const char* name) -> void* {
        if (std::string_view(name) == "createExternal")
            return reinterpret_cast<void*>(+[]() -> void* {
                ++created;
                return nullptr;
            });
        return nullptr;
    });
    module.entries().createExternal();
    EXPECT_EQ(created, 1);
    EXPECT_EQ(module.entries().getNumParameters(nullptr), 0);
}

TEST(ExternalLoader, FactoryIsRegisteredAtLoad)
{
    const auto& factories = externalFactories();
    // Exactly one registration is expected in this test binary; linking in another factory would
    // fail here.
    ASSERT_EQ(factories.size(), 1u);
    EXPECT_EQ(factories[0].name, "ExternalLoaderFactory");
    auto loader = factories[0].make("factory-module", "/nowhere");
    ASSERT_TRUE(loader);
    EXPECT_EQ(loader->getNumInputChannels(), 0u);
}

} // namespace

} // namespace external_loader_test
