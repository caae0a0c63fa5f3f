#pragma once
// Single-line edit with a flat one-pixel grey frame and an input filter:
// ASCII only, a set of forbidden characters, a limit on the line's length.
// A change that breaks the filter is undone: the previous text comes back,
// the caret goes back where it was, and the owner's message (when one was
// given) is shown through the refusal handler or, without one, as a tooltip
// at the edit.
#include <QLineEdit>
#include <functional>
#include <vector>

#include "ui/skin/skin_registry.h"

namespace kestrel {

struct SkinEditFilter {
    bool asciiOnly = false;
    QString forbidden;  // characters that may not appear
    int lineLimit = 0;  // most characters in the line; 0 = no limit

    bool Accepts(const QString& text) const;
};

class CSkinEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CSkinEdit(QWidget* parent = nullptr);
    ~CSkinEdit() override;

    static const std::vector<CSkinEdit*>& Instances() {
        return SkinRegistration<CSkinEdit>::Instances();
    }

    void SetAsciiOnly(bool on) { m_filter.asciiOnly = on; }
    void SetForbiddenChars(const QString& chars) { m_filter.forbidden = chars; }
    void SetLineLimit(int chars) { m_filter.lineLimit = chars; }
    const SkinEditFilter& Filter() const { return m_filter; }

    // The message shown when a change is refused (empty: none).
    void SetRefusalMessage(const QString& message) { m_message = message; }
    // Shows the message instead of the tooltip (e.g. a skinned message box).
    void SetRefusalHandler(std::function<void(const QString&)> handler) {
        m_handler = std::move(handler);
    }

Q_SIGNALS:
    // Every refused change, with the owner's message (possibly empty).
    void inputRefused(const QString& message);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnTextEdited(const QString& text);
    void OnCursorMoved(int oldPos, int newPos);

    SkinRegistration<CSkinEdit> m_registration{this};
    SkinEditFilter m_filter;
    QString m_message;
    std::function<void(const QString&)> m_handler;
    QString m_accepted;  // the text as of the last accepted change
    int m_acceptedCursor = 0;
    bool m_restoring = false;
};

}  // namespace kestrel
