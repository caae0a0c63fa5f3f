#include "ui/skin/skin_edit.h"

#include <QPainter>
#include <QToolTip>

#include "ui/skin/skin_colors.h"

namespace kestrel {

bool SkinEditFilter::Accepts(const QString& text) const {
    if (lineLimit > 0 && text.size() > lineLimit) return false;
    for (const QChar c : text) {
        if (asciiOnly && c.unicode() >= 128) return false;
        if (!forbidden.isEmpty() && forbidden.contains(c)) return false;
    }
    return true;
}

CSkinEdit::CSkinEdit(QWidget* parent) : QLineEdit(parent) {
    // The flat grey frame is painted here; Qt's own frame goes.
    setFrame(false);
    setTextMargins(4, 0, 4, 0);
    // Changes the user makes arrive through textEdited (typing, paste, drop,
    // input methods, undo); setText from code is trusted.
    connect(this, &QLineEdit::textEdited, this, &CSkinEdit::OnTextEdited);
    connect(this, &QLineEdit::cursorPositionChanged, this, &CSkinEdit::OnCursorMoved);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_restoring && !isModified()) m_accepted = text;
    });
}

CSkinEdit::~CSkinEdit() = default;

void CSkinEdit::OnCursorMoved(int, int newPos) {
    if (!m_restoring && text() == m_accepted) m_acceptedCursor = newPos;
}

void CSkinEdit::OnTextEdited(const QString& text) {
    if (m_restoring) return;
    if (m_filter.Accepts(text)) {
        m_accepted = text;
        m_acceptedCursor = cursorPosition();
        return;
    }
    // Put back what was there and where the caret was, then tell the user.
    m_restoring = true;
    const bool modified = isModified();
    setText(m_accepted);
    setModified(modified);
    setCursorPosition(m_acceptedCursor);
    m_restoring = false;
    Q_EMIT inputRefused(m_message);
    if (m_message.isEmpty()) return;
    if (m_handler)
        m_handler(m_message);
    else
        QToolTip::showText(mapToGlobal(cursorRect().bottomLeft()), m_message, this);
}

void CSkinEdit::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    QPainter p(this);
    p.setPen(QPen(skin_colors::EditFrame(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace kestrel
