#include "Kestrine/shell/QNWarningBeforeDeletePanel.h"

#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/shell/NSControl+Utility.h"
#include "Kestrine/shell/NSFont+Utility.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "Kestrine/shell/QNSheetButtonStyle.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/core/Localization.h"
#include "platform/core/NamedImage.h"
#include "platform/widgets/SheetCodes.h"

#include "ui_QNWarningBeforeDeletePanel.h"

#include <QApplication>
#include <QLineEdit>

namespace {

// Where the word goes in the instruction text.
const QString kWordMarker = QStringLiteral("\"placeholder\"");

}  // namespace

QNWarningBeforeDeletePanel::QNWarningBeforeDeletePanel(const QString& caption, const QStringList& tooltips)
    : mStrCaption(caption), mArrayTooltips(tooltips), attachedColor(QNCommonUtilities::attachedColor()) {}

QNWarningBeforeDeletePanel::~QNWarningBeforeDeletePanel() {
    life_.reset();
    disconnected_.remove();
}

QWidget* QNWarningBeforeDeletePanel::loadWindow() {
    auto* w = new QWidget;
    ui_ = std::make_unique<Ui::QNWarningBeforeDeletePanel>();
    ui_->setupUi(w);
    mLabelCaption = ui_->mLabelCaption;
    mLabelTooltip1 = ui_->mLabelTooltip1;
    mLabelTooltip2 = ui_->mLabelTooltip2;
    mLabelTooltip3 = ui_->mLabelTooltip3;
    mLabelInput = ui_->mLabelInput;
    mTxtInput = ui_->mTxtInput;
    mBtnCancel = ui_->mBtnCancel;
    mBtnOK = ui_->mBtnOK;
    mBtnCancel->setAction([this](platform::Button*) { slotCancel(); });
    mBtnOK->setAction([this](platform::Button*) { slotConfirm(); });
    return w;
}

void QNWarningBeforeDeletePanel::windowDidLoad() {
    QNCommonUtilities::setWindowBackground(window(), QNCommonUtilities::winBackgroundColor());
    disconnected_ = platform::observeOnMainThread(QNPelmaraNotifications::kDeviceDisconnected, nullptr, life_,
                                                  [this](const platform::Notification&) { deviceDidDisconnectedEx(); });
    buildInterface();
}

void QNWarningBeforeDeletePanel::buildInterface() {
    // Caption.
    const QString caption = mStrCaption.isNull() ? QString("") : mStrCaption;
    window()->setWindowTitle(caption);
    NSControlUtility::updateTextColor_title_fontSize(mLabelCaption, QNCommonUtilities::textColor(), caption, 14);

    // Up to three warning lines; an absent or empty one keeps the label's text.
    platform::Label* lines[] = {mLabelTooltip1, mLabelTooltip2, mLabelTooltip3};
    for (int i = 0; i < 3; ++i) {
        if (i < mArrayTooltips.size())
            NSControlUtility::updateTextColor_title_fontSize(lines[i], attachedColor, mArrayTooltips.at(i), 12);
    }

    // Instruction naming the word, and the field where it is typed.
    const QString tooltips = platform::localizedString(QStringLiteral("delete.confirm.tooltips"));
    word_ = platform::localizedString(QStringLiteral("delete.confirm.placeholder"));
    const std::optional<platform::AttributedString> text =
        instructionText(tooltips, word_, NSFontUtility::newFont(mLabelInput->font(), 13));
    if (text) {
        mLabelInput->setSelectable(true);
        mLabelInput->setAllowsEditingTextAttributes(true);
        mLabelInput->setAttributedStringValue(*text);
        mLabelInput->setSelectable(false);

        mTxtInput->setPlaceholderText(word_);
        checksInput_ = true;
        connect(mTxtInput, &QLineEdit::textChanged, this, [this] { controlTextDidChange(); });
    }

    // The button images are the whole button face.
    mBtnCancel->setBordered(false);
    mBtnOK->setBordered(false);
    mBtnCancel->setImage(platform::namedPixmap(QStringLiteral("backErasePrivate")));
    NSControlUtility::updateTextColor_title_fontSize(
        mBtnCancel, attachedColor, platform::localizedString(QStringLiteral("cancel.title")), 12);
    mBtnOK->setEnabled(false);
    styleConfirmButton(false);
    // Return confirms (only while the word matches); Escape cancels.
    mBtnOK->setKeyEquivalent(QKeySequence(Qt::Key_Return));
    mBtnCancel->setKeyEquivalent(QKeySequence(Qt::Key_Escape));
}

void QNWarningBeforeDeletePanel::styleConfirmButton(bool enabled) {
    mBtnOK->setImage(platform::namedPixmap(enabled ? QStringLiteral("erasePrivateN") : QStringLiteral("erasePrivateD")));
    QNSheetButtonStyle::fill(mBtnOK, enabled ? QNSheetButtonStyle::primaryFill()
                                             : QApplication::palette().color(QPalette::Button));
    NSControlUtility::updateTextColor_title_fontSize(mBtnOK, enabled ? QColor(Qt::white) : attachedColor,
                                                     platform::localizedString(QStringLiteral("confirm.title")), 12);
}

std::optional<platform::AttributedString> QNWarningBeforeDeletePanel::instructionText(
    const QString& tooltips, const QString& word, const std::optional<QFont>& font) {
    const QStringList pieces = tooltips.split(kWordMarker);
    if (pieces.size() < 2 || word.isEmpty())
        return std::nullopt;
    platform::TextAttributes base;
    base.font = font;
    base.backgroundColor = QColor(Qt::transparent);
    base.alignment = platform::TextAlignment::Center;
    platform::TextAttributes plain = base;
    plain.foregroundColor = QColor(Qt::black);
    platform::TextAttributes marked = base;
    marked.foregroundColor = QNCommonUtilities::linkColor();

    platform::AttributedString text;
    text.append(pieces.at(0) + QLatin1Char('"'), plain);
    text.append(word, marked);
    text.append(QLatin1Char('"') + pieces.at(1), plain);
    return text;
}

bool QNWarningBeforeDeletePanel::typedWordMatches(const QString& typed, const QString& word) {
    return !word.isEmpty() && !typed.isEmpty() && typed.compare(word, Qt::CaseInsensitive) == 0;
}

void QNWarningBeforeDeletePanel::controlTextDidChange() {
    if (!checksInput_ || !mTxtInput || !mBtnOK)
        return;
    const bool matches = typedWordMatches(mTxtInput->text(), word_);
    if (matches == mBtnOK->isEnabled())
        return;
    mBtnOK->setEnabled(matches);
    styleConfirmButton(matches);
}

void QNWarningBeforeDeletePanel::slotConfirm() {
    endSheetOnParent(platform::kSheetReturnDone);
}

void QNWarningBeforeDeletePanel::slotCancel() {
    endSheetOnParent(platform::kSheetReturnBack);
}

void QNWarningBeforeDeletePanel::deviceDidDisconnectedEx() {
    slotCancel();
}
