#pragma once

// Puts the private-data sheets into the launcher's registry
// (QNPrivateDataSheetFactories) and starts what keeps the device's backup
// encryption. Once at start-up, on the main thread.
namespace QNPrivateDataSheetsInstaller {
void install();
}
