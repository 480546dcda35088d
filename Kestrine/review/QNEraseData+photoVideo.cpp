#include "Kestrine/review/QNReviewGridPane.h"

void qnRegisterPane_photoVideo();

// Photos and videos of the camera roll, by day.
void qnRegisterPane_photoVideo() {
    QNEraseDataPaneRegistry::add(QStringLiteral("pveo"), [](QNEraseData& s) -> std::unique_ptr<QNEraseDataPane> {
        return std::make_unique<QNReviewGridPane>(
            s, QNReviewGridPane::Config{QStringLiteral("pveo"), QStringLiteral("photo"),
                                        QNReviewGridPane::Grid::Photos, true, true});
    });
}
