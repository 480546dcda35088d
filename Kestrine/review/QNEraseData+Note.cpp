#include "Kestrine/review/QNFlatListPane.h"

#include "Kestrine/shell/QNCommonUtilities.h"
#include "platform/core/Localization.h"
#include "platform/core/MainThreadObserver.h"
#include "platform/media/ImageCache.h"

#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

void qnRegisterPane_Note();

namespace {
class NotePane : public QNFlatListPane {
public:
    explicit NotePane(QNEraseData& s) : QNFlatListPane(s, QStringLiteral("nt"), {{"title", "colTitle", 300}}, false) {}
    QString cellText(const QNBackupRecord& r, const QString& col) const override {
        return col == "title" ? r.stringValue(QStringLiteral("groupTitle")) : QString();
    }
    void awakeFromNib() override {
        QNFlatListPane::awakeFromNib();
        auto* form = new QFormLayout;
        labelNoteTime_ = new QLabel;
        labelNoteTime_->setObjectName(QStringLiteral("labelNoteTime"));
        labelNoteTitle_ = new QLabel;
        labelNoteTitle_->setObjectName(QStringLiteral("labelNoteTitle"));
        labelNoteTime_->setTextFormat(Qt::PlainText);
        labelNoteTitle_->setTextFormat(Qt::PlainText);
        // Captions in black, as the pane's own texts.
        const auto caption = [](const char* name, const char* key) {
            auto* label = new QLabel(platform::localizedString(QString::fromLatin1(key), QStringLiteral("ErasePrivateData")));
            label->setObjectName(QString::fromLatin1(name));
            label->setTextFormat(Qt::PlainText);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, Qt::black);
            label->setPalette(palette);
            return label;
        };
        QLabel* detail = caption("labelNoteDetailText", "note.detail.text");
        QFont bold = detail->font();
        bold.setBold(true);
        detail->setFont(bold);
        paneLayout()->addWidget(detail);
        form->addRow(caption("labelNoteTimeText", "note.time.text"), labelNoteTime_);
        form->addRow(caption("labelNoteTitleText", "title.text"), labelNoteTitle_);
        paneLayout()->addLayout(form);
        paneLayout()->addWidget(caption("labelNoteNoteText", "note.text"));
        noteTextView_ = new QTextBrowser;
        noteTextView_->setObjectName(QStringLiteral("noteTextView"));
        noteTextView_->setReadOnly(true);
        noteTextView_->setMaximumHeight(200);
        paneLayout()->addWidget(noteTextView_);
    }
    void selectionDidChange(platform::TableView* table) override {
        shown_ = platform::makeLifeToken();
        const QNBackupRecordRef r = recordAt(table->selectedRow());
        const QString date = r ? r->stringValue(QStringLiteral("groupModifyDate")) : QString();
        labelNoteTime_->setText(date.section(QLatin1Char(' '), 0, 0));
        const QString title = r ? r->stringValue(QStringLiteral("groupTitle")) : QString();
        labelNoteTitle_->setText(title);
        noteTextView_->clear();
        if (!r)
            return;
        QTextCursor cursor(noteTextView_->document());
        if (!title.isEmpty())
            cursor.insertText(title + QStringLiteral("\n\n"));
        const auto parts = r->value(QStringLiteral("backupNoteParts")).value<QNBackupRecordList>();
        QStringList paths;
        for (const auto& part : parts) {
            if (!part || part->value(QStringLiteral("parentAttachment")).isValid())
                continue;
            const QString path = part->stringValue(QStringLiteral("thumbFilePath"));
            if (!path.isEmpty())
                paths << path;
        }
        // The pictures are decoded off the main thread and added below the
        // text in their order once all have answered, if the note is still
        // the one shown.
        if (paths.isEmpty())
            return;
        auto images = std::make_shared<QList<QImage>>(paths.size());
        auto left = std::make_shared<qsizetype>(paths.size());
        const std::weak_ptr<const void> shown(shown_);
        for (qsizetype i = 0; i < paths.size(); ++i)
            pictures_.request(paths.at(i), [this, shown, images, left, i](const QImage& image) {
                if (shown.expired())
                    return;
                (*images)[i] = image;
                if (--*left == 0)
                    insertPictures(*images);
            });
    }
    void updateUI_checkAll(bool all) override {
        for (const auto& r : records())
            r->setIsSelected(all);
        reloadData();
    }

private:
    void insertPictures(const QList<QImage>& images) {
        if (!noteTextView_)
            return;
        QTextCursor cursor(noteTextView_->document());
        cursor.movePosition(QTextCursor::End);
        int n = 0;
        for (const QImage& image : images) {
            if (image.isNull())
                continue;
            const QUrl name(QStringLiteral("note-image-%1").arg(n++));
            noteTextView_->document()->addResource(QTextDocument::ImageResource, name, image);
            cursor.insertImage(name.toString());
            cursor.insertText(QStringLiteral("\n\n"));
        }
    }

    QPointer<QLabel> labelNoteTime_;
    QPointer<QLabel> labelNoteTitle_;
    QPointer<QTextBrowser> noteTextView_;
    // Pictures fit into 240 pixels; the note shown now (answers for an
    // earlier one are dropped).
    platform::media::ImageCache pictures_{32ll * 1024 * 1024, 240, platform::media::ImageCache::Scale::Fit};
    platform::LifeToken shown_;
};
}  // namespace

void qnRegisterPane_Note() {
    QNEraseDataPaneRegistry::add(QStringLiteral("nt"), [](QNEraseData& s) -> std::unique_ptr<QNEraseDataPane> {
        return std::make_unique<NotePane>(s);
    });
}
