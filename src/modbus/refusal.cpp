/*
 * Puts each refusal of a request into words, once in Chinese for the window and once in English
 * for the command line. Both functions map the enumerator alone to a fixed sentence, so the text
 * never quotes what was typed. parameterWrite and changeAddress choose the refusal, and the order
 * of their checks decides which one is told when several inputs are bad. A new enumerator needs a
 * case in both switches.
 */
#include "modbus/refusal.h"

QString windowText(Refusal refusal)
{
    // With no default case, a compiler that checks enum switches can point out an enumerator left
    // without a text.
    switch (refusal) {
    case Refusal::ValueNotNumeric:
        return QStringLiteral("你输入的值有误，请输入0-9的数据，不能含字母！");
    case Refusal::ValueOutOfRange:
        return QStringLiteral("你输入的值超出范围，正确值范围为0-65535!");
    case Refusal::StationNotNumeric:
        return QStringLiteral("你输入的设备地址格式有误!");
    case Refusal::StationOutOfRange:
        return QStringLiteral("你输入的设备地址超出范围，正确值范围为0-255!");
    case Refusal::FunctionNotNumeric:
        return QStringLiteral("你输入的功能码格式有误!");
    case Refusal::FunctionOutOfRange:
        return QStringLiteral("你输入的功能码超出范围，正确值范围为0-255!");
    case Refusal::StartNotNumeric:
        return QStringLiteral("你输入的起始地址格式有误!");
    case Refusal::StartOutOfRange:
        return QStringLiteral("你输入的起始地址超出范围，正确值范围为0-255!");
    case Refusal::CountNotNumeric:
        return QStringLiteral("你输入的数据长度格式有误!");
    case Refusal::CountOutOfRange:
        return QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-10!");
    case Refusal::OldAddressNotNumeric:
        return QStringLiteral("你输入的原设备地址格式有误!");
    case Refusal::OldAddressOutOfRange:
        return QStringLiteral("你输入的原设备地址超出范围，正确值范围为1-255!");
    case Refusal::NewAddressNotNumeric:
        return QStringLiteral("你输入的目标设备地址格式有误!");
    case Refusal::AddressZero:
        return QStringLiteral("请指定正确的设备地址，正确值范围为1-250");
    case Refusal::NewAddressOutOfRange:
        return QStringLiteral("请指定正确的设备地址，正确值范围为1-250!");
    }
    // Reached only by a value that is none of the enumerators, which gives a null string.
    return QString();
}

QString englishText(Refusal refusal)
{
    switch (refusal) {
    case Refusal::ValueNotNumeric:
        return QStringLiteral("the value is not a number");
    // -1 does not end here: parameterWrite first adds 65536 and sends 65535, while a typed 65536
    // is refused.
    case Refusal::ValueOutOfRange:
        return QStringLiteral("the value is out of range; the range is 0-65535");
    case Refusal::StationNotNumeric:
        return QStringLiteral("the station address is not a number");
    case Refusal::StationOutOfRange:
        return QStringLiteral("the station address is out of range; the range is 0-255");
    case Refusal::FunctionNotNumeric:
        return QStringLiteral("the function code is not a number");
    case Refusal::FunctionOutOfRange:
        return QStringLiteral("the function code is out of range; the range is 0-255");
    case Refusal::StartNotNumeric:
        return QStringLiteral("the start register is not a number");
    case Refusal::StartOutOfRange:
        return QStringLiteral("the start register is out of range; the range is 0-255");
    case Refusal::CountNotNumeric:
        return QStringLiteral("the register count is not a number");
    case Refusal::CountOutOfRange:
        return QStringLiteral("the register count is out of range; the range is 1-10");
    case Refusal::OldAddressNotNumeric:
        return QStringLiteral("the old address is not a number");
    case Refusal::OldAddressOutOfRange:
        return QStringLiteral("the old address is out of range; the range is 1-255");
    case Refusal::NewAddressNotNumeric:
        return QStringLiteral("the new address is not a number");
    // changeAddress tests for zero before any range, so old 0 with new 300 is told as this.
    case Refusal::AddressZero:
        return QStringLiteral("an address of 0 is not a device's; the range is 1-250");
    // The new address is tested against 250 before the old one's range: old 300 with new 251 gives
    // this, old 300 with new 20 gives OldAddressOutOfRange.
    case Refusal::NewAddressOutOfRange:
        return QStringLiteral("the new address is out of range; the range is 1-250");
    }
    return QString();
}
