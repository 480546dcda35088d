#pragma once

#include <QString>

// The scratch folder ".backup_" in the private temporary directory, into which
// the private-data flows have the device backed up. It holds an unencrypted
// copy of the user's private data, so it is removed as soon as a flow no longer
// needs it, at quit and at the next launch.
namespace QNBackupFolder {

// "<temporary directory>.backup_" (not created); null without a temporary directory.
QString path();

// Removes it with everything in it, never following a link out of the
// temporary directory. True when nothing is left there.
bool remove();

}  // namespace QNBackupFolder
