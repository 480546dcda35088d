/*
 * Ties the "msgAtt" key to a factory that makes a plain QNReviewGridPane in Attachments mode, set
 * up through its Config alone, with no subclass.
 */
#include "Kestrine/review/QNReviewGridPane.h"

void qnRegisterPane_MessageAttach();

// Pictures, videos and files sent in messages, by day.
void qnRegisterPane_MessageAttach() {
    QNEraseDataPaneRegistry::add(QStringLiteral("msgAtt"), [](QNEraseData& s) -> std::unique_ptr<QNEraseDataPane> {
        return std::make_unique<QNReviewGridPane>(
            s, QNReviewGridPane::Config{QStringLiteral("msgAtt"), QStringLiteral("msgAttach"),
                                        QNReviewGridPane::Grid::Attachments, true, true});
    });
}
