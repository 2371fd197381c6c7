/*
 * Words port failures for people, in Chinese for the window and in English for the command line.
 * Each function only builds a string from its arguments, so the wording can change without
 * touching how errors are found.
 */
#include "line/porterror.h"

QString windowText(PortError error, const QString& device)
{
    switch (error) {
    case PortError::Missing:
        return QStringLiteral("串口 %1 不存在。").arg(device);
    case PortError::Busy:
        return QStringLiteral("串口 %1 已被占用。").arg(device);
    case PortError::NoPermission:
        return QStringLiteral("没有使用串口 %1 的权限（请把用户加入 dialout 组）。").arg(device);
    // None and Other both end here; the system's own text is not shown, as this function is not
    // given it.
    default:
        return QStringLiteral("串口 %1 出错。").arg(device);
    }
}

QString englishText(PortError error, const QString& device, const QString& detail)
{
    switch (error) {
    case PortError::Missing:
        return QStringLiteral("port %1 does not exist").arg(device);
    case PortError::Busy:
        return QStringLiteral("port %1 is busy: another program has it open").arg(device);
    case PortError::NoPermission:
        return QStringLiteral("no permission to open %1; add your user to the dialout group "
                              "(sudo usermod -aG dialout $USER) and log in again")
            .arg(device);
    default:
        // Both values go in by one arg() call, so a "%2" inside the device name is not taken for a
        // place to fill.
        return QStringLiteral("cannot open %1: %2").arg(device, detail);
    }
}

QString lostText(const QString& device, const QString& reason)
{
    return reason.isEmpty() ? QStringLiteral("the port failed: %1").arg(device)
                            : QStringLiteral("the port failed: %1: %2").arg(device, reason);
}

QString windowLostText(const QString& device, const QString& reason)
{
    // With no reason, the general sentence of windowText() is used, which avoids an empty clause
    // after the colon.
    return reason.isEmpty() ? windowText(PortError::Other, device)
                            : QStringLiteral("串口 %1 出错：%2。").arg(device, reason);
}
