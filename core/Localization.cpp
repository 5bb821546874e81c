#include "core/Localization.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace quillvane {

namespace {

const QHash<QString, QString>& englishTexts()
{
    static const QHash<QString, QString> texts = [] {
        QHash<QString, QString> table;
        QFile file(QStringLiteral(":/quillvane/localization/en.json"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("The built-in text table is missing from the build.");
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = object.begin(); it != object.end(); ++it)
            table.insert(it.key(), it.value().toString());
        return table;
    }();
    return texts;
}

} // namespace

QString localized(const char* key)
{
    return localized(QString::fromUtf8(key));
}

QString localized(const QString& key)
{
    return englishTexts().value(key, key);
}

bool hasLocalizedText(const QString& key)
{
    return englishTexts().contains(key);
}

} // namespace quillvane
