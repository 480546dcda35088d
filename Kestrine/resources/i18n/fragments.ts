<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>ErasePrivateFragments</name>
    <message>
        <source>erasePrivateFragments.title</source>
        <translation>Erase App Fragments</translation>
    </message>
    <message>
        <source>erasePrivateFragments.tooltips</source>
        <translation>Scan measures the caches and leftovers that chat, social and media apps keep on your device and offers the apps whose data has grown since the last erase.</translation>
    </message>
    <message>
        <source>privateFragment.title</source>
        <translation>Apps whose data has grown since the last erase are ticked. Erase now restores the fresh backup, which leaves the apps' caches behind, and restarts the device.</translation>
    </message>
    <message>
        <source>restoring.title</source>
        <translation>Keep the device connected until it has restarted and is unlocked.</translation>
    </message>
    <message>
        <source>nextStep.title</source>
        <translation>Your device is restarting without the apps' caches…</translation>
    </message>
    <message>
        <source>restorOK.title</source>
        <translation>The app fragments have been erased.</translation>
    </message>
    <message>
        <source>restorOK.tooltips</source>
        <translation>Your device is back. The apps keep their accounts and documents; unlock the device to use it as before.</translation>
    </message>
</context>
</TS>
