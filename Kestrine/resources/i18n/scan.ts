<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>scaniPhoneNow.title</source>
        <translation>Scanning your device…</translation>
    </message>
    <message>
        <source>scaniPhoneNow.toolTips</source>
        <translation>Keep the device connected. This may take a few minutes, depending on how much is stored on it.</translation>
    </message>
    <message>
        <source>stop.title</source>
        <translation>Stop</translation>
    </message>
</context>
</TS>
