<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>quickScan.title</source>
        <translation>Quick Scan</translation>
    </message>
    <message>
        <source>checkUpdates.menuTitle</source>
        <translation></translation>
    </message>
</context>
<context>
    <name>TableViewLocal</name>
    <message>
        <source>quickScan.title</source>
        <translation>Quick scan (table)</translation>
    </message>
</context>
</TS>
