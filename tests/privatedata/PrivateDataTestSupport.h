#pragma once

#include "Kestrine/interfaces/QNBackupRecord.h"
#include "platform/core/Dispatch.h"
#include "platform/widgets/Alert.h"
#include "tests/support/MainLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

namespace privatedata_test {

// A record of one kind with the given getters.
inline std::shared_ptr<QNBackupRecord> record(const QString& kind, const QVariantMap& values) {
    return std::make_shared<QNBackupRecord>(kind, values);
}

// Records alerts instead of showing them. The password prompt (the alert
// with an accessory view) is answered by typing the scripted entries into
// its field one after the other and confirming each with Return.
class ScriptedAlerts : public platform::AlertPresenter {
public:
    struct Shown {
        platform::AlertStyle style;
        QString messageText;
        QString informativeText;
        QStringList buttons;
        bool prompt;
    };

    ScriptedAlerts() { platform::AlertPresenter::setShared(this); }
    ~ScriptedAlerts() override { platform::AlertPresenter::setShared(nullptr); }

    QStringList typed;                           // entries for the next prompts
    std::function<void(QLineEdit*)> confirm;     // confirms the field (Return)
    QList<Shown> shown;

    int promptCount() const {
        int n = 0;
        for (const Shown& s : shown)
            n += s.prompt ? 1 : 0;
        return n;
    }
    QList<Shown> plainAlerts() const {
        QList<Shown> out;
        for (const Shown& s : shown)
            if (!s.prompt)
                out << s;
        return out;
    }

    int runModal(const platform::Alert& alert, QWidget*) override {
        const bool prompt = alert.accessoryView != nullptr;
        shown.append({alert.style, alert.messageText, alert.informativeText, alert.buttons, prompt});
        if (!prompt)
            return 0;
        auto* field = alert.accessoryView->findChild<QLineEdit*>();
        while (field && !typed.isEmpty()) {
            field->setText(typed.takeFirst());
            if (confirm)
                confirm(field);
            // A right password closes the prompt (a queued click of its button).
            if (closesPrompt && closesPrompt())
                break;
        }
        return 0;
    }
    std::function<bool()> closesPrompt;
};

}  // namespace privatedata_test
