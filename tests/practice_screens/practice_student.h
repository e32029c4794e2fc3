/*
 * Reads a named practice fixture into a fresh Scholar; a file that does not open is recorded as a
 * test failure before parsing.
 */
#pragma once

#include "common/test_support.h"
#include "model/scholar.h"
#include "utils/json.h"

#include <QFile>

#include <gtest/gtest.h>

// The student of a fixture in tests/fixtures/practice/.
inline Scholar loadStudent(const QString& name)
{
    QFile file(fixturePath(QStringLiteral("practice/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return Scholar::fromJson(Json::parse(file.readAll().toStdString()));
}
