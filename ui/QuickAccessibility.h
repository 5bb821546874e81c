#pragma once

namespace quillvane {

// Qt 6.4's Qt Quick reports every item to assistive technologies as enabled, whatever
// its `enabled` says: a screen reader user meets greyed-out controls that announce
// themselves as usable and do nothing when pressed. Installs an accessibility factory
// that answers for Qt Quick's items with Qt Quick's own interface, adding the disabled
// state while an item is disabled, and tells the bus when that changes. Call once,
// after the QGuiApplication exists and before any window shows.
void reportDisabledQuickItems();

} // namespace quillvane
