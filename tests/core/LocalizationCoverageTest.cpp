#include "core/Localization.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

// Users would see a raw key wherever the code asks for a text the table lacks, so
// every literal that reads as a key (a feature prefix, then lower-case words) must
// have one, whether it is looked up directly or passed around first. Settings keys
// are written in camel case, so they do not match.
TEST(LocalizationCoverageTest, EveryKeyUsedInTheCodeHasAText)
{
    static const QRegularExpression keyUse(QStringLiteral(
        R"re("((?:ptt|longform|history|settings|home|onboarding|shell|transcription|diagnostics|feedback|updates|menu|models)\.[a-z0-9_.]+)")re"));
    const QStringList folders = {"core", "engine", "history", "lifecycle", "dictation", "longform",
                                 "diagnostics", "updates", "models", "platform", "ui", "app"};
    QSet<QString> missing;
    int keysSeen = 0;
    for (const QString& folder : folders) {
        QDirIterator files(QStringLiteral(QUILLVANE_SOURCE_ROOT "/") + folder,
                           {"*.cpp", "*.h", "*.qml"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch& match : keyUse.globalMatch(text)) {
                ++keysSeen;
                if (!quillvane::hasLocalizedText(match.captured(1)))
                    missing.insert(match.captured(1) + QStringLiteral(" in ") + file.fileName());
            }
        }
    }
    EXPECT_GT(keysSeen, 0) << "the pattern no longer finds the code's keys";
    EXPECT_TRUE(missing.isEmpty()) << qPrintable(QStringList(missing.values()).join(QLatin1Char('\n')));
}

TEST(LocalizationCoverageTest, UnknownKeyShowsItselfRatherThanNothing)
{
    EXPECT_EQ(quillvane::localized("no.such.key"), QStringLiteral("no.such.key"));
    EXPECT_EQ(quillvane::localized("shell.title"), QStringLiteral("Quillvane"));
}
