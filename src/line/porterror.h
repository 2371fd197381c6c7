#pragma once

#include <QString>

// Why a port could not be opened, or why it stopped.
enum class PortError { None, Missing, Busy, NoPermission, Other };

// What the window's tools say of it, in Chinese.
QString windowText(PortError error, const QString& device);
// What the command line says of it; detail is what the system reported.
QString englishText(PortError error, const QString& device, const QString& detail);

// An open line that failed, with what the system said of it, in either language.
QString lostText(const QString& device, const QString& reason);
QString windowLostText(const QString& device, const QString& reason);
