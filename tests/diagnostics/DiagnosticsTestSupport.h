#pragma once

#include "core/Bundle.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

// A bundle whose Info.json holds exactly the given values.
inline std::unique_ptr<quillvane::Bundle> makeBundle(const QTemporaryDir& directory, const QJsonObject& info)
{
    const QString path = directory.filePath(QStringLiteral("Info.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return nullptr;
    file.write(QJsonDocument(info).toJson());
    file.close();
    return std::make_unique<quillvane::Bundle>(path, QStringList{directory.path()});
}
