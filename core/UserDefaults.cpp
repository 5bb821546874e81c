#include "core/UserDefaults.h"

#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <cmath>

namespace quillvane {

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults(paths::configurationDirectory() + QStringLiteral("/defaults.json"));
    return defaults;
}

UserDefaults::UserDefaults(QString filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
{
    load();
}

void UserDefaults::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        // Writing now would replace settings we merely could not read.
        m_isWriteProtected = true;
        m_lastError = tr("The settings file %1 could not be read: %2. Changes are kept for this session only.")
                          .arg(m_filePath, file.errorString());
        qWarning("%s", qPrintable(m_lastError));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    file.close();
    if (document.isObject()) {
        m_values = document.object();
        return;
    }
    // Keep the damaged file for the user instead of overwriting it with our next save.
    if (setDamagedFileAside()) {
        m_lastError = tr("The settings file was damaged and has been set aside as %1; "
                         "default settings are used.").arg(setAsidePath(0));
    } else {
        m_isWriteProtected = true;
        m_lastError = tr("The settings file %1 is damaged and could not be set aside; default settings are "
                         "used and changes are kept for this session only.").arg(m_filePath);
    }
    qWarning("%s", qPrintable(m_lastError));
}

QString UserDefaults::setAsidePath(int age) const
{
    const QString newest = m_filePath + QStringLiteral(".corrupt");
    return age == 0 ? newest : newest + QLatin1Char('.') + QString::number(age);
}

bool UserDefaults::setDamagedFileAside() const
{
    // Earlier copies move up one number and the oldest of a few goes, so a damage that
    // repeats does not erase the copy of the first one at once.
    QFile::remove(setAsidePath(kKeptDamagedCopies - 1));
    for (int age = kKeptDamagedCopies - 2; age >= 0; --age) {
        if (QFile::exists(setAsidePath(age)))
            QFile::rename(setAsidePath(age), setAsidePath(age + 1));
    }
    return QFile::rename(m_filePath, setAsidePath(0));
}

bool UserDefaults::contains(const QString& key) const
{
    return m_values.contains(key);
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const
{
    const QJsonValue value = m_values.value(key);
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

std::optional<qint64> UserDefaults::integerValue(const QString& key) const
{
    const QJsonValue value = m_values.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != std::trunc(number) || std::abs(number) > 9007199254740992.0)
        return std::nullopt;
    return static_cast<qint64>(number);
}

std::optional<double> UserDefaults::doubleValue(const QString& key) const
{
    const QJsonValue value = m_values.value(key);
    return value.isDouble() ? std::optional(value.toDouble()) : std::nullopt;
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const
{
    const QJsonValue value = m_values.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<QJsonArray> UserDefaults::arrayValue(const QString& key) const
{
    const QJsonValue value = m_values.value(key);
    return value.isArray() ? std::optional(value.toArray()) : std::nullopt;
}

void UserDefaults::setBool(const QString& key, bool value) { store(key, QJsonValue(value)); }
void UserDefaults::setInteger(const QString& key, qint64 value) { store(key, QJsonValue(value)); }
void UserDefaults::setDouble(const QString& key, double value) { store(key, QJsonValue(value)); }
void UserDefaults::setString(const QString& key, const QString& value) { store(key, QJsonValue(value)); }
void UserDefaults::setArray(const QString& key, const QJsonArray& value) { store(key, QJsonValue(value)); }
void UserDefaults::remove(const QString& key) { store(key, QJsonValue(QJsonValue::Undefined)); }

void UserDefaults::store(const QString& key, const QJsonValue& value)
{
    const bool removing = value.isUndefined();
    if (removing ? !m_values.contains(key) : m_values.value(key) == value)
        return;
    if (removing)
        m_values.remove(key);
    else
        m_values.insert(key, value);

    if (!m_isWriteProtected)
        save();
    emit valueChanged(key);
}

void UserDefaults::save()
{
    // The value stays in memory even when the disk refuses it: the user's choice holds
    // for this run, and lastError() tells why it will not survive a restart.
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    QSaveFile file(m_filePath);
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented));
    }
    if (!file.commit()) {
        m_lastError = tr("The settings could not be saved to %1: %2").arg(m_filePath, file.errorString());
        qWarning("%s", qPrintable(m_lastError));
    } else {
        m_lastError.clear();
    }
}

} // namespace quillvane
