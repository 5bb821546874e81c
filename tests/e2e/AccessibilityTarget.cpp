// A small Qt Quick window for the accessibility driver's own test: a label that counts
// presses of a button, a text field, a slider and a label that never shows.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

namespace {

constexpr char kWindow[] = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ApplicationWindow {
    visible: true
    width: 360
    height: 240
    title: "Accessibility target"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12

        Label {
            id: status
            property int presses: 0
            text: presses === 0 ? "Not pressed yet" : "Pressed " + presses + " times"
        }
        Button {
            text: "Press me"
            onClicked: status.presses += 1
            // Qt 6.4's buttons do nothing on the accessibility press by themselves.
            Accessible.onPressAction: clicked()
        }
        TextField {
            Accessible.name: "Words"
            text: "words in an entry"
        }
        Slider {
            Accessible.name: "Volume"
            from: 0
            to: 10
            value: 4
        }
        Label {
            text: "Never shown"
            visible: false
        }
    }
}
)";

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(kWindow);
    if (engine.rootObjects().isEmpty())
        return 1;
    return application.exec();
}
