<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>1ClickFreeUp.title</source>
        <translation>Free Up Space</translation>
    </message>
    <message>
        <source>eraseAllData.title</source>
        <translation>Erase All Data</translation>
    </message>
    <message>
        <source>erasePrivateData.title</source>
        <translation>Private Data</translation>
    </message>
    <message>
        <source>erasePrivateFragments.title</source>
        <translation>App Fragments</translation>
    </message>
    <message>
        <source>tempFiles.tooltips</source>
        <translation>Temporary files are cleaned with the junk files.</translation>
    </message>
    <message>
        <source>delete.confirm.tooltips</source>
        <translation>Type "placeholder" in the box below to confirm.</translation>
    </message>
    <message>
        <source>delete.confirm.placeholder</source>
        <translation>DELETE</translation>
    </message>
    <message>
        <source>confirm.title</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>cancel.title</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>findiPhoneWarning.text</source>
        <translation>Find My iPhone is turned on. Turn it off on the device (Settings &gt; your name &gt; Find My) and try again.</translation>
    </message>
    <message>
        <source>findiPhoneHow.text</source>
        <translation>How do I turn off Find My iPhone?</translation>
    </message>
    <message>
        <source>findiPhoneStillAppear.text</source>
        <translation>Still see this message after turning it off?</translation>
    </message>
    <message>
        <source>findiPhone.tryAgain.text</source>
        <translation>Try Again</translation>
    </message>
    <message>
        <source>restoring.title</source>
        <translation>Your device is restarting. Keep it connected until it is back.</translation>
    </message>
    <message>
        <source>nextStep.title</source>
        <translation>Erasing your device...</translation>
    </message>
    <message>
        <source>restorOK.title</source>
        <translation>All data has been erased.</translation>
    </message>
    <message>
        <source>restorOK.tooltips</source>
        <translation>Follow the steps on the device to set it up again.</translation>
    </message>
    <message>
        <source>done.title</source>
        <translation>Done</translation>
    </message>
</context>
<context>
    <name>EraseAllData</name>
    <message>
        <source>eraseAllData.title</source>
        <translation>Erase All Data</translation>
    </message>
    <message>
        <source>eraseAllData.tooltips</source>
        <translation>Everything on the device is erased for good: photos, messages, contacts, apps and settings. The device restarts as new.</translation>
    </message>
    <message>
        <source>erase.title</source>
        <translation>Erase</translation>
    </message>
    <message>
        <source>error.text</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>eraseAllData.warning1beforeerase</source>
        <translation>All content and settings on the device will be erased.</translation>
    </message>
    <message>
        <source>eraseAllData.warning2beforeerase</source>
        <translation>Erased data cannot be recovered.</translation>
    </message>
    <message>
        <source>eraseAllData.warning3beforeerase</source>
        <translation>Keep the device connected until it has restarted.</translation>
    </message>
</context>
<context>
    <name>ErasePrivateData</name>
    <message>
        <source>disableFindiPhone.part1.text</source>
        <translation>Turn off Find My iPhone on the device before you erase it. </translation>
    </message>
    <message>
        <source>disableFindiPhone.part2.text</source>
        <translation>Learn how</translation>
    </message>
    <message>
        <source>disableFindiPhone.part3.text</source>
        <translation>.</translation>
    </message>
</context>
<context>
    <name>profile</name>
    <message>
        <source>url.disableFindMyIphone</source>
        <translation>https://support.example.com/find-my/turn-off</translation>
    </message>
    <message>
        <source>url.findMyiPhoneHow</source>
        <translation>https://support.example.com/find-my/turn-off</translation>
    </message>
    <message>
        <source>url.findMyiPhoneStillAppear</source>
        <translation>https://support.example.com/find-my/still-on</translation>
    </message>
</context>
</TS>
