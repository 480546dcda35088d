#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The binary cookie file of the web views ("cook", pages of cookies, a
// checksum, then a trailer kept as it is). Read as untrusted input: every
// offset is checked, a malformed file answers nullopt.
namespace QNBinaryCookies {

struct Cookie {
    QString domain;
    QString name;
    QString path;
    QString value;
    QDateTime expires;
    QDateTime created;
    quint32 flags = 0;
    QByteArray raw;  // the cookie's bytes as stored; its identity
};

struct File {
    QList<QList<Cookie>> pages;
    QByteArray trailer;  // what follows the checksum (footer, policy list)
};

std::optional<File> parse(const QByteArray& bytes);

// The file with the given pages; a page left empty is dropped.
QByteArray serialize(const File& file);

// One cookie's bytes in the stored layout.
QByteArray encodeCookie(const Cookie& cookie);

// A whole file of cookies in one page each of at most `perPage`.
QByteArray build(const QList<Cookie>& cookies, int perPage = 16);

// A stable identity of a cookie: hex SHA-1 of its stored bytes.
QString identity(const Cookie& cookie);

}  // namespace QNBinaryCookies
