#pragma once

#include <QString>
#include <QVariant>

// Values of the fragment sizing read from outside data (the device's app list,
// a stored record): a value of the wrong type counts as absent.
namespace QNFragmentValues {

// A size in bytes: a number at or above 0; negative numbers, numbers that are
// not numbers, and anything but a number give 0. Sizes beyond 64 bits stop there.
quint64 sizeValue(const QVariant& value);
// A boolean or an integer (not 0 = YES); anything else is NO.
bool boolValue(const QVariant& value);
// A string; anything else is null.
QString stringValue(const QVariant& value);

}  // namespace QNFragmentValues
