pragma Singleton

import QtQuick

// The fixed light colours of every screen; a dark desktop theme changes none of them.
// Not named Palette: QtQuick's own Palette type wins that name at run time, and the
// compiled bindings then wait forever for a singleton that never comes.
QtObject {
    readonly property color accent: "#1F5C45"
    readonly property color danger: "#B82B30"
    readonly property color ink: "#1C2621"
    readonly property color secondaryInk: "#5C6961"
    readonly property color tertiaryInk: "#7A857D"
    readonly property color hairline: "#DBDED6"
    readonly property color surface: "#F7F6F1"
    readonly property color accentWash: "#E4EFE7"
    readonly property color disabledFill: "#EDEFEA"
    readonly property color focusRing: "#3D7EDB"
}
