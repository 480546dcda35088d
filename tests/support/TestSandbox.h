#pragma once

class QTemporaryDir;

// Points the temporary folder (TMPDIR, created), the settings
// (XDG_CONFIG_HOME) and the data folder (XDG_DATA_HOME) into `sandbox`, so
// that a test run touches nothing of the user's. Call before the application
// object exists. False when the sandbox could not be made.
bool enterTestSandbox(const QTemporaryDir& sandbox);
