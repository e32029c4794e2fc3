#pragma once

#include <QString>

#include <string_view>

// UTF-8 text as a QString whose buffer is exactly as long as the text. QString::fromUtf8 sizes
// its buffer at one UTF-16 unit per byte: three times what a Chinese character takes. For texts
// kept for the whole run (the stored task list) the difference is worth a copy.
// The result equals QString::fromUtf8 of the same bytes (an initial byte order mark is dropped,
// malformed bytes become U+FFFD).
QString exactQString(std::string_view utf8);
