#pragma once

class QTemporaryDir;

// Points the temporary folder (TMPDIR, created), the settings
// (XDG_CONFIG_HOME), the data folder (XDG_DATA_HOME) and the user's
// Documents and Pictures folders into `sandbox`, so that a test run touches
// nothing of the user's. Call before the application
// object exists. False when the sandbox could not be made.
bool enterTestSandbox(const QTemporaryDir& sandbox);
