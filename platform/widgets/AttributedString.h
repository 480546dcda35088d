#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <Qt>

#include <optional>
#include <vector>

namespace platform {

// Paragraph alignment, with the platform's numeric values.
enum class TextAlignment : unsigned { Left = 0, Right = 1, Center = 2, Justified = 3, Natural = 4 };

Qt::Alignment toQtAlignment(TextAlignment alignment);  // horizontal part only
TextAlignment fromQtAlignment(Qt::Alignment alignment);

// Underline styles, with the platform's numeric values.
inline constexpr int kUnderlineStyleNone = 0;
inline constexpr int kUnderlineStyleSingle = 1;

// The attributes of one run; an unset member means "not given".
struct TextAttributes {
    std::optional<QFont> font;
    std::optional<QColor> foregroundColor;
    std::optional<QColor> backgroundColor;
    std::optional<QString> link;  // absolute URL string
    std::optional<int> underlineStyle;
    std::optional<TextAlignment> alignment;  // paragraph style

    // Members set in `other` replace those here.
    void merge(const TextAttributes& other);
    bool operator==(const TextAttributes& other) const;
};

// Text split into runs of equal attributes (mutable, value type). "nil" is
// std::optional<AttributedString> at the call sites; an AttributedString is
// always a string, maybe empty.
class AttributedString {
public:
    struct Run {
        QString text;
        TextAttributes attributes;
        bool operator==(const Run& other) const = default;
    };

    AttributedString() = default;
    explicit AttributedString(const QString& text, const TextAttributes& attributes = {});

    QString string() const;
    qsizetype length() const;
    bool isEmpty() const { return length() == 0; }
    const std::vector<Run>& runs() const { return runs_; }

    void append(const AttributedString& other);
    void append(const QString& text, const TextAttributes& attributes = {});
    // Over [start, start + length) (clipped); members set in `attributes` replace.
    void addAttributes(const TextAttributes& attributes, qsizetype start, qsizetype length);
    void addAttributes(const TextAttributes& attributes);  // whole string
    // Replaces all attributes over the range (clipped).
    void setAttributes(const TextAttributes& attributes, qsizetype start, qsizetype length);
    // Attributes of the character at index; empty attributes when out of range.
    TextAttributes attributesAt(qsizetype index) const;
    // Alignment of the first paragraph style given, if any.
    std::optional<TextAlignment> alignment() const;

    // Rich text for QLabel/QTextDocument: every character of the string is
    // escaped, so markup in the text is shown literally; newlines become
    // line breaks and spaces are kept.
    QString toHtml() const;

    bool operator==(const AttributedString& other) const;

private:
    void normalize();
    std::vector<Run> runs_;
};

}  // namespace platform
