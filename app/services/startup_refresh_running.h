#pragma once

// True exactly while the academic refresh started at program start runs. The timetable query
// of the undergraduate academic system reads it: a query that would need a captcha then fails
// at once ("需要验证码") and the timetable comes from the cache, so start-up never asks the user
// anything. Only the start-up refresh sets and clears it.
bool startupRefreshRunning();
void setStartupRefreshRunning(bool running);
