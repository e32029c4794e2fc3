#pragma once

// The numbers of the program's type adapters. They are part of the stored format: a value of
// adapter n stands behind the type byte n + 32 in every box file, so these never change.
namespace storedtype {

inline constexpr int kDuration = 4;
inline constexpr int kScholar = 5;
inline constexpr int kTask = 6;
inline constexpr int kTaskStatus = 7;
inline constexpr int kPeriod = 8;
inline constexpr int kPeriodType = 9;
inline constexpr int kTaskType = 10;
inline constexpr int kTaskRepeatType = 11;
inline constexpr int kFuse = 12;
inline constexpr int kCourseIdMap = 13;
inline constexpr int kSubTask = 14;
inline constexpr int kTaskAttachment = 15;
inline constexpr int kTaskComment = 16;
inline constexpr int kTaskPriority = 17;
inline constexpr int kFocusSession = 20;

// The type byte in front of a value of adapter `id`.
constexpr int typeByte(int id)
{
    return id + 32;
}

// Type bytes of the store's own value forms that the record adapters write themselves.
inline constexpr int kNullByte = 0;
inline constexpr int kIntByte = 1;
inline constexpr int kBoolByte = 3;
inline constexpr int kStringByte = 4;
inline constexpr int kStringListByte = 9;
inline constexpr int kListByte = 10;
inline constexpr int kDateTimeByte = 18;

}  // namespace storedtype
