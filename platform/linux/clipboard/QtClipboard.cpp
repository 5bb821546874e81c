#include "platform/linux/clipboard/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quillvane {

bool QtClipboard::copy(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text, QClipboard::Clipboard);
    // Where no clipboard service answers (no display), setText fails silently.
    return clipboard->ownsClipboard() && clipboard->text(QClipboard::Clipboard) == text;
}

} // namespace quillvane
