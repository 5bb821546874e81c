import QtQuick
import QtQuick.Controls

// A button that assistive technologies can press: Qt 6.4's Quick Controls buttons
// answer the accessibility press action without acting on it unless it is handled.
Button {
    Accessible.onPressAction: if (enabled) clicked()
}
