#pragma once

#include <QString>

#include <optional>

// Path text helpers that behave like the classic string path methods, and
// confinement helpers for every path or name that comes from outside
// (a device, a backup, a database).
namespace platform::path {

// Text-only helpers: they never touch the file system. Runs of "/" count as
// one and a trailing "/" is ignored (except for "/" itself).
//   "/tmp/scratch.tiff" -> "scratch.tiff", "/tmp/" -> "tmp", "/" -> "/", "" -> ""
QString lastPathComponent(const QString& path);
//   "a/b.tiff" -> "tiff", ".tiff" -> "", "a/.b" -> "", "file." -> "", "a.b/" -> "b"
QString pathExtension(const QString& path);
//   "/tmp/scratch.tiff" -> "/tmp/scratch", "/tmp/" -> "/tmp", ".tiff" -> ".tiff", "file." -> "file"
QString stringByDeletingPathExtension(const QString& path);
//   "/tmp/scratch.tiff" -> "/tmp", "/tmp/" -> "/", "/" -> "/", "scratch" -> ""
QString stringByDeletingLastPathComponent(const QString& path);
//   "/tmp" + "a" -> "/tmp/a", "/tmp/" + "a" -> "/tmp/a", "" + "a" -> "a", "/" + "a" -> "/a"
QString stringByAppendingPathComponent(const QString& path, const QString& component);
//   "/tmp/scratch" + "tiff" -> "/tmp/scratch.tiff", "/tmp/" + "tiff" -> "/tmp.tiff",
//   "a" + "" -> "a.". Null QString when it cannot be done: a path of "" or "/"
//   (nothing to extend) or an extension holding "/".
QString stringByAppendingPathExtension(const QString& path, const QString& extension);

// Joins a relative path from outside onto a trusted root, lexically.
// Refused (nullopt): empty text, a leading "/", an empty component ("a//b",
// "a/"), a "." or ".." component, a NUL character. The answer is root (without
// its trailing "/") + "/" + untrusted, so it always lies below root.
std::optional<QString> safeJoin(const QString& root, const QString& untrusted);

// Same for a device path such as "/PhotoData/Photos.sqlite": leading "/" are
// dropped first and the rest is joined as above; "/" alone answers root itself
// (without a trailing "/"). Every other rule of safeJoin applies.
std::optional<QString> safeJoinDevicePath(const QString& root, const QString& devicePath);

// True when `path` is `root` or lexically below it after collapsing "/" runs;
// any "." or ".." component in the part below root answers false.
bool isLexicallyInside(const QString& root, const QString& path);

// A file name as the file system holds it, decoded; nullopt when the bytes
// are not valid UTF-8 (a decoded stand-in could name another file).
std::optional<QString> exactFileName(const QByteArray& name);

// The names in a folder that exactFileName decodes, sorted; the others are
// left out whole. Nullopt when the folder cannot be read.
std::optional<QStringList> exactFolderNames(const QString& folder);

// Removes the file, symlink or folder tree at `path`, which must be `root` or
// lie lexically inside it. The walk never follows a symlink: a symlink on the
// way from root to path refuses the removal, and a symlink inside the tree is
// removed as a link, never entered. Answers true when nothing exists at `path`
// afterwards (also when nothing was there), false when refused or when
// something could not be removed.
bool removeTreeConfined(const QString& root, const QString& path);

}  // namespace platform::path
