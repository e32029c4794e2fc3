/*
 * Turns a caught failure into a text and a type name by rethrowing it and letting the catch
 * clauses pick the kind, so a DescribedError speaks for itself and foreign exceptions get fixed
 * names.
 */
#include "http/described_error.h"

#include "model/format_exception.h"

const char* DescribedError::what() const noexcept
{
    try {
        // The bytes stay in the object because the returned pointer must outlive this call; an
        // empty text is built again each time.
        if (m_what.isEmpty())
            m_what = textForm().toUtf8();
        return m_what.constData();
    } catch (...) {
        return "DescribedError";
    }
}

QString errorTextForm(const std::exception_ptr& error)
{
    if (!error)
        return QStringLiteral("null");
    try {
        std::rethrow_exception(error);
    } catch (const DescribedError& e) {
        // A textForm() that throws falls back to the type name.
        try {
            return e.textForm();
        } catch (...) {
            return e.typeName();
        }
    } catch (const FormatException& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Exception: unknown failure");
    }
}

QString errorTypeName(const std::exception_ptr& error)
{
    if (!error)
        return QStringLiteral("Null");
    try {
        std::rethrow_exception(error);
    } catch (const DescribedError& e) {
        return e.typeName();
    } catch (const FormatException&) {
        return QStringLiteral("FormatException");
    } catch (const std::bad_alloc&) {
        return QStringLiteral("OutOfMemoryError");
    } catch (const std::exception&) {
        return QStringLiteral("Exception");
    } catch (...) {
        return QStringLiteral("Object");
    }
}
