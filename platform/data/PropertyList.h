#pragma once

#include <QByteArray>
#include <QVariant>

#include <plist/plist.h>

// Property lists over libplist.
//
// Value mapping: QVariantMap <-> dictionary, QVariantList/QStringList <-> array,
// QString <-> string, bool <-> boolean, integers <-> integer (read back as
// qint64; an unsigned value above the qint64 range is refused on write),
// double/float <-> real, QByteArray <-> data, QDateTime <-> date (read back in
// UTC; binary keeps milliseconds, XML whole seconds as the format has them).
namespace platform::plist {

enum class Format { Xml, Binary };

// Null QByteArray when the value holds a type outside the mapping (or nothing).
QByteArray toData(const QVariant& value, Format format);

// Reads XML or binary, detected from the content. Invalid QVariant on any
// failure: not a property list, over maxBytes, deeper than maxDepth, more
// values than maxNodes (or shared strings and data expanding past their
// budget), or a type outside the mapping (UIDs are refused here; see KeyedArchiver).
struct ReadLimits {
    qint64 maxBytes = 64 * 1024 * 1024;
    int maxDepth = 256;
    // Values the parsed tree may hold (each shared one counted every time it
    // is referenced), in both formats.
    qint64 maxNodes = 4'000'000;
};
QVariant fromData(const QByteArray& data, Format* detected = nullptr);
QVariant fromData(const QByteArray& data, const ReadLimits& limits, Format* detected = nullptr);

// File helpers: toFile writes atomically; fromFile refuses anything but a
// regular file within the size limit.
bool toFile(const QVariant& value, const QString& path, Format format);
QVariant fromFile(const QString& path, Format* detected = nullptr);

// A binary property list from outside the program (a backup's file record, a
// device's answer) as a libplist tree for callers that edit or walk it node by
// node; UIDs are kept. libplist itself expands shared references without
// bound, so the reference graph is checked first: no cycles, no nesting past
// maxDepth, no more than maxNodes values once shared ones are counted each
// time. Null on any failure; the caller frees the tree (plist_free).
plist_t parseUntrustedBinary(const QByteArray& data, qint64 maxBytes, qint64 maxNodes);

}  // namespace platform::plist
