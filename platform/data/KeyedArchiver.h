#pragma once

#include <QByteArray>
#include <QVariant>

// Keyed archives in the binary property-list layout:
//   { "$archiver": "NSKeyedArchiver", "$version": 100000,
//     "$top": { "root": UID }, "$objects": [ "$null", ... ] }
// Dictionaries (NS.keys / NS.objects) and arrays (NS.objects) are objects with a
// "$class" UID pointing at { "$classname", "$classes" }; strings, numbers,
// booleans and data are stored as plain property-list values.
namespace platform {

class KeyedArchiver {
public:
    // QVariantMap (string keys), QVariantList/QStringList, QString, bool,
    // integers, double/float and QByteArray. Null QByteArray when the tree holds
    // anything else, or is deeper than 256 levels.
    static QByteArray archivedDataWithRootObject(const QVariant& root);
};

class KeyedUnarchiver {
public:
    struct Limits {
        qint64 maxBytes = 16 * 1024 * 1024;  // size of the archive
        int maxDepth = 128;                  // nesting of collections
        qint64 maxObjects = 250'000;         // values visited while decoding
    };

    // Fails closed: an invalid QVariant for anything that is not a well-formed
    // archive of the classes above (classes NSDictionary, NSMutableDictionary,
    // NSArray, NSMutableArray only), for UID cycles, out-of-range UIDs, wrong
    // types, non-string dictionary keys, or when a limit is exceeded. Never
    // throws. A "$null" root also answers an invalid QVariant.
    static QVariant unarchiveObjectWithData(const QByteArray& data);
    static QVariant unarchiveObjectWithData(const QByteArray& data, const Limits& limits);
};

}  // namespace platform
