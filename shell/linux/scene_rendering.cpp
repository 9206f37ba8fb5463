// The window is 360 × 720 and changes a few small text nodes a second while clocked in. Through
// OpenGL, each such change makes the engine draw into a GL texture and the toolkit compose the
// whole window again with GL; where the only OpenGL is a CPU rasteriser (servers, virtual
// machines, remote desktops) that costs more than the rest of the idle agent together. The
// engine's software compositor redraws only the changed tiles and hands over the picture as it
// is.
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
