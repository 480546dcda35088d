#pragma once

// Internal to platform_data: shared by the property-list and the keyed-archive
// code. Not for use elsewhere (tests excepted).

#include <QByteArray>
#include <QMetaType>
#include <QVariant>

#include <plist/plist.h>

#include <memory>

namespace platform::detail {

// A keyed-archive object reference, as it sits in a QVariant tree.
struct PlistUid {
    quint64 value = 0;
    bool operator==(const PlistUid& o) const { return value == o.value; }
};

struct PlistFree {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

struct BinaryLimits {
    qint64 maxBytes = 64 * 1024 * 1024;
    int maxDepth = 256;
    qint64 maxNodes = 4'000'000;  // values produced, shared ones counted each time
    // Bytes of strings and data produced, shared ones counted each time.
    qint64 maxExpandedBytes = 256 * 1024 * 1024;
    bool allowUid = false;
};

// A binary property list parsed by libplist, once its reference graph has
// been found within the limits (depth, values produced, size; no cycles, no
// offsets outside the file). Null on any failure. UIDs are kept as nodes;
// allowUid only matters to readBinaryPlist.
PlistPtr parseBinaryPlist(const QByteArray& data, const BinaryLimits& limits);

// parseBinaryPlist, converted; UIDs come out as PlistUid when allowed. Invalid
// QVariant on any failure.
QVariant readBinaryPlist(const QByteArray& data, const BinaryLimits& limits);

// Builds a libplist tree (PlistUid -> UID). Null on an unsupported type or a
// tree deeper than maxDepth.
PlistPtr toPlistNode(const QVariant& value, int maxDepth);

// Converts a libplist tree; UIDs as PlistUid. Invalid QVariant on failure.
QVariant fromPlistNode(plist_t node, int maxDepth, bool allowUid);

// Binary or XML text of a libplist tree; null on failure.
QByteArray writeBinary(plist_t node);
QByteArray writeXml(plist_t node);

}  // namespace platform::detail

Q_DECLARE_METATYPE(platform::detail::PlistUid)
