#pragma once

#include "platform/core/MainThreadObserver.h"
#include "platform/core/NotificationCenter.h"
#include "platform/widgets/WindowController.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <QLineEdit>
#include "platform/widgets/Button.h"
#include "platform/widgets/Label.h"
namespace Ui { class QNWarningBeforeDeletePanel; }

// Confirm-by-typing sheet: a caption, up to three warning lines, and a Confirm
// button that is enabled only while the localised confirmation word is typed.
// Ends with -1000 (Confirm) or -1001 (Cancel, device gone).
class QNWarningBeforeDeletePanel : public platform::WindowController {
    Q_OBJECT
public:
    QNWarningBeforeDeletePanel(const QString& caption, const QStringList& tooltips);
    ~QNWarningBeforeDeletePanel() override;

    void slotConfirm();
    void slotCancel();
    // Re-checks the typed word (on every change of mTxtInput).
    void controlTextDidChange();

    // The typed text confirms when both are non-empty and equal ignoring case;
    // spaces count (no trimming).
    static bool typedWordMatches(const QString& typed, const QString& word);
    // The instruction with the word put where the text marks it ("placeholder"
    // in double quotes): the text before, the word, the text after (pieces
    // after a second marker are dropped). nullopt without a marker or a word.
    static std::optional<platform::AttributedString> instructionText(const QString& tooltips, const QString& word,
                                                                     const std::optional<QFont>& font);

    QString mStrCaption;
    QStringList mArrayTooltips;
    QColor attachedColor;

    // Outlets (valid once the window is loaded).
    QPointer<platform::Label> mLabelCaption;
    QPointer<platform::Label> mLabelTooltip1;
    QPointer<platform::Label> mLabelTooltip2;
    QPointer<platform::Label> mLabelTooltip3;
    QPointer<platform::Label> mLabelInput;
    QPointer<QLineEdit> mTxtInput;
    QPointer<platform::Button> mBtnCancel;
    QPointer<platform::Button> mBtnOK;

protected:
    QWidget* loadWindow() override;
    void windowDidLoad() override;

private:
    // Main-thread side of the "dddd" observation.
    void deviceDidDisconnectedEx();
    void buildInterface();
    void styleConfirmButton(bool enabled);

    platform::LifeToken life_ = platform::makeLifeToken();
    std::unique_ptr<Ui::QNWarningBeforeDeletePanel> ui_;
    platform::Observation disconnected_;
    QString word_;
    bool checksInput_ = false;
};
