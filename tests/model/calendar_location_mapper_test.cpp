/*
 * Checks the campus and building tables, then the text that mapForCalendar makes from a course
 * location. A recognised place keeps its short form and gains a full address after a comma; other
 * text comes back trimmed but otherwise as it was.
 */
#include "model/calendar_location_mapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(CalendarLocationMapperTest, Tables)
{
    const auto& campuses = CalendarLocationMapper::campuses();
    const auto& buildings = CalendarLocationMapper::buildings();
    ASSERT_EQ(campuses.size(), 5);
    ASSERT_EQ(buildings.size(), 18);
    EXPECT_EQ(campuses[0].name, QStringLiteral("松涛"));
    for (const CampusAlias& c : campuses) {
        EXPECT_EQ(c.aliases, QStringList{c.name});
    }
    // The listed buildings belong to the first campus, so 云栖南7 below finds its campus but keeps 南7
    // as the raw building text.
    for (const BuildingAlias& b : buildings) {
        EXPECT_EQ(b.campus, campuses[0].name);
        EXPECT_EQ(b.aliases.size(), 1);
        EXPECT_FALSE(b.fullName.isEmpty());
    }
}

TEST(CalendarLocationMapperTest, MapForCalendar)
{
    struct Case {
        QString location;
        std::string expected;
    };
    // Long, full-width and minus-like dashes become "-" once a campus is found; 南7—101 has none
    // and keeps its dash. A letter may follow a building number, so 南7A is still 南7, but a further
    // digit makes another building: 南70 must not match 南7.
    const std::vector<Case> cases = {
        {QStringLiteral("松涛南7-101"), "松涛南7-101, 岚山大学松涛校区南七教学楼"},
        {QStringLiteral("松涛南7A-101"), "松涛南7A-101, 岚山大学松涛校区南七教学楼"},
        {QStringLiteral("松涛南7—101"), "松涛南7-101, 岚山大学松涛校区南七教学楼"},
        {QStringLiteral("松涛南7－101"), "松涛南7-101, 岚山大学松涛校区南七教学楼"},
        {QStringLiteral("松涛南7−101"), "松涛南7-101, 岚山大学松涛校区南七教学楼"},
        {QStringLiteral("松涛南7 – 101"), "松涛南7 - 101, 岚山大学松涛校区南七教学楼"},
        {QStringLiteral("松涛南7"), "松涛南7, 岚山大学松涛校区南七教学楼"},
        {QStringLiteral("松涛南7-101(录播)"), "松涛南7-101(录播), 岚山大学松涛校区南七教学楼"},
        {QStringLiteral("松涛"), "松涛, 岚山大学松涛校区"},
        {QStringLiteral("松涛实验楼-3"), "松涛实验楼-3, 岚山大学松涛校区实验楼"},
        {QStringLiteral("松涛机房"), "松涛机房, 岚山大学松涛校区机房"},
        {QStringLiteral("松涛南70"), "松涛南70, 岚山大学松涛校区南70"},
        {QStringLiteral("云栖南7-101"), "云栖南7-101, 岚山大学云栖校区南7"},
        {QStringLiteral("南7-101"), "南7-101"},
        {QStringLiteral("南7—101"), "南7—101"},
        {QStringLiteral("-101"), "-101"},
        {QStringLiteral("图书馆"), "图书馆"},
        {QStringLiteral("   "), ""},
        {QString(), ""},
        {QStringLiteral("  松涛南7-101  "), "松涛南7-101, 岚山大学松涛校区南七教学楼"},
        {QStringLiteral("南7松涛-2"), "南7松涛-2, 岚山大学松涛校区南七教学楼"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CalendarLocationMapper::mapForCalendar(c.location).toStdString(), c.expected)
            << c.location.toStdString();
    }
}
