#pragma once

#include "platform/widgets/Control.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>

// The text inside a text bubble: drawn wrapped by the same layout that
// measures a message's height (QNPrivateAppUtility), so no line is ever cut.
class QNMessageTextField : public QWidget, public platform::Control {
public:
    explicit QNMessageTextField(QWidget* parent = nullptr);

    QWidget* controlWidget() override { return this; }
    QFont controlFont() const override { return font(); }
    void setControlFont(const QFont& font) override;
    platform::TextAlignment textAlignment() const override { return platform::TextAlignment::Left; }
    void setTextAlignment(platform::TextAlignment) override {}
    QString stringValue() const override { return text_; }
    void setStringValue(const QString& value) override;
    platform::AttributedString attributedStringValue() const override;
    void setAttributedStringValue(const platform::AttributedString& value) override;

    QColor textColor() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_{Qt::black};
    std::optional<platform::AttributedString> attributed_;
};

// The bubble of a text message: a rounded, coloured rectangle with the text
// 8 points inside it on every side, sized from the shared bubble width and
// the text-height measure so that the bubble and its row agree.
class QNPaddingTextField : public QWidget {
public:
    explicit QNPaddingTextField(QWidget* parent = nullptr);
    explicit QNPaddingTextField(const QRectF& frame, QWidget* parent = nullptr);

    // Sizes the view for the text (280 wide; 16 high for an empty text) and
    // shows it. A null text clears the field, so a reused bubble never keeps
    // an earlier message's text.
    void setContentString(const QString& text);
    QNMessageTextField* textField() const { return textField_; }

    bool isTextBgColorDisabled() const { return bgDisabled_; }
    void setIsTextBgColorDisabled(bool disabled);
    // Invalid: the default blue (127, 188, 255).
    QColor textBackgroundColor() const { return background_; }
    void setTextBackgroundColor(const QColor& color);

    // Makes the inner field when there is none and lays it out for the size.
    void installTextField(const QRectF& rect);
    static QRectF textFieldRect(const QSizeF& size);
    static QColor defaultBackgroundColor() { return QColor(127, 188, 255); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void drawBackgroundInRect(QPainter& painter, const QRectF& rect);

private:
    QPointer<QNMessageTextField> textField_;
    bool bgDisabled_ = false;
    QColor background_;
};
