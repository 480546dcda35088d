<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>scan.title</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>stop.title</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>backupEncrypt.tooltips</source>
        <translation>Backups of this device are encrypted. Enter the backup password to go on; encryption is turned back on when you are done.</translation>
    </message>
    <message>
        <source>invalidPWD.text</source>
        <translation>The password is not right. Please try again.</translation>
    </message>
    <message>
        <source>backupFailureWarning.text</source>
        <translation>The device could not be backed up. Keep it connected and unlocked, and try again.</translation>
    </message>
    <message>
        <source>error.text</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>ErasePrivateData</name>
    <message>
        <source>erasePrivateData.title</source>
        <translation>Erase Private Data</translation>
    </message>
    <message>
        <source>erasePrivateData.tooltips</source>
        <translation>Scan finds messages, call history, notes, photos, browsing data and chats on your device, so that you can choose what to erase for good.</translation>
    </message>
    <message>
        <source>note.text</source>
        <translation>Note:</translation>
    </message>
</context>
</TS>
