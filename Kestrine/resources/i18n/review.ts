<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>ErasePrivateData</name>
    <message>
        <source>restoring.title</source>
        <translation>Keep the device connected and unlocked until it is back.</translation>
    </message>
    <message>
        <source>nextStep.title</source>
        <translation>Your device is restarting with the edited backup…</translation>
    </message>
    <message>
        <source>restorOK.title</source>
        <translation>The selected private data has been erased.</translation>
    </message>
    <message>
        <source>restorOK.tooltips</source>
        <translation>Your device is back. Unlock it to use it as before.</translation>
    </message>
    <message>
        <source>privateData.title</source>
        <translation>Private data found on your device</translation>
    </message>
    <message>
        <source>recDetected.text</source>
        <translation>records detected</translation>
    </message>
    <message>
        <source>eraseNow.title</source>
        <translation>Erase now</translation>
    </message>
    <message>
        <source>eraseFailed.title</source>
        <translation>The private data could not be erased</translation>
    </message>
    <message>
        <source>eraseFailed.text</source>
        <translation>The backup could not be changed, so nothing was restored to the device. Keep the device connected and try again.</translation>
    </message>
    <message>
        <source>selectAll.text</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>title.text</source>
        <translation>Title:</translation>
    </message>
    <message>
        <source>note.text</source>
        <translation>Note:</translation>
    </message>
    <message>
        <source>note.detail.text</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>note.time.text</source>
        <translation>Modified:</translation>
    </message>
    <message>
        <source>private.message.title</source>
        <translation>Messages</translation>
    </message>
    <message>
        <source>private.calReminder.title</source>
        <translation>Calendar &amp; Reminders</translation>
    </message>
    <message>
        <source>private.callHistory.title</source>
        <translation>Call History</translation>
    </message>
    <message>
        <source>private.safariCookie.title</source>
        <translation>Safari Cookies</translation>
    </message>
    <message>
        <source>private.safariCache.title</source>
        <translation>Safari Cache</translation>
    </message>
    <message>
        <source>private.safariHistory.title</source>
        <translation>Safari History</translation>
    </message>
    <message>
        <source>private.photoVideo.title</source>
        <translation>Photos &amp; Videos</translation>
    </message>
    <message>
        <source>private.note.title</source>
        <translation>Notes</translation>
    </message>
    <message>
        <source>private.msgAttachment.title</source>
        <translation>Message Attachments</translation>
    </message>
    <message>
        <source>private.kik.title</source>
        <translation>Kik</translation>
    </message>
    <message>
        <source>private.viber.title</source>
        <translation>Viber</translation>
    </message>
    <message>
        <source>private.line.title</source>
        <translation>LINE</translation>
    </message>
    <message>
        <source>private.whatsApp.title</source>
        <translation>WhatsApp</translation>
    </message>
    <message>
        <source>private.weChat.title</source>
        <translation>WeChat</translation>
    </message>
    <message>
        <source>msg.to.text</source>
        <translation>Conversation with:</translation>
    </message>
    <message>
        <source>wholeKind.text</source>
        <translation>The records of %1 are not listed one by one here. Tick %1 in the list to erase all of them.</translation>
    </message>
</context>
<context>
    <name>TableViewLocal</name>
    <message>
        <source>colTitle</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>privateSafariHistory.colURL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>privateCalReminder.colLocation</source>
        <translation>Location</translation>
    </message>
    <message>
        <source>privateCalReminder.colStart</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>privateCalReminder.colEnd</source>
        <translation>End</translation>
    </message>
    <message>
        <source>privateCallHistory.colName</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>privateCallHistory.colPhoneNumber</source>
        <translation>Phone number</translation>
    </message>
    <message>
        <source>privateCallHistory.colDate</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>privateCallHistory.colType</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>privateCallHistory.colTime</source>
        <translation>Duration</translation>
    </message>
</context>
</TS>
