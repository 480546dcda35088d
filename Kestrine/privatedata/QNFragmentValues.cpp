#include "Kestrine/privatedata/QNFragmentValues.h"

#include <cmath>
#include <limits>

namespace QNFragmentValues {

namespace {
bool isSignedInteger(int type) {
    switch (type) {
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::Short: case QMetaType::Long:
    case QMetaType::SChar: case QMetaType::Char:
        return true;
    default:
        return false;
    }
}
bool isUnsignedInteger(int type) {
    switch (type) {
    case QMetaType::UInt: case QMetaType::ULongLong: case QMetaType::UShort: case QMetaType::ULong:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}
}  // namespace

quint64 sizeValue(const QVariant& value) {
    const int type = value.typeId();
    if (isUnsignedInteger(type))
        return value.toULongLong();
    if (isSignedInteger(type)) {
        const qint64 n = value.toLongLong();
        return n > 0 ? quint64(n) : 0;
    }
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double d = value.toDouble();
        if (!std::isfinite(d) || d <= 0)
            return 0;
        // 2^64 and beyond do not fit.
        if (d >= 18446744073709551616.0)
            return std::numeric_limits<quint64>::max();
        return quint64(d);
    }
    return 0;
}

bool boolValue(const QVariant& value) {
    const int type = value.typeId();
    if (type == QMetaType::Bool)
        return value.toBool();
    if (isSignedInteger(type) || isUnsignedInteger(type))
        return value.toULongLong() != 0;
    return false;
}

QString stringValue(const QVariant& value) {
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

}  // namespace QNFragmentValues
