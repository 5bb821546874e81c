#include "ui/SceneGraphChoice.h"

#include <QDir>
#include <QQuickWindow>

namespace quillvane {

SceneGraph chooseSceneGraph(const QString& deviceFolder)
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return SceneGraph::Qt;
    // A render node is what a GPU driver offers to programs that draw; without one,
    // Mesa can only rasterise on the processor.
    const QStringList renderNodes = QDir(deviceFolder).entryList({QStringLiteral("renderD*")}, QDir::Files | QDir::System);
    return renderNodes.isEmpty() ? SceneGraph::Software : SceneGraph::Qt;
}

void applySceneGraphChoice()
{
    if (chooseSceneGraph() == SceneGraph::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace quillvane
