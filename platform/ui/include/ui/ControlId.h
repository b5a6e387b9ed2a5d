// Every control of a dialog carries its numeric id as the object property "controlId", so
// tests, the language walk and the dialog's own code find it without knowing the widget.
#pragma once

#include <QObject>
#include <QVariant>
#include <QWidget>

namespace Desktop {

inline constexpr const char* kControlIdProperty = "controlId";

inline void setControlId(QObject* control, int id) {
    control->setProperty(kControlIdProperty, id);
}

// 0 when the object has no id.
inline int controlId(const QObject* control) {
    return control->property(kControlIdProperty).toInt();
}

// The first descendant of root with that id (of type T), or null.
template <typename T = QWidget> T* findControl(const QObject* root, int id) {
    for (T* child : root->findChildren<T*>()) {
        if (controlId(child) == id)
            return child;
    }
    return nullptr;
}

} // namespace Desktop
