#include "diagnostics/feedback/FeedbackDeviceModel.h"

#include "diagnostics/feedback/UnicodeText.h"

#include <QDir>
#include <QFile>

namespace quillvane {

namespace {

constexpr qsizetype kLongestName = 100;

QString readField(const QDir& directory, const QString& name)
{
    QFile file(directory.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Firmware fields are short; more is not a name.
    return QString::fromUtf8(file.read(256)).simplified();
}

} // namespace

QString FeedbackDeviceModel::displayName(const QString& vendor, const QString& product)
{
    const QString cleanVendor = vendor.simplified();
    const QString cleanProduct = product.simplified();
    QString name;
    if (cleanVendor.isEmpty() || cleanProduct.startsWith(cleanVendor, Qt::CaseInsensitive))
        name = cleanProduct;
    else if (cleanProduct.isEmpty())
        name = cleanVendor;
    else
        name = cleanVendor + QLatin1Char(' ') + cleanProduct;
    return name.isEmpty() ? unknown : graphemePrefix(name, kLongestName);
}

QString FeedbackDeviceModel::current(const QString& dmiDirectory)
{
    const QDir directory(dmiDirectory);
    return displayName(readField(directory, QStringLiteral("sys_vendor")),
                       readField(directory, QStringLiteral("product_name")));
}

} // namespace quillvane
