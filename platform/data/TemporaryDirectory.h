#pragma once

#include <QString>

namespace platform {

// The per-user private temporary folder, with a trailing "/".
//
// Base: $TMPDIR when it names an existing folder by an absolute path, else
// "/tmp". Folder: "<base>/kestrine-<uid>/", created with mode 0700. What stands
// at that name is taken only when it is a real folder (not a symlink), owned by
// this user, and grants nothing to group or others. Anything else there (a
// plain file, a symlink, another user's folder, a folder with a wider mode) is
// left alone and a fresh folder "<base>/kestrine-<uid>-XXXXXX/" is made with
// mkdtemp instead; that one is reused for the rest of the process while it
// stays sound. Answers a null QString only when no private folder can be made.
// Safe to call from any thread.
QString temporaryDirectory();

// The same rules over a given base folder (tests; callers use the above).
QString temporaryDirectoryIn(const QString& base);

}  // namespace platform
