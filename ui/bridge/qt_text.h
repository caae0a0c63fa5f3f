#pragma once
// The engine's texts are UTF-16 (WString); Qt's are too, so the conversion is
// a copy of code units.
#include <QString>

#include "platform/wide_text.h"

namespace kestrel::ui {

inline QString ToQString(kestrel::WStringView text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

inline kestrel::WString ToWString(const QString& text) {
    return kestrel::WString(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

// A zero-terminated UTF-16 field of a fixed-size record (at most n units).
inline QString FieldText(const char16_t* field, size_t n) {
    size_t len = 0;
    while (len < n && field[len] != 0) ++len;
    return QString::fromUtf16(field, qsizetype(len));
}

}  // namespace kestrel::ui
