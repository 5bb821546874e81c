// The capsule's layer-shell surface against the test services' headless sway, read back
// from the compositor's own output (grim).
#include "platform/linux/wayland/LayerShellSurface.h"
#include "tests/support/RunTool.h"
#include "tests/support/WaylandTestSession.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillvane;
namespace wayland = quillvane::testing::wayland;

namespace {

constexpr int kMargin = 28;
const QColor kCapsule(200, 30, 40);

class LayerShellSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString why = wayland::unavailableReason(); !why.isEmpty())
            GTEST_SKIP() << qPrintable(why);
        qputenv("WAYLAND_DISPLAY", wayland::display().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("WAYLAND_DISPLAY"); }

    // The output as the compositor shows it.
    QImage screen()
    {
        const QString file = m_folder.filePath(QStringLiteral("screen.png"));
        QProcess grim;
        grim.setProcessEnvironment(wayland::clientEnvironment());
        grim.start(QStringLiteral("grim"), {file});
        if (!grim.waitForFinished(30000) || grim.exitCode() != 0)
            return {};
        return QImage(file);
    }

    // The picture's middle, where the surface should be: centred, kMargin above the bottom.
    bool showsCapsuleAt(QSize size)
    {
        const QImage shown = screen();
        if (shown.isNull())
            return false;
        const QPoint middle(shown.width() / 2, shown.height() - kMargin - size.height() / 2);
        const QPoint below(shown.width() / 2, shown.height() - kMargin / 2);
        return shown.pixelColor(middle) == kCapsule && shown.pixelColor(below) != kCapsule;
    }

    QTemporaryDir m_folder;
};

// Shown at the bottom centre above everything, taken away again.
TEST_F(LayerShellSurfaceTest, ShowsAtTheBottomCentreAndGoes)
{
    LayerShellSurface surface(QStringLiteral("quillvane-test"));
    ASSERT_TRUE(surface.isOffered()) << "sway offers the layer shell";
    QImage picture(QSize(240, 44), QImage::Format_ARGB32_Premultiplied);
    picture.fill(kCapsule);
    ASSERT_TRUE(surface.present(picture, kMargin));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsCapsuleAt(picture.size()); }, 30000));

    QImage wider(QSize(400, 60), QImage::Format_ARGB32_Premultiplied);
    wider.fill(kCapsule);
    ASSERT_TRUE(surface.present(wider, kMargin));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsCapsuleAt(wider.size()); }, 30000));

    surface.withdraw();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !showsCapsuleAt(wider.size()); }, 30000));
}

} // namespace
