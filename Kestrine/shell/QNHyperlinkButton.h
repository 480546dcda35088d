#pragma once

#include "platform/widgets/Button.h"

// A borderless button drawn as an underlined link, with the pointing-hand
// cursor. Its click keeps the action the interface file gives it.
// In .ui files: a promoted QPushButton, header "Kestrine/shell/QNHyperlinkButton.h".
class QNHyperlinkButton : public platform::Button {
    Q_OBJECT
public:
    explicit QNHyperlinkButton(QWidget* parent = nullptr);

    // Borderless, flat, pointing-hand cursor (run by the constructor).
    void awakeFromNib();
    // For a non-empty title: the plain title, and an attributed title of the
    // whole text underlined in the system font and the link colour.
    void installInternalClick(const QString& title);
};
