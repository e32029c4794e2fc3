#pragma once

#include "database/adapters/stored_fields.h"
#include "database/adapters/stored_record.h"

#include <quarn/binary_reader_impl.h>
#include <quarn/binary_writer_impl.h>
#include <quarn/type_adapter.h>

#include <cstdint>
#include <memory>

// An enumeration stored as its position in its table, written with writeInt and no further
// framing. The program's enumerations number their members 0 … Size-1 in table order; a stored
// position outside the table fails the read with a range error (a later build's member, which
// this one does not know), so a position outside it is never written either.
template <class E, int Id, int Size>
class EnumAdapter final : public quarn::RecordAdapter<StoredRecord<E>> {
public:
    EnumAdapter() : quarn::RecordAdapter<StoredRecord<E>>(Id) {}

    // The value as field `field` of a record: its number, this adapter's type byte, its position.
    static void writeField(quarn::BinaryWriterImpl& w, int field, E value)
    {
        storedfields::writeIndexed(w, field, Id, checkedIndex(value));
    }

protected:
    std::shared_ptr<const StoredRecord<E>> readRecord(quarn::BinaryReaderImpl& r) const override
    {
        const std::int64_t index = r.readInt();
        if (index < 0 || index >= Size) {
            storedfields::throwRange(StoredTypeName<E>::value, index, Size);
        }
        return std::make_shared<const StoredRecord<E>>(E(index));
    }
    void writeRecord(quarn::BinaryWriterImpl& w, const StoredRecord<E>& record) const override
    {
        w.writeInt(checkedIndex(record.value));
    }

private:
    static std::int64_t checkedIndex(E value)
    {
        const auto index = std::int64_t(value);
        if (index < 0 || index >= Size) {
            storedfields::throwUnwritable(StoredTypeName<E>::value, index, Size);
        }
        return index;
    }
};
