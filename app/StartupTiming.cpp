#include "app/StartupTiming.h"

#include <QLoggingCategory>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <atomic>
#include <time.h>

namespace quillvane {

namespace {

Q_LOGGING_CATEGORY(startupLog, "quillvane.startup", QtWarningMsg)

std::atomic<qint64> launchNanoseconds = 0;

qint64 monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

const char* backendName(QSGRendererInterface::GraphicsApi api)
{
    switch (api) {
    case QSGRendererInterface::Software:
        return "software";
    case QSGRendererInterface::OpenGL:
        return "opengl";
    case QSGRendererInterface::Vulkan:
        return "vulkan";
    default:
        return "other";
    }
}

} // namespace

void markLaunch()
{
    launchNanoseconds = monotonicNanoseconds();
}

void logFirstFrame(QQuickWindow& window)
{
    // frameSwapped comes from the render thread; the time is taken there, at the swap.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&window] {
            const double milliseconds = double(monotonicNanoseconds() - launchNanoseconds) / 1e6;
            const char* backend = backendName(window.rendererInterface()->graphicsApi());
            qCInfo(startupLog, "first frame %.1f ms after launch (scene graph: %s)", milliseconds, backend);
        },
        static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
}

} // namespace quillvane
