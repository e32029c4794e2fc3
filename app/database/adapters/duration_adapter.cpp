/*
 * Stores a duration as one bare integer, its count of microseconds, and rebuilds it from that: 1.5
 * seconds is written as 1500000.
 */
#include "database/adapters/duration_adapter.h"

#include <quarn/binary_reader_impl.h>
#include <quarn/binary_writer_impl.h>

std::shared_ptr<const StoredRecord<std::chrono::microseconds>> DurationAdapter::readRecord(
    quarn::BinaryReaderImpl& r) const
{
    return std::make_shared<const StoredRecord<std::chrono::microseconds>>(std::chrono::microseconds(r.readInt()));
}

void DurationAdapter::writeRecord(quarn::BinaryWriterImpl& w, const StoredRecord<std::chrono::microseconds>& record) const
{
    w.writeInt(record.value.count());
}
