#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

Q_IMPORT_QML_PLUGIN(QuillvanePlugin)

namespace {

struct ButtonCase {
    const char* name;
    const char* qml;
};

void PrintTo(const ButtonCase& button, std::ostream* out) { *out << button.name; }

// A screen reader presses through the accessibility action, which reaches QML even when
// the button is disabled: the buttons must ignore it then, as they ignore clicks.
class ButtonAccessibilityTest : public testing::TestWithParam<ButtonCase> {
protected:
    // Presses the button through its accessible action and counts its clicks.
    int clicksFromAccessiblePress(bool enabled)
    {
        QQmlComponent component(&engine);
        component.setData(QByteArray("import QtQuick\nimport Quillvane\n") + GetParam().qml, QUrl());
        std::unique_ptr<QObject> object(component.create());
        auto* button = qobject_cast<QQuickItem*>(object.get());
        if (!button) {
            ADD_FAILURE() << component.errorString().toStdString();
            return -1;
        }
        button->setParentItem(window.contentItem());
        button->setEnabled(enabled);
        QSignalSpy clicks(button, SIGNAL(clicked()));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        if (!accessible || !accessible->actionInterface()) {
            ADD_FAILURE() << "the button offers no accessible actions";
            return -1;
        }
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        return int(clicks.count());
    }

    void SetUp() override { engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }

    QQmlEngine engine;
    QQuickWindow window;
};

TEST_P(ButtonAccessibilityTest, ActsOnAnAccessiblePressOnlyWhileEnabled)
{
    EXPECT_EQ(clicksFromAccessiblePress(true), 1);
    EXPECT_EQ(clicksFromAccessiblePress(false), 0);
}

INSTANTIATE_TEST_SUITE_P(SharedButtons, ButtonAccessibilityTest,
    testing::Values(ButtonCase { "PlainButton", "PlainButton { text: \"Copy\" }" },
        ButtonCase { "IconButton", "IconButton { text: \"Close\"; symbol: \"xmark\" }" },
        ButtonCase { "QuillvaneActionButton", "QuillvaneActionButton { text: \"Start\" }" },
        ButtonCase { "AccessibleButton", "AccessibleButton { text: \"Enable\" }" }),
    [](const testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QAccessible::setActive(true);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
