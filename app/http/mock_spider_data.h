#pragma once

// The demo account's built-in sample data, as the three JSON texts the demo provider decodes on
// every refresh: one semester in its stored form, a list of grades, and a learning-platform
// homework reply. Teachers and rooms are placeholders.
namespace MockSpiderData {
const char* demoSemesterJson();
const char* demoGradesJson();
const char* demoHomeworkJson();
}  // namespace MockSpiderData
