// Every processor these tests make without choosing a data folder of its own
// uses a temporary one, never the user's home folder.

#include "support/DataFolderFixture.h"

#include <gtest/gtest.h>

namespace {

class DataFolderEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        folder = std::make_unique<testsupport::TestDataFolder>();
        scope = folder->scope();
    }
    void TearDown() override
    {
        scope.reset();
        folder.reset();
    }

private:
    std::unique_ptr<testsupport::TestDataFolder> folder;
    std::unique_ptr<QV::ScopedUserDataLocation> scope;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new DataFolderEnvironment);

} // namespace
