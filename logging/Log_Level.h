// The log levels of the logging framework. Where a level crosses a C interface it travels
// as a plain int; levels are compared as signed integers, and a value outside the table
// is still compared numerically and written with the text "ALL".
#pragma once

namespace zolt {

enum Log_Level : int {
    TRACE = 10,
    DEBUG = 20,
    INFO = 30,
    WARN = 40,
    ERROR = 50,
    FATAL = 60,
    NONE = 70,
};

// The text the log line writes for a level: "TRACE" ... "NONE", "ALL" for any other value.
const char* getLevelText(int level);

} // namespace zolt
