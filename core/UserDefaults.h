#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

namespace quillvane {

// The user's choices, kept as typed values (Bool, number, string, list) in one JSON file.
// Every change is written at once and atomically; a damaged file is set aside (the last
// few kept, numbered) and the store starts empty, so it never stops the application.
class UserDefaults : public QObject {
    Q_OBJECT

public:
    // The store for this user: $XDG_CONFIG_HOME/Quillvane/defaults.json.
    static UserDefaults& standard();

    explicit UserDefaults(QString filePath, QObject* parent = nullptr);

    QString filePath() const { return m_filePath; }
    // Why the file could not be read or written last time, empty when all went well.
    QString lastError() const { return m_lastError; }

    bool contains(const QString& key) const;
    // A value stored under another type reads as absent.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    // A list; its items keep their own types, which the reader checks.
    std::optional<QJsonArray> arrayValue(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setArray(const QString& key, const QJsonArray& value);
    void remove(const QString& key);

signals:
    void valueChanged(const QString& key);

private:
    // The damaged files kept beside the settings: name.corrupt, then name.corrupt.1, ….
    static constexpr int kKeptDamagedCopies = 3;

    void load();
    [[nodiscard]] bool setDamagedFileAside() const;
    QString setAsidePath(int age) const;
    void store(const QString& key, const QJsonValue& value);
    void save();

    QString m_filePath;
    QJsonObject m_values;
    QString m_lastError;
    bool m_isWriteProtected = false;
};

} // namespace quillvane
