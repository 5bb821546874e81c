#pragma once

namespace quillvane {

// The tray icon with its menu, present only in the primary instance. It reads the
// controller's state itself; the controller tells it when that state changed.
class PTTStatusItem {
public:
    virtual ~PTTStatusItem() = default;
    virtual void refresh() = 0;
};

} // namespace quillvane
