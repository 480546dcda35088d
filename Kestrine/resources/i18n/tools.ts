<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>succeed.text</source>
        <translation>Uninstalled successfully</translation>
    </message>
    <message>
        <source>delete.title</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>all.title</source>
        <translation>All</translation>
    </message>
    <message>
        <source>clean.Title</source>
        <translation>Clean</translation>
    </message>
    <message>
        <source>moreCanFreeUp.text</source>
        <translation>more can be freed up</translation>
    </message>
    <message>
        <source>hasBeenReleased.text</source>
        <translation>has been freed</translation>
    </message>
    <message>
        <source>quickScan.total.text</source>
        <translation>Still to free</translation>
    </message>
    <message>
        <source>quickScan.release.text</source>
        <translation>Freed so far</translation>
    </message>
</context>
<context>
    <name>TableViewLocal</name>
    <message>
        <source>devApps.colApp</source>
        <translation>App</translation>
    </message>
    <message>
        <source>devApps.colVersion</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>colSize</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>devLargeFiles.colThumbnail</source>
        <translation>Thumbnail</translation>
    </message>
    <message>
        <source>devLargeFiles.colName</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>devLargeFiles.colFormat</source>
        <translation>Format</translation>
    </message>
</context>
</TS>
