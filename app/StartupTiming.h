#pragma once

class QQuickWindow;

namespace quillvane {

// How long the first frame takes, on CLOCK_MONOTONIC from the start of main(), logged
// under "quillvane.startup" (QT_LOGGING_RULES="quillvane.startup.info=true") with the
// scene graph's backend. For benchmarks (quillvane_first_frame_bench), never a timed test.
void markLaunch();
void logFirstFrame(QQuickWindow& window);

} // namespace quillvane
