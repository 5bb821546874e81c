#pragma once

#include "core/Result.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

class QWindow;

namespace quillvane {

// What a file is asked for: the chooser's title and the one kind of file it offers.
struct FileChoiceRequest {
    QString title;
    // The kind's name as the chooser lists it, "Whisper models"; patterns such as "*.bin".
    QString filterName;
    QStringList patterns;
};

enum class FileChoiceError {
    // The user closed the chooser without a file.
    cancelled,
    // No chooser could be shown, or it ended without an answer.
    failed,
};

// The desktop's own way of choosing a file to open: a dialog the user answers in their
// own time, over the window that asked.
class FileChooser {
public:
    virtual ~FileChooser() = default;

    // The chosen file's local path. parent may be null.
    virtual QCoro::Task<Result<QString, FileChoiceError>> chooseFileToOpen(FileChoiceRequest request,
                                                                          QWindow* parent) = 0;
};

} // namespace quillvane
