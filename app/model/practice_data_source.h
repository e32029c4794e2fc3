#pragma once

#include "utils/json_fwd.h"

#include <QString>

// Where the practice-credit items of a snapshot came from. Written in JSON by name.
enum class PracticeDataSource { sztzLive, sztzCache, pmekLive, pmekCache, unavailable };

QString practiceDataSourceName(PracticeDataSource source);
// The name read back; no text or an unknown name gives unavailable.
PracticeDataSource practiceDataSourceFromJson(const Json& value);
// How the practice pages and the refresh log name the source to the student.
QString practiceDataSourceLabel(PracticeDataSource source);
