#pragma once

#include <QString>

namespace quillvane {

// The computer's maker and model as firmware tables (DMI) name them, for the feedback
// record's device_model. Only the vendor and product name are read: never the serial
// number or the UUID, which identify the machine itself.
class FeedbackDeviceModel {
public:
    FeedbackDeviceModel() = delete;

    static inline const QString unknown = QStringLiteral("Linux computer");

    // "Vendor Product", runs of white space made one space; the product alone when it
    // already names the vendor; unknown when both are empty. First 100 characters.
    static QString displayName(const QString& vendor, const QString& product);
    // From sys_vendor and product_name in dmiDirectory.
    static QString current(const QString& dmiDirectory = QStringLiteral("/sys/class/dmi/id"));
};

} // namespace quillvane
