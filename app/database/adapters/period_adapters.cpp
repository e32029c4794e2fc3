/*
 * Turns a calendar period into the ten numbered fields of its stored record and back. Writing
 * emits all ten, while reading first gathers the whole record in Fields and then picks values by
 * number. The record overrides only wrap and unwrap a StoredRecord around the static functions.
 */
#include "database/adapters/period_adapters.h"

#include "database/adapters/stored_fields.h"

#include <quarn/binary_reader_impl.h>
#include <quarn/binary_writer_impl.h>

using namespace storedfields;

void PeriodAdapter::writePeriod(quarn::BinaryWriterImpl& w, const Period& p)
{
    // Fixed at 10 because the optional writers store a null instead of skipping their field. A
    // field added below must raise it, or the reader stops one field short.
    w.writeByte(10);
    writeText(w, 0, p.uid);
    writeOptionalText(w, 1, p.sourceUid);
    PeriodTypeAdapter::writeField(w, 2, p.type);
    writeText(w, 3, p.description);
    writeTime(w, 4, p.startTime);
    writeTime(w, 5, p.endTime);
    writeText(w, 6, p.location);
    writeText(w, 7, p.summary);
    writeOptionalTime(w, 8, p.lastUpdateTime);
    writeOptionalText(w, 9, p.fromUid);
}

Period PeriodAdapter::readPeriod(quarn::BinaryReaderImpl& r)
{
    Fields f(r, "Period");
    Period p;
    p.uid = f.requiredText(0);
    p.sourceUid = f.text(1);
    p.type = f.requiredRecord<PeriodType>(2, "PeriodType");
    p.description = f.requiredText(3);
    p.startTime = f.requiredTime(4);
    p.endTime = f.requiredTime(5);
    p.location = f.requiredText(6);
    p.summary = f.requiredText(7);
    p.lastUpdateTime = f.time(8);
    p.fromUid = f.text(9);
    return p;
}

std::shared_ptr<const StoredRecord<Period>> PeriodAdapter::readRecord(quarn::BinaryReaderImpl& r) const
{
    return std::make_shared<const StoredRecord<Period>>(readPeriod(r));
}

void PeriodAdapter::writeRecord(quarn::BinaryWriterImpl& w, const StoredRecord<Period>& record) const
{
    writePeriod(w, record.value);
}
