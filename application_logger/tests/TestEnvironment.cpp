// Points the application-data folder (and with it the default log folder and
// the crash-report folder) into a temporary folder before any test runs.
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class XdgDataHomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
    }

private:
    QTemporaryDir m_dir;
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new XdgDataHomeEnvironment);

} // namespace
