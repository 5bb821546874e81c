#include "ui/SceneGraphChoice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillvane;

namespace {

// A device folder holding the named entries.
class DeviceFolder {
public:
    explicit DeviceFolder(const QStringList& names)
    {
        for (const QString& name : names) {
            QFile entry(m_folder.filePath(name));
            m_isReady = m_isReady && entry.open(QIODevice::WriteOnly);
        }
    }
    QString path() const { return m_folder.path(); }
    bool isReady() const { return m_isReady && m_folder.isValid(); }

private:
    QTemporaryDir m_folder;
    bool m_isReady = true;
};

// Sets an environment variable for the scope of a case.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_name(name) { qputenv(name, value); }
    ~ScopedVariable() { qunsetenv(m_name); }

private:
    const char* m_name;
};

} // namespace

TEST(SceneGraphChoiceTest, SoftwareOnlyWithoutARenderNode)
{
    qunsetenv("QT_QUICK_BACKEND");
    qunsetenv("QSG_RHI_BACKEND");
    const DeviceFolder noGpu({QStringLiteral("card0")});
    const DeviceFolder gpu({QStringLiteral("card0"), QStringLiteral("renderD128")});
    ASSERT_TRUE(noGpu.isReady() && gpu.isReady());
    EXPECT_EQ(chooseSceneGraph(noGpu.path()), SceneGraph::Software);
    EXPECT_EQ(chooseSceneGraph(gpu.path()), SceneGraph::Qt);
    EXPECT_EQ(chooseSceneGraph(noGpu.path() + QStringLiteral("/missing")), SceneGraph::Software);
}

TEST(SceneGraphChoiceTest, TheEnvironmentsChoiceStaysQts)
{
    const DeviceFolder noGpu({});
    ASSERT_TRUE(noGpu.isReady());
    for (const char* variable : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND"}) {
        const ScopedVariable choice(variable, "opengl");
        EXPECT_EQ(chooseSceneGraph(noGpu.path()), SceneGraph::Qt) << variable;
    }
}
