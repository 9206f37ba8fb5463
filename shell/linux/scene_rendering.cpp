// The window is 360 × 720 and, clocked in, changes one small text node a second. Through
// OpenGL, each such change makes the engine draw into a GL texture and the toolkit compose the
// whole window again with GL; where the only OpenGL is a CPU rasteriser (servers, virtual
// machines, remote desktops) that costs more than the rest of the idle agent together. In
// software the engine redraws the changed area and the toolkit copies the picture to the window.
#include "scene_rendering.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <cstdlib>

namespace marivane::shell {

void compose_window_in_software() {
    const char* chosen = std::getenv("QT_QUICK_BACKEND");
    if (chosen != nullptr && *chosen != '\0') return;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace marivane::shell
