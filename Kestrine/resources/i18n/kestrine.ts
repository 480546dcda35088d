<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>mainWindow.title</source>
        <translation>Kestrine</translation>
    </message>
    <message>
        <source>menu.application.title</source>
        <translation>Kestrine</translation>
    </message>
    <message>
        <source>menu.quit.title</source>
        <translation>Quit Kestrine</translation>
    </message>
    <message>
        <source>checkUpdates.menuTitle</source>
        <translation>Check for Updates…</translation>
    </message>
    <message>
        <source>quickCleanMobile.title</source>
        <translation>Free Up Space on Your Device</translation>
    </message>
    <message>
        <source>quickCleanMobile.toolTips</source>
        <translation>Quick Scan measures junk files, temporary files, photos, large files and apps in one go, so you can free up space category by category.</translation>
    </message>
    <message>
        <source>junkFiles.title</source>
        <translation>Junk Files</translation>
    </message>
    <message>
        <source>tempFiles.title</source>
        <translation>Temp Files</translation>
    </message>
    <message>
        <source>photos.title</source>
        <translation>Photos</translation>
    </message>
    <message>
        <source>largeFiles.title</source>
        <translation>Large Files</translation>
    </message>
    <message>
        <source>apps.title</source>
        <translation>Apps</translation>
    </message>
    <message>
        <source>quickScan.title</source>
        <translation>Quick Scan</translation>
    </message>
    <message>
        <source>devNotRecognized.text</source>
        <translation>Device connected but not recognised?</translation>
    </message>
    <message>
        <source>connectDev2PC.text</source>
        <translation>Connect your device to this computer</translation>
    </message>
    <message>
        <source>connectDev2PC.note.text</source>
        <translation>Before you connect</translation>
    </message>
    <message>
        <source>connectDev2PC.note1.text</source>
        <translation>Use a working USB cable, ideally the one that came with your device, and unlock the device first.</translation>
    </message>
    <message>
        <source>connectDev2PC.note2.text</source>
        <translation>When the device asks whether to trust this computer, tap Trust and enter your passcode.</translation>
    </message>
    <message>
        <source>connectingDev.text</source>
        <translation>Connecting to your device…</translation>
    </message>
    <message>
        <source>devTrust.title</source>
        <translation>Trust This Computer</translation>
    </message>
    <message>
        <source>devTrust.tooltips</source>
        <translation>Your device has to trust this computer before Kestrine can read its storage.</translation>
    </message>
    <message>
        <source>devTrustStep.title</source>
        <translation>On your device:</translation>
    </message>
    <message>
        <source>devTrustStep1.text</source>
        <translation>1. Unlock the screen and look for the prompt “Trust This Computer?”.</translation>
    </message>
    <message>
        <source>devTrustStep2.text</source>
        <translation>2. Tap Trust and enter your passcode. Kestrine continues by itself.</translation>
    </message>
    <message>
        <source>back.title</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>devicenotrecognized.title</source>
        <translation>Your device is not recognised</translation>
    </message>
    <message>
        <source>devicenotrecognized.unplug.title</source>
        <translation>Unplug the USB cable, unlock your device and plug it in again. If that does not help, try another USB port or another cable.</translation>
    </message>
    <message>
        <source>devicenotrecognized.check.title</source>
        <translation>Make sure the device shows the prompt “Trust This Computer?” and tap Trust. If you tapped Don’t Trust earlier, unplug the device and connect it again.</translation>
    </message>
    <message>
        <source>devicenotrecognized.itunes.title</source>
        <translation>Quit other programs that sync with the device, such as iTunes, then restart the device and this computer.</translation>
    </message>
    <message>
        <source>total.text</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>used.text</source>
        <translation>Used</translation>
    </message>
    <message>
        <source>free.text</source>
        <translation>Available</translation>
    </message>
    <message>
        <source>syncAppWarning.text</source>
        <translation>iTunes was closed because it takes hold of the device while it syncs, which keeps Kestrine from working with it. Please leave iTunes closed while you use Kestrine.</translation>
    </message>
</context>
</TS>
