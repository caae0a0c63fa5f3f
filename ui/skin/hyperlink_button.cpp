/*
 * A text-link button and the accessibility interface that goes with it. A factory, installed once
 * on the first construction, makes accessibility present each CHyperlinkButton as a Link with its
 * text as fallback name, linked and pressed states, and a press action that clicks it when
 * enabled. The button sets a hot flag on enter and clears it on leave, then paints underlined text
 * in the normal, hot or disabled colour, shifted while pressed, with a dotted rectangle while it
 * has focus.
 */
#include "ui/skin/hyperlink_button.h"

#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QPainter>

namespace kestrel {

namespace {

// A link reports itself as a link (QAbstractButton would say push button),
// with its text as name and the press action.
class AccessibleLink : public QAccessibleWidget {
public:
    explicit AccessibleLink(CHyperlinkButton* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        // The visible text becomes the name only when no accessible name was set.
        if (t == QAccessible::Name && Link()->accessibleName().isEmpty()) return Link()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State st = QAccessibleWidget::state();
        st.linked = true;
        st.pressed = Link()->isDown();
        return st;
    }
    QStringList actionNames() const override {
        // Press comes first in the list, ahead of the widget's own actions.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            // Pressing a disabled link does nothing, yet it still counts as handled and does not
            // fall through to the base action.
            if (Link()->isEnabled()) Link()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    CHyperlinkButton* Link() const { return static_cast<CHyperlinkButton*>(widget()); }
};

QAccessibleInterface* LinkFactory(const QString& className, QObject* object) {
    // Any other class gets nullptr, which leaves it to the other factories and the default
    // interfaces.
    if (className == QLatin1String(CHyperlinkButton::staticMetaObject.className()) && object &&
        object->isWidgetType()) {
        return new AccessibleLink(static_cast<CHyperlinkButton*>(object));
    }
    return nullptr;
}

}  // namespace

CHyperlinkButton::CHyperlinkButton(QWidget* parent) : CHyperlinkButton(QString(), parent) {}

CHyperlinkButton::CHyperlinkButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    // Before anything that announces the button: the first announcement
    // fixes the interface accessibility keeps for it.
    static const bool factoryInstalled = [] {
        // The static initializer runs once per process, so the factory is installed a single time
        // however many links are built.
        QAccessible::installFactory(LinkFactory);
        return true;
    }();
    (void)factoryInstalled;
    setText(text);
    setCursor(Qt::PointingHandCursor);
    QFont underlined = font();
    underlined.setUnderline(true);
    // The underlined font is set on the widget as well, so that sizeHint measures with the same
    // font that paintEvent draws.
    setFont(underlined);
}

CHyperlinkButton::~CHyperlinkButton() = default;

void CHyperlinkButton::SetColors(const QColor& normal, const QColor& hot, const QColor& disabled) {
    m_normal = normal;
    m_hotColor = hot;
    m_disabled = disabled;
    update();
}

QSize CHyperlinkButton::sizeHint() const {
    const QFontMetrics fm(font());
    // The extra 2 px leave room for the one-pixel shift while pressed.
    return QSize(fm.horizontalAdvance(text()) + 2, fm.height() + 2);
}

void CHyperlinkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor color = m_hot ? m_hotColor : m_normal;
    // Disabled overrides hot.
    if (!isEnabled()) color = m_disabled;
    QFont f = font();
    f.setUnderline(true);
    p.setFont(f);
    p.setPen(color);
    // Pressed, the text moves one pixel right and down.
    const QRect area = isDown() ? rect().translated(1, 1) : rect();
    p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        p.setPen(QPen(color, 1, Qt::DotLine));
        // Shrinking by 1 keeps the right and bottom lines inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void CHyperlinkButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_hot = true;
    update();
}

void CHyperlinkButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_hot = false;
    update();
}

}  // namespace kestrel
