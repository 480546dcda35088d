#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Small value formats of the device's stores, read as untrusted input (every
// length checked, bounded output) and written for fixtures.
namespace QNBackupFormats {

// Seconds since 2001-01-01 UTC; also the nanosecond form that newer message
// stores use (any value above 1e11 is taken as nanoseconds).
QDateTime fromMacTime(double value);
double toMacSeconds(const QDateTime& time);
qint64 toMacNanoseconds(const QDateTime& time);

// The text form every record uses for its dates: "yyyy-MM-dd HH:mm:ss" in local time.
QString dateText(const QDateTime& time);

// gzip in and out; gunzip answers a null QByteArray for anything malformed or
// larger than maxOutput.
QByteArray gzip(const QByteArray& data);
QByteArray gunzip(const QByteArray& data, qint64 maxOutput = 32 * 1024 * 1024);

// The body of a note (gzip of the note's document message): its plain text.
QString noteBodyText(const QByteArray& zdata);
QByteArray makeNoteBody(const QString& text);

// A message's attributed body (a typed stream holding an attributed string):
// the string's text, or a null QString.
QString attributedBodyText(const QByteArray& blob);
QByteArray makeAttributedBody(const QString& text);

}  // namespace QNBackupFormats
