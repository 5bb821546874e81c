#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

#include "ui/QuickAccessibility.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

Q_IMPORT_QML_PLUGIN(QuillvanePlugin)

namespace {

struct ButtonCase {
    const char* name;
    const char* qml;
    // The control is the case's first child, and the case disables the container.
    bool inContainer = false;
};

void PrintTo(const ButtonCase& button, std::ostream* out) { *out << button.name; }

// A screen reader presses through the accessibility action, which reaches QML even when
// the button is disabled: the buttons must ignore it then, as they ignore clicks.
class ButtonAccessibilityTest : public testing::TestWithParam<ButtonCase> {
protected:
    // The control of the case, shown in the window.
    std::unique_ptr<QObject> make()
    {
        QQmlComponent component(&engine);
        component.setData(QByteArray("import QtQuick\nimport QtQuick.Controls\nimport Quillvane\n") + GetParam().qml,
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        auto* item = qobject_cast<QQuickItem*>(object.get());
        if (!item) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        item->setParentItem(window.contentItem());
        return object;
    }

    // Presses the button through its accessible action and counts its clicks.
    int clicksFromAccessiblePress(bool enabled)
    {
        std::unique_ptr<QObject> object = make();
        auto* button = qobject_cast<QQuickItem*>(object.get());
        if (!button)
            return -1;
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

// What an assistive technology reads of a control: disabled while it is, by its own
// `enabled` or its container's, and usable again after. (Whether the bus hears of each
// change is seen end to end: without a bridge, as here, Qt sends no events.)
class DisabledStateTest : public ButtonAccessibilityTest {};

TEST_P(DisabledStateTest, ReportsDisabledWhileTheControlIs)
{
    std::unique_ptr<QObject> object = make();
    auto* item = qobject_cast<QQuickItem*>(object.get());
    ASSERT_TRUE(item);
    QQuickItem* control = GetParam().inContainer ? item->childItems().constFirst() : item;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    ASSERT_TRUE(accessible);
    EXPECT_FALSE(accessible->state().disabled);

    item->setEnabled(false);
    ASSERT_FALSE(control->isEnabled());
    EXPECT_TRUE(accessible->state().disabled);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(control), accessible) << "one interface per control";
    // Its other interfaces are still there.
    EXPECT_EQ(accessible->role() == QAccessible::EditableText, accessible->textInterface() != nullptr);
    item->setEnabled(true);
    EXPECT_FALSE(accessible->state().disabled);
}

INSTANTIATE_TEST_SUITE_P(EveryControlKind, DisabledStateTest,
    testing::Values(ButtonCase { "PlainButton", "PlainButton { text: \"Copy\" }" },
        ButtonCase { "IconButton", "IconButton { text: \"Close\"; symbol: \"xmark\" }" },
        ButtonCase { "QuillvaneActionButton", "QuillvaneActionButton { text: \"Start\" }" },
        ButtonCase { "ActionButton", "ActionButton { text: \"Save\" }" },
        ButtonCase { "AccessibleButton", "AccessibleButton { text: \"Enable\" }" },
        ButtonCase { "QuillvaneSwitch", "QuillvaneSwitch { text: \"Share\"; isOn: false }" },
        ButtonCase { "PageTab", "AbstractButton { text: \"History\"; Accessible.role: Accessible.PageTab }" },
        ButtonCase { "TextField", "TextField { text: \"words\"; Accessible.name: \"Search\" }" },
        ButtonCase { "TextArea", "TextArea { text: \"words\"; Accessible.name: \"Transcript\" }" },
        ButtonCase { "ComboBox", "ComboBox { model: [\"one\", \"two\"]; Accessible.name: \"Keep\" }" },
        ButtonCase { "InADisabledContainer", "Item { PlainButton { text: \"Copy\" } }", true }),
    [](const testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QAccessible::setActive(true);
    quillvane::reportDisabledQuickItems();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
