#include "Kestrine/review/QNReviewGridPane.h"

void qnRegisterPane_NoteAttach();

namespace {
// Note attachments have no row in the data-type list, so this pane never
// lists a record: its grid has no rows and it reports nothing selected. The
// attachments go with the notes that hold them; one never shown is never
// erased on its own.
class NoteAttachPane : public QNReviewGridPane {
public:
    explicit NoteAttachPane(QNEraseData& s)
        : QNReviewGridPane(s, Config{QStringLiteral("ntAtt"), QStringLiteral("noteAttach"),
                                     QNReviewGridPane::Grid::Attachments, false, false}) {
        if (auto groups = s.dataSource()->dateGroups(QStringLiteral("ntAtt")))
            for (const auto& g : *groups)
                for (const auto& r : g->data)
                    if (r)
                        r->setIsSelected(false);
    }
};
}  // namespace

void qnRegisterPane_NoteAttach() {
    QNEraseDataPaneRegistry::add(QStringLiteral("ntAtt"), [](QNEraseData& s) -> std::unique_ptr<QNEraseDataPane> {
        return std::make_unique<NoteAttachPane>(s);
    });
}
