#pragma once

#include <QJsonArray>
#include <QString>

// Writes a device's private data in the device's own store layouts into a
// folder of domains ("<root>/HomeDomain/Library/SMS/sms.db", "<root>/MediaDomain/
// Library/SMS/Attachments/…", "<root>/AppDomain-<bundle id>/…"): messages with
// conversations and attachments, calendar, call history, browser history,
// cookies and cache, notes with attachments, and four chat apps with media.
namespace QNDemoPrivateData {

struct Options {
    int messages = 240;
    int conversations = 12;
    // Every text carries a unique marker ("[m17]", "[k3]" …) so that tests can
    // look for it in a file's bytes.
    bool markTexts = false;
    // The last few messages stay in "sms.db-wal", not yet in "sms.db".
    int walOnlyMessages = 0;
    // A trigger of the message store calls functions only the device has.
    bool deviceTriggers = true;
    // The layouts of other system versions: an sms.db without attributed
    // bodies and dated in seconds, a NoteStore without the newer title and
    // date columns, the browser's history and cookies in its app domain, and
    // LINE's older store in its app domain.
    bool otherLayouts = false;
};

bool writeDomains(const QString& domainsRoot, const Options& options, QString* error);

// The demo device: its domains get the data above (`messages` messages, up
// to 200,000), and several of the fragment apps are installed with data, some
// above 1 MiB in their caches; their entries are appended to `appList`
// (device.json "Apps"), their icons and data folders written under `appsRoot`.
bool writeDemoDevice(const QString& domainsRoot, const QString& appsRoot, int messages, QJsonArray* appList,
                     QString* error);

}  // namespace QNDemoPrivateData
