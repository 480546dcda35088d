#include "frameworks/QNPelmara/QNBackupLayout.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <cerrno>

#include "platform/data/PropertyList.h"

#include <QCryptographicHash>

#include <plist/plist.h>

#include <limits>
#include <memory>

namespace QNBackupLayout {

namespace {

struct NodeFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeFree>;

// A record is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxRecordBytes = 64 * 1024;
// A file record holds a few dozen values; far more means a hostile archive.
constexpr qint64 kMaxRecordNodes = 10000;

plist_t uintNode(qint64 value) { return plist_new_uint(quint64(qMax<qint64>(0, value))); }

plist_t stringNode(const QString& text) { return plist_new_string(text.toUtf8().constData()); }

std::optional<qint64> uintValue(plist_t dict, const char* key) {
    plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_UINT)
        return std::nullopt;
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    if (value > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return qint64(value);
}

std::optional<QString> stringValue(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(node, &text);
    if (!text)
        return std::nullopt;
    QString out = QString::fromUtf8(text);
    free(text);
    return out;
}

// The object an archive reference in `dict[key]` points at, or null.
plist_t referenced(plist_t objects, plist_t dict, const char* key) {
    plist_t ref = plist_dict_get_item(dict, key);
    if (!ref || plist_get_node_type(ref) != PLIST_UID)
        return nullptr;
    uint64_t index = 0;
    plist_get_uid_val(ref, &index);
    if (index == 0 || index >= plist_array_get_size(objects))  // 0 is "$null"
        return nullptr;
    return plist_array_get_item(objects, uint32_t(index));
}

}  // namespace

QString fileID(const QString& domain, const QString& relativePath) {
    const QByteArray name = (domain + QLatin1Char('-') + relativePath).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex());
}

bool isFileID(const QString& text) {
    if (text.size() != 40)
        return false;
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

QString storedFilePath(const QString& id) { return id.left(2) + QLatin1Char('/') + id; }

QByteArray encodeFileRecord(const FileRecord& record) {
    // $objects: "$null", the record, its path, [its link target,] its class.
    Node top(plist_new_dict());
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_t file = plist_new_dict();
    plist_array_append_item(objects, file);
    plist_array_append_item(objects, stringNode(record.relativePath));
    quint64 next = 3;
    if (!record.target.isEmpty()) {
        plist_array_append_item(objects, stringNode(record.target));
        plist_dict_set_item(file, "Target", plist_new_uid(next++));
    }
    plist_t classes = plist_new_array();
    plist_array_append_item(classes, plist_new_string("MBFile"));
    plist_array_append_item(classes, plist_new_string("NSObject"));
    plist_t klass = plist_new_dict();
    plist_dict_set_item(klass, "$classes", classes);
    plist_dict_set_item(klass, "$classname", plist_new_string("MBFile"));
    plist_array_append_item(objects, klass);

    plist_dict_set_item(file, "$class", plist_new_uid(next));
    plist_dict_set_item(file, "Birth", uintNode(record.birth));
    plist_dict_set_item(file, "Flags", plist_new_uint(0));
    plist_dict_set_item(file, "GroupID", uintNode(record.groupID));
    plist_dict_set_item(file, "InodeNumber", uintNode(record.inode));
    plist_dict_set_item(file, "LastModified", uintNode(record.lastModified));
    plist_dict_set_item(file, "LastStatusChange", uintNode(record.lastStatusChange));
    plist_dict_set_item(file, "Mode", uintNode(record.mode));
    plist_dict_set_item(file, "ProtectionClass", uintNode(record.protectionClass));
    plist_dict_set_item(file, "RelativePath", plist_new_uid(2));
    plist_dict_set_item(file, "Size", uintNode(record.size));
    plist_dict_set_item(file, "UserID", uintNode(record.userID));

    plist_t rootRef = plist_new_dict();
    plist_dict_set_item(rootRef, "root", plist_new_uid(1));
    plist_dict_set_item(top.get(), "$version", plist_new_uint(100000));
    plist_dict_set_item(top.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(top.get(), "$top", rootRef);
    plist_dict_set_item(top.get(), "$objects", objects);

    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(static_cast<plist_t>(top.get()), &bytes, &length);
    if (!bytes)
        return {};
    QByteArray out(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    return out;
}

std::optional<FileRecord> decodeFileRecord(const QByteArray& blob) {
    if (blob.size() < 8 || blob.size() > kMaxRecordBytes || !blob.startsWith("bplist00"))
        return std::nullopt;
    plist_t raw = platform::plist::parseUntrustedBinary(blob, kMaxRecordBytes, kMaxRecordNodes);
    Node top(raw);
    if (!raw || plist_get_node_type(raw) != PLIST_DICT)
        return std::nullopt;
    if (stringValue(plist_dict_get_item(raw, "$archiver")) != QStringLiteral("NSKeyedArchiver"))
        return std::nullopt;
    plist_t objects = plist_dict_get_item(raw, "$objects");
    plist_t topRefs = plist_dict_get_item(raw, "$top");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY || !topRefs || plist_get_node_type(topRefs) != PLIST_DICT)
        return std::nullopt;
    plist_t file = referenced(objects, topRefs, "root");
    if (!file || plist_get_node_type(file) != PLIST_DICT)
        return std::nullopt;
    plist_t klass = referenced(objects, file, "$class");
    if (!klass || plist_get_node_type(klass) != PLIST_DICT ||
        stringValue(plist_dict_get_item(klass, "$classname")) != QStringLiteral("MBFile"))
        return std::nullopt;

    FileRecord record;
    const auto size = uintValue(file, "Size");
    const auto mode = uintValue(file, "Mode");
    if (!size || !mode || *mode > 0xFFFF)
        return std::nullopt;
    record.size = *size;
    record.mode = int(*mode);
    record.lastModified = uintValue(file, "LastModified").value_or(0);
    record.lastStatusChange = uintValue(file, "LastStatusChange").value_or(0);
    record.birth = uintValue(file, "Birth").value_or(0);
    record.inode = uintValue(file, "InodeNumber").value_or(0);
    record.userID = int(uintValue(file, "UserID").value_or(501) & 0x7fffffff);
    record.groupID = int(uintValue(file, "GroupID").value_or(501) & 0x7fffffff);
    record.protectionClass = int(uintValue(file, "ProtectionClass").value_or(3) & 0xff);
    if (plist_t path = referenced(objects, file, "RelativePath"))
        record.relativePath = stringValue(path).value_or(QString());
    if (plist_t target = referenced(objects, file, "Target"))
        record.target = stringValue(target).value_or(QString());
    return record;
}

// Swaps two paths at once (the newer kernels), else in two renames.
bool exchangePaths(const QByteArray& a, const QByteArray& b) {
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0)
        return true;
    if (errno == ENOENT) {
        struct stat st {};
        if (::lstat(b.constData(), &st) != 0)  // nothing to swap with: a plain move
            return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0;
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    const QByteArray aside = a + ".swap";
    if (::rename(b.constData(), aside.constData()) != 0)
        return false;
    if (::rename(a.constData(), b.constData()) != 0) {
        ::rename(aside.constData(), b.constData());
        return false;
    }
    return ::rename(aside.constData(), a.constData()) == 0;
}

}  // namespace QNBackupLayout
