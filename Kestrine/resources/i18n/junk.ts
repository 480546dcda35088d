<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>junk.tooltips</source>
        <translation>These files are left behind on your device and can be removed safely. Tick the kinds you want to clean and click Remove.</translation>
    </message>
    <message>
        <source>junk.diagnosticData.title</source>
        <translation>Diagnostic data</translation>
    </message>
    <message>
        <source>junk.diagnosticData.tooltips</source>
        <translation>Crash and diagnostic reports the device keeps after apps or the system stop unexpectedly.</translation>
    </message>
    <message>
        <source>junk.downloadTemp.title</source>
        <translation>Download leftovers</translation>
    </message>
    <message>
        <source>junk.downloadTemp.tooltips</source>
        <translation>Parts of downloads that were interrupted or never finished.</translation>
    </message>
    <message>
        <source>junk.userStorages.title</source>
        <translation>User storage leftovers</translation>
    </message>
    <message>
        <source>junk.userStorages.tooltips</source>
        <translation>Temporary files that apps left in the device's general storage.</translation>
    </message>
    <message>
        <source>junk.photoCaches.title</source>
        <translation>Photo caches</translation>
    </message>
    <message>
        <source>junk.photoCaches.tooltips</source>
        <translation>Cached previews of synced photos; the device rebuilds them when needed.</translation>
    </message>
    <message>
        <source>junk.syncFiles.title</source>
        <translation>Failed sync files</translation>
    </message>
    <message>
        <source>junk.syncFiles.tooltips</source>
        <translation>Media files of syncs that did not complete.</translation>
    </message>
    <message>
        <source>remove.title</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>export.title</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>open.title</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>selectAll.title</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>junkDetail.fileName.title</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>junkDetail.fileSize.title</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>succeeded.text</source>
        <translation>Succeeded</translation>
    </message>
    <message>
        <source>failed.text</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>count.text</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>exportFolder.openFailed.text</source>
        <translation>The export folder could not be opened</translation>
    </message>
    <message>
        <source>exportFolder.openFailed.info</source>
        <translation>No file manager answered. The exported files are in %1</translation>
    </message>
</context>
</TS>
