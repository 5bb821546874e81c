#pragma once

#include <QString>
#include <QStringList>

namespace quillvane {

// How one pass recognises speech, as the user set it up.
struct RecognitionOptions {
    // The language spoken, as a code such as "de"; empty: detected from the audio.
    QString language;
    // The languages detection chooses among when the language is detected; empty: all.
    QStringList detectAmong;
    // English text whatever the language spoken.
    bool translate = false;
    // Text the engine reads before the first window, as if said just before; empty: none.
    QString prompt;

    bool operator==(const RecognitionOptions&) const = default;
};

// The text of one pass and the language it was recognised in.
struct RecognizedText {
    QString text;
    // A code such as "de"; empty when the engine did not say.
    QString language;
};

} // namespace quillvane
