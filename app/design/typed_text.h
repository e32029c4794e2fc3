#pragma once

#include "design/unsaved_input.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The unsaved input of a form or a one-field alert: what the student typed into its text fields
// and has not saved yet. Declared in the page or popup that owns the fields, so that leaving that
// place asks first (UnsavedInput, LeaveDoor):
//
//   readonly property TypedText typed: TypedText { fields: [addressField, passwordField] }
//
// A field holds input once the student edited it (its textEdited, or for a field without that
// signal a change while it has the keyboard) and while its text differs from what it held before
// that first edit; a blank field that was blank holds nothing. What the program itself writes
// into a field before any edit (a stored value, a template) is not input; what it writes after
// (a user name turned lower case) keeps the field's input. `saved()` takes what the fields hold
// now as saved; `active` off (a step of the form that is not shown) holds nothing and forgets the
// edits. Such input is never kept on the disk: forms hold passwords and keys, and a one-field
// name is retyped in a moment.
class TypedText : public QObject, public UnsavedInput::Holder {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList fields READ fields WRITE setFields NOTIFY fieldsChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool unsaved READ hasUnsavedInput NOTIFY unsavedChanged)

public:
    explicit TypedText(QObject* parent = nullptr);
    ~TypedText() override;

    QVariantList fields() const;
    void setFields(const QVariantList& fields);
    bool active() const { return m_active; }
    void setActive(bool active);

    // What the fields hold now (or `field` alone) is saved: nothing of it is held.
    Q_INVOKABLE void saved(QObject* field = nullptr);

    bool hasUnsavedInput() const override;
    void discardUnsaved() override { saved(); }

signals:
    void fieldsChanged();
    void activeChanged();
    void unsavedChanged();

private slots:
    void deliverTextChanged() { textChanged(sender()); }
    void deliverTextEdited() { textEdited(sender()); }

private:
    struct Field {
        QPointer<QObject> item;
        QString baseline;
        QString last;
        QString before;
        bool typed = false;
    };
    void textChanged(QObject* item);
    void textEdited(QObject* item);
    Field* fieldOf(QObject* item);

    QList<Field> m_fields;
    bool m_active = true;
};
