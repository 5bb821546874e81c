#pragma once

#include <QString>

namespace quillvane {

enum class SceneGraph { Qt, Software };

// Which scene graph the windows draw with. Without a GPU, OpenGL is a software
// rasteriser that compiles its shaders with LLVM at the first frame (well over a second
// on a loaded two-core machine), while Qt Quick's own software renderer draws our flat
// screens at once. A choice made in the environment (QT_QUICK_BACKEND, QSG_RHI_BACKEND)
// is the user's and stays Qt's.
SceneGraph chooseSceneGraph(const QString& deviceFolder = QStringLiteral("/dev/dri"));

// Applies the choice; before the first window.
void applySceneGraphChoice();

} // namespace quillvane
