/*
 * Tracks, per text field, whether the user has edited it and what it held before the first edit.
 * Text signals arrive through the sender-based slots and update a baseline, the last text and the
 * one before it; hasUnsavedInput compares the current text with the baseline. The object is listed
 * with UnsavedInput for its whole life, so leaving a place can ask it.
 */
#include "design/typed_text.h"

#include <QMetaMethod>
#include <QQuickItem>

namespace {

QString fieldText(const QObject* item)
{
    return item ? item->property("text").toString() : QString();
}

}  // namespace

TypedText::TypedText(QObject* parent) : QObject(parent)
{
    UnsavedInput::add(this);
}

TypedText::~TypedText()
{
    // The list holds raw pointers, so staying in it past destruction would leave a dangling one.
    UnsavedInput::remove(this);
}

QVariantList TypedText::fields() const
{
    QVariantList list;
    for (const Field& f : m_fields) {
        list.append(QVariant::fromValue<QObject*>(f.item.data()));
    }
    return list;
}

void TypedText::setFields(const QVariantList& fields)
{
    for (const Field& f : m_fields) {
        if (f.item) {
            disconnect(f.item, nullptr, this, nullptr);
        }
    }
    m_fields.clear();
    for (const QVariant& value : fields) {
        QObject* item = value.value<QObject*>();
        if (!item) {
            continue;
        }
        Field f;
        f.item = item;
        f.baseline = f.last = f.before = fieldText(item);
        m_fields.append(f);
        // String-based connects resolve at run time, which is needed because the field is known
        // only as a QObject.
        connect(item, SIGNAL(textChanged()), this, SLOT(deliverTextChanged()));
        // A text field tells edits by the student apart; a text area does not.
        if (item->metaObject()->indexOfSignal("textEdited()") >= 0) {
            connect(item, SIGNAL(textEdited()), this, SLOT(deliverTextEdited()));
        }
    }
    emit fieldsChanged();
    emit unsavedChanged();
}

void TypedText::setActive(bool active)
{
    if (active == m_active) {
        return;
    }
    m_active = active;
    // Runs when switching either way, so the baselines are taken afresh on activation too.
    saved();
    emit activeChanged();
}

void TypedText::saved(QObject* field)
{
    for (Field& f : m_fields) {
        if (field && f.item != field) {
            continue;
        }
        f.baseline = f.last = f.before = fieldText(f.item);
        f.typed = false;
    }
    emit unsavedChanged();
}

bool TypedText::hasUnsavedInput() const
{
    if (!m_active) {
        return false;
    }
    for (const Field& f : m_fields) {
        if (!f.item || !f.typed) {
            continue;
        }
        const QString text = fieldText(f.item);
        // Blank to blank is no input: "" to "  " does not count, while "a" to "" does.
        if (text != f.baseline && !(f.baseline.trimmed().isEmpty() && text.trimmed().isEmpty())) {
            return true;
        }
    }
    return false;
}

TypedText::Field* TypedText::fieldOf(QObject* item)
{
    for (Field& f : m_fields) {
        if (f.item == item) {
            return &f;
        }
    }
    return nullptr;
}

void TypedText::textChanged(QObject* item)
{
    Field* f = fieldOf(item);
    if (!f) {
        return;
    }
    // Keeps one step of history: with last "ab" and new text "abc", before becomes "ab" and last
    // "abc".
    f->before = f->last;
    f->last = fieldText(item);
    if (!f->typed) {
        const auto* quick = qobject_cast<const QQuickItem*>(item);
        const bool editable = item->metaObject()->indexOfSignal("textEdited()") >= 0;
        if (!editable && quick && quick->hasActiveFocus()) {
            // A field without textEdited: a change while it has the keyboard is the student's.
            f->baseline = f->before;
            f->typed = true;
        } else {
            // A program's write moves the baseline along. An edit in a field with textEdited also
            // lands here at first, and textEdited then corrects it.
            f->baseline = f->last;
        }
    }
    emit unsavedChanged();
}

void TypedText::textEdited(QObject* item)
{
    Field* f = fieldOf(item);
    if (!f || f->typed) {
        return;
    }
    // textEdited follows the textChanged of the same edit: the text before it is the baseline.
    const QString now = fieldText(item);
    // After "ab" is edited to "abc", last already equals the current text, so the baseline goes
    // back to "ab". If last differs, no change was recorded for this edit and last itself is the
    // older text.
    f->baseline = now == f->last ? f->before : f->last;
    f->typed = true;
    emit unsavedChanged();
}
