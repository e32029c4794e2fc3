/*
 * Checks how a row of exam data becomes an ExamDto holding a midterm, a final, both or neither,
 * and how a single Exam is stored and read back as JSON. Rows pass through ExamDto::fromPmek, and
 * the expectations then look at the resulting exams and at the display texts built from them. Rows
 * without a course code must be refused, while other gaps are filled with defaults.
 */
#include "model_test_support.h"

#include "model/course.h"
#include "model/exam_dto.h"
#include "model/format_exception.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ExamTest, RowWithMidtermAndFinal)
{
    // The keys starting with qz feed the midterm, which comes first in the list although they
    // stand last here. The credit arrives as text, and the ASCII brackets of the name turn into
    // full-width ones.
    const Json row = {{"xkkh", "(2024-2025-2)-MA101-0001-1"}, {"kcmc", "概率论(A)"},     {"xf", "3"},
                      {"kssj", "2025年06月20日(14:00-16:00)"}, {"jsmc", "松涛南7-101"},   {"zwxh", 12},
                      {"qzkssj", "第2天(08:00-10:00)"},        {"qzjsmc", "松涛东1-201"}};
    const ExamDto dto = ExamDto::fromPmek(row);
    EXPECT_EQ(u8(dto.name), "概率论（A）");
    EXPECT_EQ(dto.credit, 3.0);
    EXPECT_EQ(u8(dto.semesterId()), "2024-2025-2");
    ASSERT_EQ(dto.exams.size(), 2);

    const Exam& mid = *dto.exams[0];
    EXPECT_EQ(mid.type, ExamType::midterm);
    EXPECT_EQ(mid.dateLabel, QStringLiteral("考试周第 2 天"));
    // "第2天" names no calendar date, so day 2 is held as 1970-01-02 and the display texts use
    // dateLabel in place of that date.
    EXPECT_EQ(mid.time[0], DateTime::local(1970, 1, 2, 8));
    EXPECT_EQ(mid.location, QStringLiteral("松涛东1-201"));
    EXPECT_FALSE(mid.seat.has_value());
    EXPECT_EQ(u8(mid.chineseDate()), "考试周第 2 天");
    EXPECT_EQ(u8(mid.chineseTime()), "考试周第 2 天 08:00 - 10:00");

    const Exam& final = *dto.exams[1];
    EXPECT_EQ(final.type, ExamType::finalExam);
    EXPECT_FALSE(final.dateLabel.has_value());
    EXPECT_EQ(final.seat, QStringLiteral("12"));
    EXPECT_EQ(u8(final.chineseDate()), "6月20日");
    EXPECT_EQ(u8(final.chineseTime()), "2025 年 6 月 20 日 14:00 - 16:00");
}

TEST(ExamTest, RowsWithoutExamsOrCode)
{
    const ExamDto none = ExamDto::fromPmek(Json{{"xkkh", "(2024-2025-1)-X-1"}, {"kssj", ""}});
    EXPECT_TRUE(none.exams.isEmpty());
    EXPECT_EQ(u8(none.name), "未知课程");
    const Course made = Course::fromExam(none);
    EXPECT_EQ(made.id, QStringLiteral("(2024-2025-1)-X-1"));
    EXPECT_TRUE(made.exams.isEmpty());

    // A missing code and an empty one must fail alike. ADD_FAILURE is reached only when nothing
    // was thrown, and it lets the loop go on to the next row.
    for (const Json& row : {Json{{"kssj", "x"}}, Json{{"xkkh", ""}}}) {
        try {
            ExamDto::fromPmek(row);
            ADD_FAILURE() << "expected a format error";
        } catch (const FormatException& e) {
            EXPECT_EQ(u8(e.message()), "考试条目缺少选课课号 xkkh");
        }
    }

    // The 12 characters lack the closing bracket, so a fixed notice is returned instead of a slice
    // of the code.
    ExamDto shortCode;
    shortCode.id = QStringLiteral("(2024-2025-1");
    EXPECT_EQ(u8(shortCode.semesterId()), "研究生请勿使用此函数");
}

TEST(ExamTest, StoredForm)
{
    struct Kind {
        Json type;
        ExamType expected;
    };
    // Only 0 and the text "0" mean midterm; the other values here, -1 and null among them, read as
    // a final.
    for (const Kind& k : std::vector<Kind>{{0, ExamType::midterm}, {"0", ExamType::midterm}, {1, ExamType::finalExam},
                                           {5, ExamType::finalExam}, {-1, ExamType::finalExam},
                                           {"x", ExamType::finalExam}, {nullptr, ExamType::finalExam}}) {
        SCOPED_TRACE(k.type.dump());
        EXPECT_EQ(Exam::fromJson(Json{{"type", k.type}}).type, k.expected);
    }

    const Exam read = Exam::fromJson(Json::parse(R"({"id": "E", "time": ["2024-10-27T02:30:00.000", 17, "soon",
                                                  "2024-10-27T04:00:00.000", null], "location": "A"})"));
    // The entries 17, "soon" and null are dropped, so the fourth stored time moves up to index 1.
    ASSERT_EQ(read.time.size(), 2);
    EXPECT_EQ(read.time[1], DateTime::local(2024, 10, 27, 4));
    EXPECT_EQ(u8(read.name), "未知课程");

    const Json j = read.toJson();
    // The text read above has no type, which counts as a final and is written out as 1.
    EXPECT_EQ(j["type"], 1);
    EXPECT_EQ(j["time"][1], "2024-10-27T04:00:00.000");
    EXPECT_TRUE(j["seat"].is_null());
    EXPECT_EQ(Exam::fromJson(j).toJson(), j);

    ExamDto dto;
    dto.id = QStringLiteral("E");
    dto.exams = {std::make_shared<Exam>(read)};
    const Json d = dto.toJson();
    EXPECT_EQ(d["exams"].size(), 1u);
    EXPECT_EQ(d["credit"], 0.0);
}
