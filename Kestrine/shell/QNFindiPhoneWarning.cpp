#include "Kestrine/shell/QNFindiPhoneWarning.h"

#include "Kestrine/interfaces/QNPelmaraNotifications.h"
#include "Kestrine/shell/NSControl+Utility.h"
#include "Kestrine/shell/NSFont+Utility.h"
#include "Kestrine/shell/QNCommonUtilities.h"
#include "Kestrine/shell/QNHyperLinkString.h"
#include "Kestrine/shell/QNSheetButtonStyle.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/core/Localization.h"
#include "platform/widgets/SheetCodes.h"

#include "ui_QNFindiPhoneWarning.h"

#include <QCloseEvent>
#include <QUrl>

namespace {

// Fills a link field: it stays selectable, so the link can be clicked.
void setLink(platform::Label* field, const QString& text, const QString& urlKey, const std::optional<QFont>& font) {
    if (!field)
        return;
    const QUrl url(platform::localizedString(urlKey, QStringLiteral("profile")));
    field->setEditable(true);
    field->setSelectable(true);
    field->setAllowsEditingTextAttributes(true);
    platform::AttributedString link = QNHyperLinkString::hyperlinkFromString_withURL_font(text, url, font);
    // Placed as the field is aligned in the interface file.
    platform::TextAttributes placement;
    placement.alignment = field->textAlignment();
    link.addAttributes(placement);
    field->setAttributedStringValue(link);
    field->setEditable(false);
}

}  // namespace

QNFindiPhoneWarning::QNFindiPhoneWarning() {
    // Heard from creation on, before the window loads; may come on any thread.
    disconnected_ = platform::observeOnMainThread(QNPelmaraNotifications::kDeviceDisconnected, nullptr, life_,
                                                  [this](const platform::Notification&) { deviceDidDisconnectedEx(); });
}

QNFindiPhoneWarning::~QNFindiPhoneWarning() {
    life_.reset();
    disconnected_.remove();
}

QWidget* QNFindiPhoneWarning::loadWindow() {
    auto* w = new QWidget;
    ui_ = std::make_unique<Ui::QNFindiPhoneWarning>();
    ui_->setupUi(w);
    imgFindiPhone = ui_->imgFindiPhone;
    txtTooltip = ui_->txtTooltip;
    txtFindIPhoneLink = ui_->txtFindIPhoneLink;
    txtFindiPhoneToolTips = ui_->txtFindiPhoneToolTips;
    btnTryAgain = ui_->btnTryAgain;
    btnCancel = ui_->btnCancel;
    btnTryAgain->setAction([this](platform::Button*) { slotTryAgain(); });
    btnCancel->setAction([this](platform::Button*) { slotCancel(); });
    return w;
}

void QNFindiPhoneWarning::windowDidLoad() {
    QWidget* w = window();
    QNCommonUtilities::setWindowBackground(w, QNCommonUtilities::winBackgroundColor());
    // The window's own close button ends the sheet like Cancel.
    w->installEventFilter(this);

    txtTooltip->setSelectable(false);
    txtTooltip->setEditable(false);
    QFont system = w->font();
    NSControlUtility::updateText_font(txtTooltip, platform::localizedString(QStringLiteral("findiPhoneWarning.text")),
                                      NSFontUtility::newFont(system, 16));

    const std::optional<QFont> linkFont = NSFontUtility::newFont(txtFindIPhoneLink->font(), 13);
    setLink(txtFindIPhoneLink, platform::localizedString(QStringLiteral("findiPhoneHow.text")),
            QStringLiteral("url.findMyiPhoneHow"), linkFont);
    setLink(txtFindiPhoneToolTips, platform::localizedString(QStringLiteral("findiPhoneStillAppear.text")),
            QStringLiteral("url.findMyiPhoneStillAppear"), linkFont);
    txtFindiPhoneToolTips->setHidden(true);

    QNSheetButtonStyle::fill(btnTryAgain, QNSheetButtonStyle::primaryFill());
    NSControlUtility::updateTextColor_title_fontSize(
        btnTryAgain, QColor(Qt::white), platform::localizedString(QStringLiteral("findiPhone.tryAgain.text")), 12);
    NSControlUtility::updateTextColor_title_fontSize(btnCancel, QColor::fromRgbF(0.6, 0.6, 0.6, 1.0),
                                                     platform::localizedString(QStringLiteral("cancel.title")), 12);
    btnCancel->setKeyEquivalent(QKeySequence(Qt::Key_Escape));
}

bool QNFindiPhoneWarning::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::Close) {
        if (isSheet()) {
            event->ignore();
            slotClosefromBtnClose();
            return true;
        }
    }
    return platform::WindowController::eventFilter(watched, event);
}

void QNFindiPhoneWarning::slotTryAgain() {
    closeMyWindow(platform::kSheetReturnContinue);
}

void QNFindiPhoneWarning::slotCancel() {
    closeMyWindow(platform::kSheetReturnBack);
}

void QNFindiPhoneWarning::slotClosefromBtnClose() {
    closeMyWindow(platform::kSheetReturnBack);
}

void QNFindiPhoneWarning::closeMyWindow(int code) {
    endSheetOnParent(code);
}

void QNFindiPhoneWarning::deviceDidDisconnectedEx() {
    slotClosefromBtnClose();
}
